// The analysis views' requests on a state with an open dataset: which job
// each starts (or not), and what job polling stores.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "analysis/embedding_store.hpp"
#include "analysis/result_store.hpp"
#include "analysis/similarity_index.hpp"
#include "app/jobs/view_jobs.hpp"
#include "app/state/app_state.hpp"
#include "app/state/derived_views.hpp"
#include "app/state/node_sets.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "app/support/view_bundle.hpp"
#include "core/half_float.hpp"
#include "core/progress.hpp"
#include "store/manifest.hpp"
#include "store/writer_lock.hpp"

namespace orbel::app {
namespace {

using test::members;

using Op = NodeSetStep::Op;

// Counts jobs by the label in their progress snapshot. Jobs that have finished still count:
// ArrangementSubjectsAndKeys drains its job and then expects a count of 1 after a repeated
// request.
std::size_t jobs_labelled(AppState const& state, std::string_view label) {
  std::size_t n = 0;
  for (auto const& job : state.job_list.jobs())
    if (core::progress_snapshot(job.progress).label == label) ++n;
  return n;
}

// Style columns holding only a grouping.
std::shared_ptr<render::StyleMapping const> grouping(std::vector<std::uint32_t> codes) {
  // The tally has to be filled before the codes are moved into the struct, because the move takes
  // the vector's contents. For {1, 0, 1, 0} it holds 2 for code 0 and 2 for code 1.
  auto info = std::make_shared<render::CategoryInfo>();
  for (auto const c : codes) ++info->count_of_code[c];
  info->codes = std::move(codes);
  auto mapping = std::make_shared<render::StyleMapping>();
  mapping->category_info = std::move(info);
  return mapping;
}

// Fixture that puts an AppState on top of the bundle builders. Each test gets a fresh state with
// no workspace and calls open() when it needs a dataset.
class DerivedViews : public testing::ViewBundles {
 protected:
  void SetUp() override {
    testing::ViewBundles::SetUp();
    test::TestHome::get().reset();
    state_ = std::make_unique<AppState>(no_resources());
  }
  void TearDown() override {
    // The state goes before the base fixture is torn down, so the dataset handle its workspace
    // holds is released first.
    state_.reset();
    testing::ViewBundles::TearDown();
  }
  // Replaces the whole workspace under a new epoch, with nothing but the dataset set. The returned
  // reference points into the state's optional, so it is valid until the workspace is replaced
  // again.
  Workspace& open(store::DatasetHandle dataset) {
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = std::move(dataset);
    state_->workspace = std::move(ws);
    return *state_->workspace;
  }
  void store_fastrp(store::Dataset const& ds) {
    // Five rows of four values, one row per node, so the dataset passed in must have exactly five
    // nodes. Seen from node 0, node 1 is nearest in direction (cosine about 0.99), then node 2
    // (0.97) and node 4 (0.71), while node 3 points the opposite way.
    std::vector<float> const rows = {1, 0, 0, 0, 0.9f, 0.1f, 0, 0, 0.8f, 0, 0.2f, 0, -1, 0, 0, 0, 0.7f, 0.7f, 0, 0};
    std::vector<std::uint16_t> bits(rows.size());
    core::f32_to_f16_vec(rows, bits);
    analysis::EmbeddingMeta const meta{"fastrp", ds.manifest().dataset_id, 4, ds.node_count(), "test", json::Value()};
    // A failed ASSERT returns from this helper and not from the calling test, which goes on
    // without the embedding.
    ASSERT_TRUE(analysis::write_embedding(ds, meta, bits));
  }
  std::unique_ptr<AppState> state_;
};

// Without a workspace each request has to return quietly: no job, no notice and no access to the
// absent dataset.
TEST_F(DerivedViews, NothingWithoutADataset) {
  AppState& state = *state_;
  request_arrangement(state);
  request_similar(state, 0, 5);
  request_link_suggestions(state, 0, 5);
  request_sankey(state, grouping({0})->category_info, "side", "k");
  request_community_matrix(state, 0);
  select_matrix_rows(state, false, "rank", std::vector<std::uint32_t>{1});
  start_compare_versions_job(state, dir_);
  EXPECT_FALSE(run_analysis(state, analysis::new_analysis_request("degree")));
  EXPECT_FALSE(has_similarity_index(state));
  EXPECT_TRUE(state.job_list.jobs().empty());
  EXPECT_TRUE(state.notices.empty());
  // Three sources need no dataset. They correspond to the "none", "in-degree" and "out-degree"
  // entries that head the list in MappingSourceChoices.
  EXPECT_EQ(mapping_source_choices(state).size(), 3u);
}

TEST_F(DerivedViews, ArrangementSubjectsAndKeys) {
  AppState& state = *state_;
  // Counting both directions, node 4 has degree 3 (3->4, 4->3, 5->4) and node 3 has degree 2,
  // while nodes 1 and 2 have degree 1 each.
  auto& ws = open(plain(6, {{3, 4}, {4, 3}, {5, 4}, {1, 2}}));
  // The focus names node 3 before node 4. The arrangement later has to come out as {4, 3}, which
  // shows that it orders by degree and does not copy the focus order.
  ws.focus = Focus{.query = FocusQuery{}, .nodes = {{3, 0.0f}, {4, 1.0f}}, .summary = "1-hop Out neighborhood of n3"};
  ASSERT_TRUE(apply_node_set_step(state, Op::Replace, script::NodesSource{{"n2", "n1"}}));

  // The node set wins over the focus; a second request in the same frame
  // starts nothing while the first is computing.
  request_arrangement(state);
  request_arrangement(state);
  EXPECT_EQ(jobs_labelled(state, "arrangement"), 1u);
  ASSERT_TRUE(ws.arrangement_pending);
  EXPECT_TRUE(ws.arrangement_pending->starts_with("set:")) << *ws.arrangement_pending;
  // The key is copied now because the pending mark is cleared once the result is stored. The copy
  // lets the finished arrangement be matched to the request that started it.
  std::string const set_key = *ws.arrangement_pending;
  test::drain_until_idle(state);
  EXPECT_FALSE(ws.arrangement_pending);
  EXPECT_EQ(ws.arrangement_key, set_key);
  ASSERT_TRUE(ws.arrangement);
  // The set was given as n2, n1. Both have degree 1, so the expected order is ascending by row.
  EXPECT_EQ(ws.arrangement->nodes, (std::vector<std::uint32_t>{1, 2}));
  request_arrangement(state);  // already shown
  EXPECT_EQ(jobs_labelled(state, "arrangement"), 1u);

  // With the node set gone the focus becomes the subject again. Its key is built from the summary
  // text, so the arrangement shown for the set no longer matches and a new job may start.
  clear_node_set(state);
  EXPECT_EQ(arrangement_subject_key(state, std::nullopt), "focus:1-hop Out neighborhood of n3");
  request_arrangement(state);
  test::drain_until_idle(state);
  EXPECT_EQ(ws.arrangement_key, "focus:1-hop Out neighborhood of n3");
  EXPECT_EQ(ws.arrangement->nodes, (std::vector<std::uint32_t>{4, 3}));  // degree 3 before 2

  ws.focus.reset();
  EXPECT_EQ(arrangement_subject_key(state, std::nullopt), std::nullopt);
  // A meta graph source with a null graph is no subject even though it carries a key.
  EXPECT_EQ(arrangement_subject_key(state, MetaGraphSource{"k", nullptr}), std::nullopt);
  render::MetaGraph graph;
  // Three default nodes and no edges are enough here, since the caption is built from the two
  // counts.
  graph.nodes.resize(3);
  request_arrangement(state, MetaGraphSource{"k", std::make_shared<render::MetaGraph const>(graph)});
  test::drain_until_idle(state);
  EXPECT_EQ(ws.arrangement_key, "meta:k");
  EXPECT_EQ(ws.arrangement->caption, "3 largest communities, 0 connections");
}

TEST_F(DerivedViews, FailedJobClearsItsMarkAndSankeyKeys) {
  AppState& state = *state_;
  using testing::ViewNode;
  auto& ws = open(bundle({ViewNode{std::nullopt, "a", 1.0}, ViewNode{std::nullopt, "b", 2.0}}, {{0, 1}}));
  auto const groups = grouping({0, 1});
  // "rank" is numeric, but the request is still accepted and marked pending. The column's type is
  // reported from the job, so the failure arrives through polling.
  request_sankey(state, groups->category_info, "rank", "k1");
  EXPECT_EQ(ws.sankey_pending, "k1");
  test::drain_until_idle(state);
  EXPECT_FALSE(ws.sankey_pending);  // failed: the view may ask again
  EXPECT_EQ(test::notice_texts(state).back(), "E sankey: `rank` is not categorical");

  request_sankey(state, groups->category_info, "side", "k2");
  test::drain_until_idle(state);
  EXPECT_FALSE(ws.sankey_pending);
  ASSERT_TRUE(ws.sankey);
  EXPECT_EQ(ws.sankey->key, "k2");
  // The labels are the column's categories followed by one extra slot for nodes outside them.
  EXPECT_EQ(ws.sankey->flows.value_labels, (std::vector<std::string>{"a", "b", "other / none"}));
}

TEST_F(DerivedViews, MatrixRowsAndTheMatrixRequest) {
  AppState& state = *state_;
  using testing::ViewNode;
  // The ranks are 3, 5, 3 and 7 for nodes 0 to 3, and the two edges join nodes 0 and 2 in both
  // directions.
  auto& ws = open(bundle({ViewNode{std::nullopt, std::nullopt, 3.0}, ViewNode{std::nullopt, std::nullopt, 5.0},
                          ViewNode{std::nullopt, std::nullopt, 3.0}, ViewNode{std::nullopt, std::nullopt, 7.0}},
                         {{0, 2}, {2, 0}}));
  std::vector<std::uint32_t> const rows{3, 5};
  select_matrix_rows(state, false, "rank", rows);
  ASSERT_TRUE(ws.node_set);
  // Value 3 matches nodes 0 and 2, and value 5 adds node 1.
  EXPECT_EQ(members(*ws.node_set), (std::vector<std::uint32_t>{0, 1, 2}));
  // A selection of several rows is kept as separate steps. The first replaces the set and the
  // later ones add to it, so repeating the steps gives the same members.
  EXPECT_EQ(ws.node_set_steps, (std::vector<NodeSetStep>{{Op::Replace, script::WhereSource{"rank", "=", "3"}},
                                                         {Op::Add, script::WhereSource{"rank", "=", "5"}}}));

  std::vector<std::uint32_t> const seven{7};
  select_matrix_rows(state, true, "rank", seven);  // the command key adds the first value too
  EXPECT_EQ(members(*ws.node_set), (std::vector<std::uint32_t>{0, 1, 2, 3}));
  // This would replace the set if the property existed. The unknown name must be rejected before
  // the old set is touched, so the four members stay.
  select_matrix_rows(state, false, "colour", rows);
  EXPECT_EQ(test::notice_texts(state).back(), "E matrix: no node property `colour`");
  EXPECT_EQ(members(*ws.node_set), (std::vector<std::uint32_t>{0, 1, 2, 3}));

  request_community_matrix(state, 1);  // no grouping yet
  EXPECT_FALSE(ws.matrix_pending);
  // Codes {1, 0, 1, 0} put nodes 0 and 2 in community 1. Both edges run between those two nodes,
  // which gives the edge count of 2 below.
  ws.style_columns = grouping({1, 0, 1, 0});
  request_community_matrix(state, 1);
  EXPECT_TRUE(ws.matrix_pending);
  EXPECT_EQ(ws.communities_view, kCommunitiesMatrixView);
  test::drain_until_idle(state);
  EXPECT_FALSE(ws.matrix_pending);
  ASSERT_TRUE(ws.community_matrix);
  EXPECT_EQ(ws.community_matrix->edge_count, 2u);
  EXPECT_EQ(ws.community_matrix->community, 1u);
}

TEST_F(DerivedViews, MappingSourceChoices) {
  AppState& state = *state_;
  auto const& ws = open(plain(3, {{0, 1}}));
  auto result = analysis::new_analysis_result("leiden", "test", "none");
  result.meta.dataset_id = ws.dataset->manifest().dataset_id;
  // The partition column is offered under the bare result name "leiden", whereas the numeric
  // column added next is offered as "leiden/score".
  analysis::add_result_column(result, "community", analysis::ColumnEntity::Node, analysis::column_kind::Partition{1, 0},
                              "", std::vector<std::uint32_t>{0, 0, 0});
  analysis::add_result_column(result, "score", analysis::ColumnEntity::Node, analysis::column_kind::Numeric{}, "",
                              std::vector<double>{1, 2, 3});
  ASSERT_TRUE(analysis::save_result(*ws.dataset, result));

  std::vector<std::string> labels;
  for (auto const& [label, source] : mapping_source_choices(state)) labels.push_back(label);
  // "name" is utf8 and left out; the categorical "side" is offered.
  EXPECT_EQ(labels, (std::vector<std::string>{"none", "in-degree", "out-degree", "side", "rank", "leiden",
                                              "leiden/score"}));
  auto const choices = mapping_source_choices(state);
  // The indexes follow the label order checked above: 1 is in-degree, 3 is the first dataset
  // property and 6 is the numeric result column.
  EXPECT_EQ(choices[3].second, render::MappingSource::property("side"));
  EXPECT_EQ(choices[6].second, render::MappingSource::analysis("leiden/score"));
  EXPECT_EQ(choices[1].second, render::MappingSource::in_degree());
}

TEST_F(DerivedViews, SimilarKeepsItsIndexPerRevision) {
  AppState& state = *state_;
  // Five nodes, to match the five rows that store_fastrp writes.
  auto& ws = open(plain(5, {{0, 1}, {1, 2}}));
  EXPECT_FALSE(has_similarity_index(state));
  // Without the embedding nothing starts, and the notice says what to run.
  request_similar(state, 0, 3);
  EXPECT_FALSE(ws.similar_pending);
  EXPECT_TRUE(state.job_list.jobs().empty());
  ASSERT_EQ(state.notices.size(), 1u);
  EXPECT_EQ(state.notices[0].text, kSimilarNeedsEmbedding);
  EXPECT_NE(state.notices[0].text.find("analyze fastrp"), std::string::npos);
  EXPECT_TRUE(state.notices[0].is_error);
  store_fastrp(*ws.dataset);
  // This already holds before the index is built below, so the stored embedding is enough for the
  // check.
  EXPECT_TRUE(has_similarity_index(state));
  auto const embedding = analysis::load_embedding(*ws.dataset, "fastrp");
  ASSERT_TRUE(embedding);
  ASSERT_TRUE(analysis::build_similarity_index(*ws.dataset, *embedding, nullptr, 8, 50));
  // Nodes 0 and 1 share group 0. Node 1 is the closest to node 0, so the first hit below is
  // expected to carry same_group 1.
  ws.style_columns = grouping({0, 0, 1, 1, 1});

  request_similar(state, 0, 3);
  EXPECT_TRUE(ws.similar_pending);
  test::drain_until_idle(state);
  EXPECT_FALSE(ws.similar_pending);
  ASSERT_TRUE(ws.similar && ws.similarity_index);
  EXPECT_EQ(ws.similarity_index->first, ws.dataset->manifest().dataset_id);
  auto const kept = ws.similarity_index->second;
  ASSERT_FALSE(ws.similar->result->hits.empty());
  EXPECT_EQ(ws.similar->result->hits[0].same_group, 1);  // the style's groups

  request_similar(state, 1, 3);
  test::drain_until_idle(state);
  // Comparing the pointers shows that a request for another node reuses the index already loaded
  // instead of loading an equal one.
  EXPECT_EQ(ws.similar->index, kept);
  EXPECT_EQ(ws.similar->node, 1u);

  // The index is cached together with the dataset ID it was loaded for. Changing that ID makes the
  // cached pair stale, and the next request has to load the index again.
  ws.similarity_index->first = "another revision";
  request_similar(state, 0, 3);
  test::drain_until_idle(state);
  ASSERT_TRUE(ws.similar->index);
  EXPECT_NE(ws.similar->index, kept);  // loaded again

  // Link suggestions use the same pending mark as the similarity request, although their result
  // goes into a field of its own.
  request_link_suggestions(state, 0, 5);
  EXPECT_TRUE(ws.similar_pending);
  test::drain_until_idle(state);
  EXPECT_FALSE(ws.similar_pending);
  ASSERT_TRUE(ws.link_suggestions);
  EXPECT_EQ(ws.link_suggestions->node, 0u);
}

TEST_F(DerivedViews, VersionComparisonFeedsTheFilterBaseline) {
  AppState& state = *state_;
  auto& ws = open(plain(4, {{0, 1}, {1, 2}, {2, 3}}));
  auto const copy = dir_ / "earlier";
  // The earlier version is an identical copy of the bundle, so the comparison finds all three
  // edges kept and the baseline notice reports 3.
  std::filesystem::copy(ws.dataset->root(), copy, std::filesystem::copy_options::recursive);
  start_compare_versions_job(state, copy);
  EXPECT_EQ(jobs_labelled(state, "compare versions"), 1u);
  test::drain_until_idle(state);
  ASSERT_TRUE(ws.version_comparison);
  EXPECT_EQ(ws.version_comparison->earlier, copy);
  ASSERT_TRUE(ws.display_filter);
  ASSERT_TRUE(ws.display_filter->baseline);
  // Address equality: the filter refers to the bit set inside the stored comparison and holds no
  // copy of it.
  EXPECT_EQ(ws.display_filter->baseline.get(), &ws.version_comparison->diff.kept_edges);
  EXPECT_EQ(test::notice_texts(state).back(), "I filter shows 4 of 4 nodes; baseline has 3 edges");
}

TEST_F(DerivedViews, RunAnalysisRunsUnderItsLabelAndIsRecordedOnceItSucceeded) {
  AppState& state = *state_;
  auto const dataset = plain(3, {{0, 1}, {1, 2}});
  open(dataset);
  script::ScriptCommand const command = script::AnalyzeCommand{"degree", {{"name", "deg2"}}};
  // Searches the session log for the equivalent command. The name argument "deg2" has to match the
  // request's result_name, or the comparison fails.
  auto const recorded = [&] {
    return std::any_of(state.history.session_log.begin(), state.history.session_log.end(),
                       [&](SessionEntry const& e) { return e.command == command; });
  };
  auto request = analysis::new_analysis_request("degree");
  request.result_name = "deg2";
  {
    // Another writer holds the bundle: the run fails and took no effect, so
    // a replay must not find it in the session.
    auto other = store::acquire_writer_lock(dataset->root(), "orbel-graph");
    ASSERT_TRUE(other);
    // A job is returned even though the lock is taken, so the failure shows up in the job's
    // progress. The lock is released at the end of this block, before the second run.
    auto job = run_analysis(state, request);
    ASSERT_TRUE(job);
    test::drain_until_idle(state);
    EXPECT_EQ(core::progress_snapshot(job->progress).state, core::kProgressFailed);
    EXPECT_FALSE(recorded()) << "a failed analysis is not in the session";
  }
  auto job = run_analysis(state, request);
  ASSERT_TRUE(job);
  // The job is labelled with the chosen result name and not with the analysis "degree".
  EXPECT_EQ(core::progress_snapshot(job->progress).label, "deg2");
  test::drain_until_idle(state);
  EXPECT_EQ(test::notice_texts(state).back(), "I analysis `deg2` completed");
  EXPECT_TRUE(recorded());
}

// A question that needs the embedding starts its run and is asked again once
// the run has stored it; a second ask while it runs starts no second run, and
// a run that ends without the embedding asks nothing.
TEST_F(DerivedViews, RunningTheEmbeddingAsksTheQuestionOnceItIsStored) {
  AppState& state = *state_;
  open(plain(6, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}}));
  ASSERT_FALSE(has_similarity_index(state));
  run_embedding_then(state, {script::SimilarCommand{"n1"}});
  // The run may finish before this line is reached, so either state is accepted.
  EXPECT_TRUE(embedding_running(state) || has_similarity_index(state));
  run_embedding_then(state, {script::SimilarCommand{"n2"}});
  EXPECT_EQ(jobs_labelled(state, "fastrp"), 1u) << "one run for both asks";
  test::drain_until_idle(state);
  EXPECT_TRUE(has_similarity_index(state));
  EXPECT_FALSE(embedding_running(state));
  ASSERT_EQ(state.script_queue.size(), 1u) << "the newest ask, once";
  EXPECT_EQ(state.script_queue.front(), script::ScriptCommand(script::SimilarCommand{"n2"}));
  EXPECT_TRUE(state.workspace->after_embedding.empty());

  // A cancelled run: what waited for it is dropped.
  state.script_queue.clear();
  // Removing the stored folder is enough to make the next check fail, which brings back the
  // situation in which a run is needed.
  std::filesystem::remove_all(analysis::embedding_dir(*state.workspace->dataset, "fastrp"));
  ASSERT_FALSE(has_similarity_index(state));
  run_embedding_then(state, {script::SimilarCommand{"n3"}});
  ASSERT_TRUE(state.workspace->embedding_job);
  core::cancel_job(*state.workspace->embedding_job);
  test::drain_until_idle(state);
  EXPECT_FALSE(state.workspace->embedding_job);
  EXPECT_TRUE(state.workspace->after_embedding.empty());
  // Cancelling races with the end of the run. If the embedding was stored before the cancel took
  // effect, the question may rightly be queued, so the empty queue is checked just for a run that
  // left no embedding.
  if (!has_similarity_index(state)) {
    EXPECT_TRUE(state.script_queue.empty());
  }
}

}  // namespace
}  // namespace orbel::app
