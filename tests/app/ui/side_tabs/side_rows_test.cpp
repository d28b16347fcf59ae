/*
 * Draws the side tabs' rows through a UiRig and checks what lands on screen: texts, colours,
 * positions and tooltips. A test assigns the rig's body and draws a frame, then looks texts up
 * with painted() and finds shapes without text, such as row marks and tile fills, by searching an
 * area for their colour. The bodies capture test data by reference, so a change to that data or to
 * the body shows up in the next frame drawn. Positions read from one frame are used to aim the
 * pointer for the next.
 */
#include "app/ui/side_tabs/side_rows.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/kit/kit_test_support.hpp"
#include "app/ui/ui_test_support.hpp"

namespace orbel::app::ui {
namespace {

using test::painted;
using test::UiRig;

enum class Mark { Blank, Spinner, Check, Cross };

constexpr ImU32 kSpinnerRing = IM_COL32(255, 255, 255, 0x30);

// What the 12-point mark left of a row's text shows.
Mark mark_left_of(ImRect text, float gap, ImU32 check, ImU32 cross) {
  // The area covers the 12-point mark plus one point on either side. With text starting at x = 100
  // and a gap of 8, the mark spans 80 to 92 and the search 79 to 93.
  ImRect const area(text.Min.x - gap - 13, text.Min.y - 8, text.Min.x - gap + 1, text.Max.y + 8);
  // The order settles which mark is reported when more than one of the colours lies in the area:
  // the spinner ring wins, then the cross, then the check.
  if (test::colour_bounds(kSpinnerRing, area)) return Mark::Spinner;
  if (test::colour_bounds(cross, area)) return Mark::Cross;
  if (test::colour_bounds(check, area)) return Mark::Check;
  return Mark::Blank;
}

TEST(SideRows, AnalysisRowsShowStateColourAndHoverText) {
  struct Case {
    bool running, has_result;
    std::optional<std::string> unmet;
    Mark mark;
    ImU32 colour;
    std::string_view hover;
  };
  for (auto const& c : std::initializer_list<Case>{
           {true, true, std::nullopt, Mark::Spinner, theme::kText, "pagerank: Ranks nodes"},
           {false, true, std::nullopt, Mark::Check, theme::kText, "pagerank: Ranks nodes"},
           {false, false, "needs weights", Mark::Blank, theme::kHint, "pagerank: Ranks nodes (needs weights)"},
           {false, false, std::nullopt, Mark::Blank, theme::kDim, "pagerank: Ranks nodes"},
       }) {
    UiRig rig;
    AnalysisRowInput const row{"pagerank", "PageRank", "Ranks nodes", c.running, c.has_result, c.unmet};
    std::string hover;
    // Assigned anew on each frame, so `hover` holds what the last frame logged and not a sum over
    // frames.
    rig.body = [&] { hover = test::logged_while([&] { analysis_row(row); }); };
    rig.frame();
    auto const title = painted("PageRank");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->colour, c.colour) << c.running << c.has_result;
    // Analysis rows have no cross state, so 0 stands in for the cross colour.
    EXPECT_EQ(mark_left_of(title->rect, 8, theme::kText, 0), c.mark) << c.running << c.has_result;
    rig.hover(title->rect.GetCenter());
    rig.frame();
    EXPECT_NE(hover.find(c.hover), std::string::npos) << hover;
    // The bracket appears in these texts only around an unmet requirement, so its absence shows
    // that no empty pair is added when there is none.
    if (!c.unmet) {
      EXPECT_EQ(hover.find('('), std::string::npos) << hover;
    }
  }
}

TEST(SideRows, JobRowsShowStateAndCapitalisedLabel) {
  constexpr ImU32 kCross = IM_COL32(0xff, 0x8f, 0x80, 0xff);
  struct Case {
    std::uint8_t state;
    Mark mark;
    ImU32 colour;
  };
  for (auto const& c : std::initializer_list<Case>{{0, Mark::Spinner, theme::kText},
                                                   {3, Mark::Spinner, theme::kText},  // cancelling
                                                   {kJobFinished, Mark::Check, theme::kDim},
                                                   {kJobFailed, Mark::Cross, theme::kDim},
                                                   {kJobCancelled, Mark::Cross, theme::kDim}}) {
    UiRig rig;
    rig.body = [&] { job_row("layout of 12 nodes", c.state); };
    rig.frame();
    // The row is given "layout" in lower case and looked up with a capital, so a missing capital
    // fails here as text not found.
    auto const text = painted("Layout of 12 nodes");
    ASSERT_TRUE(text) << int(c.state);
    EXPECT_EQ(text->colour, c.colour) << int(c.state);
    EXPECT_EQ(mark_left_of(text->rect, ImGui::GetStyle().ItemSpacing.x, theme::kDim, kCross), c.mark)
        << int(c.state);
  }
}

TEST(SideRows, AJobLabelCutByItsRowEndsInAnEllipsis) {
  UiRig rig;
  std::string const label = "layout: Graph neighbour embedding of the whole bundle";
  float full = 0.0f, room = 0.0f;
  rig.body = [&] {
    full = measure_text("Layout: Graph neighbour embedding of the whole bundle", 12.0f).x;
    // Leaves half the label's width after the mark and the spacing. If the full label measured 300
    // and the spacing were 8, the room would be 12 + 8 + 150 = 170.
    room = 12.0f + ImGui::GetStyle().ItemSpacing.x + full / 2.0f;
    job_row(label, 2, room);
  };
  rig.frame();
  auto const& texts = painted_kit_texts();
  // Where the cut falls depends on the font, so the text is found by its first word and not by its
  // whole content.
  auto const cut = std::find_if(texts.begin(), texts.end(), [](PaintedText const& t) { return t.text.starts_with("Layout"); });
  ASSERT_NE(cut, texts.end());
  EXPECT_TRUE(cut->text.ends_with("\u2026")) << cut->text;
  EXPECT_LE(cut->rect.GetWidth(), full / 2.0f + 0.01f);
  // The ellipsis alone takes three bytes in UTF-8, so the size has to exceed that before any of
  // the label counts as kept.
  EXPECT_GT(cut->text.size(), 4u) << "as much of the label as fits";
  // Room enough: the label as it is.
  rig.body = [&] { job_row(label, 2, 12.0f + ImGui::GetStyle().ItemSpacing.x + full + 1.0f); };
  rig.frame();
  EXPECT_TRUE(painted("Layout: Graph neighbour embedding of the whole bundle"));
}

TEST(SideRows, EdgeTypeHeaderIsSmallGrey) {
  UiRig rig;
  rig.body = [] { edge_type_header("relation"); };
  rig.frame();
  auto const text = painted("by relation");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->colour, theme::kHint);
  EXPECT_FLOAT_EQ(text->size, 11.0f);
}

