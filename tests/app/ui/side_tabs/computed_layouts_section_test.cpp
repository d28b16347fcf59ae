/*
 * Draws the list of computed layouts in a test window and checks what was painted and what was
 * asked for. The section takes the layouts, the active slot and the loading slot, and answers a
 * click by writing a slot into the request. Rows are recognised by their run times, since two of
 * them share an algorithm and so a label. Positions are in points inside a window 320 wide.
 */
#include "app/ui/side_tabs/computed_layouts_section.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "app/kit/row_layout.hpp"
#include "app/ui/ui_test_support.hpp"

namespace orbel::app::ui {
namespace {

using test::painted;
using test::UiRig;

// White at low alpha; in these tests it is the colour that tells the spinner from the other marks.
constexpr ImU32 kSpinnerRing = IM_COL32(255, 255, 255, 0x30);

// The method text is built from the slot, which makes it unique even for two runs of one
// algorithm.
store::LayoutMeta layout(std::string slot, store::AlgorithmId id, double seconds) {
  store::LayoutMeta m;
  m.slot = std::move(slot);
  m.algorithm_id = id;
  m.algorithm = "method " + m.slot;
  m.status = "converged";
  m.backend = "cpu";
  m.wall_seconds = seconds;
  return m;
}

struct Rows {
  std::vector<store::LayoutMeta> layouts{layout("multilevel", store::AlgorithmId::Multilevel, 0.04),
                                         layout("graph-ne", store::AlgorithmId::GraphNe, 12.34),
                                         layout("snap-tfdp", store::AlgorithmId::SnapTfdp, 61.0),
                                         layout("graph-ne-2", store::AlgorithmId::GraphNe, 3.0)};
  // Active and loading name different slots, so one frame shows all three marks: check, spinner
  // and plain graph.
  std::optional<std::string> active = "graph-ne";
  std::optional<std::string> loading = "snap-tfdp";
  std::optional<std::string> request;
};

TEST(ComputedLayouts, NoLayoutsShowOnlyTheNote) {
  UiRig rig;
  std::optional<std::string> request;
  rig.body = [&] { computed_layouts_section({}, std::nullopt, std::nullopt, request); };
  rig.frame();
  ASSERT_EQ(painted_kit_texts().size(), 1u);
  EXPECT_EQ(painted_kit_texts()[0].text, "None yet: compute one below.");
}

TEST(ComputedLayouts, MarksColoursAndTimesFollowActiveAndLoading) {
  UiRig rig(ImVec2(320, 300));
  Rows r;
  rig.body = [&] { computed_layouts_section(r.layouts, r.active, r.loading, r.request); };
  rig.frame();
  struct Case {
    std::string_view time;
    ImU32 colour;
    enum { Graph, Check, Spinner } mark;
  };
  // Rows in order; the two graph-NE rows differ by their times.
  std::vector<Case> const cases{{"0.0 s", theme::kDim, Case::Graph},
                                {"12.3 s", theme::kText, Case::Check},
                                {"61.0 s", theme::kDim, Case::Spinner},
                                {"3.0 s", theme::kDim, Case::Graph}};
  std::vector<PaintedText> labels;
  // Only the row labels are painted at size 12 here, so this filter yields one text for each row,
  // in row order.
  for (auto const& t : painted_kit_texts())
    if (t.size == 12.0f) labels.push_back(t);
  ASSERT_EQ(labels.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto const time = painted(cases[i].time);
    ASSERT_TRUE(time) << i;
    EXPECT_NEAR(time->rect.GetCenter().y, labels[i].rect.GetCenter().y, 1.0f) << i;
    EXPECT_NEAR(time->rect.Max.x, 320 - 8 - 6, 0.5f) << "6 points inside the row's right end";
    EXPECT_EQ(labels[i].colour, cases[i].colour) << i;
    // The area left of the label, from the window padding to 1 point before the text, so the
    // label's own colour is not mistaken for a mark.
    ImRect const mark(8, labels[i].rect.Min.y - 4, labels[i].rect.Min.x - 1, labels[i].rect.Max.y + 4);
    EXPECT_EQ(test::colour_bounds(kSpinnerRing, mark).has_value(), cases[i].mark == Case::Spinner) << i;
    // Both the check and the spinner use the text colour; the spinner is told apart by its ring.
    EXPECT_EQ(test::colour_bounds(theme::kText, mark).has_value(), cases[i].mark != Case::Graph) << i;
    EXPECT_EQ(test::colour_bounds(theme::kHint, mark).has_value(), cases[i].mark == Case::Graph) << i;
  }
  EXPECT_EQ(labels[1].text, "Graph neighbour embedding");
  // Only the active row has the brighter background.
  auto const active_fill = test::colour_bounds(white_at(20));
  ASSERT_TRUE(active_fill);
  EXPECT_LT(active_fill->Min.y, labels[1].rect.Min.y);
  EXPECT_GT(active_fill->Max.y, labels[1].rect.Max.y);
  // A height under 25 points shows that the fill covers a single row and does not spill onto its
  // neighbours.
  EXPECT_LT(active_fill->GetHeight(), 25.0f);
}

TEST(ComputedLayouts, ClicksAskForOtherRowsOnlyAndHoverTellsTheRunApart) {
  UiRig rig(ImVec2(320, 300));
  Rows r;
  std::string hover;
  rig.body = [&] {
    // Cleared before each draw, so a request seen afterwards comes from the latest frame and not
    // from an earlier click.
    r.request.reset();
    hover = test::logged_while([&] { computed_layouts_section(r.layouts, r.active, r.loading, r.request); });
  };
  rig.frame();
  // Dereferences the lookup unchecked, so the time must have been painted in the latest frame.
  auto const row_y = [&](std::string_view time) { return painted(time)->rect.GetCenter().y; };
  float const active_y = row_y("12.3 s"), other_y = row_y("3.0 s");
  // The active layout is already on screen, so clicking its row leaves the request empty.
  rig.click(ImVec2(150, active_y));
  EXPECT_FALSE(r.request);
  rig.click(ImVec2(150, other_y));
  EXPECT_EQ(r.request, "graph-ne-2");
  rig.hover(ImVec2(150, other_y));
  // The tooltip text is collected while the body draws, so a frame must follow the mouse move.
  rig.frame();
  EXPECT_NE(hover.find("method graph-ne-2\nconverged\nbackend: cpu"), std::string::npos) << hover;
}

}  // namespace
}  // namespace orbel::app::ui
