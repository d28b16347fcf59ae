/*
 * Draws the bottom panel's header and the titled panel headers in a UiRig, clicks their buttons
 * and tabs, and measures the painted texts and fills. Closing a panel either writes its panel flag
 * or sets a bool passed by the caller. The layout tests rebuild the expected positions from
 * measured text widths, so they hold for whatever font is loaded.
 */
#include "app/kit/panel_headers.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app/kit/widgets.hpp"
#include "app/kit/panel_flags.hpp"
#include "app/ui/ui_test_support.hpp"

namespace orbel::app::ui {
namespace {

using test::colour_bounds;
using test::painted;
using test::UiRig;
using test::white;

// Content 8 ... 292; the close button is 22 wide at the right edge.
constexpr float kRight = 292.0f;

// The clicks hit the middle of the buttons: x is 292 - 11 = 281, and y is halfway down each
// header, such as (44 + 80) / 2 = 62 for the inspector. Without a bool argument a header stores
// false in its panel flag; the charts header gets one and sets it to true instead.
TEST(PanelHeaders, CloseButtonsHideOrRequest) {
  UiRig rig;
  std::uint8_t tab = 0;
  bool charts_closed = false;
  PanelTab const tabs[] = {{0, "Nodes"}, {1, "Edges"}};
  rig.body = [&] {
    bottom_panel_header(tab, tabs, std::nullopt);                // y 8 ... 40
    panel_title_header("Inspector", "node 7");                   // y 44 ... 80
    panel_title_header("Charts", std::nullopt, charts_closed);  // y 84 ... 120
  };
  rig.frame();
  rig.click(ImVec2(kRight - 11, 24));
  EXPECT_EQ(panel_flag("table"), false);
  // Still unset, so the first close button wrote no flag but its own.
  EXPECT_EQ(panel_flag("inspector"), std::nullopt);
  rig.click(ImVec2(kRight - 11, 62));
  EXPECT_EQ(panel_flag("inspector"), false);
  EXPECT_FALSE(charts_closed);
  rig.click(ImVec2(kRight - 11, 102));
  EXPECT_TRUE(charts_closed);
  rig.hover(ImVec2(kRight - 11, 24));
  EXPECT_TRUE(test::tooltip_shown());
}

TEST(PanelHeaders, TabsOneAsTitleTwoClickable) {
  UiRig rig;
  std::uint8_t tab = 1;
  std::vector<PanelTab> tabs = {{1, "Nodes"}};
  Response r;
  rig.body = [&] { r = bottom_panel_header(tab, tabs, "12 rows"); };
  rig.frame();
  EXPECT_EQ(painted("Nodes")->colour, theme::kText);
  EXPECT_EQ(painted("Nodes")->family, FontFamily::Medium);
  EXPECT_FLOAT_EQ(painted("Nodes")->rect.Min.x, 8.0f) << "p = 0 with one tab";
  EXPECT_FALSE(colour_bounds(white(20))) << "no fill";
  // A single tab acts as a plain title, so clicking it must not report a change.
  rig.click(ImVec2(12, 24));
  EXPECT_FALSE(r.changed);

  tabs = {{1, "Nodes"}, {2, "Timeline"}};
  // Takes the pointer off the header, where the click left it, so that no hover look mixes with
  // the colours checked next.
  rig.gui.move(ImVec2(600, 600));
  rig.frame();
  float const nodes_w = measure_text("Nodes", 12.0f, FontFamily::Medium).x;
  // With two tabs the row starts 4 left of the content edge, and a tab has 8 of padding on either
  // side of its name: 8 - 4 + 8 = 12.
  EXPECT_FLOAT_EQ(painted("Nodes")->rect.Min.x, 8.0f - 4.0f + 8.0f);
  auto const fill = colour_bounds(white(20));
  ASSERT_TRUE(fill) << "the selected tab is filled";
  EXPECT_NEAR(fill->Min.x, 4.0f, 0.6);
  EXPECT_NEAR(fill->Max.x, 4.0f + nodes_w + 16.0f, 0.6);
  EXPECT_EQ(painted("Timeline")->colour, theme::kHint);
  // The summary starts 6 after where a next tab would (2 after the last).
  float const timeline_w = measure_text("Timeline", 12.0f, FontFamily::Medium).x;
  // If the names were 30 and 50 wide, the tabs would take 46 and 66: 4 + 46 + 2 + 66 + 2 = 120,
  // and the summary would start at 126.
  float const after = 4.0f + nodes_w + 16.0f + 2.0f + timeline_w + 16.0f + 2.0f;
  EXPECT_FLOAT_EQ(painted("12 rows")->rect.Min.x, after + 6.0f);
  float const timeline_x = painted("Timeline")->rect.GetCenter().x;
  rig.click(ImVec2(timeline_x, 24));
  EXPECT_EQ(tab, 2);
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(painted("Timeline")->colour, theme::kText) << "the hover look in the frame of the click";
}

TEST(PanelHeaders, ClearSearchAndSummaryCuts) {
  UiRig rig;
  std::uint8_t tab = 0;
  bool show_clear = false, clear = false;
  std::string summary = "3 rows";
  // The body captures the summary and both flags by reference, so the assignments below take
  // effect in the next frame.
  rig.body = [&] { bottom_panel_header(tab, std::span<PanelTab const>(), summary, show_clear, clear); };
  rig.frame();
  EXPECT_FALSE(painted("Clear search"));
  EXPECT_FLOAT_EQ(painted("3 rows")->rect.Min.x, 10.0f) << "no tabs: 2 right of the left edge";
  show_clear = true;
  rig.frame();
  auto const button = painted("Clear search");
  ASSERT_TRUE(button);
  float const clear_w = kit_button_width({.text = "Clear search", .compact = true, .style = ButtonStyle::Quiet});
  // The width kept free at the right: the close button, a gap of 2 and the clear button, measured
  // with the settings given to kit_button_width().
  float const right_part = 22.0f + 2.0f + clear_w;
  rig.click(button->rect.GetCenter());
  EXPECT_TRUE(clear);
  EXPECT_EQ(tab, 0);

  summary = std::string(200, 's');
  rig.frame();
  bool cut = false;
  for (auto const& t : painted_kit_texts()) {
    if (t.text.ends_with("\u2026")) {
      cut = true;
      EXPECT_LE(t.rect.Max.x, kRight - right_part - 8.0f + 0.01f) << "never under the buttons";
    }
  }
  EXPECT_TRUE(cut);

  // No room left at all: nothing is painted.
  rig.size = ImVec2(16.0f + right_part + 8.0f, 200.0f);
  rig.frame();
  for (auto const& t : painted_kit_texts()) EXPECT_EQ(t.text, "Clear search");
}

TEST(PanelHeaders, TitleHeaderSubtitleCutAndHairline) {
  UiRig rig;
  std::string const sub(200, 'n');
  rig.body = [&] { panel_title_header("Inspector", sub); };
  rig.frame();
  float const title_w = measure_text("Inspector", 12.0f, FontFamily::Medium).x;
  bool cut = false;
  for (auto const& t : painted_kit_texts()) {
    if (t.text.ends_with("\u2026")) {
      cut = true;
      EXPECT_FLOAT_EQ(t.rect.Min.x, 8.0f + title_w + 8.0f);
      // This comes to 262, which is 8 short of the close button's left edge at 292 - 22 = 270.
      EXPECT_LE(t.rect.Max.x, 8.0f + 284.0f - 16.0f - 22.0f + 8.0f + 0.01f);
    }
  }
  EXPECT_TRUE(cut);
  auto const line = colour_bounds(white(13));
  ASSERT_TRUE(line);
  // The hairline runs 12 past the content on both sides, from -4 to 304, and ends at the header's
  // bottom edge, y = 44.
  EXPECT_FLOAT_EQ(line->Min.x, 8.0f - 12.0f);
  EXPECT_FLOAT_EQ(line->Max.x, kRight + 12.0f);
  EXPECT_FLOAT_EQ(line->Max.y, 8.0f + 36.0f);
}

}  // namespace
}  // namespace orbel::app::ui
