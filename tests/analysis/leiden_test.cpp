// The Leiden kernel: outcomes on small graphs, the same outcome on any
// number of threads, the tie and minimum-gain rules of local moving and
// refinement, start partitions and cancellation.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/community_helpers.hpp"
#include "analysis/leiden.hpp"
#include "core/pool.hpp"
#include "structure_fixtures.hpp"
#include "test_graph.hpp"

namespace orbel::analysis {
namespace {

using testing::TestGraph;
// Marks a node that belongs to no community, both in expected labels and in start partitions.
constexpr std::uint32_t X = kNoCommunity;

// Projects the whole graph to a symmetric CSR and turns that into the kernel's input. No node is
// left out here; tests that want a smaller view pass a node filter to the run instead.
CommunityGraph community_of(TestGraph const& g) {
  auto view = testing::full_view(g);
  auto csr = build_symmetric_csr(view);
  return community_graph_from_csr(csr, false);
}

// `cliques` cliques of `size` nodes, clique i joined to clique i+1 by one
// edge (a ring when `ring`).
TestGraph cliques(std::uint32_t count, std::uint32_t size, bool ring) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (std::uint32_t c = 0; c < count; ++c) {
    for (std::uint32_t a = 0; a < size; ++a)
      for (std::uint32_t b = a + 1; b < size; ++b) edges.emplace_back(c * size + a, c * size + b);
    // Joins the last node of clique c to the first node of the next: cliques(2, 4, false) adds
    // only 3-4, and cliques(6, 5, true) closes with 29-0. Two cliques are never closed into a
    // ring, because that would put a second edge, 7-0, between the same pair.
    if (c + 1 < count || (ring && count > 2)) edges.emplace_back(c * size + size - 1, ((c + 1) % count) * size);
  }
  // The count is widened before multiplying, so the product is not formed in 32 bits.
  return testing::make_graph(std::uint64_t{count} * size, edges, false);
}

// Keeps the progress messages beside the outcome, so that a test can compare both between thread
// counts.
struct Run {
  LeidenOutcome outcome;
  std::vector<std::string> progress;
};

// For runs that must succeed. Tests that expect an error call run_leiden directly, since a failure
// here is recorded as a test failure.
Run leiden(CommunityGraph const& g, LeidenConfig const& config, NodeFilter const& in_view = {},
           std::optional<std::span<const std::uint32_t>> start = std::nullopt) {
  Run run;
  auto r = run_leiden(g, config, start, in_view, nullptr, [&](std::string const& t) { run.progress.push_back(t); });
  // A failed expectation does not stop the test: the caller then gets a default outcome and its
  // own checks run on that. The error is only read when the run failed.
  EXPECT_TRUE(r.has_value()) << r.error().display();
  if (r) run.outcome = std::move(*r);
  return run;
}

// Compares exact label values, not just the grouping, so a mere renumbering of communities counts
// as a difference. Progress is not compared here; callers do that where it matters.
void expect_same(LeidenOutcome const& a, LeidenOutcome const& b, std::string_view what) {
  EXPECT_EQ(a.labels, b.labels) << what;
  EXPECT_EQ(a.sizes, b.sizes) << what;
  EXPECT_EQ(a.levels, b.levels) << what;
  EXPECT_EQ(a.passes, b.passes) << what;
}

// Labels for consecutive groups of equal size: blocks(2, 4) is 0, 0, 0, 0, 1, 1, 1, 1.
std::vector<std::uint32_t> blocks(std::uint32_t count, std::uint32_t size) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t c = 0; c < count; ++c) out.insert(out.end(), size, c);
  return out;
}

