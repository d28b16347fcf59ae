#pragma once
// The two floating cards over the canvas: the legend card in its lower left
// corner, whose edits run as view commands right after it, and the canvas
// controls in its lower right corner, whose requests (zoom, fit, edges,
// labels) are applied right after the card. Each card is a borderless window
// in the glass frame, kept inside the canvas. Whether a card shows is a panel
// flag ("legend", "canvas-controls"); the lasso tool's flag is "lasso-tool".
// UI thread only.
#include <imgui.h>
#include <imgui_internal.h>

#include "app/ui/canvas/canvas_controls.hpp"

namespace orbel::app {
class AppState;
}

namespace orbel::app::ui {

inline constexpr float kCardInset = 12.0f;

enum class CardCorner : bool { BottomLeft, BottomRight };

// The top-left corner of a card of `size` whose `corner` sits 12 points in
// from the canvas's matching corner, moved back inside the canvas when it
// would stick out (the top and left edges win when it cannot fit).
ImVec2 card_position(ImRect canvas, ImVec2 size, CardCorner corner);

// Shown when a view with a resolved style is open, its colouring has a
// source or one of its marks is listed in the legend, and "legend" is not
// stored as off.
bool legend_card_shown(AppState const& state);

// The legend card, then the commands it produced.
void legend_card(AppState& state, ImRect canvas);

// After the controls card: zoom about the canvas centre within the limits,
// fit, and the edge and label switches; zoom and fit set the camera-settle
// deadline, the switches mark the style changed, and the label switch asks
// for a new visible packet. Needs a view.
void apply_canvas_control_requests(AppState& state, CanvasControlRequests const& requests);

// The controls card and its requests, unless "canvas-controls" is stored as
// off; a changed lasso tool is stored under "lasso-tool".
void canvas_controls_card(AppState& state, ImRect canvas);

}  // namespace orbel::app::ui
