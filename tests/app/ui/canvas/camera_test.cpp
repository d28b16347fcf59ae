/*
 * Tests of the canvas camera's arithmetic: converting between world and screen, the zoom limit,
 * zooming by wheel and key, panning, and fitting a box. The camera holds a world centre and a zoom
 * in pixels per world unit, while pointer positions are in points, so most conversions are
 * repeated at several pixel densities. The zoom and fit functions change the camera in place and
 * return whether they did; the tests check both, with refused input expected to leave the camera
 * exactly as it was. The last tests run the fit through an AppState, without and with a workspace.
 */
#include "app/ui/canvas/camera.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "app/state/app_state.hpp"
#include "app/support/state_options.hpp"
#include "app/support/two_node_workspace.hpp"
#include "app/support/view_bundle.hpp"

namespace orbel::app::ui {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

render::Camera camera_at(double x, double y, double zoom) {
  render::Camera c;
  c.center = {x, y};
  c.zoom = zoom;
  return c;
}

void expect_world_near(std::array<double, 2> got, std::array<double, 2> want, double tolerance) {
  EXPECT_NEAR(got[0], want[0], tolerance);
  EXPECT_NEAR(got[1], want[1], tolerance);
}

TEST(CameraMaths, WorldAndScreenRoundTripAtEveryPixelDensity) {
  for (float ppp : {1.0f, 1.5f, 2.0f}) {
    // The frame's origin is in points but its size is in pixels, so the canvas stays 800 x 600
    // points at each density and its middle stays 400 and 300 points from the origin.
    CanvasFrame const frame{ImVec2(120, 40), {800.0f * ppp, 600.0f * ppp}, ppp};
    auto const camera = camera_at(10.0, -4.0, 3.0);
    // The centre of the camera sits in the middle of the canvas, y grows downwards on screen.
    ImVec2 const middle = world_to_screen(camera, frame, camera.center);
    EXPECT_FLOAT_EQ(middle.x, 120.0f + 400.0f);
    EXPECT_FLOAT_EQ(middle.y, 40.0f + 300.0f);
    ImVec2 const up_right = world_to_screen(camera, frame, {11.0, -3.0});
    // One world unit is 3 pixels at this zoom, which makes 3 points at density 1 but 1.5 at
    // density 2.
    EXPECT_FLOAT_EQ(up_right.x, middle.x + 3.0f / ppp);
    EXPECT_FLOAT_EQ(up_right.y, middle.y - 3.0f / ppp);
    for (std::array<double, 2> w : {std::array<double, 2>{10.0, -4.0}, {-50.25, 77.5}, {0.0, 0.0}}) {
      // Screen positions are floats, so the round trip is only good to about a thousandth.
      expect_world_near(screen_to_world(camera, frame, world_to_screen(camera, frame, w)), w, 1e-3);
    }
    for (ImVec2 p : {ImVec2(120, 40), ImVec2(333.5f, 250.25f), ImVec2(920, 640)}) {
      ImVec2 const back = world_to_screen(camera, frame, screen_to_world(camera, frame, p));
      EXPECT_NEAR(back.x, p.x, 1e-3) << ppp;
      EXPECT_NEAR(back.y, p.y, 1e-3) << ppp;
    }
  }
}

TEST(CameraMaths, ZoomLimitFollowsTheLargestFiniteCoordinate) {
  struct Case {
    std::optional<render::Rect> bounds;
    double limit;
  };
  // The limit is 4 / (e * 2^-23), with e the largest finite absolute coordinate and at least 1: e
  // = 1000 gives 33'554'432 / 1000 = 33'554.432. At that zoom one float step of a coordinate near
  // e spans at most 4 pixels. Infinite and NaN sides are skipped, and a box with no finite side
  // counts as e = 1.
  std::vector<Case> const cases = {
      {render::Rect{-1, -1, 1, 1}, 33'554'432.0},
      {render::Rect{-0.25f, 0, 0.5f, 0.5f}, 33'554'432.0},  // e below 1 counts as 1
      {render::Rect{0, 0, 1000, 10}, 33'554.432},
      {render::Rect{-1000, 3, 2, 4}, 33'554.432},
      {render::Rect{kNaN, 0, 1000, kNaN}, 33'554.432},
      {render::Rect{-kInf, 0, 1000, kInf}, 33'554.432},
      {render::Rect{kNaN, kNaN, kInf, -kInf}, 33'554'432.0},
      {render::Rect{0, 0, 3e38f, 1}, kMinZoom},  // never below the lower limit
      {std::nullopt, 1e9},
  };
  for (auto const& c : cases) {
    double const got = max_zoom_for(c.bounds ? &*c.bounds : nullptr);
    EXPECT_NEAR(got, c.limit, c.limit * 1e-12) << (c.bounds ? (*c.bounds)[2] : -1.0f);
  }
}

TEST(CameraMaths, WheelKeepsTheWorldPointUnderThePointer) {
  for (float ppp : {1.0f, 2.0f}) {
    CanvasFrame const frame{ImVec2(200, 30), {1000.0f * ppp, 700.0f * ppp}, ppp};
    auto camera = camera_at(3.0, 7.0, 2.0);
    ImVec2 const pointer(260.0f, 610.0f);
    auto const before = screen_to_world(camera, frame, pointer);
    ASSERT_TRUE(wheel_zoom(camera, frame, pointer, kWheelPointsPerNotch, 1.0f, 1e9));
    // The zoom grows exponentially with the scroll, so a notch multiplies it by exp(0.125) and the
    // opposite notch by exp(-0.125), which cancels it at any zoom.
    EXPECT_NEAR(camera.zoom, 2.0 * std::exp(0.125), 1e-12);
    EXPECT_NEAR(std::exp(0.125), 1.133, 5e-4);
    expect_world_near(screen_to_world(camera, frame, pointer), before, 1e-9);
    // Zooming back out by one notch returns to the same camera.
    ASSERT_TRUE(wheel_zoom(camera, frame, pointer, -kWheelPointsPerNotch, 1.0f, 1e9));
    expect_world_near(camera.center, {3.0, 7.0}, 1e-9);
    EXPECT_NEAR(camera.zoom, 2.0, 1e-12);
  }
}

TEST(CameraMaths, WheelWithoutScrollOrPinchLeavesTheCamera) {
  CanvasFrame const frame{ImVec2(0, 0), {800, 600}, 1};
  struct Case {
    float scroll, pinch;
    bool changes;
  };
  // Scroll and pinch combine into one factor. A factor too close to 1, or a NaN one, is refused,
  // so tiny scroll noise does not count as a change.
  std::vector<Case> const cases = {
      {0.0f, 1.0f, false}, {0.01f, 1.0f, false},  // exp(0.000025) is within 1e-4 of 1
      {0.0f, 1.5f, true},  {50.0f, 1.0f, true}, {0.0f, kNaN, false},
  };
  for (auto const& c : cases) {
    auto camera = camera_at(1.0, 2.0, 5.0);
    EXPECT_EQ(wheel_zoom(camera, frame, ImVec2(10, 10), c.scroll, c.pinch, 1e9), c.changes) << c.scroll;
    if (!c.changes) {
      EXPECT_EQ(camera, camera_at(1.0, 2.0, 5.0));
    }
  }
}

TEST(CameraMaths, ZoomAboutTheCentreKeepsTheCentreAndStaysWithinTheLimits) {
  struct Case {
    double zoom, factor, limit, want;
    bool changes;
  };
  // The key step is 1.4, as 2.0 to 2.8 shows. A step past a limit stops on it and still counts as
  // a change: 30'000'000 * 1.4 = 42'000'000 becomes 33'554'432. Starting on the limit changes
  // nothing, and neither does a factor that is zero, negative or infinite.
  std::vector<Case> const cases = {
      {2.0, kKeyZoomStep, 1e9, 2.8, true},
      {2.8, 1.0 / kKeyZoomStep, 1e9, 2.0, true},
      {30'000'000.0, kKeyZoomStep, 33'554'432.0, 33'554'432.0, true},
      {33'554'432.0, kKeyZoomStep, 33'554'432.0, 33'554'432.0, false},
      {1.2e-9, 1.0 / kKeyZoomStep, 1e9, kMinZoom, true},
      {kMinZoom, 1.0 / kKeyZoomStep, 1e9, kMinZoom, false},
      {2.0, 0.0, 1e9, 2.0, false},
      {2.0, -1.0, 1e9, 2.0, false},
      {2.0, std::numeric_limits<double>::infinity(), 1e9, 2.0, false},
  };
  for (auto const& c : cases) {
    auto camera = camera_at(-6.5, 4.25, c.zoom);
    // The third argument is an offset from the canvas centre, not a world position: with zero the
    // camera's centre must stay exactly the same although it is far from the world origin.
    EXPECT_EQ(zoom_about(camera, c.factor, {0.0, 0.0}, c.limit), c.changes) << c.zoom << " x " << c.factor;
    EXPECT_NEAR(camera.zoom, c.want, c.want * 1e-12);
    EXPECT_EQ(camera.center, (std::array<double, 2>{-6.5, 4.25}));
  }
}

TEST(CameraMaths, ClampedWheelZoomStillKeepsThePointUnderThePointer) {
  CanvasFrame const frame{ImVec2(0, 0), {800, 600}, 1};
  auto camera = camera_at(0.5, 0.5, 33'000'000.0);
  ImVec2 const pointer(700, 100);
  auto const before = screen_to_world(camera, frame, pointer);
  // Ten notches ask for a factor of exp(1.25), about 3.49, but the limit allows only about 1.017.
  // The centre has to move by the factor actually applied; with the requested one the point would
  // slide away from the pointer.
  ASSERT_TRUE(wheel_zoom(camera, frame, pointer, 10 * kWheelPointsPerNotch, 1.0f, 33'554'432.0));
  EXPECT_EQ(camera.zoom, 33'554'432.0);
  expect_world_near(screen_to_world(camera, frame, pointer), before, 1e-12);
}

TEST(CameraMaths, PanningMovesTheMapExactlyWithThePointer) {
  for (float ppp : {1.0f, 2.0f}) {
    CanvasFrame const frame{ImVec2(50, 60), {640.0f * ppp, 480.0f * ppp}, ppp};
    auto camera = camera_at(100.0, -20.0, 0.75);
    ImVec2 const grab(300, 200);
    auto const held = screen_to_world(camera, frame, grab);
    // The movement is in points and must be scaled by the density before dividing by the zoom: 12
    // points at density 2 and zoom 0.75 are 24 pixels, or 32 world units. Each movement starts
    // from a fresh copy of the camera.
    for (ImVec2 d : {ImVec2(12, -7), ImVec2(-3.5f, 40), ImVec2(0, 0)}) {
      auto moved = camera;
      pan_with_pointer(moved, d, ppp);
      expect_world_near(screen_to_world(moved, frame, ImVec2(grab.x + d.x, grab.y + d.y)), held, 1e-9);
    }
  }
}

TEST(CameraMaths, ArrowStepIsAFractionOfTheSmallerSide) {
  // The step is 0.12 of the smaller side: 0.12 * 500 = 60 and 0.12 * 300 = 36.
  EXPECT_DOUBLE_EQ(arrow_step_px({1000, 500}), 60.0);
  EXPECT_DOUBLE_EQ(arrow_step_px({300, 2000}), 36.0);
}

TEST(CameraMaths, FitShowsTheBoxOrLeavesTheCameraAlone) {
  struct Case {
    render::Rect bounds;
    std::array<float, 2> canvas;
    bool changes;
    std::array<double, 2> center;
    double zoom;
  };
  double const m1 = max_zoom_for(nullptr);
  // The zoom is 0.92 of the smaller of canvas width / box width and canvas height / box height,
  // then capped. For the first box that is 800 / 200 = 4 against 600 / 100 = 6, giving 3.68. Boxes
  // with a side that is not finite, and canvases without a usable size, are refused.
  std::vector<Case> const cases = {
      // A box 200 x 100 in an 800 x 600 canvas: the width decides.
      {{-100, 0, 100, 100}, {800, 600}, true, {0.0, 50.0}, 0.92 * 4.0},
      // Every node at one position: both sides count as 0.001, the smaller quotient wins.
      {{5, -2, 5, -2}, {800, 600}, true, {5.0, -2.0}, 0.92 * 600.0 / static_cast<double>(0.001f)},
      // Far from the origin the zoom stops at the box's limit.
      {{1e6f, 1e6f, 1e6f, 1e6f}, {800, 600}, true, {1e6, 1e6}, 4.0 / (1e6 * std::ldexp(1.0, -23))},
      {{kNaN, 0, 1, 1}, {800, 600}, false, {9.0, 9.0}, 3.0},
      {{0, 0, kInf, 1}, {800, 600}, false, {9.0, 9.0}, 3.0},
      {{0, 0, 1, 1}, {0, 0}, false, {9.0, 9.0}, 3.0},
      {{0, 0, 1, 1}, {kNaN, kNaN}, false, {9.0, 9.0}, 3.0},
      // A NaN height quotient gives the width's.
      {{0, 0, 2, 1}, {800, kNaN}, true, {1.0, 0.5}, 0.92 * 400.0},
  };
  for (auto const& c : cases) {
    // A starting camera that none of the successful fits produces, so a refused fit shows by these
    // values still being there.
    auto camera = camera_at(9.0, 9.0, 3.0);
    bool const changed = fit_camera(camera, c.bounds, c.canvas, std::min(m1, max_zoom_for(&c.bounds)));
    EXPECT_EQ(changed, c.changes) << c.bounds[0] << " " << c.canvas[0];
    expect_world_near(camera.center, c.center, 1e-9);
    EXPECT_NEAR(camera.zoom, c.zoom, c.zoom * 1e-9);
  }
}

TEST(CameraMaths, FitGraphNeedsAnOpenScene) {
  AppState state(no_resources());
  EXPECT_FALSE(fit_graph(state));
  EXPECT_EQ(max_zoom(state), kMaxZoomWithoutScene);
}

class FitGraph : public testing::ViewBundles {};

TEST_F(FitGraph, FitsTheWorkspaceCameraToItsScene) {
  AppState state(no_resources());
  state.canvas_size = {800.0f, 600.0f};
  state.workspace = test::two_node_workspace(plain(2, {{0, 1}}), 300.0f);
  ASSERT_TRUE(state.workspace);
  state.workspace->camera = camera_at(50.0, -20.0, 7.0);
  // The largest coordinate of this scene is 300, so its limit is 33'554'432 / 300, about 111'848.
  EXPECT_DOUBLE_EQ(max_zoom(state), 4.0 / (300.0 * std::ldexp(1.0, -23)));
  ASSERT_TRUE(fit_graph(state));
  expect_world_near(state.workspace->camera.center, {0.0, 0.0}, 1e-12);
  // The nodes span 600 units in width around the origin, so the width decides: 0.92 * 800 / 600 is
  // about 1.227, far below the limit.
  EXPECT_NEAR(state.workspace->camera.zoom, 0.92 * 800.0 / 600.0, 1e-12);
  // A collapsed canvas leaves the camera alone.
  state.canvas_size = {0.0f, 0.0f};
  state.workspace->camera = camera_at(50.0, -20.0, 7.0);
  EXPECT_FALSE(fit_graph(state));
  EXPECT_EQ(state.workspace->camera, camera_at(50.0, -20.0, 7.0));
}

}  // namespace
}  // namespace orbel::app::ui
