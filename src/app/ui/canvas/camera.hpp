#pragma once
// The canvas camera's arithmetic: world points to screen points and back,
// the zoom limits, zooming about a pivot that stays put on screen, panning
// with the pointer, the wheel's zoom factor and fitting the scene's box.
// World y points up, screen y down; zoom is physical pixels per world unit.
#include <imgui.h>

#include <array>

#include "render/spatial.hpp"
#include "render/view.hpp"

namespace orbel::app {
struct AppState;
}

namespace orbel::app::ui {

inline constexpr double kMinZoom = 1e-9;
inline constexpr double kMaxZoomWithoutScene = 1e9;
// The toolkit reports wheel notches; the canvas counts 50 points per notch.
inline constexpr float kWheelPointsPerNotch = 50.0f;
inline constexpr double kKeyZoomStep = 1.4;

// Where the canvas lies this frame: its top-left corner in points, its size in
// physical pixels and the pixels-per-point factor.
struct CanvasFrame {
  ImVec2 min{0, 0};
  std::array<float, 2> canvas_px{1, 1};
  float ppp = 1;
};

// 4 / (e * 2^-23), e the largest finite absolute coordinate of the box (at
// least 1); never below kMinZoom. Without a box: kMaxZoomWithoutScene.
double max_zoom_for(render::Rect const* bounds);

ImVec2 world_to_screen(render::Camera const& camera, CanvasFrame const& frame, std::array<double, 2> world);
std::array<double, 2> screen_to_world(render::Camera const& camera, CanvasFrame const& frame, ImVec2 screen);

// Physical pixels from the canvas centre to a screen point.
std::array<double, 2> offset_from_centre(CanvasFrame const& frame, ImVec2 screen);

// zoom := clamp(zoom * factor, kMinZoom, max_zoom), with the world point at
// `pivot_px` (offset from the canvas centre) kept where it was on screen.
// A factor that is not a finite positive number changes nothing. Returns
// whether the camera changed.
bool zoom_about(render::Camera& camera, double factor, std::array<double, 2> pivot_px, double max_zoom);

// exp(0.0025 * scroll_points) * pinch.
double wheel_zoom_factor(float scroll_points, float pinch);

// Zooms by the wheel factor about the pointer when it differs from 1 by more
// than 1e-4. Returns whether the camera changed.
bool wheel_zoom(render::Camera& camera, CanvasFrame const& frame, ImVec2 pointer, float scroll_points, float pinch,
                double max_zoom);

// Moves the camera so that the map follows a pointer movement of `delta`
// points.
void pan_with_pointer(render::Camera& camera, ImVec2 delta, float ppp);

// The arrow keys' step: 0.12 * the smaller canvas side, in physical pixels.
double arrow_step_px(std::array<float, 2> canvas_px);

// The camera that shows the whole box: its middle at the centre, zoom
// 0.92 * min(canvas_px.x / w, canvas_px.y / h) with w, h at least 0.001 (a
// NaN second quotient gives the first), clamped to the limits. Leaves the
// camera as it is and returns false when the box has a non-finite coordinate
// or the zoom is not a finite positive number. A box that would reach into
// the bottom-right `corner` (pixels; the canvas controls) is fitted beside
// or above it instead (`fit_clear_of_corner`).
bool fit_camera(render::Camera& camera, render::Rect const& bounds, std::array<float, 2> canvas_px, double max_zoom,
                std::array<float, 2> corner = {});

// The zoom limit of the open scene (kMaxZoomWithoutScene without one).
double max_zoom(AppState const& state);

// Fits the workspace camera to its scene, with a dataset open and a scene
// present; returns whether the camera changed.
bool fit_graph(AppState& state);

}  // namespace orbel::app::ui
