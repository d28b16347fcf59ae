#include "store/staging.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/pool.hpp"
#include "core/regular_file.hpp"
#include "core/try.hpp"
#include "store/failure_words.hpp"

namespace orbel::store {

namespace fs = std::filesystem;
using core::CoreError;
using core::SystemError;

namespace {

constexpr std::size_t kChecksumBuffer = 8u << 20;
constexpr std::size_t kMinChecksumBuffer = 64u << 10;

SystemError sys(std::error_code const& ec) { return SystemError::from_code(ec.value()); }

// The destination with trailing separators dropped, so "data/social/" has
// the last component "social" as a user would expect.
fs::path trimmed(fs::path const& path) {
  std::string s = path.native();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return fs::path(std::move(s));
}

fs::path parent_or_cwd(fs::path const& path) {
  fs::path parent = trimmed(path).parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

bool is_plain_name(fs::path const& name) {
  auto const& s = name.native();
  return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos;
}

std::uint64_t wall_clock_nanos() {
  timespec ts{};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(ts.tv_nsec);
}

bool has_nul(fs::path const& p) { return p.native().find('\0') != std::string::npos; }

int sys_exchange(fs::path const& a, fs::path const& b) {
  if (has_nul(a) || has_nul(b)) return EINVAL;
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

int sys_rename(fs::path const& a, fs::path const& b) {
  if (has_nul(a) || has_nul(b)) return EINVAL;
  return ::rename(a.c_str(), b.c_str()) == 0 ? 0 : errno;
}

// The tree's regular files are unlinked first, on the pool: dropping a large
// file's last name frees its blocks and its page-cache pages, work that the
// unlinks of different files share between threads (a replaced bundle is
// hundreds of megabytes). What is left, and every failure, is remove_all's.
int sys_remove_all(fs::path const& p) {
  std::error_code ec;
  std::vector<fs::path> files;
  if (fs::is_directory(fs::symlink_status(p, ec))) {
    // Links to folders are not followed.
    for (fs::recursive_directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code kind;
      if (fs::is_regular_file(it->symlink_status(kind))) files.push_back(it->path());
    }
  }
  core::parallel_for(0, files.size(), 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) (void)::unlink(files[i].c_str());
  });
  ec.clear();
  fs::remove_all(p, ec);  // removes links as links, never follows them
  return ec.value();
}

bool is_empty_folder(fs::path const& p) {
  std::error_code ec;
  if (!fs::is_directory(p, ec)) return false;
  fs::directory_iterator it(p, ec);
  return !ec && it == fs::directory_iterator();
}

// The bundle that holds `folder` (or is it), if any.
std::optional<fs::path> enclosing_bundle(fs::path const& folder) {
  std::error_code ec;
  fs::path at = fs::absolute(folder, ec);
  if (ec) return std::nullopt;
  for (; !at.empty(); at = at.parent_path()) {
    if (is_orbel_bundle(at)) return at;
    if (at == at.parent_path()) break;
  }
  return std::nullopt;
}

// The nearest of `path` and the paths above it that stands and is not a
// folder: what keeps a folder from being made there.
std::optional<fs::path> file_in_the_way(fs::path const& path) {
  for (fs::path at = trimmed(path); !at.empty(); at = at.parent_path()) {
    struct stat st{};
    if (::stat(at.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? std::nullopt : std::optional<fs::path>(at);
    if (at == at.parent_path()) break;
  }
  return std::nullopt;
}

void warn_replaced_copy_left(fs::path const& aside) {
  // A logger of its own so that the record carries the store's target name.
  auto logger = spdlog::default_logger()->clone("orbel_store::bundle");
  logger->warn("could not remove the replaced copy {}", core::path_text(aside));
}

}  // namespace

// ---- StagingDir ---------------------------------------------------------------

StagingDir::StagingDir(StagingDir&& other) noexcept
    : destination(std::move(other.destination)),
      root(std::move(other.root)),
      file_table(std::move(other.file_table)),
      may_replace(other.may_replace),
      committed(other.committed),
      lease(std::move(other.lease)) {
  other.root.clear();
  other.committed = true;
}

StagingDir& StagingDir::operator=(StagingDir&& other) noexcept {
  if (this != &other) {
    abandon();
    destination = std::move(other.destination);
    root = std::move(other.root);
    file_table = std::move(other.file_table);
    may_replace = other.may_replace;
    committed = other.committed;
    lease = std::move(other.lease);
    other.root.clear();
    other.committed = true;
  }
  return *this;
}

StagingDir::~StagingDir() { abandon(); }

void StagingDir::abandon() noexcept {
  if (!committed && !root.empty()) {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // After a commit the root is the destination's now (or gone): only the
  // lock goes.
  lease.release();
  root.clear();
}

// ---- Creating and filling -----------------------------------------------------

namespace {

// A writer killed after marking an aside name but before its rename left a
// mark whose copy never was: the destination is whole, and the mark goes.
void drop_marks_without_copies(fs::path const& dest) {
  std::string prefix = aside_path(dest, 0).filename().native();
  prefix.pop_back();  // the pid's digits follow
  std::error_code ec;
  std::vector<fs::path> marks;
  for (fs::directory_iterator it(parent_or_cwd(dest), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string const name = it->path().filename().native();
    if (!name.starts_with(prefix) || !name.ends_with(core::kFolderLeaseSuffix)) continue;
    std::string_view const digits =
        std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - core::kFolderLeaseSuffix.size());
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) continue;
    marks.push_back(it->path().parent_path() / (prefix + std::string(digits)));
  }
  struct stat st{};
  for (fs::path const& aside : marks)
    if (::lstat(aside.c_str(), &st) != 0 && errno == ENOENT && core::is_ended_aside(aside)) core::drop_aside_mark(aside);
}

}  // namespace

std::vector<fs::path> ended_replaced_copies(fs::path const& destination) {
  fs::path const dest = trimmed(destination);
  std::string prefix = aside_path(dest, 0).filename().native();
  prefix.pop_back();  // the pid's digits follow
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(parent_or_cwd(dest), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string const name = it->path().filename().native();
    if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
    std::string_view const digits = std::string_view(name).substr(prefix.size());
    if (!std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) continue;
    if (core::is_ended_aside(it->path())) found.push_back(it->path());
  }
  std::ranges::sort(found);
  return found;
}

void recover_replaced_copies(fs::path const& destination) {
  fs::path const dest = trimmed(destination);
  drop_marks_without_copies(dest);
  auto logger = spdlog::default_logger()->clone("orbel_store::bundle");
  for (fs::path const& aside : ended_replaced_copies(dest)) {
    struct stat st{};
    if (::lstat(dest.c_str(), &st) != 0 && errno == ENOENT) {
      // The writer ended between its two renames: the earlier content is
      // all there is, and it goes back under its name.
      if (::rename(aside.c_str(), dest.c_str()) == 0) {
        core::drop_aside_mark(aside);
        sync_directory(parent_or_cwd(dest));
        logger->warn("put {} back from {}, where a writer that ended while replacing it had left it",
                     core::path_text(dest), core::path_text(aside));
      }
      continue;
    }
    // The new content had landed: the aside is the replaced copy its writer
    // did not get to remove.
    std::error_code ec;
    fs::remove_all(aside, ec);
    if (!ec) core::drop_aside_mark(aside);
  }
}

Result<StagingDir> create_staging_dir(fs::path const& destination) {
  fs::path const folder = parent_or_cwd(destination);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec && ec.value() == ENOTDIR) {
    if (file_in_the_way(folder)) return std::unexpected(path_shape_error(folder, ENOTDIR, PathUse::Write));
  }
  if (ec) return std::unexpected(CoreError::io_at(folder, sys(ec)));

  fs::path const name = trimmed(destination).filename();
  if (!is_plain_name(name)) {
    return std::unexpected(CoreError::validation(fmt::format("invalid destination {}", core::path_text(destination))));
  }
  std::string const name_text = core::lossy_utf8(name.native());
  auto const pid = static_cast<std::uint32_t>(::getpid());
  // A copy an ended writer moved aside while it replaced the destination
  // goes back first (or goes, when the new content had landed), before the
  // sweep could take that writer's staging folder for the only copy left.
  recover_replaced_copies(destination);
  // What ended writers of ours left where this one writes goes first: in
  // this folder, and anywhere in the bundle this folder lies in.
  if (auto bundle = enclosing_bundle(folder)) {
    core::remove_ended_leftovers_below(*bundle);
  } else {
    core::remove_ended_leftovers(folder);
  }

  // The staging folder must be new: a name that exists (another writer, or a
  // leftover) is never reused, a fresh one is tried instead.
  std::uint64_t nanos = wall_clock_nanos();
  for (int attempt = 0;; ++attempt) {
    fs::path root = folder / fmt::format(".{}.staging-{}-{}", name_text, pid, nanos);
    int err = 0;
    if (auto lease = core::FolderLease::take(root, core::FolderLease::Make::Folder)) {
      StagingDir staging;
      staging.destination = destination;
      staging.root = std::move(root);
      staging.committed = false;
      staging.lease = std::move(*lease);
      return staging;
    } else {
      auto const& system = lease.error().system_error();
      err = system ? system->code : EIO;
    }
    if (err != EEXIST || attempt >= 1000) return std::unexpected(CoreError::io_at(root, SystemError::from_code(err)));
    std::uint64_t const now = wall_clock_nanos();
    nanos = now != nanos ? now : (nanos + 1) % 1000000000u;
  }
}

bool is_bundle_relative_path(std::string_view relative) {
  if (relative.empty() || relative.front() == '/') return false;
  std::size_t start = 0;
  while (true) {
    std::size_t const end = relative.find('/', start);
    std::string_view const part = relative.substr(start, end == std::string_view::npos ? end : end - start);
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

namespace {
Status check_relative(std::string_view relative) {
  if (is_bundle_relative_path(relative)) return {};
  return std::unexpected(CoreError::validation(fmt::format("`{}` is not a name inside the bundle", relative)));
}
}  // namespace

Result<fs::path> bundle_child_path(StagingDir const& staging, std::string_view relative) {
  ORBEL_TRY_VOID(check_relative(relative));
  fs::path full = staging.root / fs::path(std::string(relative));
  fs::path const parent = full.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return std::unexpected(CoreError::io_at(parent, sys(ec)));
  }
  return full;
}

Status record_bundle_file(StagingDir& staging, std::string_view relative, std::uint64_t checksum) {
  ORBEL_TRY_VOID(check_relative(relative));
  fs::path const full = staging.root / fs::path(std::string(relative));
  struct stat st{};
  if (::stat(full.c_str(), &st) != 0) return std::unexpected(core::last_io_error_at(full));
  staging.file_table.insert_or_assign(std::string(relative),
                                      FileEntry{static_cast<std::uint64_t>(st.st_size), checksum});
  return {};
}

Status hash_and_record_bundle_file(StagingDir& staging, std::string_view relative) {
  ORBEL_TRY_VOID(check_relative(relative));
  ORBEL_TRY(auto const checksum, checksum_file(staging.root / fs::path(std::string(relative))));
  return record_bundle_file(staging, relative, checksum);
}

Result<std::uint64_t> checksum_file(fs::path const& path) {
  ORBEL_TRY(int const fd, core::open_regular_file_for_reading(path));
  // The buffer fits the file (a bundle holds many small files) and is not
  // cleared: every byte used is read first.
  struct stat st {};
  std::size_t size = kChecksumBuffer;
  if (::fstat(fd, &st) == 0 && st.st_size >= 0)
    size = std::clamp(static_cast<std::size_t>(st.st_size), kMinChecksumBuffer, kChecksumBuffer);
  auto const buffer = std::make_unique_for_overwrite<char[]>(size);
  std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(), &XXH3_freeState);
  XXH3_64bits_reset(state.get());
  while (true) {
    ssize_t const n = ::read(fd, buffer.get(), size);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      auto err = core::last_io_error_at(path);
      ::close(fd);
      return std::unexpected(std::move(err));
    }
    XXH3_64bits_update(state.get(), buffer.get(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return XXH3_64bits_digest(state.get());
}

Status write_file_synced(fs::path const& path, std::span<std::byte const> bytes) {
  int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(core::last_io_error_at(path));
  auto fail = [&](int err) {
    ::close(fd);
    return std::unexpected(CoreError::io_at(path, SystemError::from_code(err)));
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t const n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) return fail(EIO);
    done += static_cast<std::size_t>(n);
  }
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return fail(errno);
  }
  if (::close(fd) != 0 && errno != EINTR) {
    return std::unexpected(core::last_io_error_at(path));
  }
  return {};
}

Status write_file_synced(fs::path const& path, std::string_view bytes) {
  return write_file_synced(path, std::as_bytes(std::span(bytes.data(), bytes.size())));
}

void sync_directory(fs::path const& path) {
  int const fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  while (::fsync(fd) != 0 && errno == EINTR) {
  }
  ::close(fd);
}

// ---- Replacement rules -------------------------------------------------------

ReplaceRule replace_empty_only() { return ReplaceRule{{}, "replaceable"}; }

ReplaceRule replace_bundle() { return ReplaceRule{&is_orbel_bundle, "an Orbel dataset"}; }

bool is_orbel_bundle(fs::path const& path) {
  std::error_code ec;
  if (!fs::is_directory(path, ec)) return false;
  std::ifstream in(path / "manifest.json", std::ios::binary);
  if (!in) return false;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  auto format = read_manifest_format(text);
  return format && *format == kBundleFormat;
}

Status check_replaceable(fs::path const& destination_as_given, ReplaceRule const& rule) {
  // "out.orbel/" over a file names that file, which a look-up with the
  // separator would miss ("not a directory").
  fs::path const destination = trimmed(destination_as_given);
  struct stat st{};
  if (::lstat(destination.c_str(), &st) != 0) return {};  // nothing there to replace
  // A link is replaced itself, never followed (what it points to stays), and
  // only by a commit that replaces at all.
  if (S_ISLNK(st.st_mode)) {
    if (rule.accepts) return {};
    return std::unexpected(CoreError::validation(
        fmt::format("{} is a link; refusing to replace it", core::path_text(destination_as_given))));
  }
  if (is_empty_folder(destination)) return {};
  if (rule.accepts && rule.accepts(destination)) return {};
  return std::unexpected(CoreError::validation(fmt::format("{} is neither empty nor {}; refusing to replace it",
                                                           core::path_text(destination_as_given), rule.what)));
}

// ---- Commit -------------------------------------------------------------------

CommitOps system_commit_ops() { return CommitOps{&sys_exchange, &sys_rename, &sys_remove_all}; }

fs::path aside_path(fs::path const& destination, std::uint32_t pid) {
  fs::path const dest = trimmed(destination);
  std::string name = dest.filename().native();
  std::size_t const dot = name.rfind('.');
  std::string const suffix = fmt::format("old-{}", pid);
  if (dot == std::string::npos || dot == 0 || name == "..") {
    name += "." + suffix;
  } else {
    name.replace(dot + 1, std::string::npos, suffix);
  }
  return dest.parent_path() / name;
}

bool is_aside_name(std::string_view folder_name) {
  constexpr std::string_view kMark = ".old-";
  std::size_t const at = folder_name.rfind(kMark);
  if (at == std::string_view::npos) return false;
  std::string_view const pid = folder_name.substr(at + kMark.size());
  return !pid.empty() && std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Result<fs::path> commit_staged_bundle(StagingDir&& staging, ReplaceRule const& rule) {
  return commit_staged_bundle(std::move(staging), rule, system_commit_ops());
}

Result<fs::path> commit_staged_bundle(StagingDir&& staging_in, ReplaceRule const& rule, CommitOps const& ops) {
  // Owning the record here means every failure below drops it, which removes
  // the staging folder before the error reaches the caller.
  StagingDir staging = std::move(staging_in);
  fs::path const& dest = staging.destination;
  core::commit_step();
  sync_directory(staging.root);
  core::commit_step();
  // From here to the end a stop waits: the destination holds the earlier
  // content or the new, never a folder half removed.
  core::CommitSection section;
  struct stat st{};
  // A dangling link at the destination stands there too: it is replaced, as
  // any link is, rather than renamed over (which a folder cannot be).
  if (::lstat(trimmed(dest).c_str(), &st) != 0) {
    if (int const err = ops.rename(staging.root, dest); err != 0) {
      return std::unexpected(CoreError::io_at(dest, SystemError::from_code(err)));
    }
    core::commit_step();
  } else {
    ORBEL_TRY_VOID(check_replaceable(dest, rule));
    core::commit_step();
    if (ops.exchange(staging.root, dest) == 0) {
      core::commit_step();
      // The staging name now holds the previous content.
      ops.remove_all(staging.root);
    } else {
      fs::path const aside = aside_path(dest, static_cast<std::uint32_t>(::getpid()));
      // Marked before the move, so that a kill between the two renames
      // leaves a copy the next writer of the destination knows to put back.
      auto mark = core::FolderLease::take_aside(aside);
      if (!mark && core::is_ended_aside(aside)) {
        // A mark whose copy is gone (removed by hand) is no one's.
        core::drop_aside_mark(aside);
        mark = core::FolderLease::take_aside(aside);
      }
      if (!mark) return std::unexpected(std::move(mark).error());
      if (int const err = ops.rename(dest, aside); err != 0) {
        return std::unexpected(CoreError::io_at(dest, SystemError::from_code(err)));
      }
      core::commit_step();
      if (int const err = ops.rename(staging.root, dest); err != 0) {
        ops.rename(aside, dest);
        return std::unexpected(CoreError::io_at(dest, SystemError::from_code(err)));
      }
      core::commit_step();
      if (ops.remove_all(aside) != 0) {
        warn_replaced_copy_left(aside);
        mark->keep();  // the next writer removes it
      }
    }
    core::commit_step();
  }
  fs::path const parent = trimmed(dest).parent_path();
  if (!parent.empty()) sync_directory(parent);
  staging.committed = true;
  core::commit_step();
  return dest;
}

namespace {

int sys_rename_noreplace(fs::path const& a, fs::path const& b) {
  if (has_nul(a) || has_nul(b)) return EINVAL;
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int const err = errno;
  if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) return err;
  // Without the flag: a folder that appears between the check and the rename
  // is the one race this form cannot close (rename would replace an empty one).
  struct stat st{};
  if (::lstat(b.c_str(), &st) == 0) return EEXIST;
  return ::rename(a.c_str(), b.c_str()) == 0 ? 0 : errno;
}

}  // namespace

Result<fs::path> commit_staged_no_replace(StagingDir&& staging_in) {
  StagingDir staging = std::move(staging_in);
  fs::path const& dest = staging.destination;
  core::commit_step();
  sync_directory(staging.root);
  core::commit_step();
  core::CommitSection section;
  if (int const err = sys_rename_noreplace(staging.root, dest); err != 0) {
    // ENOTEMPTY: rename's answer for a non-empty folder on some systems.
    int const code = err == ENOTEMPTY ? EEXIST : err;
    return std::unexpected(CoreError::io_at(dest, SystemError::from_code(code)));
  }
  core::commit_step();
  fs::path const parent = trimmed(dest).parent_path();
  if (!parent.empty()) sync_directory(parent);
  staging.committed = true;
  core::commit_step();
  return dest;
}

bool is_exists_refusal(core::CoreError const& error) {
  return error.is(core::CoreError::Kind::IoAt) && error.system_error() && error.system_error()->code == EEXIST;
}

Result<fs::path> write_manifest_and_commit(StagingDir&& staging_in, Manifest manifest, StagedCheck const& check) {
  StagingDir staging = std::move(staging_in);
  manifest.files = staging.file_table;
  ORBEL_TRY(auto const path, bundle_child_path(staging, "manifest.json"));
  ORBEL_TRY(auto const text, manifest_json_text(manifest));
  ORBEL_TRY_VOID(write_file_synced(path, text));
  if (check) ORBEL_TRY_VOID(check(staging.root));
  if (!staging.may_replace) return commit_staged_no_replace(std::move(staging));
  return commit_staged_bundle(std::move(staging), replace_bundle());
}

}  // namespace orbel::store
