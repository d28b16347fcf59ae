/*
 * Adds a log file beside the core logger's own output and describes the system for the header
 * line. Start-up rotates before it opens: the sink keeps its descriptor for good, and a rename
 * afterwards would leave it writing to the renamed file. The sink has its own descriptor copy and
 * write lock, while a separate locked cell hands path and descriptor to the two getters. The
 * header is logged once the sink exists, so it reaches the file too.
 */
#include "app/shell/app_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <fmt/format.h>

#include "app/shell/crash.hpp"
#include "app/shell/version.hpp"
#include "core/fd_io.hpp"
#include "core/folders.hpp"

namespace orbel::app {
namespace {

// Both fields change together under the mutex, which guards only them and not the writes to the
// file. They stay none and -1 until an open succeeds.
struct LogFileCell {
  std::mutex mutex;
  std::optional<std::filesystem::path> path;
  int fd = -1;
};
LogFileCell& log_cell() {
  static LogFileCell cell;
  return cell;
}

std::string_view trim(std::string_view s) {
  auto const ws = " \t\r\n\v\f";
  auto const b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  // A non-blank character exists here, so the second search cannot fail: " 6.1\n" gives b = 1 and
  // last index 3, hence length 3.
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

}  // namespace

std::optional<std::filesystem::path> log_file_path() {
  auto& cell = log_cell();
  std::lock_guard lock(cell.mutex);
  return cell.path;
}

int log_file_descriptor() {
  auto& cell = log_cell();
  std::lock_guard lock(cell.mutex);
  return cell.fd;
}

void rotate_log_file(std::filesystem::path const& folder) {
  std::error_code ec;
  auto const current = folder / "orbel.log";
  auto const size = std::filesystem::file_size(current, ec);
  // A missing file sets `ec` and ends here; a file of exactly 8388608 bytes is kept.
  if (ec || size <= kLogRotateBytes) return;
  std::filesystem::rename(current, folder / "orbel.1.log", ec);
}

std::string log_file_line(core::LogRecord const& record) {
  return fmt::format("{} {:<5} {}: {}\n", record.timestamp, core::log_level_name(record.level), record.target,
                     record.message);
}

std::optional<std::filesystem::path> open_log_file(std::filesystem::path const& folder) {
  auto path = folder / "orbel.log";
  int const fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::nullopt;
  // Shared ownership keeps the lambda copyable, and its copies lock the same mutex.
  auto write_mutex = std::make_shared<std::mutex>();
  core::add_log_sink([fd, write_mutex](core::LogRecord const& record) {
    std::string const line = log_file_line(record);
    std::lock_guard lock(*write_mutex);
    // A failed line is dropped; the next one tries again.
    core::write_all(fd, line.data(), line.size());
  });
  auto& cell = log_cell();
  std::lock_guard lock(cell.mutex);
  cell.path = path;
  cell.fd = fd;
  return path;
}

std::string os_description(OsFiles const& files) {
  std::string name = "Linux";
  std::string release;
  if (core::read_file_text(files.os_release.c_str(), release)) {
    std::string_view rest = release;
    while (!rest.empty()) {
      auto const nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.starts_with("PRETTY_NAME=")) {
        // Drops the 12 characters of the key, then the quotes: PRETTY_NAME="Linux 1" becomes Linux
        // 1. An empty value replaces the default name with an empty one.
        line.remove_prefix(12);
        while (!line.empty() && line.front() == '"') line.remove_prefix(1);
        while (!line.empty() && line.back() == '"') line.remove_suffix(1);
        name = std::string(line);
        break;
      }
    }
  }
  std::string kernel_text;
  std::string const kernel =
      core::read_file_text(files.kernel_release.c_str(), kernel_text) ? std::string(trim(kernel_text)) : std::string();
  std::string list = "x86_64";
#if defined(__aarch64__)
  list = "aarch64";
#endif
  for (char const* var : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE"}) {
    char const* v = std::getenv(var);
    // Unset and empty variables are skipped alike, so the list gets no blank entries.
    if (v && *v) {
      list += ", ";
      list += v;
    }
  }
  return fmt::format("{}, kernel {} ({})", name, kernel, list);
}

void init_app_logging() {
  core::init_logging("info");
  if (auto folder = core::logs_dir()) {
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    // An existing folder is no error, so later starts pass here too.
    if (!ec) {
      rotate_log_file(*folder);
      open_log_file(*folder);
    }
  }
  core::log_info("orbel_app::support", "{} on {}", version_line(), os_description());
  install_crash_hook();
}

}  // namespace orbel::app
