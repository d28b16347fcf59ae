#pragma once
// The "Agent access" window's body: the switch that lets local agents reach
// this window, their access level and preview permission (each change
// applied in the frame it is made), whether the window listens and who is
// connected, the commands that connect a client, the agents' unfinished jobs
// and their recent activity. Keeps no state between frames. UI thread only.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orbel::app {
class AppState;
}

namespace orbel::app::agent {

inline constexpr std::string_view kAdapterName = "orbel-mcp";

// The running program's file, when /proc/self/exe can be read.
std::optional<std::filesystem::path> running_executable();

// "orbel-mcp" next to the running program; none when its place is unknown.
std::optional<std::filesystem::path> adapter_path(std::optional<std::filesystem::path> const& executable);

// A path as one shell word that a POSIX shell reads back unchanged: bare when
// it holds only letters, digits and "/._+-"; in double quotes when its other
// characters are spaces or characters a shell leaves alone inside double
// quotes; otherwise in single quotes, each "'" written as '\''.
std::string shell_word(std::string_view path);

// Draws into the current window. `executable` decides where the adapter is
// looked for (the running program by default).
void agent_access_panel(AppState& state,
                        std::optional<std::filesystem::path> const& executable = running_executable());

}  // namespace orbel::app::agent
