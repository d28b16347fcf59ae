#pragma once
// The desktop program's logging: the core logger at "info" (ORBEL_LOG
// replaces it), plus the per-user log file "orbel.log" in the logs folder,
// rotated to "orbel.1.log" at start when larger than 8 MiB, a header line,
// and finally the crash hook.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/log.hpp"

namespace orbel::app {

inline constexpr std::uint64_t kLogRotateBytes = 8'388'608;

// Sets everything up once; never fails (every failure leaves logging to
// standard error only).
void init_app_logging();

// The path of the open log file, or none when no file could be opened.
std::optional<std::filesystem::path> log_file_path();
// The open log file's descriptor, or -1 (for the crash hook's signal path).
int log_file_descriptor();

// Moves "orbel.log" in `folder` to "orbel.1.log" (replacing it) when it is
// larger than kLogRotateBytes; a failure is ignored.
void rotate_log_file(std::filesystem::path const& folder);

// One file line: "{timestamp} {LEVEL:<5} {target}: {message}\n".
std::string log_file_line(core::LogRecord const& record);

// Opens "orbel.log" in `folder` for appending (mode 0666 before the umask)
// and adds a sink writing every record to it, each line in one write loop
// under a lock. Returns the file's path, or none when it cannot be opened.
std::optional<std::filesystem::path> open_log_file(std::filesystem::path const& folder);

// Where `os_description` reads; tests point it at their own files.
struct OsFiles {
  std::filesystem::path os_release = "/etc/os-release";
  std::filesystem::path kernel_release = "/proc/sys/kernel/osrelease";
};
// "{name}, kernel {kernel} ({arch}[, desktop][, session])".
std::string os_description(OsFiles const& files = {});

}  // namespace orbel::app
