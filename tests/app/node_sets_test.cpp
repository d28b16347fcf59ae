// Node sets built step by step, and the filter and style jobs started after a
// view change.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/jobs/view_jobs.hpp"
#include "app/state/app_state.hpp"
#include "app/state/node_sets.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "app/support/view_bundle.hpp"
#include "core/pool.hpp"
#include "render/scene.hpp"

namespace orbel::app {
namespace {

using test::members;

using namespace std::chrono_literals;
using Op = NodeSetStep::Op;

// Builds a set over n nodes from a list of indices, which callers keep below n.
analysis::BitSet set_of(std::uint64_t n, std::vector<std::uint32_t> const& v) {
  auto s = analysis::bitset_with_len(n);
  for (auto x : v) analysis::bitset_insert(s, x);
  return s;
}

// Seventy nodes need more than one 64-bit word, and 65 and 69 lie beyond the first, so the
// operations are checked across a word boundary.
TEST(NodeSetMasks, CombineWithAndWithoutACurrentSet) {
  auto const current = set_of(70, {1, 2, 65});
  auto const mask = set_of(70, {2, 3, 69});
  struct Case {
    Op op;
    bool with_current;
    std::vector<std::uint32_t> expected;
  };
  // With no current set the operations behave as if it were empty: Add gives the mask itself,
  // while Sub and Intersect give nothing. With one, Sub takes {2, 3, 69} from {1, 2, 65}; only 2
  // is shared, so {1, 65} is left.
  Case const cases[] = {
      {Op::Replace, true, {2, 3, 69}},  {Op::Add, true, {1, 2, 3, 65, 69}}, {Op::Sub, true, {1, 65}},
      {Op::Intersect, true, {2}},       {Op::Add, false, {2, 3, 69}},      {Op::Sub, false, {}},
      {Op::Intersect, false, {}},       {Op::Replace, false, {2, 3, 69}},
  };
  for (auto const& c : cases) {
    auto out = combine_node_masks(c.op, c.with_current ? &current : nullptr, mask, 70);
    EXPECT_EQ(out.len, 70u);
    EXPECT_EQ(members(out), c.expected) << static_cast<int>(c.op) << " " << c.with_current;
  }
}

class NodeSets : public testing::ViewBundles {
 protected:
  // Puts the dataset into a new workspace directly, without a load job. It replaces the whole
  // workspace, so tests take their reference to it only after this call.
  void open(AppState& state, store::DatasetHandle dataset) {
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = std::move(dataset);
    state.workspace = std::move(ws);
  }
};

TEST_F(NodeSets, StepsSourcesAndFailures) {
  test::TestHome::get().reset();
  AppState state(no_resources());
  // The missing dataset is reported before the source is looked at, so any source would do here.
  EXPECT_EQ(apply_node_set_step(state, Op::Replace, script::SearchSource{}).error(), "no dataset is open");
  // In-degrees: n0 0, n1 1, n2 2, n3 3, n4 5 (three edges from n0 to n4, n1 n2 to n4 ...).
  open(state, plain(5, {{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}, {0, 4}, {1, 4}, {2, 4}, {3, 4}, {3, 4}}));
  auto& ws = *state.workspace;

  // Sub first: an empty set, not an error.
  ASSERT_TRUE(apply_node_set_step(state, Op::Sub, script::NodesSource{{"n1"}}));
  // A set with no members still counts as present; only clear_node_set, at the end of the test,
  // takes it away.
  ASSERT_TRUE(ws.node_set);
  EXPECT_EQ(ws.node_set_count, 0u);
  EXPECT_EQ(ws.node_set_steps.size(), 1u);

  // A range passes its bounds as 2 and 5 and keeps both ends.
  ASSERT_TRUE(apply_node_set_step(state, Op::Replace, script::RangeSource{{{"indeg", 2.0, 5.0}}}));
  EXPECT_EQ(members(*ws.node_set), (std::vector<std::uint32_t>{2, 3, 4}));
  EXPECT_EQ(ws.node_set_steps.size(), 1u);  // replace starts the list again
  EXPECT_EQ(ws.node_set_count, 3u);

  // The value arrives as text and is compared as a number. Of {2, 3, 4}, n2 has in-degree 2 and
  // drops out.
  ASSERT_TRUE(apply_node_set_step(state, Op::Intersect, script::WhereSource{"indeg", "≥", "3"}));
  EXPECT_EQ(members(*ws.node_set), (std::vector<std::uint32_t>{3, 4}));
  ASSERT_TRUE(apply_node_set_step(state, Op::Add, script::NodesSource{{"n0"}}));
  EXPECT_EQ(members(*ws.node_set), (std::vector<std::uint32_t>{0, 3, 4}));
  // Replace, Intersect and Add are the three steps: the first restarted the list and the other two
  // were appended.
  EXPECT_EQ(ws.node_set_steps.size(), 3u);
  std::uint64_t const revision = ws.node_set_revision;

  struct Failure {
    script::SetSource source;
    std::string text;
  };
  // One unknown name fails the whole source even though n0 exists, and `2` is looked up as a name,
  // never as an index. The last three sources need a layout, a focus or a filter, and this
  // workspace has none.
  Failure const failures[] = {
      {script::NodesSource{{"n0", "n9"}}, "no node `n9`"},
      {script::NodesSource{{"2"}}, "no node `2`"},
      {script::WhereSource{"indeg", "=>", "3"}, "unknown operator `=>`"},
      {script::WhereSource{"colour", "=", "red"}, "no node property `colour`"},
      {script::LassoSource{{{0, 0}, {1, 0}, {1, 1}}}, "no layout is shown"},
      {script::FocusSource{}, "no focus is active"},
      {script::FilterSource{}, "no display filter is active"},
  };
  for (auto const& f : failures) {
    // Replace is the most telling operation here: had it taken effect, it would have swapped the
    // set and cut the step list to one entry, which the checks after the loop would notice.
    auto r = apply_node_set_step(state, Op::Replace, f.source);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), f.text);
  }
  // Failed steps change nothing.
  EXPECT_EQ(ws.node_set_revision, revision);
  EXPECT_EQ(members(*ws.node_set), (std::vector<std::uint32_t>{0, 3, 4}));
  EXPECT_EQ(ws.node_set_steps.size(), 3u);

