/*
 * The outline in progress lives in state.active_lasso, in screen points, from the press until the
 * button is up. Each frame canvas_lasso may start it, append the pointer and paint it; on release
 * it takes the outline out of the state, maps it to world points and hands it to the node-set
 * step. Filling and painting work on screen points only.
 */
#include "app/ui/canvas/lasso.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/lists/panel_lists.hpp"
#include "app/state/app_state.hpp"
#include "app/state/node_sets.hpp"
#include "app/kit/panel_flags.hpp"

namespace orbel::app::ui {
namespace {

using Op = NodeSetStep::Op;

// The inside of the outline by the even-odd rule, the rule the node-set step
// counts nodes with, as one-point-high spans between the crossings of each
// row's middle line; a free-hand outline is rarely convex.
void fill_even_odd(Painter const& painter, std::span<ImVec2 const> outline, ImU32 colour) {
  // The outline must not be empty; paint_lasso passes at least three points. Cutting the range to
  // the clip rectangle bounds the number of rows scanned.
  float top = outline[0].y, bottom = outline[0].y;
  for (ImVec2 const p : outline) top = std::min(top, p.y), bottom = std::max(bottom, p.y);
  top = std::max(top, painter.clip().Min.y);
  bottom = std::min(bottom, painter.clip().Max.y);
  std::vector<float> crossings;
  for (float y = std::floor(top); y < bottom; y += 1.0f) {
    float const line = y + 0.5f;
    crossings.clear();
    for (std::size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
      ImVec2 const a = outline[j], b = outline[i];
      // An end point exactly on the line counts as not below it, so a corner shared by two edges
      // is not counted twice by mistake. Horizontal edges are skipped too, which keeps the
      // division below from dividing by zero.
      if ((a.y > line) == (b.y > line)) continue;
      crossings.push_back(a.x + (line - a.y) / (b.y - a.y) * (b.x - a.x));
    }
    std::sort(crossings.begin(), crossings.end());
    // Crossings at 10, 30, 50 and 80 fill 10 to 30 and 50 to 80, leaving the notch between them
    // open.
    for (std::size_t k = 0; k + 1 < crossings.size(); k += 2)
      painter.rect_filled(ImRect(crossings[k], y, crossings[k + 1], y + 1.0f), 0.0f, colour);
  }
}

void paint_lasso(Painter const& painter, ActiveLasso const& lasso) {
  std::vector<ImVec2> points;
  points.reserve(lasso.points.size() + 1);
  for (auto const& [x, y] : lasso.points) points.emplace_back(x, y);
  if (points.size() >= 3) fill_even_odd(painter, points, straight_from_premultiplied(10, 10, 10, 10));
  if (lasso.op == Op::Sub) {
    // Repeating the first point closes the dashed outline; the reserve above leaves room for it.
    points.push_back(points.front());
    painter.dashed_polyline(points, 5.0f, 4.0f, 1.5f, kit_hex(0xededed));
  } else {
    painter.polyline(points, 1.5f, kit_hex(0xededed), true);
  }
}

}  // namespace

std::vector<std::pair<double, double>> lasso_world_polygon(std::span<std::array<float, 2> const> points,
                                                           CanvasFrame const& frame, render::Camera const& camera) {
  std::vector<lists::Point2> stroke;
  stroke.reserve(points.size());
  for (auto const& [x, y] : points) stroke.push_back({x, y});
  lists::LassoCamera const mapping{
      .canvas_origin = {frame.min.x, frame.min.y},
      .pixels_per_point = frame.ppp,
      .canvas_pixels = {frame.canvas_px[0], frame.canvas_px[1]},
      .zoom = static_cast<float>(camera.zoom),
      .centre = {static_cast<float>(camera.center[0]), static_cast<float>(camera.center[1])},
  };
  std::vector<std::pair<double, double>> polygon;
  polygon.reserve(points.size());
  for (auto const p : lists::lasso_world_points(stroke, mapping)) polygon.emplace_back(p.x, p.y);
  return polygon;
}

bool canvas_lasso(AppState& state, CanvasFrame const& frame, LassoInput const& input, Painter const& painter) {
  if (input.drag_started && input.pointer && (input.shift || panel_flag("lasso-tool").value_or(false))) {
    Op const op = input.command ? Op::Add : input.alt ? Op::Sub : Op::Replace;
    state.active_lasso = ActiveLasso{op, {{input.pointer->x, input.pointer->y}}};
  }
  if (!state.active_lasso) return false;
  ActiveLasso& lasso = *state.active_lasso;
  if (input.pointer) {
    // The list starts with the press point, so back() is valid. Distance is measured from the last
    // kept point, so slow movement still adds up: from (0, 0), (2, 2) is 2.8 away and dropped, (3,
    // 1) is 3.2 away and kept.
    auto const& [lx, ly] = lasso.points.back();
    if (std::hypot(input.pointer->x - lx, input.pointer->y - ly) > kLassoStepPoints)
      lasso.points.push_back({input.pointer->x, input.pointer->y});
  }
  paint_lasso(painter, lasso);
  if (input.dragging) return true;

  // Moved out before the reset, which destroys the object `lasso` refers to. Clearing the state
  // first also means that a dropped or failed outline does not linger into the next frame.
  ActiveLasso const done = std::move(lasso);
  state.active_lasso.reset();
  // A jittery click can leave a few points more than 3 apart inside the drag
  // threshold; it stays a click.
  if (!state.workspace || !state.workspace->dataset || done.points.size() < 3 || input.within_click_distance)
    return false;
  // The whole outline is mapped here at once, with the camera and canvas frame of the release.
  auto polygon = lasso_world_polygon(done.points, frame, state.workspace->camera);
  if (auto applied = apply_node_set_step(state, done.op, script::LassoSource{std::move(polygon)}); !applied)
    push_notice(state, fmt::format("lasso: {}", applied.error()), true);
  return false;
}

}  // namespace orbel::app::ui
