#pragma once
// Start-failure messages: log, tell the user in a box, end with status 1.
// And the lost-device report, which may start a new Orbel.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orbel::app {

class AppState;

inline constexpr std::string_view kDriverHint =
    "Orbel draws with OpenGL 4.3 through EGL. Install the OpenGL driver for your GPU (Mesa's libgl1-mesa-dri and "
    "libegl-mesa0 for AMD and Intel, NVIDIA's own driver for NVIDIA); `glxinfo -B` (package mesa-utils) shows which "
    "driver is in use.";

// The log file's path, or "the logs folder" when none is open.
std::string log_location_text();

std::string fatal_error_text(std::string_view error);
std::string fatal_gpu_error_text(std::string_view error);
std::string gpu_failure_text(std::string_view reason);

[[noreturn]] void show_fatal_error(std::string_view title, std::string_view error);
[[noreturn]] void show_fatal_gpu_error(std::string_view title, std::string_view error);

// Starts `program` (the running program when none) again, with the bundle
// path as its only argument when one is given; a failure is logged.
void restart_app(std::optional<std::filesystem::path> const& bundle,
                 std::optional<std::filesystem::path> program = std::nullopt);

// Asks "The GPU stopped responding" and restarts on "Restart Orbel"; restarts
// without asking when no dialog can be shown.
void report_gpu_failure(AppState const& state, std::string_view reason,
                        std::optional<std::filesystem::path> program = std::nullopt);

}  // namespace orbel::app
