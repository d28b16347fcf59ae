/*
 * Tests of the timeline's widgets: the histogram that is brushed to select a time window, the row
 * that compares a window with a baseline, and the row that names the start and end. BrushRig draws
 * the histogram on each frame and keeps the rectangle, selection and hover text that came out of
 * it; the tests send pointer events through it and then read that state or the painted colours.
 * Painted results come from frames already drawn, so a test that changes the window or baseline
 * itself draws another frame before it looks.
 */
#include "app/ui/bottom/timeline.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/kit/kit_test_support.hpp"
#include "app/ui/ui_test_support.hpp"

namespace orbel::app::ui {
namespace {

using render::TimeWindow;
using test::painted;
using test::UiRig;

// The first bin starts at a non-zero time, so a window computed without adding the start would not
// match: bin 12 begins at 1'000'000 + 12 * 10'000 = 1'120'000.
constexpr std::int64_t kT0 = 1'000'000;
constexpr std::int64_t kW = 10'000;

render::EdgeActivityHistogram histogram(std::vector<std::uint64_t> counts) {
  return {std::move(counts), kT0, kW, 0};
}

// The frame callback captures `this`, so a BrushRig must stay where it was constructed. The
// constructor draws one frame with the pointer outside, which fills `rect` before x_at() or drag()
// depend on it.
struct BrushRig {
  explicit BrushRig(render::EdgeActivityHistogram h) : timeline(std::move(h)) {
    rig.body = [this] {
      hover = test::logged_while([&] { rect = timeline_brush(timeline, window, baseline, changed).rect; });
    };
    rig.gui.move(ImVec2(-100, -100));
    rig.frame();
  }
  float x_at(float fraction) const { return rect.Min.x + fraction * rect.GetWidth(); }
  // Draws after every pointer event, so that the widget meets the hover, the press, the motion and
  // the release in separate frames. The pointer leaves the histogram at the end, so no hover
  // carries over into later checks.
  void drag(float from, float to) {
    float const y = rect.GetCenter().y;
    rig.gui.move(ImVec2(x_at(from), y));
    rig.frame();
    rig.gui.press();
    rig.frame();
    rig.gui.move(ImVec2(x_at(to), y));
    rig.frame();
    rig.frame();
    rig.gui.release();
    rig.frame();
    rig.gui.move(ImVec2(-100, -100));
    rig.frame();
  }
  // The x extent of the last frame's vertices of `colour` inside the histogram.
  std::optional<ImRect> bounds(ImU32 colour) const {
    ImRect within = rect;
    within.Expand(0.5f);  // bars stand on the bottom edge, shading reaches the right one
    return test::colour_bounds(colour, within);
  }

