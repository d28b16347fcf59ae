/*
 * Checks the inspector section that offers similar nodes, suggested links and reach in time for
 * one node. The fixture opens a five-node chain as the workspace, puts finished results straight
 * into it, draws the panel for node 0 and looks for the painted texts. Clicks aim at the rectangle
 * of a painted text, so draw() comes before a click, and open() before both. What the panel defers
 * runs against the state once the drawing is done.
 */
#include "app/ui/inspector/similar_section.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/jobs/derived_jobs.hpp"
#include "app/state/app_state.hpp"
#include "app/support/state_options.hpp"
#include "app/support/view_bundle.hpp"
#include "app/ui/inspector/similar_rows.hpp"
#include "app/ui/ui_test_support.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"

namespace orbel::app::ui {
namespace {

// The painted warning starts with a count, left out here so that the text can be matched by its
// end whatever the number.
constexpr std::string_view kTieWarningTail =
    " matches score within 0.001 of the best: their neighbourhoods are near-identical (e.g. leaves of one hub), so "
    "their order is arbitrary.";

TEST(SimilarSection, TheTieWarningCountsAtLeastOneMatch) {
  struct Case {
    std::uint64_t matches, ties;
    bool warned;
  };
  // The cases fit ties * 2 > max(matches, 1): 5 of 10 is just half and stays quiet, 6 of 10 warns,
  // and no matches count as one, so a single tie warns while none does not.
  for (auto const c : {Case{10, 5, false}, Case{10, 6, true}, Case{0, 1, true}, Case{0, 0, false}, Case{1, 1, true}})
    EXPECT_EQ(similar_order_arbitrary(c.matches, c.ties), c.warned) << c.matches << " matches, " << c.ties << " ties";
}

class SimilarPanel : public app::testing::ViewBundles {
 protected:
  // Five nodes n0 … n4 in a chain; edges carry times when `timed`.
  void open(bool timed) {
    store::EntitySchema node_schema, edge_schema;
    if (timed) edge_schema.fields.push_back({"at", store::PropType::timestamp("us"), true});
    auto b = store::new_dataset_builder(dir_ / std::to_string(next_++), "similar", true, node_schema, edge_schema, true);
    ASSERT_TRUE(b) << b.error().display();
    if (timed) {
      ASSERT_TRUE(store::declare_edge_roles(
          *b, store::EdgeRoles{{}, {}, store::TimeDecl{"at", {}, store::TimeSemantics::Event}}));
    }
    for (int i = 0; i < 5; ++i) {
      std::string const id = "n" + std::to_string(i);
      ASSERT_TRUE(store::push_node_row(*b, store::IdRef{std::string_view(id)}, {}));
    }
    std::vector<std::uint32_t> src, dst;
    // Four edges, 0 -> 1 to 3 -> 4. When timed they carry 0, 1000, 2000 and 3000 microseconds;
    // untimed rows have no cells because their schema has no fields.
    for (std::uint32_t i = 0; i + 1 < 5; ++i) {
      std::vector<store::PropValue> cells;
      if (timed) cells.push_back(store::PropValue::I64{static_cast<std::int64_t>(i) * 1000});
      ASSERT_TRUE(store::push_edge_row(*b, std::nullopt, cells));
      src.push_back(i);
      dst.push_back(i + 1);
    }
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    // The endpoints go in apart from the edge rows, so src and dst must keep the order in which
    // the rows were pushed.
    ws.dataset = finish_and_open(std::move(*b), src, dst);
    state.workspace = std::move(ws);
  }
  // Stands in for a finished search, so no embedding has to be computed. The node recorded here is
  // the one the result belongs to; the panel shows it when that is the node being drawn.
  void similar_for(std::uint32_t node, std::vector<analysis::SimilarHit> hits, std::uint64_t ties) {
    auto result = std::make_shared<analysis::SimilarResult>();
    result->hits = std::move(hits);
    result->ties = ties;
    auto held = std::make_shared<SimilarNodes>();
    held->result = std::move(result);
    held->embedding = "fastrp";
    held->node = node;
    state.workspace->similar = std::move(held);
  }
  void links_for(std::uint32_t node, std::vector<analysis::LinkCandidate> candidates, bool truncated) {
    auto result = std::make_shared<analysis::LinkCandidates>();
    result->candidates = std::move(candidates);
    result->truncated = truncated;
    auto held = std::make_shared<LinkCandidates>();
    held->result = std::move(result);
    held->node = node;
    state.workspace->link_suggestions = std::move(held);
  }
  // Draws the section for node 0 and runs its operation after drawing.
  void draw() {
    // The body stays in the rig after this frame, so later clicks and hovers draw the same panel
    // and run what it defers.
    rig.body = [this] {
      similar_panel(state, 0, op);
      op.run(state);
    };
    rig.frame();
  }
  bool shown(std::string_view text) { return test::painted(text).has_value(); }
  // The first text with the warning's ending decides: in another colour than the warning's it
  // counts as not shown.
  bool warning_shown() {
    for (auto const& t : painted_kit_texts())
      if (t.text.ends_with(kTieWarningTail)) return t.colour == theme::kWarning;
    return false;
  }

