#pragma once
// What every panel of the main window draws around its content: the glass
// backdrop, the hairline of the top and status bars, the inner margins, and
// for the top bar whether a press on it moves the window.
#include <imgui.h>
#include <imgui_internal.h>

#include <span>
#include <vector>

namespace orbel::app {
class AppState;
}

namespace orbel::app::ui {

inline constexpr ImU32 kHairline = IM_COL32(255, 255, 255, 13);  // #ffffff0d
// How far a press must stay from the top bar's widgets to move the window.
inline constexpr float kNoDragGrow = 2.0f;

// Whether a press at `pointer` moves the window: inside the bar, the bar's
// layer topmost there, and more than kNoDragGrow points away from every
// widget rectangle of the bar.
bool top_bar_moves_window(ImRect bar, std::span<ImRect const> no_drag_rects, ImVec2 pointer, bool pointer_known,
                          bool bar_topmost);

// The bodies of the panels. Each is called inside its panel's window with the
// panel's content rectangle (points).
void top_bar_body(AppState& state, ImRect region);
void status_bar_body(AppState& state, ImRect region);
void controls_panel_body(AppState& state, ImRect region);
void inspector_panel_body(AppState& state, ImRect region);
void charts_panel_body(AppState& state, ImRect region);
void bottom_panel_body(AppState& state, ImRect region);
ImRect central_panel_body(AppState& state, ImRect region);

}  // namespace orbel::app::ui
