/*
 * Pins down how a class break is rounded for a range of data, how an axis turns values into
 * positions and back, and how custom breaks land in a colour map. The rounding and axis tests feed
 * a summary built from a plain min and max to the functions under test; no interface is drawn.
 */
#include "app/scale_editor/breaks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orbel::app::scale_editor {
namespace {

ScaleSummary data(double min, double max) {
  ScaleSummary s;
  s.min = min;
  s.max = max;
  s.mean = (min + max) / 2;
  // Infinity stands for no positive value known. It is also the result for -5..100, so a test that
  // wants a log axis there sets the field itself.
  s.min_positive = min > 0 ? min : std::numeric_limits<double>::infinity();
  return s;
}

// The expected values fit a step of 10^(floor(log10(span)) - 2): 3..250 spans 247 and gives 1,
// 0..0.5 gives 0.001.
TEST(RoundBreak, SnapsToTwoDigitsBelowTheSpan) {
  struct Case {
    double min, max, value, expect;
  } const cases[] = {
      {0, 1, 0.12345, 0.12},         {0, 1, 0.5, 0.5},           {0, 1, 0.996, 1.0},
      {0, 0.5, 0.12345, 0.123},      {0, 0.5, 0.4996, 0.5},      {3, 250, 47.6, 48},
      {3, 250, 47.5, 48},            {3, 250, 12.2, 12},         {0, 1e-9, 3.14159e-10, 3.1e-10},
      {-50, 50, -12.345, -12},       {0, 5, 2.3456, 2.35},
  };
  for (auto const& c : cases)
    EXPECT_NEAR(round_break(c.value, data(c.min, c.max)), c.expect, std::fabs(c.expect) * 1e-12 + 1e-20)
        << c.min << ".." << c.max << " " << c.value;
}

TEST(RoundBreak, WholeNumberDataStoresWholeNumbers) {
  // 3..250 snaps to 1 and stays whole; 0..9 is too narrow to count as whole data.
  EXPECT_EQ(round_break(47.6, data(3, 250)), 48.0);
  // The expectation repeats the arithmetic because the exact comparison could fail on a literal
  // 4.57 that differs in the last bit.
  EXPECT_EQ(round_break(4.567, data(0, 9)), std::round(4.567 / 0.01) * 0.01);
  // Whole data spread wider than 1000 snaps to tens, then stays whole.
  EXPECT_EQ(round_break(1234.0, data(0, 5000)), 1230.0);
}

TEST(ScaleAxis, LogOnlyWithPositiveValues) {
  ScaleSummary s = data(-5, 100);
  EXPECT_FALSE(scale_axis(s, true).log);  // no positive minimum recorded
  s.min_positive = 1;
  ScaleAxis const a = scale_axis(s, true);
  EXPECT_TRUE(a.log);
  // On 1..100 the value 10 is one decade of two, hence the middle.
  EXPECT_DOUBLE_EQ(a.position(10), 0.5);
  EXPECT_EQ(a.position(-3), 0.0);
  EXPECT_NEAR(a.value_at(0.5), 10.0, 1e-9);
  ScaleAxis const flat = scale_axis(data(7, 7), false);
  EXPECT_GT(flat.hi, flat.lo);
  EXPECT_EQ(flat.position(7), 0.0);
}

TEST(CustomBreaks, StoreCountsOneMoreThanBreaks) {
  render::ColorMap map;
  store_custom_breaks(map, {1, 2, 3});
  ASSERT_TRUE(map.classes);
  EXPECT_EQ(map.classes->method, render::ClassMethod::Custom);
  EXPECT_EQ(map.classes->count, 4u);
  EXPECT_EQ(map.classes->breaks, (std::vector<double>{1, 2, 3}));
}

}  // namespace
}  // namespace orbel::app::scale_editor