// Each case runs on one thread, on eight threads and with the deterministic setting. The
// one-thread run is checked against the expected values, and the other two against the one-thread
// run.
TEST(LeidenDriver, SmallGraphs) {
  struct Case {
    std::string_view what;
    TestGraph graph;
    NodeFilter in_view;
    std::vector<std::uint32_t> labels;
    std::vector<std::uint64_t> sizes;
    std::vector<std::string> progress;  // checked when not empty
  };
  std::vector<Case> cases;
  cases.push_back({"two cliques joined by an edge", cliques(2, 4, false), {}, blocks(2, 4), {4, 4}, {}});
  cases.push_back({"ring of cliques", cliques(6, 5, true), {}, blocks(6, 5), {5, 5, 5, 5, 5, 5}, {}});
  cases.push_back({"edgeless", testing::make_graph(5, {}, false), {}, {0, 1, 2, 3, 4}, {1, 1, 1, 1, 1},
                   {"pass 1: 5 nodes, 0 moved, 5 communities"}});
  cases.push_back({"empty", testing::make_graph(0, {}, false), {}, {}, {}, {"pass 1: 0 nodes, 0 moved, 0 communities"}});
  // Without node 0 the first clique keeps three nodes and the second has four. Labels follow
  // descending size, so the second clique gets label 0 although its nodes have higher numbers, and
  // the excluded node stays unassigned.
  cases.push_back({"node outside the view", cliques(2, 4, false), [](std::uint32_t v) { return v != 0; },
                   {X, 1, 1, 1, 0, 0, 0, 0}, {4, 3}, {}});
  for (auto& c : cases) {
    auto const g = community_of(c.graph);
    LeidenConfig config;
    auto one = core::PrivatePool(1).run([&] { return leiden(g, config, c.in_view); });
    EXPECT_EQ(one.outcome.labels, c.labels) << c.what;
    EXPECT_EQ(one.outcome.sizes, c.sizes) << c.what;
    // The cases that list messages are the graphs without edges: one pass moves nothing, and no
    // intermediate level is recorded.
    if (!c.progress.empty()) {
      EXPECT_EQ(one.progress, c.progress) << c.what;
      EXPECT_EQ(one.outcome.passes, 1u) << c.what;
      EXPECT_TRUE(one.outcome.levels.empty()) << c.what;
    }
    EXPECT_EQ(one.progress.size(), one.outcome.passes) << c.what;
    // A level is indexed by the nodes of the input graph, not by merged communities, and leaves
    // exactly the same nodes unassigned as the final labels. The size is asserted first because
    // the loop indexes both vectors.
    for (auto const& level : one.outcome.levels) {
      ASSERT_EQ(level.size(), c.labels.size()) << c.what;
      for (std::size_t v = 0; v < level.size(); ++v) EXPECT_EQ(level[v] == X, c.labels[v] == X) << c.what;
    }

    auto many = core::PrivatePool(8).run([&] { return leiden(g, config, c.in_view); });
    expect_same(one.outcome, many.outcome, c.what);
    EXPECT_EQ(one.progress, many.progress) << c.what;
    // Changed only after both pool runs, which read the same config by reference.
    config.deterministic = true;
    expect_same(one.outcome, leiden(g, config, c.in_view).outcome, c.what);
  }
}

TEST(LeidenDriver, LevelsAreDistinctAndSizesAccountForEveryNode) {
  auto const g = community_of(testing::random_graph(400, 1600, 3, false));
  auto run = leiden(g, LeidenConfig{});
  EXPECT_EQ(run.progress.size(), run.outcome.passes);
  // Passes are numbered on across iterations.
  for (std::size_t i = 0; i < run.progress.size(); ++i)
    EXPECT_TRUE(run.progress[i].starts_with("pass " + std::to_string(i + 1) + ":")) << run.progress[i];
  // No node filter is given, so the community sizes must add up to all 400 nodes, and they must
  // come in non-increasing order.
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < run.outcome.sizes.size(); ++i) {
    total += run.outcome.sizes[i];
    if (i > 0) {
      EXPECT_GE(run.outcome.sizes[i - 1], run.outcome.sizes[i]);
    }
  }
  EXPECT_EQ(total, 400u);
  // A level that repeated the final labels or the level before it would carry no information, so
  // neither may occur.
  for (std::size_t i = 0; i < run.outcome.levels.size(); ++i) {
    EXPECT_NE(run.outcome.levels[i], run.outcome.labels);
    if (i > 0) {
      EXPECT_NE(run.outcome.levels[i], run.outcome.levels[i - 1]);
    }
  }
}

