#pragma once
// The central panel: the rectangle the GPU picture of the map shows in, the
// input that moves the camera, selects and edits the node set, and the
// overlays painted over the picture. Without a drawable map it shows the
// loading bar, or nothing while no dataset is opening.
#include <imgui.h>
#include <imgui_internal.h>

namespace orbel::app {
class AppState;
}

namespace orbel::app::ui {

// Rewrites the state's viewport fields for a canvas at `rect` (points) in a
// window of `display` points at `ppp` pixels per point.
void write_canvas_viewport(AppState& state, ImRect rect, ImVec2 display, float ppp);

// Draws the canvas over all of `area` (points) in the current window and
// returns the canvas rectangle.
ImRect draw_canvas_panel(AppState& state, ImRect area);

}  // namespace orbel::app::ui
