/*
 * Checks a bar of icon tabs: the texts of its tooltips and badges, the geometry it paints, and how
 * clicks change the selection. The bar takes the selected tab by reference and returns whether it
 * changed. The rig's body builds the tabs anew in each frame, and the positions expected are
 * worked out from the bar's width and compared with the painted texts and colours.
 */
#include "app/kit/icon_tab_bar.hpp"

#include <gtest/gtest.h>

#include "app/ui/ui_test_support.hpp"

namespace orbel::app::ui {
namespace {

using test::colour_bounds;
using test::painted;
using test::UiRig;
using test::white;

enum class Tab : std::uint8_t { Layout, Style, Filter, Statistics, Data };

TEST(IconTabBar, TooltipAndBadgeTexts) {
  EXPECT_EQ(icon_tab_tooltip("Filter", 12), "Filter  \u00b7  12");
  EXPECT_EQ(icon_tab_tooltip("Layout", std::nullopt), "Layout");
  // A count of 0 is treated like no count, in the tooltip and in the badge.
  EXPECT_EQ(icon_tab_tooltip("Data", 0), "Data");
  EXPECT_EQ(icon_tab_badge(0), "");
  EXPECT_EQ(icon_tab_badge(3), "3");
  EXPECT_EQ(icon_tab_badge(9), "9");
  EXPECT_EQ(icon_tab_badge(12), "9+");
}

TEST(IconTabBar, BadgesUnderlineBottomLineAndClicks) {
  UiRig rig;
  Tab tab = Tab::Layout;
  std::optional<std::uint64_t> filter_count = 12, data_count = 3;
  int changes = 0;
  rig.body = [&] {
    IconTab<Tab> const tabs[] = {{std::nullopt, "Layout", Tab::Layout, IconKind::Graph},
                                 {0, "Style", Tab::Style, IconKind::Palette},
                                 {filter_count, "Filter", Tab::Filter, IconKind::Filter},
                                 {std::nullopt, "Statistics", Tab::Statistics, IconKind::BarChart},
                                 {data_count, "Data", Tab::Data, IconKind::Table}};
    // Summed over all frames, so a change reported in more than one frame would show up as a count
    // above 1.
    changes += icon_tab_bar(tab, std::span<IconTab<Tab> const>(tabs)).changed ? 1 : 0;
  };
  // Keeps the pointer off the bar, so no tab is drawn as hovered while colours are measured.
  rig.gui.move(ImVec2(600, 600));
  rig.frame();
  // 284 wide, 5 tabs: (284 - 8 - 8) / 5 = 53.6 each, from x 12, 2 apart; bar y 8 ... 46.
  float const w = 53.6f;
  auto tab_left = [&](int i) { return 12.0f + static_cast<float>(i) * (w + 2.0f); };
  auto const nine_plus = painted("9+");
  ASSERT_TRUE(nine_plus);
  EXPECT_EQ(nine_plus->family, FontFamily::Medium);
  EXPECT_EQ(nine_plus->size, 9.0f);
  EXPECT_EQ(nine_plus->colour, kit_rgba(0, 0, 0));
  ASSERT_TRUE(painted("3"));
  // The middle of the Filter tab: 12 + 2 * 55.6 = 123.2, plus 26.8, gives 150.
  float const cx = tab_left(2) + w * 0.5f;
  // The underline has the same colour as the pill, so the search is limited to the area right of
  // the tab's middle and above y 30.
  auto const pill = colour_bounds(theme::kText, ImRect(cx, 12, cx + 40, 30));
  ASSERT_TRUE(pill);
  EXPECT_NEAR(pill->Min.x, cx + 5.0f, 0.6);
  // The pill is 6 wider than its text but never narrower than 12.
  EXPECT_NEAR(pill->Max.x, cx + 5.0f + std::max(measure_text("9+", 9.0f, FontFamily::Medium).x + 6.0f, 12.0f), 0.6);
  EXPECT_NEAR(pill->Min.y, 12.0f + 3.0f, 0.6);
  EXPECT_NEAR(pill->Max.y, 12.0f + 15.0f, 0.6);
  // Only Filter with 12 and Data with 3 carry a badge.
  EXPECT_EQ(painted_kit_texts().size(), 2u) << "no badge for 0 or none";

  // The selected tab: fill at alpha 20 and the underline at 30 ... 70 %.
  auto const fill = colour_bounds(white(20));
  ASSERT_TRUE(fill);
  EXPECT_NEAR(fill->Min.x, tab_left(0), 0.6);
  auto const underline = colour_bounds(theme::kText, ImRect(0, 43, 300, 48));
  ASSERT_TRUE(underline);
  // For the first tab that is 12 + 16.08 = 28.08, up to 12 + 37.52 = 49.52.
  EXPECT_NEAR(underline->Min.x, tab_left(0) + 0.3f * w, 0.6);
  EXPECT_NEAR(underline->Max.x, tab_left(0) + 0.7f * w, 0.6);
  EXPECT_NEAR(underline->GetCenter().y, 46.0f - 0.5f, 0.01);
  auto const bottom = colour_bounds(white(13));
  ASSERT_TRUE(bottom);
  EXPECT_FLOAT_EQ(bottom->Min.x, 8.0f);
  EXPECT_FLOAT_EQ(bottom->Max.x, 292.0f);
  EXPECT_FLOAT_EQ(bottom->Max.y, 46.0f);

  rig.hover(ImVec2(cx, 27));
  EXPECT_TRUE(test::tooltip_shown());
  // Pressed and released in separate frames over the hovered tab; the selection and the single
  // change are read after the release.
  rig.gui.press();
  rig.frame();
  rig.gui.release();
  rig.frame();
  EXPECT_EQ(tab, Tab::Filter);
  EXPECT_EQ(changes, 1);
  rig.click(ImVec2(cx, 27));
  EXPECT_EQ(changes, 1) << "the selected tab reports no change";
}

TEST(IconTabBar, EmptyListDrawsOnlyTheBottomLine) {
  UiRig rig;
  Tab tab = Tab::Data;
  rig.body = [&] { icon_tab_bar(tab, std::span<IconTab<Tab> const>()); };
  // Clicks at the height where tabs would lie; with none there, the selection has to stay as it
  // was.
  rig.click(ImVec2(100, 27));
  EXPECT_EQ(tab, Tab::Data);
  EXPECT_TRUE(colour_bounds(white(13)));
  EXPECT_FALSE(colour_bounds(white(20)));
}

}  // namespace
}  // namespace orbel::app::ui