TEST(SideRows, StatTilesPlaceLabelAndValueInsideEachTile) {
  UiRig rig(ImVec2(400, 300));
  std::vector<std::pair<std::string, std::string>> tiles{{"Nodes", "1,204"}, {"Edges", "9,876"}};
  ImVec2 start;
  rig.body = [&] {
    start = ImGui::GetCursorScreenPos();
    stat_tile_row(tiles, 120, 6);
  };
  rig.frame();
  ImU32 const fill = straight_from_premultiplied(9, 9, 9, 9);
  // With no area given, the bounds take in both tiles, which is why the expected width is two
  // tiles and the gap: 120 + 6 + 120 = 246.
  auto const box = test::colour_bounds(fill);
  ASSERT_TRUE(box);
  // The solid fill sits half a pixel inside its anti-aliased fringe.
  EXPECT_NEAR(box->Min.x, start.x, 1.0f);
  EXPECT_NEAR(box->GetWidth(), 120 + 6 + 120, 1.01f);
  EXPECT_NEAR(box->GetHeight(), 46, 1.01f);
  auto const label = painted("Edges");
  auto const value = painted("9,876");
  ASSERT_TRUE(label && value);
  // The second tile begins 120 + 6 = 126 points from the start, and its text is inset by 8.
  EXPECT_NEAR(label->rect.Min.x, start.x + 126 + 8, 0.5f);
  EXPECT_NEAR(label->rect.Min.y, start.y + 8, 0.5f);
  EXPECT_EQ(label->colour, theme::kHint);
  EXPECT_NEAR(value->rect.Max.y, start.y + 46 - 8, 0.5f);
  EXPECT_EQ(value->colour, theme::kText);
  EXPECT_FLOAT_EQ(value->size, 13.0f);

  // The body reads `tiles` by reference, so the next frame draws an empty row, which must leave
  // neither fill nor text behind.
  tiles.clear();
  rig.frame();
  EXPECT_FALSE(test::colour_bounds(fill));
  EXPECT_TRUE(painted_kit_texts().empty());
}

}  // namespace
}  // namespace orbel::app::ui