// The two sizes sit on either side of the switch: 131,104 / 32 is 4,097, the first value above
// 4,096, while 131,103 / 32 still rounds down to 4,096.
TEST(LeidenDriver, ChunkSwitchKeepsTheOutcomeIndependentOfThreads) {
  // 131,103 nodes use chunks of 4,096; 131,104 nodes chunks of n/32.
  for (std::uint32_t n : {131'103u, 131'104u}) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    // Builds a path with an extra edge from every third node to the one two further on, which
    // gives a chain of triangles: 0-1-2, 3-4-5 and so on, with 2-3 between them. At 131,104 nodes
    // the last one is left over and hangs on by a single edge.
    for (std::uint32_t v = 0; v + 1 < n; ++v) {
      edges.emplace_back(v, v + 1);
      if (v % 3 == 0 && v + 2 < n) edges.emplace_back(v, v + 2);
    }
    auto const g = community_of(testing::make_graph(n, edges, false));
    LeidenConfig config;
    // Bounds the work on graphs of this size; the cap is the same for both runs, so their outcomes
    // stay comparable.
    config.max_passes = 3;
    auto one = core::PrivatePool(1).run([&] { return leiden(g, config); });
    auto many = core::PrivatePool(8).run([&] { return leiden(g, config); });
    expect_same(one.outcome, many.outcome, std::to_string(n));
    EXPECT_EQ(one.progress, many.progress) << n;
  }
}

TEST(LeidenDriver, StartPartitions) {
  auto const g = community_of(cliques(3, 4, true));
  LeidenConfig config;
  auto plain = leiden(g, config).outcome;
  // A start partition that assigns nobody must act exactly like having no start partition.
  std::vector<std::uint32_t> none(12, X);
  expect_same(plain, leiden(g, config, {}, none).outcome, "all unassigned");

  // Stored labels near 2^32 with the last nodes unassigned: their own
  // communities must not collide with the stored ones.
  std::vector<std::uint32_t> high = {4294967294u, 4294967294u, 4294967294u, 4294967294u,
                                     4294967293u, 4294967293u, 4294967293u, 4294967293u, X, X, X, X};
  // The same grouping as above with small labels. Only who shares a label may matter, not its
  // value, so both starts must give the same outcome and messages.
  std::vector<std::uint32_t> low = {0, 0, 0, 0, 1, 1, 1, 1, X, X, X, X};
  auto from_high = leiden(g, config, {}, high);
  auto from_low = leiden(g, config, {}, low);
  expect_same(from_high.outcome, from_low.outcome, "large stored labels");
  EXPECT_EQ(from_high.progress, from_low.progress);
  EXPECT_EQ(from_high.outcome.labels, blocks(3, 4));

  // A start partition needs one label per node of the graph; a shorter one is refused with an
  // error.
  std::vector<std::uint32_t> wrong(3, 0);
  auto r = run_leiden(g, config, std::span<const std::uint32_t>(wrong), {}, nullptr, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "validation error: a start partition of 3 labels for 12 nodes");
}

TEST(LeidenDriver, CancelledBeforeTheRunGivesNoProgress) {
  auto const g = community_of(cliques(2, 4, false));
  // The flag is already set when the run begins, so the run must end with the cancelled error
  // before it reports a first pass.
  core::CancelFlag cancel{true};
  std::vector<std::string> progress;
  auto r = run_leiden(g, LeidenConfig{}, std::nullopt, {}, &cancel,
                      [&](std::string const& t) { progress.push_back(t); });
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(core::CoreError::Kind::Cancelled));
  EXPECT_TRUE(progress.empty());
}

// A level graph from undirected weighted edges and loop weights.
CommunityGraph level_graph(std::uint32_t n, std::vector<std::tuple<std::uint32_t, std::uint32_t, float>> edges,
                           std::vector<double> loops = {}) {
  // Each edge goes into the rows of both its ends, because the graph stores both directions. Rows
  // keep the order in which the edges were listed.
  std::vector<std::vector<std::pair<std::uint32_t, float>>> rows(n);
  for (auto [a, b, w] : edges) {
    rows[a].emplace_back(b, w);
    rows[b].emplace_back(a, w);
  }
  CommunityGraph g;
  g.offsets.push_back(0);
  for (auto& row : rows) {
    for (auto [u, w] : row) {
      g.neighbours.push_back(u);
      g.weights.push_back(w);
    }
    // Each row's end is the next row's start, giving n + 1 offsets. Edges 0-1 and 0-2 on three
    // nodes give 0, 2, 3, 4.
    g.offsets.push_back(g.neighbours.size());
  }
  // Loop weights are given for all n nodes or not at all; the length is not checked here.
  g.loops = loops.empty() ? std::vector<double>(n, 0.0) : loops;
  g.node_weights.assign(n, 1.0);
  return g;
}

