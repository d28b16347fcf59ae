/*
 * Covers the labelled slider row from its number formats to its layout. The formats are checked
 * twice, against a table of expected texts and, where python3 is installed, against its own
 * formatting over a dense set of rounding ties. The row tests read the slider's rectangle from the
 * response and the value text from what was painted, so they also show that a drag updates both in
 * one frame.
 */
#include "app/kit/slider_row.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/ui/ui_test_support.hpp"
#include "peer_script.hpp"

namespace orbel::app::ui {
namespace {

using test::painted;
using test::UiRig;

// Fixes the rounding rule along with the units: exact ties go to the even digit, so 0.125 gives
// 0.12 but 0.375 gives 0.38, and 12.5 gives 12 but 13.5 gives 14. Values cast from float are
// widened first, so they carry the float's error into the format, as 0.35f does, and must still
// print cleanly.
TEST(SliderRow, ValueTextsTable) {
  struct Case {
    char const* row;
    RowFormat format;
    double value;
    char const* text;
  };
  Case const cases[] = {
      {"Opacity 0.35", kRowPercentOfOne, static_cast<double>(0.35f), "35%"},
      {"Opacity 0.02", kRowPercentOfOne, static_cast<double>(0.02f), "2%"},
      {"Edges lit 1", kRowPercentOfOne, 1.0, "100%"},
      {"Compute Strength 0.5", kRowTwoDecimals, static_cast<double>(0.5f), "0.50"},
      {"two decimals tie 0.125", kRowTwoDecimals, 0.125, "0.12"},
      {"two decimals tie 0.375", kRowTwoDecimals, 0.375, "0.38"},
      {"Node size 2.25", kRowPixelsOneDecimal, static_cast<double>(2.25f), "2.2 px"},
      {"Node size 2.75", kRowPixelsOneDecimal, static_cast<double>(2.75f), "2.8 px"},
      {"Width 0.5", kRowPixelsOneDecimal, 0.5, "0.5 px"},
      {"Largest 13.5", kRowPixels, static_cast<double>(13.5f), "14 px"},
      {"Largest 12.5", kRowPixels, static_cast<double>(12.5f), "12 px"},
      {"mark Size 1", kRowScale, 1.0, "\u00d71.0"},
      {"Twinkle rate 0.15", kRowPerSecond, static_cast<double>(0.15f), "0.15/s"},
      {"Exaggeration 12", kRowTimes, 12.0, "12\u00d7"},
      {"…for 37.5", kRowPercent, 37.5, "38%"},
      {"Magnify 2.5", kRowTimesOneDecimal, static_cast<double>(2.5f), "2.5\u00d7"},
      {"Radius 120", kRowPoints, 120.0, "120 pt"},
      {"Spacing 40.5", kRowWhole, 40.5, "40"},
      {"look width 1.25", kRowOneDecimal, 1.25, "1.2"},
      {"u32 12", kRowCount, 12.0, "12"},
      {"Epochs 0", kRowAutoForZero, 0.0, "auto"},
      {"Epochs 200", kRowAutoForZero, 200.0, "200"},
      {"large without grouping or exponent", kRowWhole, 1e20, "100000000000000000000"},
  };
  for (auto const& c : cases) EXPECT_EQ(c.format(c.value), c.text) << c.row;
}

TEST(SliderRow, DragShowsTheNewValueInTheSameFrameAndLayoutHolds) {
  UiRig rig;
  float opacity = 0.35f;
  std::string label = "Opacity";
  Response r;
  rig.body = [&] { r = slider_row(label, opacity, 0.02f, 1.0f, kRowPercentOfOne); };
  rig.frame();
  EXPECT_TRUE(painted("35%"));
  // Label box 84, spacing 8: the slider starts at 100; its width is what is
  // left (192) less 48.
  EXPECT_FLOAT_EQ(r.rect.Min.x, 100.0f);
  EXPECT_FLOAT_EQ(r.rect.GetWidth(), 144.0f);
  // The slider spans x 100 to 244, so this is one point inside its right end, close enough to give
  // the maximum.
  rig.gui.move(ImVec2(243, 20));
  rig.frame();
  rig.gui.press();
  rig.frame();
  EXPECT_TRUE(r.changed);
  EXPECT_TRUE(painted("100%")) << "the frame of the drag shows its value";
  auto const value = painted("100%");
  EXPECT_FLOAT_EQ(value->rect.Max.x, 292.0f) << "right-aligned in the value box";
  EXPECT_EQ(value->size, 11.0f);
  EXPECT_EQ(value->colour, theme::kText);
  rig.gui.release();

  label = "A label far longer than eighty-four points";
  rig.frame();
  EXPECT_FLOAT_EQ(r.rect.Min.x, 100.0f) << "a long label wraps instead of pushing the slider";
  auto const l = painted(label);
  ASSERT_TRUE(l);
  EXPECT_LE(l->rect.GetWidth(), 84.0f);
  // Taller than 24 points shows that the label took more than one line, so the row grows while the
  // slider keeps its place.
  EXPECT_GT(l->rect.GetHeight(), 24.0f);
  EXPECT_NEAR(l->rect.GetCenter().y, r.rect.GetCenter().y, 0.01) << "centred on the row";
}

// Content ends at x 112 and the slider starts at 100, which leaves 12 points, less than the value
// box alone needs. The slider then takes its minimum of 40 and runs past the window.
TEST(SliderRow, NarrowRowStillGivesTheSlider40) {
  UiRig rig(ImVec2(120, 200));
  std::uint32_t epochs = 0;
  Response r;
  rig.body = [&] { r = slider_row("Epochs", epochs, 0u, 1000u, kRowAutoForZero); };
  rig.frame();
  EXPECT_FLOAT_EQ(r.rect.GetWidth(), 40.0f);
  EXPECT_FALSE(painted("auto")) << "the value box lies past the window's edge, clipped away";
  // The same row in a wider window shows its value again, so the missing text came from clipping
  // and not from the format.
  rig.size = ImVec2(300, 200);
  rig.frame();
  EXPECT_TRUE(painted("auto"));
}

// Test-only outside check: python3's format(x, '.Nf') over values around
// every tie and threshold of the formats.
TEST(SliderRow, FixedDecimalsMatchPython3FormatOutsideCheck) {
  if (test::find_on_path("python3").empty()) GTEST_SKIP() << "python3 is not installed";
  // Pairs a value with its number of decimals.
  std::vector<std::pair<double, int>> cases;
  for (int d = 0; d <= 2; ++d) {
    double const unit = std::pow(10.0, d);
    for (int k = -400; k <= 4000; ++k) {
      // The point halfway between two printable values: with d = 2 and k = 12 it is 12.5 / 100 =
      // 0.125.
      double const tie = (k + 0.5) / unit;
      // Takes the tie and its nearest doubles on either side, where rounding must switch
      // direction, then the tie as a float. The last two multiply a widened float by 100, which
      // brings in the small errors a percentage of a float value carries.
      for (double x : {tie, std::nextafter(tie, -1e9), std::nextafter(tie, 1e9),
                       static_cast<double>(static_cast<float>(tie)), static_cast<double>(static_cast<float>(tie)) * 100.0,
                       static_cast<double>(static_cast<float>(k / unit / 100.0)) * 100.0})
        cases.emplace_back(x, d);
    }
  }
  std::string input;
  // Hexadecimal floats carry the exact bits across; a decimal text could move a value off its tie.
  for (auto [x, d] : cases) input += fmt::format("{} {:a}\n", d, x);
  auto const printed = test::run_python_over(
      "import sys\nfor line in open(sys.argv[1]):\n d, x = line.split()\n print(format(float.fromhex(x), '.' + d + 'f'))\n",
      input);
  ASSERT_TRUE(printed);
  std::istringstream lines(*printed);
  std::string expect;
  std::size_t i = 0, mismatches = 0;
  // Stops at the shorter of output and cases. The count check after the loop then catches output
  // that ended early.
  while (std::getline(lines, expect) && i < cases.size()) {
    // Drops the carriage return that Windows line ends leave behind.
    if (!expect.empty() && expect.back() == '\r') expect.pop_back();
    std::string const got = format_fixed(cases[i].first, cases[i].second);
    // Reports the first five mismatches in detail but counts them all, so a broken rule does not
    // flood the log.
    if (got != expect && ++mismatches <= 5)
      ADD_FAILURE() << fmt::format("{:a} with {} decimals: {} here, {} in python3", cases[i].first,
                                   cases[i].second, got, expect);
    ++i;
  }
  EXPECT_EQ(i, cases.size());
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace
}  // namespace orbel::app::ui
