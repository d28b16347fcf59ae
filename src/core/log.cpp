/*
 * Filters log records by target and level, then writes each accepted one to standard error and
 * hands it to the added sinks. One process-wide state holds the filter, the colour choice and the
 * sinks, and drops every record until init_logging has run. Records read that state under a shared
 * lock and setup calls change it under an exclusive one; a second mutex, taken after the first,
 * keeps output in whole records. LogOffStreams silences the standard streams for its lifetime and
 * then restores what it found.
 */
#include "core/log.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include <unistd.h>

#include <spdlog/spdlog.h>

namespace orbel::core {

std::string_view log_level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Off: return "OFF";
    case LogLevel::Error: return "ERROR";
    case LogLevel::Warn: return "WARN";
    case LogLevel::Info: return "INFO";
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Trace: return "TRACE";
  }
  return "?";
}

std::optional<LogLevel> parse_log_level(std::string_view text) {
  std::string lower(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative char values,
  // which bytes above 127 can be.
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "off") return LogLevel::Off;
  if (lower == "error") return LogLevel::Error;
  if (lower == "warn") return LogLevel::Warn;
  if (lower == "info") return LogLevel::Info;
  if (lower == "debug") return LogLevel::Debug;
  if (lower == "trace") return LogLevel::Trace;
  return std::nullopt;
}