  AppState state{no_resources()};
  DeferredOp op;
  test::UiRig rig{ImVec2(400, 600)};
};

TEST_F(SimilarPanel, AResultForAnotherNodeIsHeldButNotShown) {
  open(false);
  similar_for(3, {{1, 0.9f, 1, 2}}, 1);
  links_for(3, {{1.5, 0.5, 2, 1}}, false);
  draw();
  EXPECT_FALSE(shown("Similar nodes"));
  EXPECT_FALSE(shown("Suggested links"));
  similar_for(0, {{1, 0.9f, 1, 2}}, 1);
  links_for(0, {{1.5, 0.5, 2, 1}}, false);
  draw();
  EXPECT_TRUE(shown("Similar nodes"));
  EXPECT_TRUE(shown("exact"));
  EXPECT_TRUE(shown("Suggested links"));
  // The scores 1.5 and 0.5 are painted with two and four decimals.
  EXPECT_TRUE(shown("AA 1.50 \u00b7 RA 0.5000 \u00b7 1 common"));
  EXPECT_TRUE(shown("n2"));
  EXPECT_FALSE(shown("Stopped at the work budget: the highest-degree neighbours were not expanded."));
}

TEST_F(SimilarPanel, TheTieWarningFollowsTheTieCount) {
  open(false);
  std::vector<analysis::SimilarHit> ten;
  // Only five nodes exist, so ten hits repeat their rows; i % 5 keeps each row inside the dataset.
  for (std::uint32_t i = 0; i < 10; ++i) ten.push_back({i % 5, 0.5f, 0, 2});
  struct Case {
    std::vector<analysis::SimilarHit> hits;
    std::uint64_t ties;
    bool warned;
  };
  for (auto const& c : {Case{ten, 5, false}, Case{ten, 6, true}, Case{{}, 1, true}}) {
    similar_for(0, c.hits, c.ties);
    draw();
    EXPECT_EQ(warning_shown(), c.warned) << c.hits.size() << " matches, " << c.ties << " ties";
  }
  // The last case drawn has no matches and one tie, so the leading 1 is the tie count.
  EXPECT_TRUE(shown("1" + std::string(kTieWarningTail)));
}

TEST_F(SimilarPanel, TheReachBlockNeedsEdgeTimesAndTheOtherBlocksDoNot) {
  // The timed dataset comes last because the click after the loop needs its reach button. Each
  // open() also replaces the workspace, so the results are put in again.
  for (bool timed : {false, true}) {
    open(timed);
    similar_for(0, {{1, 0.9f, 1, 2}}, 1);
    links_for(0, {{1.5, 0.5, 2, 1}}, true);
    draw();
    EXPECT_EQ(shown("Reach out in time"), timed);
    EXPECT_EQ(shown("Reach in in time"), timed);
    EXPECT_TRUE(shown("Similar nodes"));
    EXPECT_TRUE(shown("Suggested links"));
    EXPECT_TRUE(shown("Stopped at the work budget: the highest-degree neighbours were not expanded."));
  }
  rig.click(test::painted("Reach out in time")->rect.GetCenter());
  ASSERT_TRUE(state.workspace->focus);
  EXPECT_EQ(state.workspace->focus->query.kind, FocusQuery::Kind::Reach);
  EXPECT_TRUE(state.workspace->focus->query.forward);
  EXPECT_TRUE(state.notices.empty());
}

TEST_F(SimilarPanel, ReachWithoutATimeRoleBecomesAnErrorNotice) {
  open(false);
  // Called directly, since the panel paints no reach button for a dataset without edge times.
  run_reach(state, 0, true);
  ASSERT_EQ(state.notices.size(), 1u);
  EXPECT_EQ(state.notices[0].text, "this dataset declares no time role");
  EXPECT_TRUE(state.notices[0].is_error);
  EXPECT_FALSE(state.workspace->focus);
}

TEST_F(SimilarPanel, FindSimilarWaitsForTheEmbeddingWhileSuggestLinksIsAvailable) {
  open(false);
  draw();
  ASSERT_TRUE(shown("Find similar"));
  rig.hover(test::painted("Find similar")->rect.GetCenter());
  EXPECT_TRUE(test::tooltip_shown()) << "the disabled button explains itself";
  rig.click(test::painted("Find similar")->rect.GetCenter());
  EXPECT_FALSE(state.workspace->similar_pending);
  EXPECT_TRUE(state.job_list.jobs().empty());

  rig.click(test::painted("Suggest links")->rect.GetCenter());
  EXPECT_EQ(state.job_list.jobs().size(), 1u) << "the suggest-links search started";
}

TEST_F(SimilarPanel, MakeTheseTheNodeSetReplacesItWithTheMatchesInRankOrder) {
  open(false);
  // The rows 3, 1, 4 are out of numeric order on purpose: a set sorted by row would give n1, n3,
  // n4 and fail below.
  similar_for(0, {{3, 0.9f, 1, 2}, {1, 0.8f, 0, 2}, {4, 0.7f, 0, 2}}, 1);
  draw();
  rig.click(test::painted("Make these the node set")->rect.GetCenter());
  auto const& ws = *state.workspace;
  ASSERT_EQ(ws.node_set_steps.size(), 1u);
  EXPECT_EQ(ws.node_set_steps[0].op, NodeSetStep::Op::Replace);
  EXPECT_EQ(ws.node_set_steps[0].source, script::SetSource(script::NodesSource{{"n3", "n1", "n4"}, {"analysis:fastrp"}}));
  // The set is made from the embedding the hits came from.
  EXPECT_TRUE(ws.origins.node_set.contains("analysis:fastrp"));
  EXPECT_EQ(ws.node_set_count, 3u);

  // Making the set leaves the list on screen, and a click on a match's name selects that node.
  rig.click(test::painted("n4")->rect.GetCenter());
  EXPECT_EQ(state.workspace->selection, (Selection{Selection::Kind::Node, 4}));
}

}  // namespace
}  // namespace orbel::app::ui
