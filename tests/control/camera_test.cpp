// The camera figures and the frame fit that every host shares.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "control/camera.hpp"

namespace orbel::control {
namespace {

TEST(FrameFit, PaddingScalesTheRectangleWithinItsFloorAndTheSceneCapsTheZoom) {
  // `rect` holds the two corners as x0, y0, x1, y1, and `canvas` is the side of a square canvas.
  struct Case {
    const char* what;
    std::array<double, 4> rect;
    double padding;
    std::optional<std::array<float, 4>> scene;
    double zoom;
    float canvas = 1000;
  };
  // About 33554 for a scene whose larger side is 1000.
  const double cap = 4.0 / (1000.0 * 1.1920929e-7);
  // The rectangle grows by 0.92 / (1 - 2 * padding), with the divisor held at 0.1 or more: padding
  // 0.6 would give -0.2 and turn it inside out. The small-scene case needs the 100000 canvas,
  // since 1000 gives a zoom of 920000, far below its cap of about 33.5 million.
  const Case cases[] = {
      {"padding 0.1 scales by 0.92 / 0.8 = 1.15", {0, 0, 10, 10}, 0.1, std::nullopt, 0.92 * 1000 / 11.5},
      {"no padding scales by the margin alone", {0, 0, 10, 10}, 0.0, std::nullopt, 0.92 * 1000 / 9.2},
      {"padding 0.45 hits the floor: 9.2", {0, 0, 10, 10}, 0.45, std::nullopt, 0.92 * 1000 / 92},
      {"padding 0.6 stays at the floor", {0, 0, 10, 10}, 0.6, std::nullopt, 0.92 * 1000 / 92},
      {"a point uses the minimum extent", {5, 5, 5, 5}, 0.0, std::nullopt, 0.92 * 1000 / 0.001},
      {"the scene caps the zoom", {0, 0, 1e-6, 1e-6}, 0.0, std::array<float, 4>{0, 0, 1000, 500}, cap},
      {"a small scene counts as extent 1", {5, 5, 5, 5}, 0.0, std::array<float, 4>{0, 0, 0.5f, 0.5f},
       4.0 / 1.1920929e-7, 100000},
      {"below the cap the scene changes nothing", {0, 0, 10, 10}, 0.1, std::array<float, 4>{0, 0, 1000, 500},
       0.92 * 1000 / 11.5},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    auto fit = frame_fit(c.rect, c.padding, {c.canvas, c.canvas}, c.scene);
    // The tolerance is relative because the expected zooms run from 10 to tens of millions.
    EXPECT_NEAR(fit.zoom, c.zoom, c.zoom * 1e-6);
    EXPECT_DOUBLE_EQ(fit.center[0], (c.rect[0] + c.rect[2]) / 2);
    EXPECT_DOUBLE_EQ(fit.center[1], (c.rect[1] + c.rect[3]) / 2);
  }
  // The smaller of the two fits wins on a wide canvas.
  auto wide = frame_fit({0, 0, 10, 10}, 0.0, {2000, 500}, std::nullopt);
  // Width alone would allow 0.92 * 2000 / 9.2 = 200, height only 50.
  EXPECT_NEAR(wide.zoom, 0.92 * 500 / 9.2, 1e-5);
}

TEST(CameraState, VisibleIsRoundedThroughFloatsAndZoomIsMeasuredAgainstTheFit) {
  auto cam = camera_state({0.1, 0.2}, 3.0, {800, 600}, {0, 0, 100, 50});
  ASSERT_TRUE(cam);
  // Each edge is the centre plus or minus half the canvas divided by the zoom, narrowed to float
  // and widened again; exact equality holds only if the code rounds at the same point.
  EXPECT_EQ(cam->visible[0], double(float(0.1 - 400.0 / 3.0)));
  EXPECT_EQ(cam->visible[1], double(float(0.2 - 300.0 / 3.0)));
  EXPECT_EQ(cam->visible[2], double(float(0.1 + 400.0 / 3.0)));
  EXPECT_EQ(cam->visible[3], double(float(0.2 + 300.0 / 3.0)));
  EXPECT_NE(cam->visible[0], 0.1 - 400.0 / 3.0);  // the rounding is visible
  // The fit is the smaller of 800 / 100 = 8 and 600 / 50 = 12, times the 0.92 margin.
  EXPECT_DOUBLE_EQ(cam->zoom_vs_fit, 3.0 / (0.92 * 8.0));
  EXPECT_EQ(cam->canvas_px, (std::array<float, 2>{800, 600}));
  // A flat layout measures its height as 0.001.
  auto flat = camera_state({0, 0}, 1.0, {800, 600}, {0, 0, 100, 0});
  ASSERT_TRUE(flat);
  // With height 0.001 the vertical fit is 600000, so the width still decides and nothing is
  // divided by zero.
  EXPECT_DOUBLE_EQ(flat->zoom_vs_fit, 1.0 / (0.92 * 8.0));

  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A zero zoom would divide by zero, and a NaN would spread into the visible edges, so each gives
  // no state at all.
  for (auto [center, zoom] : {std::pair{std::array<double, 2>{0, 0}, nan}, std::pair{std::array<double, 2>{0, 0}, 0.0},
                              std::pair{std::array<double, 2>{nan, 0}, 1.0}}) {
    EXPECT_FALSE(camera_state(center, zoom, {800, 600}, {0, 0, 1, 1})) << zoom;
  }
}

}  // namespace
}  // namespace orbel::control
