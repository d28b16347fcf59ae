// Chart number texts, ticks of every axis kind, label skipping and the
// summary line.
#include "app/charts/axes.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/support/gui_harness.hpp"

namespace orbel::app::charts {
namespace {

// Checks the chart axis code from number texts up to painted labels. Tables feed values to the
// formatter and to the zero trimming, and expect_ticks compares the ticks of an axis with a list
// in data units by mapping each position back through axis_value. The painting test runs the
// drawing functions inside a GUI frame and reads back the texts painted there. The summary test
// fills ChartData by hand, with no dataset behind it.
TEST(ChartNumbers, FormatTable) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double x;
    char const* text;
  };
  // The unit is picked before rounding: 999'999 is below a million, so it becomes 999.999 thousand
  // and rounds to "1000k". B is the largest unit, hence 1e12 gives "1000B". Below 0.001 the text
  // switches to an exponent with one decimal, where 9.99e-4 rounds up and carries into "1.0e-3".
  Case const cases[] = {
      {0.0, "0"},         {-0.0, "0"},          {1500, "1.5k"},        {1000, "1k"},          {2'500'000, "2.5M"},
      {999'999, "1000k"}, {1e12, "1000B"},      {-3.25e9, "-3.25B"},   {0.00012, "1.2e-4"},   {-0.0005, "-5.0e-4"},
      {0.000999, "1.0e-3"}, {0.001, "0.001"},   {12.345, "12.3"},      {123.456, "123"},      {0.0123, "0.0123"},
      {0.0012345, "0.00123"}, {0.5, "0.5"},     {42, "42"},            {-7, "-7"},            {1e-12, "1.0e-12"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"}, {kInf, "inf"}, {-kInf, "-inf"},
  };
  for (auto const& c : cases) EXPECT_EQ(format_chart_number(c.x), c.text) << c.x;

  struct Trim {
    char const* in;
    char const* out;
  };
  // Only zeros after a decimal point may go: "100" has no point and stays whole, while "10." loses
  // the bare point.
  Trim const trims[] = {{"1.500", "1.5"}, {"2.00", "2"}, {"100", "100"}, {"0.0", "0"}, {"10.", "10"}};
  for (auto const& t : trims) EXPECT_EQ(trim_decimal_zeros(t.in), t.out) << t.in;
}

struct Expected {
  char const* label;  // nullptr: unlabelled
  double value;       // in data units
  bool major;
};

// Positions are turned back into data units, so the lists can hold plain values even for a log
// axis. The tolerance is 1e-5 up to 1 and relative above it, for example 10 at 1e6. The size check
// returns from this helper before the loop can index past the shorter list, but the calling test
// carries on.
void expect_ticks(ChartAxis const& axis, float length, std::vector<Expected> const& expected) {
  auto const ticks = axis_ticks(axis, length);
  ASSERT_EQ(ticks.size(), expected.size());
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    auto const& e = expected[i];
    EXPECT_EQ(ticks[i].label, e.label ? std::optional<std::string>(e.label) : std::nullopt) << i;
    EXPECT_NEAR(axis_value(axis, ticks[i].pos), e.value, 1e-5 * std::max(1.0, e.value)) << i;
    EXPECT_EQ(ticks[i].major, e.major) << i;
    if (i > 0) {
      EXPECT_GT(ticks[i].pos, ticks[i - 1].pos) << i;
    }
  }
}

// On a log axis lo and hi are powers of ten, so axis(0, 1.5, true) runs from 1 to about 31.6.
ChartAxis axis(double lo, double hi, bool log, bool integer = false) { return {"a", lo, hi, log, integer}; }

TEST(ChartTicks, LogarithmicAxes) {
  // Under 2.5 decades: decades labelled, minor 2 and 5 labelled.
  expect_ticks(axis(0, 1.5, true), 400,
               {{"1", 1, true}, {"2", 2, false}, {nullptr, 3, false}, {nullptr, 4, false}, {"5", 5, false},
                {nullptr, 6, false}, {nullptr, 7, false}, {nullptr, 8, false}, {nullptr, 9, false},
                {"10", 10, true}, {"20", 20, false}, {nullptr, 30, false}});
  // Over 2.5 decades: minor ticks without labels.
  std::vector<Expected> three;
  for (int d = 0; d <= 3; ++d) {
    double const p = std::pow(10.0, d);
    char const* names[] = {"1", "10", "100", "1k"};
    three.push_back({names[d], p, true});
    // The last decade is cut at 10^3.5, about 3162: 3000 has log 3.477 and stays, 4000 has 3.602
    // and is left out.
    for (int k = 2; k <= 9; ++k)
      if (d + std::log10(k) < 3.5) three.push_back({nullptr, k * p, false});
  }
  expect_ticks(axis(0, 3.5, true), 400, three);
  // Over 4 decades: no minor ticks.
  expect_ticks(axis(0, 4.5, true), 400,
               {{"1", 1, true}, {"10", 10, true}, {"100", 100, true}, {"1k", 1e3, true}, {"10k", 1e4, true}});
  // Six decades on a short axis: every second decade labelled.
  expect_ticks(axis(0, 6, true), 200,
               {{"1", 1, true}, {nullptr, 10, true}, {"100", 100, true}, {nullptr, 1e3, true}, {"10k", 1e4, true},
                {nullptr, 1e5, true}, {"1M", 1e6, true}});
  // Negative exponents keep the same rhythm.
  expect_ticks(axis(-3, 2, true), 128,
               {{"0.001", 1e-3, true}, {nullptr, 1e-2, true}, {nullptr, 0.1, true}, {"1", 1, true},
                {nullptr, 10, true}, {nullptr, 100, true}});
  // Under a decade: stepped in data units.
  expect_ticks(axis(0, std::log10(3.0), true), 300, {{"1", 1, true}, {"1.5", 1.5, true}, {"2", 2, true},
                                                     {"2.5", 2.5, true}, {"3", 3, true}});
}

TEST(ChartTicks, LinearAndWholeNumberAxes) {
  expect_ticks(axis(0, 1, false), 300, {{"0", 0, true}, {"0.5", 0.5, true}, {"1", 1, true}});
  expect_ticks(axis(-0.5, 3.5, false, true), 300, {{"0", 0, true}, {"1", 1, true}, {"2", 2, true}, {"3", 3, true}});
  // Even with a length of 640 for a span of 2 the step stays at 1, with no tick at 1.5 or on the
  // half-unit ends.
  expect_ticks(axis(0.5, 2.5, false, true), 640, {{"1", 1, true}, {"2", 2, true}});
  // A whole-number log axis keeps only whole values.
  expect_ticks(axis(std::log10(0.5), std::log10(3.5), true, true), 400,
               {{"1", 1, true}, {"2", 2, true}, {"3", 3, true}});
  // No span, no ticks.
  EXPECT_TRUE(axis_ticks(axis(2, 2, false), 300).empty());
}

// The labels a frame painted, in painting order.
std::vector<std::string> painted_labels(std::function<void(Painter const&)> const& draw) {
  test::GuiHarness gui;
  std::vector<std::string> labels;
  gui.frame([&] {
    ImGui::Begin("axes");
    draw(Painter::current());
    for (auto const& t : painted_kit_texts()) labels.push_back(t.text);
    ImGui::End();
  });
  return labels;
}

TEST(ChartAxesPainting, CrowdedLabelsAreSkippedFromTheStart) {
  // The plot is 100 wide and 200 high. On X, 0.02 is 2 pixels from the first label, so "2000"
  // would overlap "1000" and is skipped, while "4000" on the right edge is kept.
  ImRect const plot(ImVec2(100, 100), ImVec2(200, 300));
  std::vector<AxisTick> const ticks{{"1000", 0.0f, true}, {"2000", 0.02f, true}, {"3000", 0.5f, true},
                                    {"4000", 1.0f, true}, {std::nullopt, 0.7f, false}};
  EXPECT_EQ(painted_labels([&](Painter const& p) { draw_x_axis(p, plot, ticks); }),
            (std::vector<std::string>{"1000", "3000", "4000"}));
  // On Y the gaps of 0.01 and 0.02 are 2 and 4 pixels, and the earlier label of each close pair
  // wins.
  std::vector<AxisTick> const up{{"10", 0.0f, true}, {"20", 0.01f, true}, {"30", 0.5f, true}, {"40", 0.52f, true}};
  EXPECT_EQ(painted_labels([&](Painter const& p) { draw_y_axis(p, plot, up); }),
            (std::vector<std::string>{"10", "30"}));
  EXPECT_EQ(painted_labels([&](Painter const& p) { draw_axis_titles(p, plot, "in-degree (log)", "nodes"); }),
            (std::vector<std::string>{"\u2191 nodes", "in-degree (log) \u2192"}));
}

TEST(ChartSummary, PartsAndHoverTexts) {
  ChartData linear;
  linear.total = 12345;
  ChartData missing = linear;
  missing.missing = 3;
  missing.in_set = 2;
  ChartData set_only = linear;
  set_only.in_set = 1000;
  // Both log variants copy `missing` after its counts are set, so their texts differ from that row
  // only through the log flag. One sets it on X, the other on an added Y axis, since either is
  // enough to change the wording.
  ChartData log_x = missing;
  log_x.x.log = true;
  ChartData log_y = missing;
  log_y.y = ChartAxis{"b", 0, 1, true, false};

  char const* plain = "Nodes with no value are not drawn.";
  char const* logged = "Nodes with no value, or a value \u2264 0 on a log axis, are not drawn.";
  struct Case {
    ChartData const* data;
    char const* text;
    char const* hover;
  };
  Case const cases[] = {
      {&linear, "12\u2009345 nodes", nullptr},
      {&set_only, "12\u2009345 nodes  \u00b7  1\u2009000 in the node set", nullptr},
      {&missing, "12\u2009345 nodes  \u00b7  3 without a value  \u00b7  2 in the node set", plain},
      {&log_x, "12\u2009345 nodes  \u00b7  3 not drawn (no value, or \u2264 0 on a log scale)  \u00b7  2 in the node set",
       logged},
      {&log_y, "12\u2009345 nodes  \u00b7  3 not drawn (no value, or \u2264 0 on a log scale)  \u00b7  2 in the node set",
       logged},
  };
  for (auto const& c : cases) {
    auto const s = chart_summary(*c.data);
    EXPECT_EQ(s.text, c.text);
    // The hover text explains undrawn nodes, so it must be absent, not just empty, when none are
    // missing.
    EXPECT_EQ(s.hover, c.hover ? std::optional<std::string>(c.hover) : std::nullopt) << c.text;
  }
}

}  // namespace
}  // namespace orbel::app::charts
