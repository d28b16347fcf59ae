#pragma once
// The camera figures agents read and the fit of the camera to a layout
// rectangle. Pure functions, so every host computes them from one place.
//
// The fit zoom shows a layout of width w and height h with an 8 % margin:
// 0.92 × min(canvas width / w, canvas height / h), each extent at least 0.001.

#include <array>
#include <optional>

#include "control_api/session_answers.hpp"

namespace orbel::control {

inline constexpr double kFitMargin = 0.92;
inline constexpr double kMinLayoutExtent = 0.001;
inline constexpr double kMinFramedShare = 0.1;  // floor of 1 - 2 × padding
// Beyond this many pixels per unit of the scene's extent, 32-bit positions
// no longer separate neighbouring pixels.
inline constexpr double kPositionEpsilon = 1.1920929e-7;

// The camera at `center` (layout units) and `zoom` (pixels per unit) on a
// canvas of `canvas_px` pixels over a layout with `bounds` [x0, y0, x1, y1]:
// `visible` is center ∓ half the canvas over the zoom, rounded through 32-bit
// floats; zoom_vs_fit is zoom over the fit zoom. None when a member would not
// be finite.
std::optional<control_api::CameraState> camera_state(std::array<double, 2> center, double zoom,
                                                     std::array<float, 2> canvas_px,
                                                     std::array<float, 4> const& bounds);

struct FrameFit {
  std::array<double, 2> center{};
  double zoom = 1;
  bool operator==(FrameFit const&) const = default;
};

// Frames [x0, y0, x1, y1] on the canvas: the rectangle is scaled about its
// centre by 0.92 / max(1 - 2 × padding, 0.1) in 32-bit floats, the zoom fits
// it with the 0.92 margin and, with a scene (its layout bounds), stays below
// 4 / (max(larger extent, 1) × 1.1920929e-7).
FrameFit frame_fit(std::array<double, 4> const& rect, double padding, std::array<float, 2> canvas_px,
                   std::optional<std::array<float, 4>> const& scene_bounds);

}  // namespace orbel::control