// The partition is taken by value, changed in place by the kernel and returned, so callers can
// compare it with what they passed in.
std::vector<std::uint32_t> local_moving(CommunityGraph const& g, std::vector<std::uint32_t> partition, double gamma,
                                        bool cpm) {
  auto const strengths = node_strengths(g);
  LeidenObjective const objective{gamma, leiden_total_strength(strengths), cpm};
  LeidenConfig config;
  auto r = leiden_local_moving(g, strengths, partition, objective, config, 7, nullptr);
  EXPECT_TRUE(r.has_value());
  return partition;
}

// The edges of weight 10 hold each pair together, and the incident weights of either pair add up
// to 21, so nothing but the label tells the two choices apart. Labels are not renumbered by local
// moving.
TEST(LeidenLocalMoving, ExactTiesGoToTheSmallerLabel) {
  // Node 0 hangs between {1, 3} (label 2) and {2, 4} (label 1) with equal
  // weight: the same score both ways, so it joins label 1.
  auto const g = level_graph(5, {{0, 1, 1.0f}, {0, 2, 1.0f}, {1, 3, 10.0f}, {2, 4, 10.0f}});
  EXPECT_EQ(local_moving(g, {0, 2, 1, 2, 1}, 1.0, false), (std::vector<std::uint32_t>{1, 2, 1, 2, 1}));
}

TEST(LeidenLocalMoving, GainsUpToTheMinimumDoNotMove) {
  // Two single nodes joined by one edge under CPM: joining gains 1 − γ.
  struct Case {
    double gamma;
    bool moves;
  };
  // The gains are −1, 0, 0.5e-12, 2e-12 and 0.5. Only the last two lead to a move, so the minimum
  // gain lies between 0.5e-12 and 2e-12.
  for (auto c : {Case{2.0, false}, Case{1.0, false}, Case{1.0 - 0.5e-12, false}, Case{1.0 - 2e-12, true},
                 Case{0.5, true}}) {
    auto const g = level_graph(2, {{0, 1, 1.0f}});
    auto const after = local_moving(g, {0, 1}, c.gamma, true);
    // Only whether the labels agree is checked, since either node may be the one that joins the
    // other.
    EXPECT_EQ(after[0] == after[1], c.moves) << c.gamma;
  }
  // Modularity at γ = 2: joining gains exactly 0.
  EXPECT_EQ(local_moving(level_graph(2, {{0, 1, 1.0f}}), {0, 1}, 2.0, false), (std::vector<std::uint32_t>{0, 1}));
  // A node without neighbours never moves.
  EXPECT_EQ(local_moving(level_graph(3, {{0, 1, 1.0f}}), {0, 1, 2}, 1.0, false)[2], 2u);
}

TEST(LeidenRefinement, WellConnectednessAndTies) {
  // One local community {0, 1, 2}; 1 and 2 carry heavy loops, so they are
  // not well connected and stay alone; 0 gains the same joining either and
  // joins the smaller label.
  auto const g = level_graph(3, {{0, 1, 1.0f}, {0, 2, 1.0f}}, {0.0, 10.0, 10.0});
  auto const strengths = node_strengths(g);
  LeidenObjective const objective{1.0, leiden_total_strength(strengths), false};
  // Refinement starts every node alone inside this partition. In the expected result 1, 1, 2 node
  // 0 has taken node 1's label, and node 2 has kept its own.
  std::vector<std::uint32_t> const local = {0, 0, 0};
  // Several seeds must agree, which shows that an exact tie is not settled by chance.
  for (std::uint64_t seed : {1u, 2u, 3u, 4u})
    EXPECT_EQ(leiden_refine(g, strengths, local, objective, seed), (std::vector<std::uint32_t>{1, 1, 2})) << seed;
  // Nodes never leave their local community.
  EXPECT_EQ(leiden_refine(g, strengths, std::vector<std::uint32_t>{0, 1, 2}, objective, 1),
            (std::vector<std::uint32_t>{0, 1, 2}));
  // A graph without nodes gives an empty partition, whatever the objective holds.
  EXPECT_TRUE(leiden_refine(level_graph(0, {}), {}, {}, objective, 1).empty());
}

}  // namespace
}  // namespace orbel::analysis
