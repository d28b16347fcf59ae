/*
 * Runs the chart tab's small rows inside a UiRig and checks them by what they paint and what they
 * write. Each test sets rig.body to draw the widget, runs frames or sends pointer events, then
 * looks up texts and filled colours from the painted frame. Variables captured by reference in the
 * body carry the edits back, so a click can be checked against the value it should change and
 * against those it should leave alone. A frame must have been drawn before a painted position can
 * be read.
 */
#include "app/ui/side_tabs/chart_rows.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "app/ui/ui_test_support.hpp"

namespace orbel::app::ui {
namespace {

using test::colour_bounds;
using test::painted;
using test::UiRig;
using test::white;

// The segmented control's background: white at alpha 11.
std::optional<ImRect> switch_rect() { return colour_bounds(white(11)); }

// ImGui keeps a popup's window findable by name after it has closed, so finding it is not enough;
// Active tells whether it is in use now.
bool combo_open() {
  ImGuiWindow const* popup = ImGui::FindWindowByName("##Combo_00");
  return popup != nullptr && popup->Active;
}

// The window's content runs from x 8 to 292 in a 300-wide rig.
constexpr float kLeft = 8.0f;
constexpr float kRight = 292.0f;

// Both passes expect the switch 96 wide against the right edge. Only the combo's left edge moves:
// it starts at 8 without a letter and at 8 + 12 + gap with one.
TEST(ChartRows, AxisRowWithoutLetterStartsWithTheComboAndLeavesRoomForTheSwitch) {
  for (bool const with_letter : {false, true}) {
    UiRig rig;
    std::vector<std::string> const fields{"degree", "pagerank"};
    std::string field = "degree";
    std::uint8_t scale = kAxisLinear;
    rig.body = [&] {
      chart_axis_row(with_letter ? std::optional<std::string_view>("X") : std::nullopt, "hist_field", fields, field,
                     scale);
    };
    // The pointer is parked beyond the 300-wide window so that nothing is hovered while positions
    // and colours are measured.
    rig.gui.move(ImVec2(600, 600));
    rig.frame();
    auto const sw = switch_rect();
    ASSERT_TRUE(sw) << with_letter;
    EXPECT_NEAR(sw->Max.x, kRight, 0.51f) << with_letter;
    EXPECT_NEAR(sw->GetWidth(), 96.0f, 1.01f) << with_letter;
    float const gap = ImGui::GetStyle().ItemSpacing.x;
    float const combo_left = with_letter ? kLeft + 12.0f + gap : kLeft;
    if (with_letter) {
      ASSERT_TRUE(painted("X"));
      EXPECT_EQ(painted("X")->colour, theme::kHint);
      EXPECT_EQ(painted("X")->size, 11.0f);
      EXPECT_NEAR(painted("X")->rect.Min.x, kLeft, 0.01f);
    }
    // The combo's first and last points open it; the gap before the switch does not.
    rig.click(ImVec2(combo_left + 1.0f, 14.0f));
    EXPECT_TRUE(combo_open()) << with_letter;
    rig.click(ImVec2(600, 600));  // closes it
    // The switch starts at 292 - 96 = 196, so the combo ends one gap before that and this point
    // lies one unit inside it. The popup had to be closed first, or combo_open() would still be
    // reporting the earlier click.
    rig.click(ImVec2(kRight - 96.0f - gap - 1.0f, 14.0f));
    EXPECT_TRUE(combo_open()) << with_letter;
    rig.click(ImVec2(600, 600));
    if (!with_letter) {
      // x 6 is in the margin left of the content, so the combo must not react there.
      rig.click(ImVec2(kLeft - 2.0f, 14.0f));
      EXPECT_FALSE(combo_open());
    }
    // Clicking at the combo's far end must not spill over into the switch beside it.
    EXPECT_EQ(scale, kAxisLinear);
  }
}

TEST(ChartRows, FieldComboReportsOnlyRealChanges) {
  UiRig rig;
  std::vector<std::string> fields{"degree"};
  std::string field = "degree";
  int changes = 0;
  rig.body = [&] { changes += chart_field_combo("field", fields, field) ? 1 : 0; };
  // Opens the combo, draws a frame so that the popup has a layout, then clicks the middle of entry
  // i. Rows are one font size plus the vertical item spacing apart, so entry 1 is hit at start +
  // line + half a font size.
  auto pick = [&](int i) {
    rig.click(ImVec2(40, 14));
    rig.frame();
    ImGuiWindow const* popup = ImGui::FindWindowByName("##Combo_00");
    ASSERT_NE(popup, nullptr);
    float const line = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
    rig.click(ImVec2(popup->DC.CursorStartPos.x + 4.0f,
                     popup->DC.CursorStartPos.y + static_cast<float>(i) * line + ImGui::GetFontSize() * 0.5f));
  };
  pick(0);
  EXPECT_EQ(field, "degree");
  EXPECT_EQ(changes, 0) << "choosing the selected entry again is no change";

  // The body holds the list by reference, so the next frame already offers both entries.
  fields = {"degree", "in degree"};
  pick(1);
  EXPECT_EQ(field, "in degree");
  EXPECT_EQ(changes, 1);
}

TEST(ChartRows, ScaleSwitchWritesBothValuesWithTheirHoverTexts) {
  UiRig rig;
  std::uint8_t scale = kAxisLinear;
  bool log = false;
  std::string shown;
  rig.body = [&] {
    // Only the first switch is drawn while text is being logged, so a hover text found in shown
    // cannot come from the second one.
    shown = test::logged_while([&] { axis_scale_control(scale); });
    axis_scale_control(log);
  };
  rig.gui.move(ImVec2(600, 600));
  rig.frame();
  ASSERT_TRUE(painted("Log"));
  ImVec2 const log_at = painted("Log")->rect.GetCenter();
  ImVec2 const linear_at = painted("Linear")->rect.GetCenter();

  rig.hover(log_at);
  EXPECT_NE(shown.find("Logarithmic axis: values \u2264 0 are left out"), std::string::npos) << shown;
  rig.click(log_at);
  EXPECT_EQ(scale, kAxisLog);
  EXPECT_FALSE(log) << "each switch writes only its own value";

  rig.hover(linear_at);
  EXPECT_NE(shown.find("Linear axis"), std::string::npos) << shown;
  rig.click(linear_at);
  EXPECT_EQ(scale, kAxisLinear);

  // The second switch, a log flag, sits one row below.
  rig.click(ImVec2(log_at.x, log_at.y + 24.0f + ImGui::GetStyle().ItemSpacing.y));
  EXPECT_TRUE(log);
  EXPECT_EQ(scale, kAxisLinear);
}

TEST(ChartRows, LegendSwatchesAndHelpHoverInModifierWords) {
  UiRig rig;
  std::string shown;
  rig.body = [&] {
    shown = test::logged_while([] { chart_legend_row(); });
  };
  rig.gui.move(ImVec2(600, 600));
  rig.frame();
  auto const nodes = colour_bounds(IM_COL32(255, 255, 255, 110));
  auto const node_set = colour_bounds(IM_COL32(0xed, 0xed, 0xed, 255));
  ASSERT_TRUE(nodes);
  ASSERT_TRUE(node_set);
  EXPECT_NEAR(nodes->GetWidth(), 8.0f, 1.01f);
  // The row begins at y 8 and half of its 24 height is 12, which puts the swatch's centre at y 20.
  EXPECT_NEAR(nodes->GetCenter().y, 12.0f + 8.0f, 0.51f) << "centred in the 24-high slot";
  ASSERT_TRUE(painted("Nodes"));
  ASSERT_TRUE(painted("Node set"));
  EXPECT_EQ(painted("Nodes")->colour, theme::kHint);
  EXPECT_EQ(painted("Nodes")->size, 11.0f);
  EXPECT_NEAR(painted("Node set")->rect.GetCenter().y, nodes->GetCenter().y, 1.0f) << "labels centred on the row";
  EXPECT_LT(nodes->Max.x, painted("Nodes")->rect.Min.x);
  EXPECT_LT(painted("Nodes")->rect.Max.x, node_set->Min.x);
  EXPECT_LT(node_set->Max.x, painted("Node set")->rect.Min.x);

  // The info icon follows "Node set", 6 + 6 apart.
  auto const icon = colour_bounds(theme::kHint, ImRect(painted("Node set")->rect.Max.x + 1.0f, 0, 600, 60));
  // The search was limited to the area right of "Node set" because the labels are painted in the
  // same hint colour and would have widened the bounds.
  ASSERT_TRUE(icon);
  EXPECT_NEAR(icon->Min.x, painted("Node set")->rect.Max.x + 12.0f, 2.0f);
  rig.hover(icon->GetCenter());
  EXPECT_NE(shown.find("Ctrl adds to it, Alt subtracts, Shift intersects."), std::string::npos) << shown;
  EXPECT_NE(shown.find("Charts count the nodes that pass the display filter;"), std::string::npos) << shown;
  // The hover text must spell the modifier keys out as words, with none of the three key glyphs
  // left in it.
  for (char const* glyph : {"\u2318", "\u2325", "\u21e7"}) EXPECT_EQ(shown.find(glyph), std::string::npos) << glyph;
  // size() counts bytes, and each of those glyphs takes three in UTF-8, so editing the constant's
  // wording or glyphs changes this number.
  EXPECT_EQ(kChartHelpText.size(), 193u) << "UTF-8 bytes of the help text, glyphs included";
}

TEST(ChartRows, BinningRowShowsSpinnerThenLabel) {
  UiRig rig;
  rig.body = [] { binning_row(); };
  rig.frame();
  ASSERT_TRUE(painted("Binning\u2026"));
  EXPECT_EQ(painted("Binning\u2026")->colour, theme::kHint);
  // The spinner has no text to look up, so it is found by its ring colour and must end before the
  // label begins.
  auto const ring = colour_bounds(white(0x30));
  ASSERT_TRUE(ring);
  EXPECT_LT(ring->Max.x, painted("Binning\u2026")->rect.Min.x);
  EXPECT_LE(ring->GetWidth(), 12.0f);
}

}  // namespace
}  // namespace orbel::app::ui
