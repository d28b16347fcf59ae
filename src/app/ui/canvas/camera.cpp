/*
 * Converts between world and canvas coordinates and changes a camera by zooming, panning and
 * fitting. The pointer comes in points and the zoom counts physical pixels, so `ppp` enters
 * wherever the two meet; `offset_from_centre` does this step for `screen_to_world` and
 * `wheel_zoom`. The y axis flips between world and screen, hence the opposite signs in paired x
 * and y lines. Only the camera is written here; telling the rest of the state that it moved is
 * left to the caller.
 */
#include "app/ui/canvas/camera.hpp"

#include <algorithm>
#include <cmath>

#include "app/state/app_state.hpp"
#include "app/state/layouts.hpp"

namespace orbel::app::ui {

// A float has 23 fraction bits, so near coordinate e neighbouring values lie about e * 2^-23
// apart, and the limit lets that step grow to about 4 pixels. For e = 1024 it is 32768.
double max_zoom_for(render::Rect const* bounds) {
  if (bounds == nullptr) return kMaxZoomWithoutScene;
  double e = 1.0;
  for (float c : *bounds) {
    if (std::isfinite(c)) e = std::max(e, std::fabs(static_cast<double>(c)));
  }
  return std::max(4.0 / (e * std::ldexp(1.0, -23)), kMinZoom);
}

// With a canvas 800 pixels wide, ppp 2 and zoom 10, a point 3 units right of the centre lies (400
// + 30) / 2 = 215 points from the left edge.
ImVec2 world_to_screen(render::Camera const& camera, CanvasFrame const& frame, std::array<double, 2> world) {
  double const x = frame.min.x + (frame.canvas_px[0] / 2.0 + camera.zoom * (world[0] - camera.center[0])) / frame.ppp;
  double const y = frame.min.y + (frame.canvas_px[1] / 2.0 - camera.zoom * (world[1] - camera.center[1])) / frame.ppp;
  return {static_cast<float>(x), static_cast<float>(y)};
}

std::array<double, 2> offset_from_centre(CanvasFrame const& frame, ImVec2 screen) {
  return {(static_cast<double>(screen.x) - frame.min.x) * frame.ppp - frame.canvas_px[0] / 2.0,
          (static_cast<double>(screen.y) - frame.min.y) * frame.ppp - frame.canvas_px[1] / 2.0};
}

std::array<double, 2> screen_to_world(render::Camera const& camera, CanvasFrame const& frame, ImVec2 screen) {
  auto const o = offset_from_centre(frame, screen);
  return {camera.center[0] + o[0] / camera.zoom, camera.center[1] - o[1] / camera.zoom};
}

// With the pivot 100 pixels right of the centre, going from zoom 1 to 2 moves the centre by 100 -
// 50 = 50 units. The point under the pivot was 100 units away and is now 50, which is again 100
// pixels.
bool zoom_about(render::Camera& camera, double factor, std::array<double, 2> pivot_px, double max_zoom) {
  if (!std::isfinite(factor) || factor <= 0.0) return false;
  double const old_zoom = camera.zoom;
  double const new_zoom = std::clamp(old_zoom * factor, kMinZoom, std::max(max_zoom, kMinZoom));
  // Also the case at a limit, where the clamp gives back the old zoom.
  if (new_zoom == old_zoom) return false;
  // The world point under the pivot before and after; shift by the difference.
  camera.center[0] += pivot_px[0] / old_zoom - pivot_px[0] / new_zoom;
  camera.center[1] -= pivot_px[1] / old_zoom - pivot_px[1] / new_zoom;
  camera.zoom = new_zoom;
  return true;
}

// The exponential makes equal scrolls up and down cancel out; one notch of 50 points zooms by
// about 1.13.
double wheel_zoom_factor(float scroll_points, float pinch) {
  return std::exp(0.0025 * static_cast<double>(scroll_points)) * static_cast<double>(pinch);
}

bool wheel_zoom(render::Camera& camera, CanvasFrame const& frame, ImVec2 pointer, float scroll_points, float pinch,
                double max_zoom) {
  double const factor = wheel_zoom_factor(scroll_points, pinch);
  // Written as a negation so that a NaN factor is turned away too.
  if (!(std::fabs(factor - 1.0) > 1e-4)) return false;
  return zoom_about(camera, factor, offset_from_centre(frame, pointer), max_zoom);
}

void pan_with_pointer(render::Camera& camera, ImVec2 delta, float ppp) {
  camera.center[0] -= static_cast<double>(delta.x) * ppp / camera.zoom;
  camera.center[1] += static_cast<double>(delta.y) * ppp / camera.zoom;
}

double arrow_step_px(std::array<float, 2> canvas_px) {
  return 0.12 * static_cast<double>(std::min(canvas_px[0], canvas_px[1]));
}

bool fit_camera(render::Camera& camera, render::Rect const& bounds, std::array<float, 2> canvas_px, double max_zoom,
                std::array<float, 2> corner) {
  if (!std::ranges::all_of(bounds, [](float c) { return std::isfinite(c); })) return false;
  // A single node or a straight line of nodes has no width or height; the floor avoids dividing by
  // zero.
  float const w = std::max(bounds[2] - bounds[0], 0.001f);
  float const h = std::max(bounds[3] - bounds[1], 0.001f);
  double const qx = canvas_px[0] / static_cast<double>(w);
  double const qy = canvas_px[1] / static_cast<double>(h);
  double zoom = 0.92 * (std::isnan(qy) ? qx : std::min(qx, qy));
  if (!std::isfinite(zoom) || !(zoom > 0.0)) return false;
  double const middle_x = (static_cast<double>(bounds[0]) + bounds[2]) / 2.0;
  double const middle_y = (static_cast<double>(bounds[1]) + bounds[3]) / 2.0;
  std::array<double, 2> shift{0.0, 0.0};  // of the box's middle on the screen, pixels
  if (corner[0] > 0.0f && corner[1] > 0.0f) {
    render::Camera const clear = fit_clear_of_corner(bounds, canvas_px, corner);
    if (std::isfinite(clear.zoom) && clear.zoom > 0.0) {
      zoom = clear.zoom;
      // Kept in pixels because the clamp below may change the zoom: 3 units at zoom 20 are 60
      // pixels, which at zoom 10 take 6 units.
      shift = {(clear.center[0] - middle_x) * clear.zoom, (clear.center[1] - middle_y) * clear.zoom};
    }
  }
  camera.zoom = std::clamp(zoom, kMinZoom, std::max(max_zoom, kMinZoom));
  // The box's middle keeps its place on the screen at the clamped zoom.
  camera.center = {middle_x + shift[0] / camera.zoom, middle_y + shift[1] / camera.zoom};
  return true;
}

double max_zoom(AppState const& state) {
  if (!state.workspace || !state.workspace->scene) return kMaxZoomWithoutScene;
  return max_zoom_for(&state.workspace->scene->bounds);
}

bool fit_graph(AppState& state) {
  if (!state.workspace || !state.workspace->scene) return false;
  auto& ws = *state.workspace;
  return fit_camera(ws.camera, ws.scene->bounds, state.canvas_size, max_zoom(state), state.canvas_controls_corner);
}

}  // namespace orbel::app::ui
