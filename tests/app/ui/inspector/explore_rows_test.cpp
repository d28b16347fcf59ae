/*
 * Checks the rows that explore a node's surroundings: neighbourhood buttons, a path search field
 * and flow buttons. A test opens a bundle, draws the rows once so that their texts are painted,
 * then clicks where a text was found. The rig's body draws the rows and at once runs the operation
 * they stored, so a click's effect can be read straight from the focus, the notices or the job
 * list. The last test leaves the rows out and runs analysis requests directly.
 */
#include "app/ui/inspector/explore_rows.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/result_store.hpp"
#include "app/state/app_state.hpp"
#include "app/support/state_options.hpp"
#include "app/support/view_bundle.hpp"
#include "app/ui/ui_test_support.hpp"
#include "core/job.hpp"
#include "core/progress.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"

namespace orbel::app::ui {
namespace {

class ExploreRows : public app::testing::ViewBundles {
 protected:
  void SetUp() override {
    ViewBundles::SetUp();
    // Dear ImGui finds Enter through this table, whose entries start unmapped; 256 plus the key's
    // number lies above the byte values.
    ImGui::GetIO().KeyMap[ImGuiKey_Enter] = 256 + ImGuiKey_Enter;
  }
  // A directed bundle whose node IDs are given.
  store::DatasetHandle with_ids(std::vector<std::string> const& ids,
                                std::vector<std::pair<std::uint32_t, std::uint32_t>> const& edges) {
    store::EntitySchema node_schema, edge_schema;
    auto b = store::new_dataset_builder(dir_ / std::to_string(next_++), "explore", true, node_schema, edge_schema, true);
    EXPECT_TRUE(b) << b.error().display();
    for (auto const& id : ids) EXPECT_TRUE(store::push_node_row(*b, store::IdRef{std::string_view(id)}, {}));
    // Edge ends are positions in `ids`, not IDs: {0, 1} joins the first node to the second. They
    // are handed over apart from the rows, so both lists must keep the order of the edge rows.
    std::vector<std::uint32_t> src, dst;
    for (auto [s, d] : edges) {
      EXPECT_TRUE(store::push_edge_row(*b, std::nullopt, {}));
      src.push_back(s);
      dst.push_back(d);
    }
    return finish_and_open(std::move(*b), src, dst);
  }
  void open(store::DatasetHandle ds) {
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = std::move(ds);
    state.workspace = std::move(ws);
  }
  // Draws the rows for node 0 and, as the section's owner does, runs the
  // stored operation after drawing.
  void draw_rows(std::vector<lists::FlowChoice> flows = lists::flow_choices(true)) {
    // Copies the choices because later clicks call the body again, after this function's parameter
    // is gone.
    rig.body = [this, flows] {
      explore_rows(0, state.workspace->dataset->directed(), state.workspace->path_target_text, flows, op);
      op.run(state);
    };
    rig.frame();
  }
  ImVec2 centre_of(std::string_view text) {
    auto const t = test::painted(text);
    EXPECT_TRUE(t) << text;
    // A missing text fails the test and yields a point outside the window, so the click that
    // follows hits nothing.
    return t ? t->rect.GetCenter() : ImVec2(-100, -100);
  }
  std::size_t notices() const { return state.notices.size(); }

