/*
 * Derives per-user locations from environment variables and, separately, makes a folder private. A
 * lookup gives nullopt when none of its variables is set; the agent and lock folders fall back on
 * the config folder, so XDG_CONFIG_HOME reaches them too. Making a folder private runs in a fixed
 * order: create it if needed, examine it without following a final link, check its owner, and only
 * then narrow its mode.
 */
#include "core/folders.hpp"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace orbel::core {

namespace fs = std::filesystem;

namespace {

// Set means present and not empty.
std::optional<fs::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return fs::path(v);
}

}  // namespace

std::optional<fs::path> config_dir() {
  if (auto x = env_path("XDG_CONFIG_HOME")) return *x / "orbel";
  if (auto h = env_path("HOME")) return *h / ".config" / "orbel";
  return std::nullopt;
}

std::optional<fs::path> home_presets_dir() {
  if (auto h = env_path("HOME")) return *h / ".config" / "orbel" / "presets";
  return std::nullopt;
}

std::optional<fs::path> logs_dir() {
  if (auto x = env_path("XDG_STATE_HOME")) return *x / "orbel" / "logs";
  if (auto h = env_path("HOME")) return *h / ".local" / "state" / "orbel" / "logs";
  return std::nullopt;
}

std::optional<fs::path> agent_dir() {
  if (auto a = env_path("ORBEL_AGENT_DIR")) return a;
  if (auto c = config_dir()) return *c / "agent";
  return std::nullopt;
}

std::optional<fs::path> locks_dir() {
  if (auto l = env_path("ORBEL_LOCK_DIR")) return l;
  if (auto c = config_dir()) return *c / "locks";
  return std::nullopt;
}

namespace {

// mkdir -p with the given mode for every folder it makes.
Status create_dirs(fs::path const& path, mode_t mode) {
  fs::path cur;
  for (auto const& part : path) {
    cur /= part;
    // The root cannot be made and an empty part comes from a trailing slash. For /a/b the calls
    // are mkdir /a, then mkdir /a/b.
    if (part.empty() || cur == cur.root_path()) continue;
    if (::mkdir(cur.c_str(), mode) == 0) continue;
    // EEXIST is also returned for a file, so stat decides; it follows links, which lets a parent
    // be a link to a folder.
    if (errno != EEXIST) return std::unexpected(last_io_error_at(cur));
    struct stat st {};
    if (::stat(cur.c_str(), &st) != 0) return std::unexpected(last_io_error_at(cur));
    if (!S_ISDIR(st.st_mode)) return std::unexpected(io_error_at(cur, SystemError::from_code(ENOTDIR)));
  }
  return {};
}

}  // namespace

Status ensure_private_dir(fs::path const& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (auto made = create_dirs(path, 0700); !made) return made;
  }
  // Fills st again after a creation, and sees a final link as itself, so a link to a folder fails
  // the next test.
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(last_io_error_at(path));
  if (!S_ISDIR(st.st_mode))
    return std::unexpected(CoreError::io(SystemError::with_text(0, fmt::format("{} is not a directory", path_text(path)))));
  if (st.st_uid != ::getuid())
    return std::unexpected(
        CoreError::io(SystemError::with_text(EACCES, fmt::format("{} belongs to another user", path_text(path)))));
  // Mode 0750 leaves 050 here and is narrowed; 0700 leaves 0 and is accepted untouched.
  if ((st.st_mode & 077) == 0) return {};
  // Narrow the folder through a descriptor opened without following links and
  // checked to be the folder just examined, so a swap of the path for a link
  // in between cannot redirect the mode change.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_io_error_at(path));
  struct stat again {};
  // Collected instead of returned so that each outcome reaches the close, with errno read before
  // close can change it.
  Status result;
  if (::fstat(fd, &again) != 0) {
    result = std::unexpected(last_io_error_at(path));
  } else if (again.st_dev != st.st_dev || again.st_ino != st.st_ino || again.st_uid != ::getuid()) {
    result = std::unexpected(
        CoreError::io(SystemError::with_text(EACCES, fmt::format("{} belongs to another user", path_text(path)))));
  } else if (::fchmod(fd, 0700) != 0) {
    result = std::unexpected(last_io_error_at(path));
  }
  ::close(fd);
  return result;
}

}  // namespace orbel::core
