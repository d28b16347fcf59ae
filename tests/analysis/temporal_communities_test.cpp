// Slice graphs, warm starts, tracked communities, the Gini coefficient and
// slice metrics; slice modularity against python3-igraph.

#include "analysis/temporal_communities.hpp"

#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

#include "analysis/community_helpers.hpp"
#include "python_peer.hpp"
#include "test_graph.hpp"

namespace orbel::analysis {
namespace {

// Small graphs with hand-computed answers drive the slice helpers: slice_leiden labels the nodes
// of a slice, and slice_metrics reads those labels back with the same edge ids. A slice is a list
// of edge ids into one shared graph, so label vectors cover the full node range and nodes without
// a non-loop edge in the slice hold X. The last test writes labels and edges into a Python script
// and compares modularities, or is skipped without igraph.
constexpr std::uint32_t X = kNoCommunity;
using testing::make_graph;

TEST(TemporalCommunities, SliceGraphMergesContactsAndDropsLoops) {
  std::vector<NodePair> const pairs = {{0, 1}, {1, 0}, {0, 1}, {2, 2}, {3, 1}};
  auto const g = build_slice_graph(5, pairs);
  // Row v spans offsets[v] to offsets[v + 1]: node 1 owns entries 1 and 2, while nodes 2 and 4
  // have empty rows. The three contacts between 0 and 1, in either direction, add up to weight 3
  // on both sides.
  EXPECT_EQ(g.offsets, (std::vector<std::uint64_t>{0, 1, 3, 3, 4, 4}));
  EXPECT_EQ(g.neighbours, (std::vector<std::uint32_t>{1, 0, 3, 1}));
  EXPECT_EQ(g.weights, (std::vector<float>{3, 3, 1, 1}));
  EXPECT_EQ(g.loops, std::vector<double>(5, 0.0));
  EXPECT_EQ(g.node_weights, std::vector<double>(5, 1.0));
  EXPECT_EQ(slice_active_mask(g), (std::vector<bool>{true, true, false, true, false}));

  auto const graph = make_graph(4, {{0, 1}, {2, 3}, {3, 3}});
  std::vector<std::uint32_t> const ids = {2, 0};
  // Pairs follow the order of the ids, and the loop is still present here; it is build_slice_graph
  // that drops loops.
  EXPECT_EQ(slice_edge_pairs(graph.arrays(), ids), (std::vector<NodePair>{{3, 3}, {0, 1}}));
}

TEST(TemporalCommunities, WarmStartAndTracking) {
  // Fresh labels start above the largest one kept, here 2, and the unused label 1 is not filled
  // in.
  EXPECT_EQ(warm_start_labels(std::vector<std::uint32_t>{X, 2, X, 0, X}),
            (std::vector<std::uint32_t>{3, 2, 4, 0, 5}));
  EXPECT_EQ(warm_start_labels(std::vector<std::uint32_t>{X, X}), (std::vector<std::uint32_t>{0, 1}));

  std::vector<std::uint32_t> const labels = {5, X, 2, 5, 2, 5, 4'000'000'000u};
  // Label 5 has nodes 0, 3 and 5, label 2 has nodes 2 and 4; the single node of the third label
  // falls below the minimum of 2, and X is no community.
  auto const t = tracked_communities(labels, 2);
  EXPECT_EQ(t.labels, (std::vector<std::uint32_t>{2, 5}));
  EXPECT_EQ(t.offsets, (std::vector<std::uint64_t>{0, 2, 5}));
  EXPECT_EQ(t.members, (std::vector<std::uint32_t>{2, 4, 0, 3, 5}));
  EXPECT_EQ(tracked_communities(labels, 0).labels, (std::vector<std::uint32_t>{2, 5, 4'000'000'000u}));
  EXPECT_EQ(tracked_communities(labels, 4).size(), 0u);
}

TEST(TemporalCommunities, Gini) {
  struct Case {
    std::vector<double> values;
    double gini;
  };
  // For sorted values the result is 2·sum(i·x_i)/(n·sum) − (n+1)/n with i from 1: {1, 3} gives
  // 14/8 − 3/2 = 0.25. Empty and all-zero inputs, where this would divide by zero, give 0.
  Case const cases[] = {{{0, 0, 0, 4}, 0.75}, {{4, 0, 0, 0}, 0.75}, {{2, 2, 2}, 0.0}, {{7}, 0.0},
                        {{}, 0.0},           {{0, 0}, 0.0},        {{1, 3}, 0.25}};
  for (auto const& c : cases) EXPECT_DOUBLE_EQ(gini_coefficient(c.values), c.gini);
}

TEST(TemporalCommunities, SliceMetrics) {
  // Two triangles joined by one edge, plus a loop on node 6.
  auto const g = make_graph(8, {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}, {2, 3}, {6, 6}});
  std::vector<std::uint32_t> const all = {0, 1, 2, 3, 4, 5, 6, 7};
  auto labels = slice_leiden(g.arrays(), all, 0, {}, std::nullopt, nullptr);
  ASSERT_TRUE(labels);
  EXPECT_EQ(*labels, (std::vector<std::uint32_t>{0, 0, 0, 1, 1, 1, X, X}));
  auto const m = slice_metrics(g.arrays(), all, *labels, 3);
  // The loop counts as an edge of the slice but does not make node 6 active.
  EXPECT_EQ(m.edges, 8u);
  EXPECT_EQ(m.active_nodes, 6u);
  EXPECT_EQ(m.communities, 2u);
  // Six of the seven non-loop edges lie inside a triangle, and each triangle holds 7 of the 14
  // edge ends, so the expected share is 2·(1/2)² = 0.5.
  EXPECT_NEAR(m.modularity, 6.0 / 7.0 - 0.5, 1e-12);
  EXPECT_NEAR(m.inter_share, 2.0 / 14.0, 1e-12);
  EXPECT_NEAR(m.gini, gini_coefficient({1, 1, 1, 2, 1, 1}), 1e-15);  // in-degrees
  // Undirected, the same edges give the degrees in the slice, whichever end
  // an edge names first.
  auto const u = make_graph(8, {{1, 0}, {1, 2}, {0, 2}, {3, 4}, {5, 4}, {5, 3}, {3, 2}, {6, 6}}, false);
  auto const um = slice_metrics(u.arrays(), all, *labels, 3);
  EXPECT_NEAR(um.gini, gini_coefficient({2, 2, 3, 3, 2, 2}), 1e-15);

  // Empty and loops-only slices.
  for (auto const& edges : {std::vector<std::uint32_t>{}, std::vector<std::uint32_t>{7}}) {
    auto none = slice_leiden(g.arrays(), edges, 1, {}, std::nullopt, nullptr);
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, std::vector<std::uint32_t>(8, X));
    auto const e = slice_metrics(g.arrays(), edges, *none, 0);
    EXPECT_EQ(e.edges, edges.size());
    EXPECT_EQ(e.active_nodes, 0u);
    EXPECT_EQ(e.communities, 0u);
    EXPECT_EQ(e.modularity, 0.0);
    // The equality above also accepts -0.0, so the sign needs its own check.
    EXPECT_FALSE(std::signbit(e.modularity));
    EXPECT_EQ(e.inter_share, 1.0);
    EXPECT_EQ(e.gini, 0.0);
  }

  std::atomic<bool> cancel{true};
  EXPECT_EQ(slice_leiden(g.arrays(), all, 0, {}, std::nullopt, &cancel).error().display(), "cancelled");
}

TEST(TemporalCommunities, SliceModularityMatchesIgraphPeer) {
  if (!testing::python_module_available("igraph")) GTEST_SKIP() << "python3-igraph is missing";
  auto const g = testing::random_graph(60, 400, 7);
  std::vector<std::uint32_t> ids(200);
  for (std::uint32_t i = 0; i < ids.size(); ++i) ids[i] = 2 * i;
  auto labels = slice_leiden(g.arrays(), ids, 3, {5, false}, std::nullopt, nullptr);
  ASSERT_TRUE(labels);
  auto const m = slice_metrics(g.arrays(), ids, *labels, 0);
  // igraph: the slice's edges as an undirected multigraph without loops,
  // multiplicity as weight, inactive nodes left out.
  std::ostringstream script;
  script << "import igraph\nlabels = [";
  // The cast keeps the conditional signed; with an unsigned operand, -1 would turn into
  // 4294967295.
  for (auto l : *labels) script << (l == X ? -1 : static_cast<long>(l)) << ",";
  script << "]\nedges = [";
  for (auto e : ids)
    if (g.src[e] != g.dst[e]) script << "(" << g.src[e] << "," << g.dst[e] << "),";
  // The induced subgraph renumbers its nodes, so the labels are picked again in the order of
  // `keep`.
  script << "]\nG = igraph.Graph(n=" << g.n << ", edges=edges)\nG.es['weight'] = [1.0] * len(edges)\n"
         << "G.simplify(combine_edges='sum')\nkeep = [v for v in range(G.vcount()) if G.degree(v) > 0]\n"
         << "H = G.induced_subgraph(keep)\n"
         << "print(repr(H.modularity([labels[v] for v in keep], weights='weight')))\n";
  auto const out = testing::run_python_peer(script.str(), g, "slice-modularity");
  ASSERT_FALSE(out.empty());
  EXPECT_NEAR(m.modularity, std::stod(out), 1e-12);
}

}  // namespace
}  // namespace orbel::analysis