  ws.search_hits = {1, 4, 77};  // a stray index is ignored
  ASSERT_TRUE(apply_node_set_step(state, Op::Replace, script::SearchSource{}));
  EXPECT_EQ(members(*ws.node_set), (std::vector<std::uint32_t>{1, 4}));

  clear_node_set(state);
  EXPECT_FALSE(ws.node_set);
  EXPECT_TRUE(ws.node_set_steps.empty());
}

// A lasso tests node positions against its polygon. The unit square holds n0 at (0.5, 0.5) and n2
// at (0.2, 0.8), while n1 and n3 lie outside.
TEST_F(NodeSets, LassoNeedsThreePointsAndAScene) {
  test::TestHome::get().reset();
  AppState state(no_resources());
  auto dataset = plain(4, {});
  open(state, dataset);
  auto positions = std::make_shared<render::Positions const>(
      render::Positions{{0.5f, 0.5f}, {2.0f, 2.0f}, {0.2f, 0.8f}, {5.0f, 5.0f}});
  auto scene = render::build_scene(dataset, positions, 0);
  ASSERT_TRUE(scene) << scene.error().display();
  state.workspace->scene = std::make_shared<render::Scene const>(std::move(*scene));
  ASSERT_TRUE(apply_node_set_step(state, Op::Replace, script::LassoSource{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}));
  EXPECT_EQ(members(*state.workspace->node_set), (std::vector<std::uint32_t>{0, 2}));
  // Two points enclose no area. The step still succeeds and replaces the earlier {0, 2} with an
  // empty set, so a short lasso is no error.
  ASSERT_TRUE(apply_node_set_step(state, Op::Replace, script::LassoSource{{{0, 0}, {3, 3}}}));
  EXPECT_EQ(state.workspace->node_set_count, 0u);
}

// The same step runs in a pool of one thread and in one of eight, each time on a new state over
// the same dataset, so that only the thread count differs.
TEST_F(NodeSets, CountIsTheSameOnOneThreadAndOnMany) {
  test::TestHome::get().reset();
  std::vector<testing::ViewNode> nodes(3000);
  for (std::size_t i = 0; i < nodes.size(); ++i) nodes[i].rank = static_cast<double>(i % 7);
  auto dataset = bundle(nodes, {});
  std::vector<std::uint64_t> counts;
  for (std::size_t threads : {std::size_t{1}, std::size_t{8}}) {
    AppState state(no_resources());
    open(state, dataset);
    core::PrivatePool(threads).run([&] {
      ASSERT_TRUE(apply_node_set_step(state, Op::Replace, script::WhereSource{"rank", ">=", "3"}));
    });
    counts.push_back(state.workspace->node_set_count);
  }
  EXPECT_EQ(counts[0], counts[1]);
  // 3000 / 7 gives 428 full rounds with four matches each, 1712 in all. Of the four rows left
  // over, only the one with remainder 3 matches, which makes 1713.
  EXPECT_EQ(counts[0], 3000u / 7 * 4 + 1);  // i % 7 in 3..6; the last four rows are 0..3
}

