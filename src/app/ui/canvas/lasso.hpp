#pragma once
// The canvas lasso: a free-hand outline drawn with a Shift-drag (or any drag
// while the lasso tool is on) that replaces, extends or reduces the node set
// with the nodes inside it once the drag ends.
#include <imgui.h>

#include <array>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "app/kit/facade.hpp"
#include "app/ui/canvas/camera.hpp"

namespace orbel::app {
class AppState;
}

namespace orbel::app::ui {

// A new outline point must lie farther than this from the last one (points).
inline constexpr float kLassoStepPoints = 3.0f;

// What the canvas saw of the pointer this frame.
struct LassoInput {
  bool drag_started = false;      // the canvas was pressed this frame
  bool dragging = false;          // the canvas is still held
  std::optional<ImVec2> pointer;  // points; none while the pointer is unknown
  bool shift = false;
  bool command = false;  // Ctrl
  bool alt = false;
  // The pointer has stayed within the drag threshold since the press, so a
  // release now is a click, which is the click handler's, not the lasso's.
  bool within_click_distance = false;
};

// The outline's screen points (points) as world points, in the lasso's
// 32-bit mapping from the canvas origin, pixels per point, canvas size and
// camera.
std::vector<std::pair<double, double>> lasso_world_polygon(std::span<std::array<float, 2> const> points,
                                                           CanvasFrame const& frame, render::Camera const& camera);

// One frame of the lasso: starts one when the drag starts with Shift or the
// tool flag ("flag", "lasso-tool") on (Ctrl adds, else Alt subtracts, else
// it replaces; only the first frame's modifiers count), extends it, paints
// it, and once the drag has ended applies it to the node set (an outline of
// fewer than 3 points, or one ended by a click, is dropped; a failure becomes
// the notice "lasso: {}").
// Returns whether a lasso is still in progress, which keeps the canvas from
// panning.
bool canvas_lasso(AppState& state, CanvasFrame const& frame, LassoInput const& input, Painter const& painter);

}  // namespace orbel::app::ui
