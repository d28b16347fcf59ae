/*
 * Drives the slider with a simulated pointer and checks the value it writes, the changes it
 * reports and where its knob and track are painted. A shared helper hovers, presses, holds and
 * releases on a fresh rig and returns counts, while the value comes back through its reference.
 * The paint test instead keeps one rig and alters the bounds between frames, which its body reads
 * by reference.
 */
#include "app/kit/thin_slider.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/ui/ui_test_support.hpp"

namespace orbel::app::ui {
namespace {

using test::UiRig;

// The slider fills the rig's content width 8 ... 292: the track runs 13 ... 287.
constexpr float kX0 = 13.0f, kX1 = 287.0f, kCy = 20.0f;

struct Press {
  int changes = 0;
  int frames_held = 0;
};

// Hover, press (held `hold` frames without moving), release.
template <class T>
Press press(T& value, T lo, T hi, float x, int hold = 1) {
  UiRig rig;
  Press p;
  // Stays false until the hover is done, so the counts cover just the press, the held frames and
  // the release.
  bool counting = false;
  rig.body = [&] {
    Response const r = thin_slider(value, lo, hi);
    if (counting && r.changed) ++p.changes;
    if (counting && r.held) ++p.frames_held;
  };
  rig.hover(ImVec2(x, kCy));
  counting = true;
  rig.gui.press();
  for (int i = 0; i < hold; ++i) rig.frame();
  rig.gui.release();
  rig.frame();
  return p;
}

TEST(ThinSlider, PressesTable) {
  struct Case {
    char const* name;
    double lo, hi, start;
    float x;
    double expect;
    int changes;
  };
  double const nan = std::numeric_limits<double>::quiet_NaN();
  // The track's midpoint is (13 + 287) / 2 = 150, hence 0.5. x = 10 and x = 290 lie beyond the
  // track's ends and are clamped to them. NaN equals nothing, itself included, so writing over it
  // counts as a change.
  Case const cases[] = {
      {"first 5 points give the minimum", 2, 10, 5, 10.0f, 2, 1},
      {"last 5 points give the maximum", 2, 10, 5, 290.0f, 10, 1},
      {"the middle", 0, 1, 0, 150.0f, 0.5, 1},
      {"held without moving writes once", 0, 1, 0, 150.0f, 0.5, 1},
      {"the same value reports no change", 0, 1, 0.5, 150.0f, 0.5, 0},
      {"a NaN bound value is written", 0, 1, nan, 10.0f, 0, 1},
      {"minimum = maximum writes the minimum", 3, 3, 0, 200.0f, 3, 1},
      {"maximum below minimum maps left to right", 10, 0, 5, 290.0f, 0, 1},
  };
  for (auto const& c : cases) {
    double v = c.start;
    Press const p = press(v, c.lo, c.hi, c.x, 3);
    EXPECT_DOUBLE_EQ(v, c.expect) << c.name;
    EXPECT_EQ(p.changes, c.changes) << c.name;
    EXPECT_EQ(p.frames_held, 3) << c.name;
  }
}

TEST(ThinSlider, U32RoundsHalvesUpAndNeverLeavesItsRange) {
  std::uint32_t v = 0;
  press(v, 0u, 5u, 150.0f);  // 2.5
  EXPECT_EQ(v, 3u);
  // A float cannot hold 4294967295 and would round it to 4294967296, which is out of range for the
  // type, so the exact match below needs a wider type on the way.
  std::uint32_t const top = std::numeric_limits<std::uint32_t>::max();
  v = 0;
  press(v, 0u, top, 290.0f);
  EXPECT_EQ(v, top);
  v = 7;
  press(v, top, 0u, 290.0f);
  EXPECT_EQ(v, 0u) << "reversed range";
  float f = 0.0f;
  press(f, 0.0f, 0.1f, 150.0f);
  EXPECT_EQ(f, static_cast<float>(0.05)) << "computed in f64, stored as the f32 rounding";
}

// The knob's opaque vertices: a circle of radius r shows as 2r - 1 across.
float knob_height() {
  auto const b = test::colour_bounds(theme::kText, ImRect(0, 0, 40, 40));
  return b ? b->GetHeight() : 0.0f;
}

TEST(ThinSlider, KnobPlacesAndRadius) {
  UiRig rig;
  double v = 0.0, lo = 0.0, hi = 1.0;
  rig.body = [&] { thin_slider(v, lo, hi); };
  rig.gui.move(ImVec2(600, 600));
  rig.frame();
  EXPECT_NEAR(knob_height(), 9.0f, 0.6f) << "radius 5";
  rig.hover(ImVec2(100, kCy));
  EXPECT_NEAR(knob_height(), 11.0f, 0.6f) << "radius 6 while hovered";
  // Equal or reversed bounds: the knob stays at the left end.
  for (auto [l, h] : {std::pair{3.0, 3.0}, std::pair{10.0, 0.0}}) {
    lo = l;
    hi = h;
    // 5 is midway between 10 and 0, so plain interpolation would put the knob at x = 150, and with
    // 3 and 3 it would divide by zero.
    v = 5.0;
    rig.frame();
    auto const b = test::colour_bounds(theme::kText);
    ASSERT_TRUE(b);
    EXPECT_NEAR(b->GetCenter().x, kX0, 0.6f);
  }
  // The track in white at alpha 31 from x0 to x1.
  auto const track = test::colour_bounds(test::white(31));
  ASSERT_TRUE(track);
  EXPECT_NEAR(track->Min.x, kX0, 0.6f);
  EXPECT_NEAR(track->Max.x, kX1, 0.6f);
}

}  // namespace
}  // namespace orbel::app::ui