namespace {

std::string_view trim(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// The result is ordered so that enabled() can search from the back: "ab=debug,info,a=warn" becomes
// info, a=warn, ab=debug.
LogFilter LogFilter::parse(std::string_view text) {
  LogFilter f;
  auto add = [&](LogDirective d) {
    // Drops an earlier directive with an equal prefix, so the later one counts. Two bare levels
    // compare equal too, which leaves at most one of them.
    std::erase_if(f.directives_, [&](LogDirective const& o) { return o.prefix == d.prefix; });
    f.directives_.push_back(std::move(d));
  };
  while (true) {
    auto comma = text.find(',');
    // Without a comma the count is npos and substr takes the rest of the text.
    auto item = trim(text.substr(0, comma));
    if (!item.empty()) {
      auto eq = item.find('=');
      if (eq == std::string_view::npos) {
        if (auto level = parse_log_level(item)) add({std::nullopt, *level});
        else add({std::string(item), LogLevel::Trace});
      } else {
        // The split is at the first '=', so "a=b=info" has the level text "b=info", which does not
        // parse, and the item is skipped.
        auto prefix = trim(item.substr(0, eq));
        auto level = parse_log_level(trim(item.substr(eq + 1)));
        if (!prefix.empty() && level) add({std::string(prefix), *level});
      }
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  std::ranges::stable_sort(f.directives_, {}, [](LogDirective const& d) { return d.prefix ? d.prefix->size() : 0; });
  // A bare directive sorts before a prefix of any length.
  std::ranges::stable_partition(f.directives_, [](LogDirective const& d) { return !d.prefix; });
  return f;
}

bool LogFilter::enabled(LogLevel level, std::string_view target) const {
  // Longest prefix first, the bare level last. The first match decides even when it refuses: with
  // "trace,a=error" a Info record for "ab" is dropped, although the bare level would pass it.
  for (auto it = directives_.rbegin(); it != directives_.rend(); ++it) {
    if (!it->prefix || target.starts_with(*it->prefix))
      return level != LogLevel::Off && static_cast<int>(level) <= static_cast<int>(it->level);
  }
  return false;
}

LogLevel LogFilter::max_level() const {
  // Stays Off when there are no directives.
  LogLevel most = LogLevel::Off;
  for (auto const& d : directives_) most = std::max(most, d.level);
  return most;
}

LogStyle parse_log_style(std::optional<std::string_view> text) {
  // An empty optional equals no text, so an unset variable falls through to Auto.
  if (text == "always") return LogStyle::Always;
  if (text == "never") return LogStyle::Never;
  return LogStyle::Auto;
}

std::string utc_timestamp() {
  using namespace std::chrono;
  auto now = system_clock::now();
  auto since = now.time_since_epoch();
  if (since.count() < 0) since = {};  // a clock set before 1970 gives the epoch
  auto secs = duration_cast<seconds>(since);
  // What remains after the whole seconds, 0 to 999: 1234 ms gives 1 s and 34 + 200 = 234 ms,
  // padded to three digits below.
  auto ms = duration_cast<milliseconds>(since - secs).count();
  std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  if (!::gmtime_r(&t, &tm)) return {};
  char buf[32];
  if (std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm) == 0) return {};
  return fmt::format("{}.{:03}Z", buf, ms);
}

namespace {

struct Logger {
  std::shared_mutex mu;  // filter, colour and sinks: read by every record
  bool installed = false;
  LogFilter filter;
  bool colour = false;
  bool to_stderr = true;
  std::vector<std::function<void(LogRecord const&)>> sinks;
  std::mutex write_mu;  // keeps each record whole across destinations
};

Logger& logger() {
  // Built on first use, and thread-safely, so it is ready even for calls made during static
  // initialisation.
  static Logger l;
  return l;
}

std::string_view level_colour(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return "\x1b[31m";
    case LogLevel::Warn: return "\x1b[33m";
    case LogLevel::Info: return "\x1b[32m";
    case LogLevel::Debug: return "\x1b[34m";
    case LogLevel::Trace: return "\x1b[35m";
    case LogLevel::Off: break;
  }
  return "";
}

}  // namespace

void init_logging(std::string_view default_filter) {
  // A non-empty ORBEL_LOG replaces the default even if none of its directives parse; the filter is
  // then empty and nothing passes.
  const char* env = std::getenv("ORBEL_LOG");
  auto filter = LogFilter::parse(env && *env ? std::string_view(env) : default_filter);
  const char* style_env = std::getenv("ORBEL_LOG_STYLE");
  auto style = parse_log_style(style_env ? std::optional<std::string_view>(style_env) : std::nullopt);
  bool colour = style == LogStyle::Always || (style == LogStyle::Auto && ::isatty(STDERR_FILENO));
  auto& l = logger();
  // Taken only once everything is computed, so records see the old settings or the new ones, never
  // a mix.
  std::unique_lock lock(l.mu);
  l.filter = std::move(filter);
  l.colour = colour;
  l.installed = true;
}

void add_log_sink(std::function<void(LogRecord const&)> sink) {
  auto& l = logger();
  std::unique_lock lock(l.mu);
  l.sinks.push_back(std::move(sink));
}

LogOffStreams::LogOffStreams(bool out, bool err) {
  auto& l = logger();
  {
    std::unique_lock lock(l.mu);
    // Saved even when `err` is false, so the destructor can restore without knowing the flags.
    // Nested guards must end in reverse order.
    was_to_stderr_ = l.to_stderr;
    if (err) l.to_stderr = false;
  }
  // The default spdlog logger writes to standard output.
  auto library = spdlog::default_logger();
  was_library_level_ = static_cast<int>(library->level());
  if (out || err) library->set_level(spdlog::level::off);
}

LogOffStreams::~LogOffStreams() {
  auto& l = logger();
  {
    std::unique_lock lock(l.mu);
    l.to_stderr = was_to_stderr_;
  }
  spdlog::default_logger()->set_level(static_cast<spdlog::level::level_enum>(was_library_level_));
}

bool log_enabled(LogLevel level, std::string_view target) {
  auto& l = logger();
  std::shared_lock lock(l.mu);
  return l.installed && l.filter.enabled(level, target);
}

void log_message(LogLevel level, std::string_view target, std::string_view message) {
  auto& l = logger();
  std::shared_lock lock(l.mu);
  // Checked again here because the lock log_enabled took is already released, and callers may come
  // here directly.
  if (!l.installed || !l.filter.enabled(level, target)) return;
  auto ts = utc_timestamp();
  std::string line;
  auto name = log_level_name(level);
  if (l.colour)
    line = fmt::format("{} {}{:<5}\x1b[0m {}: {}\n", ts, level_colour(level), name, target, message);
  else
    line = fmt::format("{} {:<5} {}: {}\n", ts, name, target, message);
  // Formatting is done before this lock, so threads wait only for output; lines may therefore
  // appear slightly out of timestamp order.
  std::lock_guard write(l.write_mu);
  if (l.to_stderr) std::fwrite(line.data(), 1, line.size(), stderr);
  // The record only views `message` and `ts`, so a sink that keeps it must copy the text. Both
  // locks are held during the calls, so a sink that logs or adds a sink can deadlock.
  LogRecord rec{level, target, message, ts};
  for (auto const& sink : l.sinks) sink(rec);
}

}  // namespace orbel::core
