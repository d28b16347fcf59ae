// Sequential Louvain: views without edges, scoped views, reproducibility
// across thread counts, cancellation, and the modularity it reports checked
// with python3-igraph.

#include "analysis/louvain.hpp"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/community_helpers.hpp"
#include "core/pool.hpp"
#include "python_peer.hpp"
#include "structure_fixtures.hpp"
#include "test_graph.hpp"

namespace orbel::analysis {
namespace {

using Labels = std::vector<std::uint32_t>;
using Counts = std::vector<std::uint64_t>;
// The label expected for nodes that the scope leaves out.
constexpr std::uint32_t X = kNoCommunity;

// `count` cliques of `size` nodes, clique i joined to clique i+1 by one edge,
// then `extra` nodes without edges.
testing::TestGraph clique_chain(std::uint32_t count, std::uint32_t size, std::uint32_t extra = 0) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (std::uint32_t c = 0; c < count; ++c) {
    for (std::uint32_t a = 0; a < size; ++a)
      for (std::uint32_t b = a + 1; b < size; ++b) edges.emplace_back(c * size + a, c * size + b);
    // The chain is never closed: with three cliques of six the joining edges are 5-6 and 11-12.
    if (c + 1 < count) edges.emplace_back(c * size + size - 1, (c + 1) * size);
  }
  // Extra nodes are numbered after the cliques: with three cliques of six they start at 18.
  return testing::make_graph(count * size + extra, edges, false);
}

// Runs without a cancel flag or progress callback, and hands back the result unchecked so that
// each test asserts success itself.
core::Result<LouvainOutcome> louvain(GraphView const& view, LouvainConfig config = {}) {
  return run_louvain(view, config, nullptr, {});
}

TEST(Louvain, ViewWithoutEdgesKeepsEveryNodeAlone) {
  auto const g = testing::make_graph(5, {});
  std::vector<std::string> messages;
  auto r = run_louvain(testing::full_view(g), {}, nullptr, [&](std::string const& m) { messages.push_back(m); });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->labels, (Labels{0, 1, 2, 3, 4}));
  EXPECT_EQ(r->sizes, (Counts{1, 1, 1, 1, 1}));
  // Levels are node counts here, one per level, and not label vectors. With nothing to move there
  // is just the starting count.
  EXPECT_EQ(r->levels, (Counts{5}));
  // With no edge weight to divide by, modularity is defined as exactly 0 and must not come out as
  // NaN.
  EXPECT_EQ(r->modularity, 0.0);
  EXPECT_EQ(messages, (std::vector<std::string>{"building the symmetric projection"}));

  // Loops are dropped by the projection: still nothing to move.
  auto const loops = testing::make_graph(3, {{0, 0}, {2, 2}});
  // A loop does not make its node count as connected, so the outcome matches that of a graph
  // without edges.
  auto l = louvain(testing::full_view(loops));
  ASSERT_TRUE(l.has_value());
  EXPECT_EQ(l->labels, (Labels{0, 1, 2}));
  EXPECT_EQ(l->levels, (Counts{3}));
}

TEST(Louvain, FindsCliquesAndLeavesNodesOutsideTheScopeUnassigned) {
  // Three 6-cliques in a chain, then node 18 (isolated) and nodes 19, 20
  // tied to the first clique, which the scope leaves out.
  auto g = clique_chain(3, 6, 3);
  // Both nodes are tied to all six members of the first clique, so they would be drawn into it if
  // the scope were ignored.
  for (std::uint32_t v = 0; v < 6; ++v) {
    g.src.push_back(19);
    g.dst.push_back(v);
    g.src.push_back(20);
    g.dst.push_back(v);
  }
  // The edge arrays were extended by hand, so the graph has to be built again before a view is
  // taken.
  g.build();
  Labels keep;
  for (std::uint32_t v = 0; v < 19; ++v) keep.push_back(v);
  auto r = louvain(testing::scoped_view(g, keep));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->sizes, (Counts{6, 6, 6, 1}));
  // Labels follow descending size, so the single node 18 comes after the three cliques.
  EXPECT_EQ(r->labels[18], 3u);
  EXPECT_EQ(r->labels[19], X);
  EXPECT_EQ(r->labels[20], X);
  // v / 6 * 6 is the first node of v's clique: 8 gives 6, and 17 gives 12.
  for (std::uint32_t v = 0; v < 18; ++v) EXPECT_EQ(r->labels[v], r->labels[v / 6 * 6]) << v;
  // The cliques have equal sizes, so the test only asks for different labels and does not fix
  // which clique gets which.
  EXPECT_NE(r->labels[0], r->labels[6]);
  EXPECT_NE(r->labels[6], r->labels[12]);
  // The first level counts all 21 nodes of the graph, including the two outside the scope.
  EXPECT_EQ(r->levels.front(), 21u);
  // The cliques hold 45 of 47 edges and have degree sums 31, 32 and 31. At resolution 1 that is
  // 45/47 − 2946/94², about 0.62.
  EXPECT_GT(r->modularity, 0.5);
}