  UiRig rig{ImVec2(1016, 120)};
  render::EdgeActivityHistogram timeline;
  std::optional<TimeWindow> window, baseline;
  bool changed = false;
  ImRect rect;
  std::string hover;
};

TEST(Timeline, DragSelectsWholeBinsInEitherDirection) {
  for (auto const& [from, to] : {std::pair{0.123f, 0.456f}, std::pair{0.456f, 0.123f}}) {
    // Over 100 bins the ends fall at 12.3 and 45.6 bins. The lower goes down to 12 and the upper
    // up to 46, so a partly covered bin is selected whole.
    BrushRig b(histogram(std::vector<std::uint64_t>(100, 1)));
    b.drag(from, to);
    EXPECT_EQ(b.window, (TimeWindow{kT0 + 12 * kW, kT0 + 46 * kW})) << from;
    EXPECT_TRUE(b.changed);
  }
}

TEST(Timeline, WindowEndsRoundAndSaturate) {
  // Two bins of width 3 from max - 5 would end at max + 1, which a signed 64-bit time cannot hold.
  render::EdgeActivityHistogram h{{1, 1}, std::numeric_limits<std::int64_t>::max() - 5, 3, 0};
  EXPECT_EQ(timeline_window_of(h, 0.0, 1.0).second, std::numeric_limits<std::int64_t>::max());
  render::EdgeActivityHistogram odd{{1, 1, 1}, 0, 1, 0};
  EXPECT_EQ(timeline_window_of(odd, 0.5, 0.5), (TimeWindow{2, 2})) << "1.5 rounds away from zero";
}

TEST(Timeline, BarsSkipEmptyBinsAndTakeWindowAndBaselineColours) {
  BrushRig b(histogram({4, 0, 2, 3}));
  float const pitch = b.rect.GetWidth() / 4;
  auto const grey = b.bounds(kit_hex(0x787878));
  ASSERT_TRUE(grey);
  EXPECT_NEAR(grey->Min.x, b.rect.Min.x, 0.01f);
  // The probe is inset by 0.1 on both sides to keep the neighbouring slots' edges out of it.
  EXPECT_FALSE(test::colour_bounds(kit_hex(0x787878), ImRect(b.rect.Min.x + pitch + 0.1f, b.rect.Min.y,
                                                             b.rect.Min.x + 2 * pitch - 0.1f, b.rect.Max.y)))
      << "the empty bin's slot keeps its width but has no bar";
  EXPECT_NEAR(grey->GetHeight(), b.rect.GetHeight() - 6, 0.01f) << "the largest count reaches H - 6";

  // Window over bins 1..2, baseline over bins 2..3: the overlap takes the window's colour.
  b.window = TimeWindow{kT0 + kW, kT0 + 3 * kW};
  b.baseline = TimeWindow{kT0 + 2 * kW, kT0 + 4 * kW};
  b.rig.frame();
  // Bin 1 is in the window but empty, so the leftmost window bar is bin 2's, and the leftmost
  // baseline bar is bin 3's.
  auto const in_window = b.bounds(only_window_colour());
  auto const in_baseline = b.bounds(only_baseline_colour());
  ASSERT_TRUE(in_window && in_baseline);
  EXPECT_NEAR(in_window->Min.x, b.rect.Min.x + 2 * pitch, 0.01f);
  EXPECT_NEAR(in_baseline->Min.x, b.rect.Min.x + 3 * pitch, 0.01f);
  EXPECT_TRUE(b.bounds(kit_hex(0x464646))) << "bin 0 lies outside both";

  // Without a baseline the window's bars are bright and the rest dark.
  b.baseline.reset();
  b.rig.frame();
  ImRect const bright = *b.bounds(theme::kText);
  EXPECT_NEAR(bright.Min.x, b.rect.Min.x + 2 * pitch, 0.01f);
  EXPECT_NEAR(bright.Max.x, b.rect.Min.x + 3 * pitch - 0.5f, 0.01f);
  // One extent covers all bars of a colour, so the dark one runs from bin 0 to bin 3 across the
  // bright bar between them.
  ImRect const dark = *b.bounds(kit_hex(0x464646));
  EXPECT_NEAR(dark.Min.x, b.rect.Min.x, 0.01f);
  EXPECT_NEAR(dark.Max.x, b.rect.Max.x - 0.5f, 0.01f) << "bins 0 and 3";
}

TEST(Timeline, AWindowBeyondTheHistogramIsShadedToItsEdges) {
  BrushRig b(histogram({1, 1}));
  b.window = TimeWindow{kT0 - 100 * kW, kT0 + 100 * kW};
  b.rig.frame();
  auto const shade = b.bounds(kit_hex(0xffffff14, true));
  ASSERT_TRUE(shade);
  EXPECT_FLOAT_EQ(shade->Min.x, b.rect.Min.x);
  EXPECT_FLOAT_EQ(shade->Max.x, b.rect.Max.x);
}

TEST(Timeline, HoverReportsTheBinUnderThePointerAndNothingWithoutBins) {
  BrushRig b(histogram({5, 6, 1234567}));
  // A quarter point inside the right edge must still count as the last bin, whose count also shows
  // the thin spaces between thousands.
  b.rig.hover(ImVec2(b.rect.Max.x - 0.25f, b.rect.GetCenter().y));
  b.rig.frame();
  EXPECT_NE(b.hover.find("1\u2009234\u2009567 edges active"), std::string::npos) << b.hover;

  // An empty histogram still paints its background, but no bars and no tooltip.
  BrushRig empty(histogram({}));
  empty.rig.hover(empty.rect.GetCenter());
  empty.rig.frame();
  EXPECT_FALSE(test::tooltip_shown());
  EXPECT_TRUE(empty.bounds(kit_hex(0xffffff09, true)));
  EXPECT_FALSE(empty.bounds(kit_hex(0x787878)));
  empty.drag(0.2f, 0.6f);
  EXPECT_FALSE(empty.window) << "no bins, nothing to select";
}

TEST(Timeline, CompareRowSetsAndClearsWindowAndBaseline) {
  UiRig rig(ImVec2(1400, 200));
  // Times are in microseconds, so this window is exactly the first day of 1970; its end is shown
  // as the instant itself, the 2nd.
  std::optional<TimeWindow> window = TimeWindow{0, 86'400'000'000};
  std::optional<TimeWindow> baseline;
  bool changed = false;
  rig.body = [&] { timeline_compare_row(window, baseline, changed); };
  rig.frame();
  EXPECT_TRUE(painted("1970-01-01 \u2013 1970-01-02"));
  rig.click(painted("Use as baseline")->rect.GetCenter());
  EXPECT_EQ(baseline, window);
  EXPECT_TRUE(changed);
  rig.frame();
  EXPECT_FALSE(painted("Use as baseline"));
  for (auto const* chip : {"only baseline", "both", "only window"}) EXPECT_TRUE(painted(chip)) << chip;

  // Reset before each click, so that the flag proves this click reported its own change. Clearing
  // the window must leave the baseline in place.
  changed = false;
  rig.click(painted("All times")->rect.GetCenter());
  EXPECT_FALSE(window);
  EXPECT_TRUE(baseline);
  EXPECT_TRUE(changed);
  rig.frame();
  EXPECT_TRUE(painted("all times: drag across the bars to select a window"));

  changed = false;
  rig.click(painted("Stop comparing")->rect.GetCenter());
  EXPECT_FALSE(baseline);
  EXPECT_TRUE(changed);
}

TEST(Timeline, TimeRowShowsStartEndAndUntimedEdges) {
  UiRig rig(ImVec2(900, 100));
  // Two bins of twelve hours end after one day; the last field is the number of edges without a
  // time.
  render::EdgeActivityHistogram h{{1, 1}, 0, 43'200'000'000, 12345};
  rig.body = [&] { timeline_time_row(h); };
  rig.frame();
  EXPECT_TRUE(painted("1970-01-01"));
  auto const end = painted("1970-01-02");
  auto const untimed = painted("12\u2009345 edges without a time (never in a window)  \u00b7");
  ASSERT_TRUE(end && untimed);
  EXPECT_LT(untimed->rect.Max.x, end->rect.Min.x);
  EXPECT_NEAR(end->rect.Max.x, 900 - ImGui::GetStyle().WindowPadding.x, 1.0f);
  // The callback holds `h` by reference, so the next frame draws the new count.
  h.null_starts = 0;
  rig.frame();
  EXPECT_FALSE(painted("0 edges without a time (never in a window)  \u00b7"));
}

}  // namespace
}  // namespace orbel::app::ui
