/*
 * Draws the explore section for a node of a three-node path and checks its captions, flow buttons,
 * shortest-path answer line and the notice for an unknown target. Each test calls open() to build
 * a dataset and put it into state.workspace; rig.frame() then draws the section and runs its
 * deferred op on the same state. Results are read back from the painted texts and from the state
 * fields a click changed. The body looks up node and the workspace at each frame, so a test can
 * change either between frames.
 */
#include "app/ui/inspector/inspector_explore_section.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/state/app_state.hpp"
#include "app/support/state_options.hpp"
#include "app/jobs/threads.hpp"
#include "app/support/view_bundle.hpp"
#include "app/ui/ui_test_support.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"

namespace orbel::app::ui {
namespace {

class InspectorExplore : public app::testing::ViewBundles {
 protected:
  void SetUp() override {
    ViewBundles::SetUp();
    ImGui::GetIO().KeyMap[ImGuiKey_Enter] = 256 + ImGuiKey_Enter;
  }
  // Nodes alice, bob, carol; alice → bob → carol.
  void open(bool directed) {
    store::EntitySchema node_schema, edge_schema;
    // The counter gives each call its own directory, so a test can open a second dataset without
    // building over the first.
    auto b = store::new_dataset_builder(dir_ / std::to_string(next_++), "explore", directed, node_schema, edge_schema,
                                        true);
    ASSERT_TRUE(b) << b.error().display();
    // Push order sets the indices the tests use: alice is 0, bob 1 and carol 2.
    for (std::string_view id : {"alice", "bob", "carol"}) ASSERT_TRUE(store::push_node_row(*b, store::IdRef{id}, {}));
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(store::push_edge_row(*b, std::nullopt, {}));
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    // The two lists hold the edges' sources and targets, one entry for each edge row pushed above:
    // 0 → 1 and 1 → 2.
    ws.dataset = finish_and_open(std::move(*b), {0, 1}, {1, 2});
    state.workspace = std::move(ws);
    rig.body = [this] {
      Workspace& ws = *state.workspace;
      node_explore_section(true, *ws.dataset, node, ws.path_target_text, ws.focus_overlay.get(), op);
      op.run(state);
    };
  }
  store::Dataset const& dataset() const { return *state.workspace->dataset; }

