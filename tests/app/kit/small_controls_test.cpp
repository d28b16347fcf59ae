/*
 * Tests a set of small buttons and regions, mostly by clicking where they were painted. The
 * buttons report through variables the caller owns: flags, an offset, an optional name or a
 * deferred operation. Several tests therefore check what happens when such a variable already
 * holds something. The deferred operation changes the application state only when it is run after
 * the frame, and the closing tests look at scroll ranges and painted places instead of clicks.
 */
#include "app/kit/small_controls.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <limits>
#include <optional>
#include <string>

#include "analysis/bitset.hpp"
#include "app/state/app_state.hpp"
#include "app/support/state_options.hpp"
#include "app/support/view_bundle.hpp"
#include "app/ui/deferred_op.hpp"
#include "app/ui/ui_test_support.hpp"

namespace orbel::app::ui {
namespace {

using test::painted;
using test::UiRig;

// The first step reads "Start" even when it is also the last, and has no Back. Later steps read
// "Finish" on the last and "Next" otherwise.
TEST(TourCardButtons, TextsRequestsAndPlaces) {
  struct Case {
    std::size_t step;
    bool last;
    char const* primary;
    bool back;
  };
  for (Case const c : {Case{0, true, "Start", false}, Case{0, false, "Start", false}, Case{1, false, "Next", true},
                       Case{1, true, "Finish", true}, Case{16, true, "Finish", true}}) {
    SCOPED_TRACE(::testing::Message() << "step " << c.step << " last " << c.last);
    UiRig rig(ImVec2(300, 80));
    bool advance = false, back = false;
    float right = 0;
    std::string hover;
    rig.body = [&] {
      // Must be read before the buttons are drawn, while the cursor is still at the row's start
      // and the remaining width is the whole row.
      right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
      // Replaced every frame, so after the hover it holds the text logged with the tooltip
      // showing.
      hover = test::logged_while([&] { tour_card_buttons(c.step, c.last, advance, back); });
    };
    rig.frame();
    auto const primary = painted(c.primary);
    ASSERT_TRUE(primary);
    auto const back_text = painted("Back");
    EXPECT_EQ(back_text.has_value(), c.back);
    EXPECT_GT(primary->rect.Max.x, right - 20.0f) << "the primary button ends the row";
    if (back_text) {
      EXPECT_LT(back_text->rect.Max.x, primary->rect.Min.x) << "Back sits left of it";
    }
    rig.hover(primary->rect.GetCenter());
    EXPECT_NE(hover.find("Return \u21b5"), std::string::npos);
    rig.click(primary->rect.GetCenter());
    EXPECT_TRUE(advance);
    EXPECT_FALSE(back);
    if (back_text) {
      // Cleared by hand so that the check after the Back click concerns that click alone.
      advance = false;
      rig.click(back_text->rect.GetCenter());
      EXPECT_TRUE(back);
      EXPECT_FALSE(advance);
    }
  }
}

TEST(NeighbourPager, NextStepsOnAPageWhileMoreFollow) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t offset, total, next;
  };
  // A page is 25 long, and the offset moves only if the next page would hold something: 25 of 50
  // stays, since 25 + 25 reaches the total, while 0 of 26 moves to 25. An offset beyond the total
  // stays too. At kMax - 3 a plain addition would wrap round to a small number, so the offset must
  // be kept.
  for (Case const c : {Case{0, 50, 25}, Case{25, 50, 25}, Case{0, 25, 0}, Case{0, 26, 25}, Case{30, 10, 30},
                       Case{kMax - 3, kMax, kMax - 3}, Case{kMax - 30, kMax, kMax - 5}})
    EXPECT_EQ(next_page_offset(c.offset, c.total), c.next) << c.offset << " of " << c.total;

  UiRig rig(ImVec2(300, 80));
  std::uint64_t offset = 0;
  Response r;
  rig.body = [&] { r = neighbour_next_button(offset, 50); };
  rig.frame();
  ASSERT_TRUE(painted("Next"));
  rig.click(r.rect.GetCenter());
  EXPECT_EQ(offset, 25u);
  rig.click(r.rect.GetCenter());
  EXPECT_EQ(offset, 25u) << "disabled at the last page";
}

TEST(MetaNodeRemove, TheLaterClickOfAFrameWins) {
  UiRig rig(ImVec2(300, 120));
  std::optional<std::string> request;
  Response first, second;
  rig.body = [&] {
    // The two buttons look alike, so the pushed IDs keep ImGui from treating them as one item.
    ImGui::PushID("a");
    first = meta_node_remove_button("alpha", request);
    ImGui::PopID();
    ImGui::PushID("b");
    second = meta_node_remove_button("beta", request);
    ImGui::PopID();
  };
  rig.frame();
  rig.click(second.rect.GetCenter());
  EXPECT_EQ(request, "beta");
  // The request still holds "beta" from the earlier click, so this also shows that a filled
  // request is overwritten.
  rig.click(first.rect.GetCenter());
  EXPECT_EQ(request, "alpha");
  // Two stores in one frame: the later name stays.
  std::optional<std::string> one_frame;
  // Filling the request by hand stands for an earlier button's store, which the click then has to
  // replace.
  one_frame = std::string("alpha");
  rig.body = [&] { second = meta_node_remove_button("beta", one_frame); };
  rig.frame();
  rig.click(second.rect.GetCenter());
  EXPECT_EQ(one_frame, "beta");
}

