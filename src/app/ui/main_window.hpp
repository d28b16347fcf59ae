#pragma once
#include <optional>
// The main window, built once per frame: the dropped files, the drop overlay,
// the top and status bars, the side panels, the bottom panel and the canvas
// (or the render screen), then the floating windows.
#include <imgui.h>
#include <imgui_internal.h>

#include <span>
#include <string>

#include "app/shell/panels.hpp"

namespace orbel::app {
class AppState;
}

namespace orbel::app::ui {

// The top bar's left inner margin: 14 + round(left_inset), halves away from
// zero, clamped to a signed byte.
float top_bar_left_margin(float left_inset);

// The docked panels in declaration order, with their identifiers, sides, sizes
// and margins.
PanelSpec top_panel_spec(float left_inset);
PanelSpec status_panel_spec();
PanelSpec controls_panel_spec();
PanelSpec inspector_panel_spec();
PanelSpec charts_panel_spec();
PanelSpec table_panel_spec();

// The dark veil, dashed outline, brand mark and line shown while files are
// dragged over the window, on the foreground layer.
void paint_drop_overlay(ImRect screen);

// Where a floating window of `size` at `pos` is kept so that all of it lies
// in `area`, the map's rectangle between the panels: moved in, and shrunk to
// the area where it is larger (a window reaching under the bottom panel hid
// its caption there).
struct WindowPlace {
  ImVec2 pos, size;
};
WindowPlace place_inside(ImVec2 pos, ImVec2 size, ImRect area);

// The floating windows, each while its open flag is set, kept inside `area`
// (none given: the whole display).
void draw_floating_windows(AppState& state, std::optional<ImRect> area = std::nullopt);

// One frame of the main window; returns the canvas rectangle in points, or the
// empty rectangle while the render screen is shown.
ImRect draw_main_window(AppState& state);

}  // namespace orbel::app::ui