  AppState state{no_resources()};
  DeferredOp op;
  std::uint32_t node = 0;
  test::UiRig rig{ImVec2(320, 400)};
};

TEST_F(InspectorExplore, CaptionsOverTheRowsAndOneFlowPerDirectionThatApplies) {
  for (bool directed : {true, false}) {
    open(directed);
    rig.frame();
    for (std::string_view caption :
         {"Flow (personalised PageRank)", "Neighbourhood", "Degree-of-interest focus", "Shortest path to"})
      EXPECT_TRUE(test::painted(caption)) << caption;
    // Both passes need this button, and its rectangle is read further down, so a missing one ends
    // the test here.
    auto const forward = test::painted("Where it flows");
    ASSERT_TRUE(forward);
    EXPECT_EQ(test::painted("What feeds it").has_value(), directed);
    // An undirected dataset has one neighbourhood: no out or in rows.
    for (std::string_view text : {"Out 1-hop", "In 1-hop", "Both 2-hop", "Out", "In", "Both"})
      EXPECT_EQ(test::painted(text).has_value(), directed) << text;
    for (std::string_view text : {"1-hop", "2-hop", "Within 2 hops"})
      EXPECT_EQ(test::painted(text).has_value(), !directed) << text;
    // One column fills the row: its label sits on the middle, as the one
    // degree-of-interest column does.
    if (!directed) {
      auto const interest = test::painted("Within 2 hops");
      ASSERT_TRUE(interest);
      EXPECT_NEAR(forward->rect.GetCenter().x, interest->rect.GetCenter().x, 2.0f);
    }
    auto const caption = test::painted("Flow (personalised PageRank)");
    auto const hops = test::painted("Neighbourhood");
    // Y grows downwards: the caption must end above the button, and the button above the next
    // caption, with no overlap.
    EXPECT_LT(caption->rect.Max.y, forward->rect.Min.y);
    EXPECT_LT(forward->rect.Max.y, hops->rect.Min.y);
  }
}

TEST_F(InspectorExplore, FlowButtonsNameTheirResultByDirection) {
  open(true);
  // Runs are recorded, never run: nothing writes into the bundle.
  std::vector<std::string> threads;
  state.job_list.set_spawner([&](std::string name, std::function<void()>, FaultHandler) -> core::Status {
    threads.push_back(std::move(name));
    return {};
  });
  rig.frame();
  for (auto const& [button, result] :
       {std::pair{"Where it flows", "ppr_forward"}, std::pair{"What feeds it", "ppr_reverse"}}) {
    auto const t = test::painted(button);
    ASSERT_TRUE(t) << button;
    rig.click(t->rect.GetCenter());
    // The spawner drops the job's function, so the name must come from the click and not from a
    // finished run.
    EXPECT_EQ(state.pending_color_result, result);
  }
  EXPECT_EQ(threads.size(), 2u);
}

TEST_F(InspectorExplore, TheAnswerLineFollowsItsSourceNode) {
  open(true);
  struct Case {
    bool found;
    std::vector<std::uint32_t> nodes;
    std::optional<std::uint64_t> visited;
    std::string line;
  };
  // Hops are the listed nodes less one, repeats included: four entries give 3. Not found without a
  // visited count is a firm no; with one, a path may still exist. The literal is split after the
  // thin space because the digits of 345 would otherwise be read as part of the hex escape.
  Case const cases[] = {
      {true, {0, 2, 1, 1}, std::nullopt, "Directed path to bob with 3 hops (highlighted)."},
      {false, {}, std::nullopt, "No directed path to bob."},
      {false, {}, 12345, "Not found within budget (12\xE2\x80\x89" "345 visited); a path may exist."},
  };
  for (auto const& c : cases) {
    auto answer = std::make_shared<PathOverlay>();
    answer->from = 0;
    answer->to = 1;
    answer->found = c.found;
    answer->nodes = c.nodes;
    answer->over_budget_visited = c.visited;
    state.workspace->focus_overlay = answer;
    node = 0;
    rig.frame();
    EXPECT_TRUE(test::painted(c.line)) << c.line;
    // The overlay stays in the workspace while the section moves to carol. The line shows only
    // where the node equals the overlay's from, so it returns with node 0 and needs no new search.
    node = 2;
    rig.frame();
    EXPECT_FALSE(test::painted(c.line)) << "another node is selected";
    EXPECT_FALSE(shortest_path_line(dataset(), answer.get(), 2));
    node = 0;
    rig.frame();
    EXPECT_TRUE(test::painted(c.line)) << "the source again";
  }
  // No overlay means no line, even for a valid node.
  EXPECT_FALSE(shortest_path_line(dataset(), nullptr, 0));

  // An undirected path has no direction to name.
  open(false);
  auto answer = std::make_shared<PathOverlay>();
  answer->from = 0;
  answer->to = 1;
  answer->found = true;
  // Three entries make two hops. Nodes 0 and 2 share no edge in this dataset, so the text follows
  // from the list alone.
  answer->nodes = {0, 2, 1};
  EXPECT_EQ(shortest_path_line(dataset(), answer.get(), 0), "Path to bob with 2 hops (highlighted).");
  answer->found = false;
  answer->nodes.clear();
  EXPECT_EQ(shortest_path_line(dataset(), answer.get(), 0), "No path to bob.");
}

TEST_F(InspectorExplore, AnUnknownTargetIsANotice) {
  open(true);
  state.workspace->path_target_text = "x";
  rig.frame();
  auto const find = test::painted("Find");
  ASSERT_TRUE(find);
  rig.click(find->rect.GetCenter());
  ASSERT_FALSE(state.notices.empty());
  EXPECT_EQ(state.notices.back().text, "node `x` not found");
  EXPECT_EQ(state.workspace->path_target_text, "x") << "the text stays for another try";
}

}  // namespace
}  // namespace orbel::app::ui
