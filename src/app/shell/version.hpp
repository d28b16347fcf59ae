#pragma once
// The main routine's decisions, as pure functions over the arguments and the
// environment: the version switch, the start path, the screenshot delay and
// the window system's back end.
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orbel::app {

inline constexpr std::string_view kAppVersion = "1.4.0";
inline constexpr std::string_view kAppBuild = "107";

// "Orbel 1.4.0 (build 107)".
std::string version_line();

// Arguments after the program name, taken as bytes.
bool wants_version(std::span<const std::string> args);
// The first argument not beginning with "-" (an empty one counts); "-NS..."
// and "-Apple..." also consume the argument after them.
std::optional<std::string> choose_start_path(std::span<const std::string> args);

inline constexpr double kDefaultScreenshotDelay = 3.0;
// A decimal number of seconds from 0 up to a day; anything else (missing,
// not a number, negative, infinite, NaN, longer than a day) gives 3.0.
double screenshot_delay_seconds(std::optional<std::string_view> text);

// Reads an environment variable; none when unset.
using EnvLookup = std::function<std::optional<std::string>(char const*)>;
std::optional<std::string> process_env(char const* name);

// "wayland" when WAYLAND_DISPLAY or WAYLAND_SOCKET is set and not empty,
// else "x11" when DISPLAY is; otherwise the error "no display server:
// neither WAYLAND_DISPLAY nor WAYLAND_SOCKET nor DISPLAY is set.".
std::expected<std::string, std::string> choose_video_driver(EnvLookup const& env = process_env);

}  // namespace orbel::app