TEST_F(NodeSets, FilterJobAppliesOrDropsAtOnce) {
  test::TestHome::get().reset();
  AppState state(no_resources());
  std::vector<testing::ViewNode> nodes(4);
  for (std::size_t i = 0; i < 4; ++i) nodes[i].rank = static_cast<double>(i);
  open(state, bundle(nodes, {{0, 1}}));
  auto& ws = *state.workspace;

  // Ranks run from 0 to 3, so "greater than 1" keeps n2 and n3, the 2 of 4 in the notice.
  ws.predicates_edit = {render::Predicate{{render::Field::Kind::Prop, "rank"}, render::PredicateOp::Gt, "1"}};
  start_filter_job(state);
  // The generation grows when the job is started, not when its result arrives.
  EXPECT_EQ(ws.filter_generation, 1u);
  test::drain_finished_jobs(state, 1);
  ASSERT_TRUE(ws.display_filter);
  EXPECT_EQ(ws.display_filter->shown, 2u);
  ASSERT_FALSE(state.notices.empty());
  EXPECT_EQ(state.notices.back().text, "filter shows 2 of 4 nodes");

  // Nothing to filter: dropped at once, no job.
  ws.predicates_edit.clear();
  // A packet is put in place so that its removal can be seen: dropping the filter must also
  // discard what was drawn with it and mark the packet for rebuilding.
  ws.packet = std::make_shared<render::VisiblePacket const>();
  std::size_t const jobs = state.job_list.jobs().size();
  start_filter_job(state);
  EXPECT_FALSE(ws.display_filter);
  EXPECT_FALSE(ws.packet);
  EXPECT_TRUE(ws.packet_dirty);
  // Dropping the filter counts as a request too, though no job is started for it.
  EXPECT_EQ(ws.filter_generation, 2u);
  EXPECT_EQ(state.job_list.jobs().size(), jobs);
}

TEST_F(NodeSets, StyleJobResultOnlyForTheLatestRequest) {
  test::TestHome::get().reset();
  AppState state(no_resources());
  auto dataset = plain(3, {{0, 1}});
  open(state, dataset);
  auto& ws = *state.workspace;
  start_style_job(state);  // no scene: nothing
  // A call without a scene does not use up a generation, so the two real requests below are
  // numbered 1 and 2.
  EXPECT_EQ(ws.style_generation, 0u);
  auto positions = std::make_shared<render::Positions const>(render::Positions{{0, 0}, {1, 0}, {0, 1}});
  auto scene = render::build_scene(dataset, positions, 0);
  ASSERT_TRUE(scene);
  ws.scene = std::make_shared<render::Scene const>(std::move(*scene));
  ws.style.color.top_k = 3;
  ws.camera.center = {10, 20};
  ws.camera.zoom = 2;
  state.canvas_size = {400, 200};
  start_style_job(state);
  // The second request is made before any result has been taken in, so two jobs are outstanding
  // and the first is already out of date.
  start_style_job(state);
  EXPECT_TRUE(ws.style_pending);
  ASSERT_TRUE(ws.style_camera);
  // The camera is recorded when the request is made, before the job's result is applied.
  EXPECT_EQ(*ws.style_camera, ws.camera);
  // Both jobs have to be drained, because the outdated one finishes as well and must not be the
  // one that is kept.
  test::drain_finished_jobs(state, 2);
  ASSERT_TRUE(ws.style_columns);
  // Revision 2 belongs to the second request, and its arrival also ends the pending state.
  EXPECT_EQ(ws.style_columns->revision, 2u);
  EXPECT_FALSE(ws.style_pending);
  // New style columns make the drawn data stale, so all three flags must be set for the next frame
  // to pick the columns up.
  EXPECT_TRUE(ws.packet_dirty && ws.style_dirty && ws.node_columns_dirty);
}

}  // namespace
}  // namespace orbel::app
