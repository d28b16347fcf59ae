/*
 * Turns a camera centre, zoom and canvas size into the visible layout rectangle and a zoom ratio,
 * and turns a rectangle to be framed into a centre and zoom. Both paths go through the same fit
 * formula, so a ratio of 1 means the zoom that fits the bounds. Nothing is kept between calls.
 */
#include "control/camera.hpp"

#include <algorithm>
#include <cmath>

namespace orbel::control {

namespace {

double fit_zoom(double width, double height, std::array<float, 2> canvas_px) {
  return kFitMargin * std::min(double(canvas_px[0]) / std::max(width, kMinLayoutExtent),
                               double(canvas_px[1]) / std::max(height, kMinLayoutExtent));
}

double through_f32(double v) { return double(float(v)); }

}  // namespace

std::optional<control_api::CameraState> camera_state(std::array<double, 2> center, double zoom,
                                                     std::array<float, 2> canvas_px,
                                                     std::array<float, 4> const& bounds) {
  control_api::CameraState cam;
  cam.center = center;
  cam.zoom = zoom;
  cam.canvas_px = canvas_px;
  const double half_w = double(canvas_px[0]) / 2 / zoom;
  const double half_h = double(canvas_px[1]) / 2 / zoom;
  cam.visible = {through_f32(center[0] - half_w), through_f32(center[1] - half_h), through_f32(center[0] + half_w),
                 through_f32(center[1] + half_h)};
  cam.zoom_vs_fit = zoom / fit_zoom(double(bounds[2]) - bounds[0], double(bounds[3]) - bounds[1], canvas_px);
  // A zoom of 0 makes the half extents infinite or NaN, and a canvas side of 0 makes the fit zoom
  // 0 and the ratio non-finite; both end as nullopt here.
  const bool finite = std::isfinite(cam.zoom) && std::isfinite(cam.zoom_vs_fit) &&
                      std::ranges::all_of(cam.center, [](double v) { return std::isfinite(v); }) &&
                      std::ranges::all_of(cam.visible, [](double v) { return std::isfinite(v); }) &&
                      std::ranges::all_of(cam.canvas_px, [](float v) { return std::isfinite(v); });
  if (!finite) return std::nullopt;
  return cam;
}

FrameFit frame_fit(std::array<double, 4> const& rect, double padding, std::array<float, 2> canvas_px,
                   std::optional<std::array<float, 4>> const& scene_bounds) {
  // Padding 0.1 gives 0.92 / 0.8 = 1.15; fit_zoom's own 0.92 then cancels, leaving the rectangle
  // 0.8 of the tighter canvas side.
  const double scale = kFitMargin / std::max(1.0 - 2.0 * padding, kMinFramedShare);
  const float cx = float((rect[0] + rect[2]) / 2);
  const float cy = float((rect[1] + rect[3]) / 2);
  const float half_w = float((rect[2] - rect[0]) / 2) * float(scale);
  const float half_h = float((rect[3] - rect[1]) / 2) * float(scale);
  const float x0 = cx - half_w, x1 = cx + half_w, y0 = cy - half_h, y1 = cy + half_h;
  double zoom = fit_zoom(double(x1) - x0, double(y1) - y0, canvas_px);
  if (scene_bounds) {
    const auto& b = *scene_bounds;
    const double extent = std::max(double(b[2]) - b[0], double(b[3]) - b[1]);
    zoom = std::min(zoom, 4.0 / (std::max(extent, 1.0) * kPositionEpsilon));
  }
  // The centre is taken again in doubles, since cx and cy were rounded to floats.
  return FrameFit{{(rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2}, zoom};
}

}  // namespace orbel::control
