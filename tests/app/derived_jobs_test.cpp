// The derived-view job bodies on the test thread: arrangement, similar nodes,
// Sankey flows, the community matrix and the version comparison.
#include <array>
#include <filesystem>
#include <numeric>

#include <gtest/gtest.h>

#include "analysis/embedding_store.hpp"
#include "analysis/result_store.hpp"
#include "analysis/similarity_index.hpp"
#include "app/jobs/derived_jobs.hpp"
#include "app/lists/state_lists.hpp"
#include "app/state/layers.hpp"
#include "app/views/arrange.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/view_bundle.hpp"
#include "core/half_float.hpp"
#include "core/progress.hpp"
#include "render/canvas_fixtures.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"
#include "store/failure_words.hpp"

namespace orbel::app {
namespace {

using Edges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// What one job body left behind: the messages it posted, in order, and its progress as read after
// it returned. The tests look at both, since a failed or cancelled job is told apart by its
// messages as well as by its state.
struct Run {
  std::vector<JobMsg> messages;
  core::ProgressSnapshot progress;
  // Returns the first message whose payload holds a T, or null if there is none. The pointer
  // points into `messages`, so keep the Run in a variable while using it; calling this on a
  // temporary Run leaves it dangling after that statement.
  template <class T>
  T const* first() const {
    for (auto const& m : messages)
      if (auto const* p = std::get_if<T>(&m.payload)) return p;
    return nullptr;
  }
  // Returns a copy of the text, so it can be called on a temporary Run. An empty string means that
  // no Failed message was posted, which is why the tests also print it when an expected result is
  // absent.
  std::string failure() const {
    auto const* f = first<msg::Failed>();
    return f ? f->text : std::string();
  }
};

// Runs a body to its end on the calling thread under a fresh handle. With `cancelled` the handle
// is already cancelled when the body starts, so the test does not depend on timing.
Run run_body(JobBody const& body, std::string label, bool cancelled = false) {
  auto handle = core::new_job_handle(label);
  // No scheduler is involved here, so the running state is set by hand. It comes before the
  // cancel, so that the cancel acts on a job marked as running.
  core::progress_set_state(handle.progress, core::kProgressRunning);
  if (cancelled) core::cancel_job(handle);
  Run run{test::run_body_now(label, body, handle), {}};
  // Taken after the body has returned, so it shows the final state and the last stage the job
  // named.
  run.progress = core::progress_snapshot(handle.progress);
  return run;
}

// Packs with the first byte lowest: {0x10, 0x20, 0x40, 0xff} becomes 0xff402010. Each byte is
// widened to an unsigned 32-bit value before its shift, so a fourth byte of 128 or more does not
// run into the sign bit of an int.
std::uint32_t packed(lists::Rgba c) {
  return std::uint32_t{c[0]} | std::uint32_t{c[1]} << 8 | std::uint32_t{c[2]} << 16 | std::uint32_t{c[3]} << 24;
}

class DerivedJobs : public testing::ViewBundles {};

// ---- arrangement --------------------------------------------------------------

TEST_F(DerivedJobs, ArrangementKeepsTheHighestDegreeNodes) {
  // Nodes 0..499 are isolated; a path runs through 500..2499, so its inner
  // nodes have degree 2 and its two ends degree 1.
  Edges edges;
  // Gives 1,999 edges over exactly 2,000 connected nodes: 1,998 inner ones and two ends. That
  // equals the node cap, so the 500 isolated nodes are just what the cut has to drop.
  for (std::uint32_t v = 500; v < 2499; ++v) edges.emplace_back(v, v + 1);
  auto const ds = plain(2500, edges);
  std::vector<std::uint32_t> all(2500);
  std::iota(all.begin(), all.end(), 0u);
  std::reverse(all.begin(), all.end());  // the input order does not matter

  auto const cut = arrange_nodes(*ds, all, nullptr);
  EXPECT_TRUE(cut.truncated);
  ASSERT_EQ(cut.nodes.size(), 2000u);
  // Equal degrees by node ID, as text ("n1000" before "n501"), on this
  // directed dataset too.
  EXPECT_EQ(cut.nodes.front(), 1000u);
  // Text order puts n1000 to n2498 first and n501 to n999 after them, so the last of the 1,998
  // nodes of degree 2 stands at position 1997.
  EXPECT_EQ(cut.nodes[1997], 999u);
  // Degree ranks before ID: 2499 follows each node of degree 2, and then precedes 500 because
  // "n2499" sorts before "n500".
  EXPECT_EQ(cut.nodes[1998], 2499u);  // degree 1
  EXPECT_EQ(cut.nodes[1999], 500u);
  // The thousands separator is a thin space (U+2009), not a comma or a plain space. The edge count
  // covers the nodes kept, here the whole path.
  EXPECT_EQ(cut.caption, "2\u2009000 nodes, 1\u2009999 edges");
  EXPECT_EQ(cut.labels.front(), "n1000");
  // With a null mapping each node gets the neutral grey.
  EXPECT_EQ(cut.colours, std::vector<std::uint32_t>(2000, packed(lists::kNeutralGrey)));

  std::vector<std::uint32_t> path(all.begin(), all.begin() + 2000);  // 2499 down to 500, plus a stray index
  // An index beyond the dataset's 2,500 nodes is dropped before the cap is applied: 2,001 entries
  // go in, 2,000 nodes come out, and the result does not count as truncated.
  path.push_back(7'000'000);
  auto const exact = arrange_nodes(*ds, path, nullptr);
  EXPECT_FALSE(exact.truncated);
  EXPECT_EQ(exact.nodes.size(), 2000u);
}

TEST_F(DerivedJobs, ArrangementEdgesSelfLoopsAndTheCap) {
  // Node 0 has degree 4 because its self-loop counts at both ends (2 + 1 + 1); node 1 has 3. The
  // edge to node 2 leaves the selection but still counts towards the degree of node 1.
  auto const small = plain(3, {{0, 0}, {0, 1}, {1, 0}, {1, 2}});
  auto const mapping = render::testing::make_mapping({0.0f, 1.0f, 0.5f});
  auto const a = arrange_nodes(*small, {1, 0}, &mapping);
  EXPECT_EQ(a.nodes, (std::vector<std::uint32_t>{0, 1}));  // degrees 4 and 3
  // Source and target are positions in `a.nodes`, not dataset indices; the third number is the
  // weight. The opposite edges 0→1 and 1→0 stay separate on directed data.
  EXPECT_EQ(a.edges, (std::vector<ArrangedEdge>{{0, 1, 1}, {1, 0, 1}}));  // no edge for the self-loop
  // The self-loop is part of the 3 edges counted and is then named as not drawn, so the caption
  // agrees with the dataset while `a.edges` holds two entries.
  EXPECT_EQ(a.caption, "2 nodes, 3 edges (1 self-loop, not drawn)");
  EXPECT_EQ(a.labels, (std::vector<std::string>{"n0", "n1"}));
  // Colours follow the order of `a.nodes`, but the mapping is looked up by dataset index. The
  // input {1, 0} was reordered to {0, 1}, so the two orders must not be mixed up.
  EXPECT_EQ(a.colours, (std::vector<std::uint32_t>{packed(lists::color_bytes(render::node_color_at(mapping, 0))),
                                                   packed(lists::color_bytes(render::node_color_at(mapping, 1)))}));

  // Every ordered pair of 210 nodes: 43,890 edges, cut to exactly 40,000.
  Edges dense;
  for (std::uint32_t s = 0; s < 210; ++s)
    for (std::uint32_t t = 0; t < 210; ++t)
      if (s != t) dense.emplace_back(s, t);
  auto const ds = plain(210, dense);
  std::vector<std::uint32_t> nodes(210);
  std::iota(nodes.begin(), nodes.end(), 0u);
  auto const capped = arrange_nodes(*ds, nodes, nullptr);
  EXPECT_EQ(capped.edges.size(), kArrangedEdgeLimit);
  // After the edge cap the caption gives the number kept, not the 43,890 present.
  EXPECT_EQ(capped.caption, "210 nodes, 40\u2009000 edges");
  // `truncated` reports a cut in nodes; reaching the edge cap does not set it.
  EXPECT_FALSE(capped.truncated);
}

// One undirected graph written with its columns in either order arranges
// alike: each edge runs from the end whose ID sorts first, the hive's axes are
// degree thirds named so (not sources and sinks), and the meta-graph draws
// one line per pair with its total and no arrow, under a caption without
// direction. The directed reading keeps its senders and receivers.
TEST_F(DerivedJobs, UndirectedArrangementsAndTheMetaGraphDoNotFollowTheColumns) {
  // The degrees are 4 for n0, 3 for n1 and n3, and 2 for n2, n4 and n5. The rows run in mixed
  // directions, so a result that followed the columns would change when they are swapped.
  Edges const edges{{0, 1}, {2, 0}, {0, 3}, {4, 0}, {1, 2}, {3, 5}, {5, 4}, {3, 1}};
  Edges swapped = edges;
  for (auto& [a, b] : swapped) std::swap(a, b);
  std::vector<std::uint32_t> const all{0, 1, 2, 3, 4, 5};
  // Splits the nodes into {0, 1, 2} and {3, 4, 5}. Three edges cross: 0–3, 4–0 and 3–1.
  std::vector<std::uint32_t> const labels{0, 0, 0, 1, 1, 1};
  render::Positions const positions{{0, 0}, {1, 0}, {0, 1}, {5, 5}, {6, 5}, {5, 6}};
  struct Drawn {
    Arrangement nodes, communities;
    std::vector<views::HiveClass> axes;
    std::vector<MetaStroke> straight, bundled;
    std::string caption;
  };
  // Builds a dataset from one edge order and collects each derived drawing from it, so that two
  // orders can be compared field by field.
  auto draw = [&](Edges const& order, bool directed) {
    auto const ds = bundle(std::vector<testing::ViewNode>(6), order, directed);
    Drawn d;
    d.nodes = arrange_nodes(*ds, all, nullptr);
    // The hive view takes the arranged edges with their positions, so the axes come out in
    // arrangement order, not in order of node index.
    for (auto const& node : views::hive_nodes(6, d.nodes.edges, ImVec2(0, 0), 100, d.nodes.directed))
      d.axes.push_back(node.axis);
    auto const meta = render::build_meta_graph(*ds, positions, labels, 1, 10);
    d.communities = arrange_communities(meta, nullptr);
    d.straight = meta_graph_strokes(meta, false, 100);
    d.bundled = meta_graph_strokes(meta, true, 100);
    d.caption = meta_graph_caption(meta);
    return d;
  };
  Drawn const one = draw(edges, false), two = draw(swapped, false);
  EXPECT_FALSE(one.nodes.directed);
  EXPECT_EQ(one.nodes.nodes, two.nodes.nodes);
  EXPECT_EQ(one.nodes.edges, two.nodes.edges);
  for (ArrangedEdge const& e : one.nodes.edges)
    EXPECT_LT(one.nodes.labels[e.source], one.nodes.labels[e.target]) << "n0 … n5 sort as their numbers";
  EXPECT_EQ(one.axes, two.axes);
  // Degree 4 (n0) on the high axis, 3 (n1, n3) on the middle, 2 on the low.
  using H = views::HiveClass;
  // The class names are reused for undirected data: Source stands for the low third, Transit for
  // the middle and Sink for the high one. Entries start as Source, and the loop below sets each of
  // them.
  std::vector<H> expected(6, H::Source);
  for (std::size_t i = 0; i < 6; ++i) {
    std::uint64_t degree = 0;
    // Counts how many edge ends touch the node at arranged position i. Looking up
    // `one.nodes.nodes[i]` keeps `expected` in the same order as `one.axes`.
    for (auto [a, b] : edges) degree += (a == one.nodes.nodes[i]) + (b == one.nodes.nodes[i]);
    expected[i] = degree == 4 ? H::Sink : degree == 3 ? H::Transit : H::Source;
  }
  EXPECT_EQ(one.axes, expected);
  EXPECT_EQ(views::hive_axis_names(false)[2], "high degree");
  EXPECT_EQ(views::hive_caption(false).find("only send"), std::string::npos);
  EXPECT_EQ(one.communities.edges, two.communities.edges);
  // The three crossing edges fold into one entry with their total, whichever way each was stored.
  EXPECT_EQ(one.communities.edges, (std::vector<ArrangedEdge>{{0, 1, 3}}));
  EXPECT_EQ(one.straight, two.straight);
  EXPECT_EQ(one.bundled, two.bundled);
  EXPECT_EQ(one.straight, (std::vector<MetaStroke>{{0, 1, 3, false}}));
  // Without direction there is one line per pair, so bundling has no second lane to separate and
  // both modes give the same stroke.
  EXPECT_EQ(one.bundled, one.straight);
  EXPECT_EQ(one.caption, two.caption);
  EXPECT_EQ(one.caption.find("direction"), std::string::npos) << one.caption;

  // Directed: n0 → n3, n4 → n0 and n3 → n1 cross between the communities
  // both ways, drawn as two arrowed lanes when bundled.
  Drawn const directed = draw(edges, true);
  EXPECT_TRUE(directed.nodes.directed);
  EXPECT_NE(directed.caption.find("arrows: net direction"), std::string::npos);
  // Weight 1 from community 0 to 1 is n0 → n3; weight 2 back is n4 → n0 and n3 → n1. The two lanes
  // add up to the undirected total of 3.
  EXPECT_EQ(directed.bundled, (std::vector<MetaStroke>{{0, 1, 1, true}, {1, 0, 2, true}}));
  EXPECT_EQ(views::hive_axis_names(true)[0], "sources");
}

TEST_F(DerivedJobs, ArrangementOfCommunities) {
  render::MetaGraph graph;
  // Sizes fall from 300 to 100, so the list is already ordered by size and the 201st community, at
  // position 200, is the one that goes beyond the limit of 200.
  for (std::uint32_t i = 0; i < 201; ++i) graph.nodes.push_back(render::MetaNode{.members = 300u - i, .label = i});
  // Position and label now differ at index 2, which shows that names and colours are looked up by
  // label while edges refer to positions.
  graph.nodes[2].label = 12;
  // Each link holds two positions, the weight from the first to the second, and the weight back.
  // {2, 3, 1, 2} therefore becomes 2→3 with 1 and 3→2 with 2, while {0, 1, 3, 0} gives a single
  // edge.
  graph.edges = {{0, 1, 3, 0}, {1, 200, 5, 5}, {2, 3, 1, 2}};
  render::CategoryInfo categories;
  categories.labels = {"zero", "one"};  // names only for labels 0 and 1
  categories.color_of_code = {{0, 0x80402010u}, {12, 0xff000000u}};

  auto const a = arrange_communities(graph, &categories);
  EXPECT_TRUE(a.truncated);
  ASSERT_EQ(a.labels.size(), 200u);
  EXPECT_EQ(std::vector<std::string>(a.labels.begin(), a.labels.begin() + 4),
            (std::vector<std::string>{"zero", "one", "#12", "#3"}));
  // Label 1 has a name but no colour entry, so it falls back to the group grey; the colours given
  // for 0 and 12 pass through unchanged.
  EXPECT_EQ(std::vector<std::uint32_t>(a.colours.begin(), a.colours.begin() + 3),
            (std::vector<std::uint32_t>{0x80402010u, packed(lists::kGroupGrey), 0xff000000u}));
  // One edge for the link with a zero direction; none for the cut community 200.
  EXPECT_EQ(a.edges, (std::vector<ArrangedEdge>{{0, 1, 3}, {2, 3, 1}, {3, 2, 2}}));
  EXPECT_EQ(a.caption, "200 largest communities, 3 connections");
  EXPECT_TRUE(a.nodes.empty());

  // The link from 1 to 200 stays in `graph.edges` and now points past the end of the node list, so
  // an edge's ends have to be checked against the communities shown before they are used.
  graph.nodes.resize(150);
  auto const plain_colours = arrange_communities(graph, nullptr);
  EXPECT_FALSE(plain_colours.truncated);
  EXPECT_EQ(plain_colours.labels[0], "#0");
  EXPECT_EQ(plain_colours.colours, std::vector<std::uint32_t>(150, packed(lists::kNeutralGrey)));

  // An empty table is not the same as no table: a missing colour gives the group grey, whereas a
  // null pointer gives the neutral grey.
  categories = render::CategoryInfo{};
  auto const empty_table = arrange_communities(graph, &categories);
  EXPECT_EQ(empty_table.colours[0], packed(lists::kGroupGrey));

  auto const ds = plain(2, {});
  // The fourth field, the meta-graph, is null. The job then has to fail with a message and post no
  // ArrangementReady.
  ArrangementRequest none{"meta:x", std::nullopt, ds, nullptr, nullptr, nullptr};
  auto const failed = run_body(arrangement_job_body(4, none), "arrangement");
  EXPECT_EQ(failed.failure(), "arrangement: no meta-graph");
  EXPECT_EQ(failed.first<msg::ArrangementReady>(), nullptr);

  ArrangementRequest meta{"meta:x", std::nullopt, ds,
                          std::make_shared<render::MetaGraph const>(graph), nullptr, nullptr};
  auto const ok = run_body(arrangement_job_body(4, meta), "arrangement");
  auto const* ready = ok.first<msg::ArrangementReady>();
  ASSERT_NE(ready, nullptr) << ok.failure();
  EXPECT_EQ(ready->key, "meta:x");
  // The epoch handed to the job body comes back in its message unchanged.
  EXPECT_EQ(ready->epoch, 4u);
  EXPECT_EQ(ready->arrangement->labels.size(), 150u);
  EXPECT_EQ(ok.progress.stage, "collect the subgraph");
}

// ---- similar nodes -------------------------------------------------------------

class SimilarJobs : public DerivedJobs {
 protected:
  // Rows of 4 values: nodes 1 and 2 close to node 0, node 3 opposite.
  void store_fastrp(store::Dataset const& ds) {
    // Row i belongs to node i, so the dataset must have exactly 5 nodes for the 20 values. Seen
    // from node 0 the order is 1, 2, 4, 3, by angle as well as by distance, which makes the first
    // two hits predictable.
    std::vector<float> const rows = {1, 0, 0, 0, 0.9f, 0.1f, 0, 0, 0.8f, 0, 0.2f, 0, -1, 0, 0, 0,
                                     0.7f, 0.7f, 0, 0};
    std::vector<std::uint16_t> bits(rows.size());
    // The store takes half-precision values, so the floats are converted into a buffer of the same
    // length first.
    core::f32_to_f16_vec(rows, bits);
    analysis::EmbeddingMeta const meta{"fastrp", ds.manifest().dataset_id, 4, ds.node_count(), "test", json::Value()};
    auto written = analysis::write_embedding(ds, meta, bits);
    ASSERT_TRUE(written) << written.error().display();
  }
  SimilarRequest request(store::DatasetHandle ds) {
    SimilarRequest r;
    // Read before the next line moves `ds` away; the other order would use a handle that has been
    // moved from.
    r.dataset_id = ds->manifest().dataset_id;
    r.dataset = std::move(ds);
    r.node = 0;
    r.k = 3;
    return r;
  }
};

TEST_F(SimilarJobs, MissingEmbeddingFailsWithWhatItNeeds) {
  auto const ds = plain(5, {{0, 1}});
  ASSERT_FALSE(analysis::default_embedding(*ds));
  auto const run = run_body(find_similar_job_body(1, request(ds)), "find similar");
  EXPECT_EQ(run.failure(), "find similar: " + store::failure_words(core::CoreError::validation(
                                                   std::string(viewmodel::kSimilarNeedsEmbedding))));
  // The stage stays set after the failure, so the progress shows at which step the job stopped.
  EXPECT_EQ(run.progress.stage, "nearest neighbours in the embedding");

  auto stray = request(ds);
  // With 5 nodes the valid indices are 0 to 4, so 5 is the first bad one. The embedding is missing
  // here too, yet the message is about the node: the range check comes first.
  stray.node = 5;
  EXPECT_EQ(run_body(find_similar_job_body(1, stray), "find similar").failure(),
            "find similar: node 5 is not in the dataset (5 nodes)");
}

TEST_F(SimilarJobs, GroupsFromLeidenOrNoneAndTheKeptIndex) {
  auto const ds = plain(5, {{0, 1}, {1, 2}});
  store_fastrp(*ds);

  // No "leiden" result: hits without groups, found by the exact scan.
  auto const scan = run_body(find_similar_job_body(1, request(ds)), "find similar");
  auto const* found = scan.first<msg::SimilarNodesFound>();
  ASSERT_NE(found, nullptr) << scan.failure();
  ASSERT_FALSE(found->found->result->hits.empty());
  EXPECT_EQ(found->found->result->hits[0].node, 1u);
  // `same_group` has three values: 1 for the same group, 0 for a different one, and 2 when there
  // is no partition to compare with.
  EXPECT_EQ(found->found->result->hits[0].same_group, 2);
  // The exact scan loads no index, so there is none for the caller to keep.
  EXPECT_FALSE(found->found->index);
  EXPECT_EQ(found->found->dataset_id, ds->manifest().dataset_id);

  // A stored "leiden" partition gives the groups.
  auto leiden = analysis::new_analysis_result("leiden", "test", "none");
  leiden.meta.dataset_id = ds->manifest().dataset_id;
  // Nodes 0 and 1 share community 0 and the other three are in community 1. The hits for node 0
  // are therefore node 1 in the same group, then node 2 in a different one.
  analysis::add_result_column(leiden, "community", analysis::ColumnEntity::Node, analysis::column_kind::Partition{2, 0},
                              "", std::vector<std::uint32_t>{0, 0, 1, 1, 1});
  ASSERT_TRUE(analysis::save_result(*ds, leiden));
  auto const grouped = run_body(find_similar_job_body(1, request(ds)), "find similar");
  ASSERT_NE(grouped.first<msg::SimilarNodesFound>(), nullptr) << grouped.failure();
  auto const& hits = grouped.first<msg::SimilarNodesFound>()->found->result->hits;
  ASSERT_GE(hits.size(), 2u);
  EXPECT_EQ(hits[0].same_group, 1);  // node 1
  EXPECT_EQ(hits[1].same_group, 0);

  // With a stored index the job hands back the index it loaded; passed
  // back in, it is searched again even after the files are gone.
  auto const embedding = analysis::load_embedding(*ds, "fastrp");
  ASSERT_TRUE(embedding);
  ASSERT_TRUE(analysis::build_similarity_index(*ds, *embedding, nullptr, 8, 50));
  auto const loaded = run_body(find_similar_job_body(1, request(ds)), "find similar");
  ASSERT_NE(loaded.first<msg::SimilarNodesFound>(), nullptr) << loaded.failure();
  auto const index = loaded.first<msg::SimilarNodesFound>()->found->index;
  ASSERT_TRUE(index);
  EXPECT_TRUE(loaded.first<msg::SimilarNodesFound>()->found->result->approximate);
  // Removes the index files but leaves the embedding in place. The job can no longer load an index
  // from disk, so an approximate result in the next run can come only from the one passed in.
  for (auto const& entry : std::filesystem::directory_iterator(analysis::embedding_dir(*ds, "fastrp")))
    if (entry.path().filename().string().starts_with("hnsw")) std::filesystem::remove(entry.path());
  auto with_kept = request(ds);
  with_kept.index = index;
  auto const reused = run_body(find_similar_job_body(1, with_kept), "find similar");
  ASSERT_NE(reused.first<msg::SimilarNodesFound>(), nullptr) << reused.failure();
  EXPECT_EQ(reused.first<msg::SimilarNodesFound>()->found->index, index);
  EXPECT_TRUE(reused.first<msg::SimilarNodesFound>()->found->result->approximate);
}

TEST_F(SimilarJobs, SuggestLinks) {
  // On this path node 0 reaches node 2 through node 1, while node 3 is three hops away and node 1
  // is already linked. Asking for 5 candidates therefore yields one.
  auto const ds = plain(4, {{0, 1}, {1, 2}, {2, 3}});
  auto const run = run_body(suggest_links_job_body(2, ds, 0, 5), "suggest links");
  auto const* found = run.first<msg::LinkCandidatesFound>();
  ASSERT_NE(found, nullptr) << run.failure();
  EXPECT_EQ(found->found->node, 0u);
  ASSERT_EQ(found->found->result->candidates.size(), 1u);
  EXPECT_EQ(found->found->result->candidates[0].node, 2u);
  EXPECT_EQ(run.progress.stage, "two-hop candidates (Adamic\u2013Adar)");
}

// ---- Sankey ------------------------------------------------------------------------

TEST_F(DerivedJobs, SankeyFlowsRanksValuesAndGroups) {
  using testing::ViewNode;
  // "side": Left 2, Right 2, Up 1, no value 2.
  auto const ds = bundle({ViewNode{std::nullopt, "Left", 1.0}, ViewNode{std::nullopt, "Right", 1.0},
                          ViewNode{std::nullopt, "Right", 1.0}, ViewNode{std::nullopt, "Left", 1.0},
                          ViewNode{std::nullopt, "Up", 1.0}, ViewNode{}, ViewNode{}},
                         {{0, 2}, {1, 4}, {5, 0}, {4, 3}});
  auto const nogroup = render::kNoCategory;
  auto groups = std::make_shared<render::CategoryInfo>();
  // Node 4 has no category. It counts towards "other" in both tables below and does not appear
  // among the ranked groups.
  groups->codes = {4, 4, 9, 9, nogroup, 9, 4};
  // The counts list 9 before 4 on purpose: with 3 members each, the smaller code must win, not the
  // first entry.
  groups->count_of_code = {{9, 3}, {4, 3}, {nogroup, 1}};  // a tie: group 4 ranks first

  auto const flows = sankey_flows(*ds, "side", *groups);
  ASSERT_TRUE(flows) << flows.error().display();
  // Left and Right tie; the smaller code (Left, seen first) ranks first.
  EXPECT_EQ(flows->value_labels, (std::vector<std::string>{"Left", "Right", "Up", "other / none"}));
  EXPECT_EQ(flows->groups, (std::vector<std::uint32_t>{4, 9}));
  // Rows: Left, Right, Up, other; columns: group 4, group 9, other.
  EXPECT_EQ(flows->value_to_group, (std::vector<std::uint64_t>{0, 1, 0,  //
                                                               0, 0, 1,  //
                                                               0, 1, 0,  //
                                                               1, 0, 0}));
  // The second half of the diagram: row is the source's group, column the target's value. 0→2 and
  // 1→4 leave group 4 for Right and Up. Each table sums to the 4 edges of the dataset.
  EXPECT_EQ(flows->group_to_value, (std::vector<std::uint64_t>{0, 1, 1, 0,  //
                                                               1, 0, 0, 0,  //
                                                               1, 0, 0, 0}));

  auto const ready = run_body(sankey_job_body(3, ds, "side", "k1", groups), "sankey");
  ASSERT_NE(ready.first<msg::SankeyReady>(), nullptr) << ready.failure();
  EXPECT_EQ(ready.first<msg::SankeyReady>()->data->key, "k1");
  EXPECT_EQ(ready.progress.stage, "edge flows between attribute values and communities");
  EXPECT_EQ(run_body(sankey_job_body(3, ds, "rank", "k2", groups), "sankey").failure(),
            "sankey: `rank` is not categorical");
}

// ---- community matrix ----------------------------------------------------------------

TEST_F(DerivedJobs, CommunityMatrixCellsAndColours) {
  auto const ds = plain(4, {{0, 1}, {1, 1}, {2, 0}, {3, 0}});
  render::CategoryInfo groups;
  groups.codes = {7, 7, 7, 8};
  auto m = community_matrix(*ds, groups, 7);
  ASSERT_TRUE(m) << m.error().display();
  ASSERT_EQ(m->members.size(), 3u);
  EXPECT_EQ(m->edge_count, 3u);  // 0->1, the self-loop 1->1, 2->0; 3 is no member
  EXPECT_EQ(m->community, 7u);
  // Inverse of `members`: from node index to its row and column. The test thus makes no assumption
  // about the order in which the matrix places its members.
  std::array<std::size_t, 3> pos{};
  for (std::size_t t = 0; t < 3; ++t) pos[m->members[t]] = t;
  auto cell = [&](std::uint32_t a, std::uint32_t b) {
    // Row is the source, column the target, with four bytes per cell: row 1, column 2 of three
    // members starts at byte (1 * 3 + 2) * 4 = 20.
    std::size_t const i = (pos[a] * 3 + pos[b]) * 4;
    return std::array<std::uint8_t, 4>{m->image[i], m->image[i + 1], m->image[i + 2], m->image[i + 3]};
  };
  std::array<std::uint8_t, 4> const edge{0x5c, 0x5e, 0x69, 0xff}, blank{0, 0, 0, 0};
  EXPECT_EQ(cell(0, 1), edge);
  EXPECT_EQ(cell(2, 0), edge);
  EXPECT_EQ(cell(1, 0), blank);  // not symmetrised
  EXPECT_EQ(cell(1, 1), edge);   // the self-loop paints over the diagonal
  EXPECT_EQ(cell(0, 0), kMatrixDiagonal);

  // The colour's alpha is 0 here, yet the painted cell must come out opaque. The low byte is the
  // first channel, so 0x00402010 gives 0x10, 0x20, 0x40 and then 0xff.
  groups.color_of_code = {{7, 0x00402010u}};
  auto coloured = community_matrix(*ds, groups, 7);
  ASSERT_TRUE(coloured);
  std::size_t const i = (pos[0] * 3 + pos[1]) * 4;
  EXPECT_EQ((std::array<std::uint8_t, 4>{coloured->image[i], coloured->image[i + 1], coloured->image[i + 2],
                                         coloured->image[i + 3]}),
            (std::array<std::uint8_t, 4>{0x10, 0x20, 0x40, 0xff}));
}

// On undirected data an edge fills both of its cells, whichever way its row
// was stored: the matrix is symmetric and the same for a file whose columns
// are swapped. Painted cells off the diagonal are twice the internal pairs.
TEST_F(DerivedJobs, CommunityMatrixIsSymmetricOnUndirectedData) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> const edges{{0, 1}, {2, 0}, {3, 2}, {1, 3}, {4, 0}};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> swapped;
  for (auto [a, b] : edges) swapped.emplace_back(b, a);
  render::CategoryInfo groups;
  // Node 4 is in another community, so the edge 4–0 must leave no mark and 4 of the 5 edges
  // remain.
  groups.codes = {1, 1, 1, 1, 2};
  std::vector<std::vector<std::uint8_t>> images;
  for (Edges const* list : std::array<Edges const*, 2>{&edges, &swapped}) {
    auto const ds = bundle(std::vector<testing::ViewNode>(5), *list, false);
    auto m = community_matrix(*ds, groups, 1);
    ASSERT_TRUE(m) << m.error().display();
    ASSERT_EQ(m->members.size(), 4u);
    std::size_t off_diagonal = 0;
    for (std::size_t r = 0; r < 4; ++r)
      for (std::size_t c = 0; c < 4; ++c) {
        // Reads a cell's fourth byte, its alpha, as the sign that it was painted; a blank cell has
        // 0.
        auto const at = [&](std::size_t a, std::size_t b) { return m->image[(a * 4 + b) * 4 + 3]; };
        EXPECT_EQ(at(r, c), at(c, r)) << r << "," << c;
        off_diagonal += r != c && at(r, c) != 0;
      }
    EXPECT_EQ(off_diagonal, 2u * 4u);  // 0-1, 0-2, 2-3, 1-3 among the members
    // Rearranges the cells by node index before comparing, because the two datasets may order
    // their members differently. The members are nodes 0 to 3, so 16 entries are enough.
    std::vector<std::uint8_t> by_node(16);
    for (std::size_t r = 0; r < 4; ++r)
      for (std::size_t c = 0; c < 4; ++c) by_node[m->members[r] * 4 + m->members[c]] = m->image[(r * 4 + c) * 4 + 3];
    images.push_back(by_node);
  }
  EXPECT_EQ(images[0], images[1]);
}

TEST_F(DerivedJobs, CommunityMatrixMemberLimit) {
  auto const ds = plain(3001, {{0, 1}});
  auto groups = std::make_shared<render::CategoryInfo>();
  groups->codes.assign(3001, 5);
  // Leaves 3,000 members in group 5, exactly the limit, which is still accepted. The image then
  // takes 3000 * 3000 * 4 = 36,000,000 bytes.
  groups->codes[3000] = 6;
  auto const accepted = run_body(community_matrix_job_body(1, ds, groups, 5), "community matrix");
  ASSERT_NE(accepted.first<msg::CommunityMatrixReady>(), nullptr) << accepted.failure();
  EXPECT_EQ(accepted.first<msg::CommunityMatrixReady>()->matrix->members.size(), 3000u);
  EXPECT_EQ(accepted.first<msg::CommunityMatrixReady>()->matrix->image.size(), 3000u * 3000u * 4u);

  // Moves the last node into the group, one member over the limit. Changing the shared table is
  // fine here because the previous job has already run to its end on this thread.
  groups->codes[3000] = 5;
  EXPECT_EQ(run_body(community_matrix_job_body(1, ds, groups, 5), "community matrix").failure(),
            "community matrix: #5 has 3001 members; the matrix drill-down takes up to 3 000");
  // The label at index 5 now names the community; without labels the message falls back to "#5".
  groups->labels = {"a", "b", "c", "d", "e", "five"};
  EXPECT_EQ(community_matrix(*ds, *groups, 5).error().display(),
            "validation error: five has 3001 members; the matrix drill-down takes up to 3 000");
}

// ---- version comparison ------------------------------------------------------------------

TEST_F(DerivedJobs, CompareVersionsWithACopyANonBundleAndACancel) {
  // The pair 2→3 occurs twice, so there are 4 edges but 3 distinct pairs.
  auto const ds = plain(4, {{0, 1}, {1, 2}, {2, 3}, {2, 3}});
  auto const copy = dir_ / "copy";
  std::filesystem::copy(ds->root(), copy, std::filesystem::copy_options::recursive);

  auto const same = run_body(compare_versions_job_body(6, copy, ds), "compare versions");
  auto const* compared = same.first<msg::VersionsCompared>();
  ASSERT_NE(compared, nullptr) << same.failure();
  auto const& diff = compared->comparison->diff;
  EXPECT_EQ(compared->comparison->earlier, copy);
  EXPECT_EQ(diff.nodes_added + diff.nodes_removed + diff.pairs_added + diff.pairs_removed, 0u);
  // Kept edges are counted per edge, so both copies of 2→3 have their bit set.
  EXPECT_EQ(analysis::bitset_count(diff.kept_edges), 4u);
  EXPECT_EQ(same.progress.stage, "match nodes by ID and compare");
  auto const mask = kept_edges_mask(compared->comparison);
  // The mask points at the bitset inside the comparison instead of holding a copy.
  EXPECT_EQ(mask.get(), &diff.kept_edges);

  // The directory exists but is empty, so the failure is about the absent manifest and not about a
  // bad path.
  auto const not_bundle = dir_ / "empty";
  std::filesystem::create_directories(not_bundle);
  auto const failed = run_body(compare_versions_job_body(6, not_bundle, ds), "compare versions");
  EXPECT_EQ(failed.failure(), "compare versions: " + core::path_text(not_bundle) +
                                  " is not an Orbel dataset (it has no manifest.json)");
  EXPECT_EQ(failed.progress.stage, "open the earlier version");
  EXPECT_EQ(failed.progress.state, core::kProgressFailed);

  // Both versions are valid, so the cancel alone decides the outcome. A cancelled job posts
  // neither a result nor a failure; its progress state is what reports it.
  auto const cancelled = run_body(compare_versions_job_body(6, copy, ds), "compare versions", true);
  EXPECT_EQ(cancelled.progress.state, core::kProgressCancelled);
  EXPECT_EQ(cancelled.first<msg::VersionsCompared>(), nullptr);
  EXPECT_EQ(cancelled.first<msg::Failed>(), nullptr);
}

}  // namespace
}  // namespace orbel::app
