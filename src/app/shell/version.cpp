/*
 * Turns command-line arguments and environment values into start-up choices. No function keeps
 * state, and choose_video_driver reads the environment through a lookup that the caller can
 * replace.
 */
#include "app/shell/version.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fmt/format.h>

namespace orbel::app {

std::string version_line() { return fmt::format("Orbel {} (build {})", kAppVersion, kAppBuild); }

bool wants_version(std::span<const std::string> args) {
  for (auto const& a : args)
    if (a == "--version" || a == "-V") return true;
  return false;
}

std::optional<std::string> choose_start_path(std::span<const std::string> args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string const& a = args[i];
    if (a.empty()) return a;
    if (a.starts_with("-NS") || a.starts_with("-Apple")) {
      // Steps onto the option's value, and the loop's own increment then passes it: in "-NSFlag
      // YES data" the path is "data".
      ++i;
      continue;
    }
    if (a.starts_with("-")) continue;
    return a;
  }
  return std::nullopt;
}

double screenshot_delay_seconds(std::optional<std::string_view> text) {
  if (!text) return kDefaultScreenshotDelay;
  std::string_view t = *text;
  double value = 0.0;
  // from_chars ignores the locale and reports where it stopped, so "2.5s" is refused for its
  // unread "s". It accepts "inf" and "nan", which is why the range test below asks for a finite
  // value too.
  auto const [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value, std::chars_format::general);
  if (ec != std::errc() || end != t.data() + t.size()) return kDefaultScreenshotDelay;
  constexpr double kDay = 86400.0;
  if (!std::isfinite(value) || value < 0.0 || value > kDay) return kDefaultScreenshotDelay;
  return value;
}

std::optional<std::string> process_env(char const* name) {
  char const* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::expected<std::string, std::string> choose_video_driver(EnvLookup const& env) {
  auto set = [&](char const* name) {
    auto v = env(name);
    return v && !v->empty();
  };
  // Wayland goes first because a session with XWayland sets DISPLAY as well.
  if (set("WAYLAND_DISPLAY") || set("WAYLAND_SOCKET")) return std::string("wayland");
  if (set("DISPLAY")) return std::string("x11");
  return std::unexpected(std::string("no display server: neither WAYLAND_DISPLAY nor WAYLAND_SOCKET nor DISPLAY is set."));
}

}  // namespace orbel::app