  AppState state{no_resources()};
  DeferredOp op;
  test::UiRig rig{ImVec2(300, 300)};
};

TEST_F(ExploreRows, NeighbourhoodButtonsFocusWithTheirDirectionAndHops) {
  open(plain(5, {{0, 1}, {1, 2}, {3, 0}, {2, 4}}));
  draw_rows();
  struct Case {
    std::string_view button;
    FocusDir dir;
    std::uint32_t hops;
  };
  for (auto const& c : {Case{"Both 2-hop", FocusDir::Both, 2}, Case{"Out 1-hop", FocusDir::Out, 1},
                        Case{"In 1-hop", FocusDir::In, 1}}) {
    rig.click(centre_of(c.button));
    ASSERT_TRUE(state.workspace->focus) << c.button;
    EXPECT_EQ(state.workspace->focus->query.kind, FocusQuery::Kind::Neighborhood);
    EXPECT_EQ(state.workspace->focus->query.dir, c.dir) << c.button;
    EXPECT_EQ(state.workspace->focus->query.hops, c.hops) << c.button;
  }
  // This button asks for a query of another kind, with its hops from a constant and not from its
  // text.
  rig.click(centre_of("Both"));
  ASSERT_TRUE(state.workspace->focus);
  EXPECT_EQ(state.workspace->focus->query.kind, FocusQuery::Kind::Doi);
  EXPECT_EQ(state.workspace->focus->query.dir, FocusDir::Both);
  EXPECT_EQ(state.workspace->focus->query.hops, kInterestHops);
}

TEST_F(ExploreRows, RowsSplitTheWidthIntoEqualColumns) {
  open(plain(2, {{0, 1}}));
  // Content runs from 8 to 292; a button's text is centred in its column.
  auto near_column = [](float x, std::size_t i, std::size_t n) {
    // Three columns are 94.7 wide with centres at 55.3, 150 and 244.7; two have theirs at 79 and
    // 221, one at 150.
    float const width = 284.0f / static_cast<float>(n);
    return std::abs(x - (8.0f + width * (static_cast<float>(i) + 0.5f))) < 8.0f;
  };
  for (std::size_t flows : {1u, 2u}) {
    auto const choices = lists::flow_choices(flows == 2);
    draw_rows(choices);
    std::size_t i = 0;
    for (auto text : {"Out 1-hop", "In 1-hop", "Both 2-hop"}) EXPECT_TRUE(near_column(centre_of(text).x, i++, 3)) << text;
    i = 0;
    for (auto text : {"Out", "In", "Both"}) EXPECT_TRUE(near_column(centre_of(text).x, i++, 3)) << text;
    ASSERT_EQ(choices.size(), flows);
    for (std::size_t f = 0; f < flows; ++f)
      EXPECT_TRUE(near_column(centre_of(choices[f].label).x, f, flows)) << choices[f].label;
  }
}

TEST_F(ExploreRows, EnterOrFindSearchesOnceAndLeavingTheFieldDoesNot) {
  // No node here is called zz, so each search leaves one error notice and counting the notices
  // counts the searches.
  open(plain(3, {{0, 1}}));
  draw_rows();
  // The field lies left of Find in the same row, so its height is taken from the button's text.
  ImVec2 const field(60.0f, centre_of("Find").y);
  rig.click(field);
  rig.gui.type_text("zz");
  rig.frame();
  EXPECT_EQ(state.workspace->path_target_text, "zz");
  rig.click(ImVec2(150, 280));  // away from the field
  rig.frame();
  EXPECT_EQ(notices(), 0u) << "leaving without Enter searches nothing";

  rig.click(field);
  rig.gui.key(ImGuiKey_Enter);
  rig.frame();
  // The extra frames would let a search that repeats itself raise further notices.
  rig.frame();
  rig.frame();
  ASSERT_EQ(notices(), 1u);
  EXPECT_EQ(state.notices.back().text, "node `zz` not found");
  EXPECT_TRUE(state.notices.back().is_error);

  rig.click(centre_of("Find"));
  rig.frame();
  EXPECT_EQ(notices(), 2u);
}

TEST_F(ExploreRows, FlowButtonsStartPprWithTheirDirectionAndNameTheResult) {
  open(with_ids({"a b", "c"}, {{0, 1}}));
  draw_rows();
  struct Case {
    std::string_view button, word;
  };
  for (auto const& c : {Case{"Where it flows", "forward"}, Case{"What feeds it", "reverse"}}) {
    rig.click(centre_of(c.button));
    EXPECT_EQ(state.pending_color_result, "ppr_" + std::string(c.word));
    // The click leaves only a name and a job to look at, so the parameters are checked on a
    // request built here for the same node and word.
    auto const request = flow_run_request(*state.workspace->dataset, 0, c.word);
    EXPECT_EQ(request.analysis, "ppr");
    EXPECT_EQ(request.params, (std::vector<analysis::ParamText>{{"seeds", "a b"}, {"direction", std::string(c.word)}}));
    ASSERT_TRUE(request.result_name);
    EXPECT_TRUE(analysis::validate_result_name(*request.result_name)) << "the node's ID stays out of the name";
  }
  bool started = false;
  for (auto const& job : state.job_list.jobs()) started = started || core::progress_snapshot(job.progress).label == "ppr_reverse";
  EXPECT_TRUE(started);
}

TEST_F(ExploreRows, ASeedHoldingACommaStaysOneNode) {
  // Smith and John are nodes too, so an ID split at its comma would still find two seeds and the
  // run would succeed; only the list of seeds would give the split away.
  auto ds = with_ids({"Smith, John", "a", "b", "Smith", "John"}, {{0, 1}, {1, 2}, {2, 0}, {3, 4}});
  auto seeds_of = [&](analysis::AnalysisRequest const& request) {
    std::vector<std::string> out;
    auto result = analysis::run_analysis_by_name(*ds, request, core::new_job_handle("ppr"),
                                                 core::MemoryBudget(1ull << 30));
    EXPECT_TRUE(result) << result.error().display();
    if (!result) return out;
    // A summary without a seed list gives an empty vector, which then fails the comparison.
    auto const* seeds = result->meta.summary.find("seeds");
    if (seeds == nullptr || seeds->as_array() == nullptr) return out;
    for (auto const& s : *seeds->as_array()) out.push_back(s.as_string() ? *s.as_string() : "?");
    return out;
  };
  EXPECT_EQ(seeds_of(flow_run_request(*ds, 0, "forward")), std::vector<std::string>{"Smith, John"});

  // The other side of the rule: no node is called `a,b`, so here the comma separates two seeds.
  auto listed = analysis::new_analysis_request("ppr");
  listed.params = {{"seeds", "a,b"}, {"direction", "forward"}};
  listed.result_name = "ppr_listed";
  EXPECT_EQ(seeds_of(listed), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace orbel::app::ui