TEST(Louvain, SameSeedGivesTheSameOutcomeOnOneAndEightThreads) {
  auto const g = testing::random_graph(3000, 12000, 7, false);
  auto const view = testing::full_view(g);
  for (std::uint64_t seed : {1u, 42u}) {
    LouvainConfig config;
    config.seed = seed;
    // Seed 1 runs at resolution 1.0 and seed 42 at 1.5, so reproducibility is checked for two
    // resolutions.
    config.resolution = seed == 1 ? 1.0 : 1.5;
    auto one = core::PrivatePool(1).run([&] { return louvain(view, config); });
    auto many = core::PrivatePool(8).run([&] { return louvain(view, config); });
    ASSERT_TRUE(one.has_value() && many.has_value());
    EXPECT_EQ(one->labels, many->labels) << seed;
    EXPECT_EQ(one->sizes, many->sizes) << seed;
    EXPECT_EQ(one->levels, many->levels) << seed;
    // Compared for exact equality, so even the rounding of the floating-point sum may not depend
    // on the number of threads.
    EXPECT_EQ(one->modularity, many->modularity) << seed;
    // More than one level shows that nodes were really merged; a run that moved nothing would
    // agree trivially.
    EXPECT_GT(one->levels.size(), 1u);
    // Sizes are the label counts, non-increasing, and the labels use exactly
    // 0 … communities − 1.
    Counts counted(one->sizes.size(), 0);
    // at() throws on a label beyond the number of communities, so a bad label fails the test
    // instead of writing out of bounds.
    for (auto l : one->labels) ++counted.at(l);
    EXPECT_EQ(counted, one->sizes);
    EXPECT_TRUE(std::is_sorted(one->sizes.rbegin(), one->sizes.rend()));
  }
}

TEST(Louvain, CancelledBeforeMovingGivesTheCancelledError) {
  auto const g = clique_chain(4, 5);
  // Set before the run begins, so no partition may come back, only the cancelled error.
  core::CancelFlag cancel{true};
  auto r = run_louvain(testing::full_view(g), {}, &cancel, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(core::CoreError::Kind::Cancelled));
}

TEST(LouvainIgraphPeer, ModularityEqualsIgraphOnTheSymmetricProjection) {
  if (!testing::python_module_available("igraph")) GTEST_SKIP() << "python3-igraph is not installed";
  // Parallel edges make multiplicities above 1, the projection's weights.
  auto const g = testing::random_graph(400, 1600, 11, false);
  auto const view = testing::full_view(g);
  // The peer gets the symmetric projection, not the raw edges, because modularity is defined on
  // the projection's weights.
  auto const csr = build_symmetric_csr(view);
  std::ostringstream edges, weights;
  for (std::uint32_t v = 0; v < csr.node_count(); ++v) {
    auto const row = symmetric_row(csr, v);
    auto const mult = symmetric_multiplicities(csr, v);
    for (std::size_t k = 0; k < row.size(); ++k)
      if (v < row[k]) {
        // The projection holds each edge in both rows; keeping only v < row[k] lists it once.
        // Edges and weights are written in the same order so that they pair up, and Python accepts
        // the trailing commas.
        edges << "(" << v << "," << row[k] << "),";
        weights << mult[k] << ",";
      }
  }
  for (double gamma : {1.0, 0.5, 2.0}) {
    LouvainConfig config;
    config.resolution = gamma;
    auto r = louvain(view, config);
    ASSERT_TRUE(r.has_value());
    // One label per node in node order, as the peer expects. The view is full, so no node is
    // unassigned.
    std::ostringstream labels;
    for (auto l : r->labels) labels << l << ",";
    // GraphBase.modularity: Debian's Graph.modularity (0.10) ignores the resolution.
    std::string const script = "import igraph\nG = igraph.Graph(n=400, edges=[" + edges.str() +
                               "])\nprint(repr(igraph.GraphBase.modularity(G, [" + labels.str() + "], [" +
                               weights.str() + "], " + std::to_string(gamma) + ", False)))\n";
    std::istringstream peer(testing::run_python_peer(script, g, "orbel-louvain-igraph"));
    double expected = NAN;
    ASSERT_TRUE(peer >> expected) << "no answer from the peer";
    // The two programs may add their terms in a different order, so a small tolerance replaces
    // exact equality.
    EXPECT_NEAR(r->modularity, expected, 1e-9) << gamma;
  }
}

}  // namespace
}  // namespace orbel::analysis