TEST(OpenRecentMenu, DrawnButClosedWithoutRecentBundles) {
  for (bool const has_recent : {false, true}) {
    UiRig rig(ImVec2(300, 120));
    int items_drawn = 0;
    rig.body = [&] {
      ImGui::BeginGroup();
      open_recent_menu_button(has_recent, [&] {
        // The callback runs only while the menu is open, so any count above zero means it opened.
        ++items_drawn;
        ImGui::MenuItem("Clear menu");
      });
      ImGui::EndGroup();
    };
    rig.frame();
    ImVec2 const entry(8.0f + 20.0f, 8.0f + ImGui::GetFrameHeight() / 2);
    rig.click(entry);
    // Gives the popup another frame in which to draw its items after the click.
    rig.frame();
    EXPECT_EQ(items_drawn > 0, has_recent) << (has_recent ? "opens with recent bundles" : "cannot be opened");
  }
}

class NodeSetClear : public app::testing::ViewBundles {};

// The click only stores an operation; the state changes when run is called with it. One slot is
// kept, so a later store replaces an earlier one, and running it empties the slot.
TEST_F(NodeSetClear, OnePendingClearThatEmptiesTheSet) {
  AppState state{no_resources()};
  DeferredOp op;
  UiRig rig(ImVec2(300, 80));
  Response r;
  rig.body = [&] { r = node_set_clear_button(op); };
  rig.frame();
  ASSERT_TRUE(painted("Clear"));
  // An operation stored earlier in the frame is replaced by the clear.
  bool other_ran = false;
  op.store([&](AppState&) { other_ran = true; });
  rig.click(r.rect.GetCenter());
  ASSERT_TRUE(op.pending());
  // The state has no workspace yet, so the clear must cope with its absence.
  op.run(state);  // no dataset: nothing to clear, nothing breaks
  EXPECT_FALSE(other_ran);
  EXPECT_FALSE(op.pending());

  Workspace ws;
  ws.epoch = next_workspace_epoch();
  ws.dataset = plain(4, {});
  auto set = analysis::bitset_with_len(4);
  analysis::bitset_insert(set, 1);
  // The workspace shares an immutable set, so clearing means dropping the pointer. Set, count and
  // labels_dirty have to change together to stay consistent.
  ws.node_set = std::make_shared<analysis::BitSet const>(set);
  ws.node_set_count = 1;
  state.workspace = std::move(ws);
  rig.click(r.rect.GetCenter());
  op.run(state);
  EXPECT_FALSE(state.workspace->node_set);
  EXPECT_EQ(state.workspace->node_set_count, 0u);
  EXPECT_TRUE(state.workspace->labels_dirty);
}

TEST(ImportScrollRegions, ScrollUnderTheirNames) {
  UiRig rig(ImVec2(300, 200));
  ImGuiID columns_id = 0;
  rig.body = [&] {
    ImGui::BeginChild("host-a", ImVec2(280, 80));
    edge_list_sample_scroll([] {
      for (int i = 0; i < 40; ++i) ImGui::Text("row %d", i);
    });
    ImGui::EndChild();
    ImGui::BeginChild("host-b", ImVec2(280, 80));
    // Taken inside host-b, because the ID depends on the window it is asked in and must equal the
    // one the region gets there.
    columns_id = ImGui::GetID("nodes-columns");
    table_columns_scroll("nodes-columns", [] {
      for (int i = 0; i < 40; ++i) ImGui::Text("column %d", i);
    });
    ImGui::EndChild();
  };
  rig.frame();
  // ImGui works out the scroll range from the content size measured in the frame before, so one
  // frame is not enough.
  rig.frame();
  bool sample = false, columns = false;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    std::string const name = w->Name;
    if (name.find("/elsample_") != std::string::npos) sample = w->ScrollMax.y > 0;
    // ImGui builds a child window's name from its parent's name and the child's ID in eight
    // hexadecimal digits, so a region made from an ID alone is found by that ending.
    if (w->ID == columns_id || name.ends_with(fmt::format("/{:08X}", columns_id))) columns = w->ScrollMax.y > 0;
  }
  EXPECT_TRUE(sample) << "the sample scrolls in the region named elsample";
  EXPECT_TRUE(columns) << "the columns scroll in their own region";
}

TEST(InspectorEmptyState, CentredTextsInTheirColours) {
  UiRig rig(ImVec2(320, 200));
  rig.body = [] { inspector_empty_state(); };
  rig.frame();
  float const centre = 160.0f;
  for (auto [text, colour] : {std::pair{"Nothing selected", theme::kDim},
                              std::pair{"Click a node, edge or overview group,", theme::kHint},
                              std::pair{"or search above.", theme::kHint}}) {
    auto const t = painted(text);
    ASSERT_TRUE(t) << text;
    EXPECT_EQ(t->colour, colour) << text;
    EXPECT_NEAR(t->rect.GetCenter().x, centre, 9.0f) << text;
  }
  // Two of the text lines share the icon's colour, so the search is limited to the top 40 points.
  auto const icon = test::colour_bounds(theme::kHint, ImRect(0, 0, 320, 40));
  ASSERT_TRUE(icon);
  EXPECT_NEAR(icon->GetCenter().x, centre, 9.0f);
  EXPECT_LT(icon->Max.y, painted("Nothing selected")->rect.Min.y);
}

}  // namespace
}  // namespace orbel::app::ui
