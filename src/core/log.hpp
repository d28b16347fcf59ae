#pragma once
// Level-filtered logging with module-path targets ("orbel_store::bundle").
//
// The filter is a comma-separated list of directives, each a bare level (the
// default for every target) or "target-prefix=level"; the directive with the
// longest prefix that begins the record's target decides, a bare level
// applies when no prefix does, and a record no directive covers is dropped.
// Programs give their default filter; ORBEL_LOG replaces it, ORBEL_LOG_STYLE
// (auto, always, never) chooses colour on standard error.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace orbel::core {

// Ordered from least to most verbose; Off passes nothing.
enum class LogLevel : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE" ("OFF" for Off).
std::string_view log_level_name(LogLevel level);
// Case-insensitive "off", "error", "warn", "info", "debug", "trace".
std::optional<LogLevel> parse_log_level(std::string_view text);

struct LogDirective {
  std::optional<std::string> prefix;
  LogLevel level = LogLevel::Info;
  bool operator==(const LogDirective&) const = default;
};

class LogFilter {
 public:
  LogFilter() = default;
  // Empty and malformed directives are skipped ("a=", "=info", "a=loud"); a
  // bare word that is not a level names a target prefix with every level
  // enabled. Of two directives with the same prefix the later one counts.
  static LogFilter parse(std::string_view text);
  bool enabled(LogLevel level, std::string_view target) const;
  // The most verbose level any directive lets through.
  LogLevel max_level() const;
  // Ordered by prefix length, the bare directive first.
  std::vector<LogDirective> const& directives() const { return directives_; }

 private:
  std::vector<LogDirective> directives_;
};

enum class LogStyle : std::uint8_t { Auto, Always, Never };
// "always" and "never"; anything else (or nothing) is Auto.
LogStyle parse_log_style(std::optional<std::string_view> text);

// The current time in UTC as "%Y-%m-%d %H:%M:%S%.3fZ", e.g.
// "2026-03-01 14:05:09.042Z".
std::string utc_timestamp();

struct LogRecord {
  LogLevel level;
  std::string_view target;
  std::string_view message;
  std::string_view timestamp;  // utc_timestamp() of the record
};

// Sets up the process-wide logger writing to standard error: the filter is
// ORBEL_LOG when set (and not empty), else `default_filter`; the colour comes
// from ORBEL_LOG_STYLE. Later calls replace the filter and style.
void init_logging(std::string_view default_filter);
// Extra destinations (a program's log file); called for every accepted
// record, one at a time (records never interleave). A sink must not log.
void add_log_sink(std::function<void(LogRecord const&)> sink);
// Keeps records out of the standard streams a command writes its output to
// (--out /dev/stderr): standard error, written by this logger, and standard
// output, where a library's default logger writes. The extra sinks still get
// every record. For the guard's life; the destructor puts things back.
class LogOffStreams {
 public:
  LogOffStreams(bool out, bool err);
  ~LogOffStreams();
  LogOffStreams(LogOffStreams const&) = delete;
  LogOffStreams& operator=(LogOffStreams const&) = delete;

 private:
  bool was_to_stderr_ = true;
  int was_library_level_ = 0;
};
bool log_enabled(LogLevel level, std::string_view target);
void log_message(LogLevel level, std::string_view target, std::string_view message);

template <class... Args>
void log(LogLevel level, std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (!log_enabled(level, target)) return;
  log_message(level, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void log_error(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  log(LogLevel::Error, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void log_warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  log(LogLevel::Warn, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void log_info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  log(LogLevel::Info, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void log_debug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  log(LogLevel::Debug, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void log_trace(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  log(LogLevel::Trace, target, f, std::forward<Args>(args)...);
}

}  // namespace orbel::core
