/*
 * Checks the colour given to a single value, and the choice between a linear and a log axis, as
 * plain calls without a window. Continuous cases use a palette whose entries differ by index, so
 * the resulting colour shows which entry was picked. Class cases use a few strong colours instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "app/scale_editor/editor.hpp"

namespace orbel::app::scale_editor {
namespace {

// Stands for the smallest positive value of data that has none.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Palette entry i is (i, 255 - i, 128): a half channel rounds up.
render::StyleMapping ramp_mapping(std::string scale) {
  render::StyleMapping m;
  m.legend.scale = std::move(scale);
  for (int i = 0; i < 256; ++i) m.palette.push_back({i / 255.0f, (255 - i) / 255.0f, 0.5f, 0.3f});
  return m;
}
// Expects full opacity although the palette's alpha is 0.3: the ramp's alpha is not carried over.
ImU32 entry(int i) { return IM_COL32(i, 255 - i, 128, 255); }

ScaleSummary summary(double min, double max, double mean, double min_positive) {
  ScaleSummary s;
  s.min = min;
  s.max = max;
  s.mean = mean;
  s.min_positive = min_positive;
  return s;
}

// A break belongs to the class above it, so 9.99 is red and 10 is green. Values beyond the data
// take the nearest end class, and the blue of 0.5 becomes 127.5, rounded up to 128.
TEST(ScaleColour, ClassModeTakesTheClassAboveABreak) {
  render::StyleMapping m = ramp_mapping("Linear");
  m.legend.classes = {{0, 10, {1, 0, 0, 1}, 3}, {10, 20, {0, 1, 0, 1}, 4}, {20, 30, {0, 0, 0.5f, 1}, 5}};
  std::vector<double> const breaks{10, 20};
  ScaleSummary const s = summary(0, 30, 15, 1);
  struct Case {
    double value;
    ImU32 colour;
  } const cases[] = {{9.99, IM_COL32(255, 0, 0, 255)},  {10, IM_COL32(0, 255, 0, 255)},
                     {19.9, IM_COL32(0, 255, 0, 255)},  {20, IM_COL32(0, 0, 128, 255)},
                     {1e9, IM_COL32(0, 0, 128, 255)},   {-1e9, IM_COL32(255, 0, 0, 255)}};
  for (auto const& c : cases) EXPECT_EQ(scale_colour_of_value(true, breaks, m, s, c.value), c.colour) << c.value;
  // More breaks than classes: the index stops at the last class.
  std::vector<double> const extra{10, 20, 25};
  // 28 lies above three breaks, which would be index 3, while the last class has index 2.
  EXPECT_EQ(scale_colour_of_value(true, extra, m, s, 28), IM_COL32(0, 0, 128, 255));
}

TEST(ScaleColour, ContinuousScalesPickTheRampEntry) {
  std::vector<double> quantiles;
  // 101 entries, so entry i is the value at i percent.
  for (int i = 0; i <= 100; ++i) quantiles.push_back(i);
  struct Case {
    char const* scale;
    std::optional<std::pair<double, double>> domain;
    bool quantile;
    double value;
    ImU32 colour;
  } const cases[] = {
      {"Linear", {}, false, 50, entry(128)},          {"Linear", {}, false, 0, entry(0)},
      {"Linear", {}, false, -10, entry(0)},           {"Linear", {}, false, 100, entry(255)},
      {"Linear", std::pair{0.0, 200.0}, false, 100, entry(128)},
      {"Log", std::pair{1.0, 100.0}, false, 10, entry(128)},
      {"Log", std::pair{1.0, 100.0}, false, 0, kNoPositionColour},
      {"Log", std::pair{1.0, 100.0}, false, -1, kNoPositionColour},
      {"Sqrt", {}, false, 25, entry(128)},            {"Quantile", {}, true, 50, entry(128)},
      {"Quantile", {}, true, 50.5, entry(130)},       {"Linear", {}, false, std::nan(""), kNoPositionColour},
  };
  // Supplies the range 0..100 where a case gives no domain: 50 is halfway and picks entry 128,
  // while a domain of 0..200 moves that entry to 100. Sqrt gets there at 25, since 5 / 10 is one
  // half. For quantiles, 50.5 counts as the next step, 51, and 0.51 * 255 gives entry 130.
  ScaleSummary const s = summary(0, 100, 30, 1);
  for (auto const& c : cases) {
    render::StyleMapping m = ramp_mapping(c.scale);
    m.legend.domain = c.domain;
    if (c.quantile) m.legend.quantiles = quantiles;
    EXPECT_EQ(scale_colour_of_value(false, {}, m, s, c.value), c.colour) << c.scale << " " << c.value;
  }
}

// The last two cases share max / min_positive = 20, well under the limit, so the mean alone
// decides: 1 lies below the mark of 1.5 and 2 above it.
TEST(ScaleColour, LogDefaultFollowsSpreadAndSkew) {
  struct Case {
    ScaleSummary s;
    bool log;
  } const cases[] = {
      {summary(-5, 0, -2, kInf), false},   // no value above 0
      {summary(1, 101, 60, 1), true},      // max / min_positive = 101
      {summary(1, 100, 60, 1), false},     // exactly 100, not skewed
      {summary(0, 10, 1, 0.5), true},      // skewed: 1.5 > 1
      {summary(0, 10, 2, 0.5), false},
  };
  for (auto const& c : cases) EXPECT_EQ(default_log_axis(c.s), c.log) << c.s.max << " " << c.s.mean;
}

}  // namespace
}  // namespace orbel::app::scale_editor
