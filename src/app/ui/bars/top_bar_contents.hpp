#pragma once
// What the top bar holds: the product mark and the open dataset's name, the
// Workbench/Render switch, the menus, and at the right end the panel toggles,
// the node search and the dataset's size. Every interactive group's
// rectangle goes into `no_drag_rects`, which the bar's window-move rule
// reads. UI thread only.
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

namespace orbel::app {
class AppState;
}

namespace orbel::app::ui {

inline constexpr float kModeSwitchWidth = 170.0f, kModeSwitchHeight = 24.0f;

// "{n} nodes  ·  {m} edges  ·  directed" with thin-space digit groups.
std::string dataset_size_text(std::uint64_t nodes, std::uint64_t edges, bool directed);

// Left to right, 8 points apart; ends with `top_bar_right`.
void top_bar_left(ImRect bar, AppState& state, std::vector<ImRect>& no_drag_rects);
// Right to left from the bar's right end, 12 points apart; the dataset's
// counts only where they end right of `left_end` (the menus' end).
void top_bar_right(ImRect bar, AppState& state, std::vector<ImRect>& no_drag_rects, float left_end = -FLT_MAX);
// The least room the right part takes: the toggles and the search field at
// its narrowest, with their gaps.
float top_bar_right_least_width(AppState const& state);
// The inspector, bottom panel and controls toggles, 2 points apart, right to
// left from `right`; returns their group's rectangle.
ImRect panel_toggle_buttons(float right, float centre_y, AppState& state);

}  // namespace orbel::app::ui
