#pragma once
// The options below the agent access switch: the access level and whether
// agents may receive preview images. The panel compares the values with the
// ones in force after drawing. UI thread only.
#include <cstdint>

namespace orbel::app::ui {

inline constexpr std::uint8_t kAgentAccessInspect = 0;
inline constexpr std::uint8_t kAgentAccessAssist = 1;

// "Access", then the radio choices "Inspect" (0) and "Assist" (1); any other
// level shows neither selected and stays until one is picked.
void agent_access_level_row(std::uint8_t& level);

// The level row and the "Allow preview images" checkbox, disabled (no input,
// dimmed) while `access_allowed` is false.
void agent_access_options(bool access_allowed, std::uint8_t& level, bool& previews_allowed);

}  // namespace orbel::app::ui
