/*
 * Exercises a bar of equal segments bound to an enum value: its sizing, its looks and its reaction
 * to clicks. Fill colours tell the states apart, white(26) for the selected segment and white(8)
 * for a hovered one, and segment centres are derived from the same width formula the sizing test
 * checks. Changes are read from both the bound value and the returned response.
 */
#include "app/kit/segmented_control.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "app/ui/ui_test_support.hpp"

namespace orbel::app::ui {
namespace {

using test::colour_bounds;
using test::painted;
using test::UiRig;
using test::white;

// Nowhere has no entry in the option list, so binding it gives a value that matches no segment.
enum class Lens : std::uint8_t { Off, Raw, Category, Fisheye, Extra, Nowhere };

// Returns the first n options; n must not exceed 5, or the range would run past the array.
std::vector<SegmentOption<Lens>> options(std::size_t n) {
  std::array<SegmentOption<Lens>, 5> const all{{{"Off", Lens::Off, ""},
                                                {"Raw edges", Lens::Raw, "every edge under the lens, unaggregated"},
                                                {"Category", Lens::Category, ""},
                                                {"Fisheye", Lens::Fisheye, "magnify the middle of the lens"},
                                                {"Extra", Lens::Extra, ""}}};
  return {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n)};
}

TEST(SegmentedControl, WidthsNeverBelow40PerOption) {
  for (std::size_t n = 0; n <= 5; ++n) {
    UiRig rig(ImVec2(116, 200));  // 100 points of content
    Lens lens = Lens::Off;
    auto const opts = options(n);
    Response r;
    rig.body = [&] { r = segmented_control(lens, std::span<SegmentOption<Lens> const>(opts)); };
    rig.frame();
    // The control fills the 100 points until the options need more: two options stay at 100, three
    // need 120 and five need 200.
    EXPECT_FLOAT_EQ(r.rect.GetWidth(), std::max(100.0f, 40.0f * static_cast<float>(n))) << n;
    EXPECT_FLOAT_EQ(r.rect.GetHeight(), 24.0f);
    // With no options there is no selected fill to measure, so the loop goes on after checking
    // that no text was painted.
    if (n == 0) {
      EXPECT_TRUE(painted_kit_texts().empty()) << "only the background";
      continue;
    }
    // The selected (first) segment's fill: (inner - 2 (n - 1)) / n wide.
    float const inner = r.rect.GetWidth() - 4.0f;
    // For five options: inner 196, less four gaps of 2, over 5 gives 37.6.
    float const seg = (inner - 2.0f * static_cast<float>(n - 1)) / static_cast<float>(n);
    auto const fill = colour_bounds(white(26));
    ASSERT_TRUE(fill) << n;
    EXPECT_NEAR(fill->GetWidth(), seg, 1.01f) << n;  // anti-aliased: half a point in on each side
    EXPECT_NEAR(fill->Min.x, r.rect.Min.x + 2.0f, 0.51f) << n;
  }
}

TEST(SegmentedControl, LooksClicksAndTooltips) {
  UiRig rig;
  Lens lens = Lens::Off;
  auto const opts = options(4);
  Response r;
  int changes = 0;
  rig.body = [&] {
    r = segmented_control(lens, std::span<SegmentOption<Lens> const>(opts));
    // Sums over frames, because r holds only the latest frame's answer and a click takes several
    // frames.
    changes += r.changed ? 1 : 0;
  };
  // Parks the pointer outside the window so that the first looks are free of hover.
  rig.gui.move(ImVec2(600, 600));
  rig.frame();
  // 284 wide: inner 280, segments 68.5 apart by 2, from x 10.
  auto centre = [](int i) { return ImVec2(10.0f + static_cast<float>(i) * 70.5f + 34.25f, 20.0f); };
  EXPECT_EQ(painted("Off")->colour, theme::kText);
  EXPECT_EQ(painted("Raw edges")->colour, theme::kDim);
  EXPECT_EQ(painted("Off")->size, 11.0f);
  EXPECT_NEAR(painted("Category")->rect.GetCenter().x, centre(2).x, 0.01);

  rig.hover(centre(1));
  EXPECT_EQ(painted("Raw edges")->colour, theme::kText);
  EXPECT_TRUE(colour_bounds(white(8)));
  EXPECT_TRUE(test::tooltip_shown());
  rig.hover(centre(2));
  EXPECT_FALSE(test::tooltip_shown()) << "an empty tooltip shows none";

  rig.gui.press();
  rig.frame();
  rig.gui.release();
  rig.frame();
  EXPECT_EQ(lens, Lens::Category);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(r.changed);
  auto const hover_fill = colour_bounds(white(8));
  ASSERT_TRUE(hover_fill) << "the clicked segment keeps the hover look in its frame";
  EXPECT_NEAR(hover_fill->GetCenter().x, centre(2).x, 0.6);
  // The selected look arrives one frame after the click, and it replaces the hover fill although
  // the pointer has not moved.
  rig.frame();
  auto const selected = colour_bounds(white(26));
  ASSERT_TRUE(selected);
  EXPECT_NEAR(selected->GetCenter().x, centre(2).x, 0.6);
  EXPECT_FALSE(colour_bounds(white(8)));

  // The value is already Category, so the response must not report a change and the sum stays at
  // 1.
  rig.click(centre(2));
  EXPECT_EQ(changes, 1) << "clicking the selected option changes nothing";
}

// A bound value without a matching option selects nothing, yet a click still assigns. An empty
// option list must leave the bound value alone when clicked.
TEST(SegmentedControl, BoundValueMatchingNothingAndPairs) {
  UiRig rig;
  Lens lens = Lens::Nowhere;
  std::pair<Lens, std::string_view> const pairs[] = {{Lens::Off, "Image"}, {Lens::Raw, "Video"}};
  rig.body = [&] { segmented_control_pairs(lens, std::span<std::pair<Lens, std::string_view> const>(pairs)); };
  rig.gui.move(ImVec2(600, 600));
  rig.frame();
  EXPECT_FALSE(colour_bounds(white(26))) << "no segment selected";
  // Two segments are (280 - 2) / 2 = 139 wide, so the second covers x 151 to 290 and contains 200.
  rig.click(ImVec2(200, 20));
  EXPECT_EQ(lens, Lens::Raw);
  rig.hover(ImVec2(200, 20));
  EXPECT_FALSE(test::tooltip_shown()) << "pairs carry no tooltips";

  std::vector<SegmentOption<Lens>> const none;
  lens = Lens::Fisheye;
  rig.body = [&] { segmented_control(lens, std::span<SegmentOption<Lens> const>(none)); };
  rig.click(ImVec2(100, 20));
  EXPECT_EQ(lens, Lens::Fisheye);
}

}  // namespace
}  // namespace orbel::app::ui
