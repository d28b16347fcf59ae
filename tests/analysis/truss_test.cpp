// Triangle supports, per-node triangle counts and the "truss" run on small
// graphs whose truss numbers are known, on masked views, on one thread and
// many, and its cancellation and memory refusal.

#include <gtest/gtest.h>

#include "analysis/leiden_runs.hpp"
#include "analysis/result_fixture.hpp"
#include "analysis/result_store.hpp"
#include "analysis/triangle_runs.hpp"
#include "analysis/triangles.hpp"
#include "core/pool.hpp"
#include "run_fixture.hpp"
#include "structure_fixtures.hpp"

namespace orbel::analysis {
namespace {

using Edges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
using I = std::vector<std::int64_t>;
using Rows = std::vector<std::vector<double>>;

// Later tests rely on this row order: rows 2, 4 and 5 are the ones that touch node 3.
const Edges kClique4{{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};

TEST(Truss, KnownGraphs) {
  struct Case {
    char const* what;
    std::uint64_t n;
    Edges edges;
    // edge_truss has one entry per edge row, with -1 for loops. node_truss has one per node: the
    // largest truss number among its edges, or -1 if it has no link to another node.
    I edge_truss, node_truss;
    // Each row holds k, the pairs whose truss number is exactly k, and the pairs with k or more.
    // The 4-clique with a pendant gives {2, 1, 7}, {3, 0, 6}, {4, 6, 6}: levels with no pair of
    // their own are still listed.
    Rows table;
    double max_truss, max_edges, max_nodes, triangles;
  };
  Edges clique_pendant = kClique4;
  // The edge 3-4 lies in no triangle and so gets 2, while node 3 keeps the 4 from its clique
  // edges.
  clique_pendant.emplace_back(3, 4);
  // An edge of a k-truss lies in at least k - 2 triangles within it. In the 4-clique each edge is
  // in two triangles, hence 4. The case with repeats has six rows but only three pairs, so its
  // table and totals match those of the plain triangle.
  Case const cases[] = {
      {"edgeless", 3, {}, {}, {-1, -1, -1}, {}, 0, 0, 0, 0},
      {"single edge", 3, {{0, 1}}, {2}, {2, 2, -1}, {{2, 1, 1}}, 2, 1, 2, 0},
      {"triangle", 3, {{0, 1}, {1, 2}, {2, 0}}, {3, 3, 3}, {3, 3, 3}, {{2, 0, 3}, {3, 3, 3}}, 3, 3, 3, 1},
      {"4-clique and a pendant", 5, clique_pendant, {4, 4, 4, 4, 4, 4, 2}, {4, 4, 4, 4, 2},
       {{2, 1, 7}, {3, 0, 6}, {4, 6, 6}}, 4, 6, 4, 4},
      // A loop, parallel edges and both directions of a pair.
      {"loops and repeats", 3, {{0, 0}, {0, 1}, {1, 0}, {0, 1}, {1, 2}, {2, 0}}, {-1, 3, 3, 3, 3, 3}, {3, 3, 3},
       {{2, 0, 3}, {3, 3, 3}}, 3, 3, 3, 1},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    auto const g = testing::make_graph(c.n, c.edges);
    auto r = testing::AdapterCall{}(&run_truss, testing::full_view(g));
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(testing::column_of<std::int64_t>(*r, "truss"), c.edge_truss);
    EXPECT_EQ(testing::column_of<std::int64_t>(*r, "node_truss"), c.node_truss);
    EXPECT_EQ(testing::table_numbers(*r, "trusses"), c.table);
    EXPECT_EQ(testing::stat_of(*r, "max_truss"), c.max_truss);
    EXPECT_EQ(testing::stat_of(*r, "max_truss_edges"), c.max_edges);
    EXPECT_EQ(testing::stat_of(*r, "max_truss_nodes"), c.max_nodes);
    EXPECT_EQ(testing::stat_of(*r, "triangles"), c.triangles);
  }
}

TEST(Truss, NodeMaskDropsEdgesAndTriangles) {
  // The 4-clique with node 3 out of scope leaves a triangle; its three edges
  // to node 3 get -1, and node 3 has no triangle.
  auto const g = testing::make_graph(4, kClique4);
  auto const view = testing::scoped_view(g, {0, 1, 2});
  auto r = testing::AdapterCall{}(&run_truss, view);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(testing::column_of<std::int64_t>(*r, "truss"), (I{3, 3, -1, 3, -1, -1}));
  EXPECT_EQ(testing::column_of<std::int64_t>(*r, "node_truss"), (I{3, 3, 3, -1}));
  EXPECT_EQ(node_triangle_counts(view), (std::vector<std::uint64_t>{1, 1, 1, 0}));
  // In the full clique each node forms a triangle with any two of the other three, which makes 3;
  // with node 3 hidden, one triangle is left for each of the others.
  EXPECT_EQ(node_triangle_counts(testing::full_view(g)), (std::vector<std::uint64_t>{3, 3, 3, 3}));
}

TEST(Truss, SupportsAndOrientation) {
  // Node 0 is the hub (degree 4): every pair points away from the lower
  // (degree, index) end, so the hub's row is empty.
  auto const g = testing::make_graph(5, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2}, {3, 4}});
  auto const csr = build_symmetric_csr(testing::full_view(g));
  auto const oriented = orient_by_degree(csr, {});
  // Row 1 holds 0 and 2, row 2 holds 0, row 3 holds 0 and 4, and row 4 holds 0. Nodes 1 to 4 all
  // have degree 2, so the index breaks the tie and the pair 1-2 is stored only in row 1.
  EXPECT_EQ(oriented.offsets, (std::vector<std::uint64_t>{0, 0, 2, 3, 5, 6}));
  EXPECT_EQ(oriented.targets, (std::vector<std::uint32_t>{0, 2, 0, 0, 4, 0}));
  EXPECT_EQ(oriented.sources, (std::vector<std::uint32_t>{1, 1, 2, 3, 3, 4}));
  // The graph has the two triangles 0-1-2 and 0-3-4, which share no edge, so each of the six edges
  // supports one.
  EXPECT_EQ(count_triangle_supports(oriented), (std::vector<std::uint32_t>(6, 1)));
  // The result is a position in the oriented arrays: entry 3 has source 3 and target 0. The order
  // of the two nodes doesn't matter, and an unlinked pair or a node paired with itself gives no
  // position.
  EXPECT_EQ(find_oriented_edge(oriented, csr, 0, 3), std::optional<std::uint64_t>(3));
  EXPECT_EQ(find_oriented_edge(oriented, csr, 3, 0), std::optional<std::uint64_t>(3));
  EXPECT_EQ(find_oriented_edge(oriented, csr, 1, 3), std::nullopt);
  EXPECT_EQ(find_oriented_edge(oriented, csr, 2, 2), std::nullopt);
  // The flag filter drops node 0 and with it both triangles.
  std::vector<std::uint8_t> const flags{0, 1, 1, 1, 1};
  auto const without_hub = orient_by_degree(csr, node_flag_filter(flags));
  // Only 1-2 and 3-4 remain, and neither has a third node to close a triangle.
  EXPECT_EQ(without_hub.edge_count(), 2u);
  EXPECT_EQ(count_triangle_supports(without_hub), (std::vector<std::uint32_t>{0, 0}));
}

TEST(Truss, SameResultOnOneThreadAndMany) {
  auto const g = testing::random_graph(400, 6000, 11, false);
  auto const view = testing::full_view(g);
  // Each call builds its own pool, so the two runs differ only in the number of threads.
  auto run_on = [&](std::size_t threads) {
    core::PrivatePool pool(threads);
    return pool.run([&] { return testing::AdapterCall{}(&run_truss, view); });
  };
  auto one = run_on(1), many = run_on(8);
  ASSERT_TRUE(one && many);
  EXPECT_EQ(testing::column_of<std::int64_t>(*one, "truss"), testing::column_of<std::int64_t>(*many, "truss"));
  EXPECT_EQ(one->meta.stats, many->meta.stats);
  // The comparison would say little on a graph with hardly any triangles, so a truss of at least 4
  // is required too.
  EXPECT_GE(testing::stat_of(*one, "max_truss"), 4);
}

TEST(Truss, CancelledAndRefusedRuns) {
  auto const g = testing::make_graph(4, kClique4);
  testing::AdapterCall call;
  call.cancel();
  auto cancelled = call(&run_truss, testing::full_view(g));
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().kind(), core::CoreError::Kind::Cancelled);

  testing::AdapterCall tight;
  // The supports need 14 bytes for each of the 6 edges, 84 in total. A budget of 83 must be
  // refused and one of 84 must pass, which pins the estimate to the byte.
  tight.budget = core::MemoryBudget(14 * 6 - 1);
  auto refused = tight(&run_truss, testing::full_view(g));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), core::CoreError::Kind::AdmissionRefused);
  EXPECT_NE(refused.error().display().find("k-truss supports"), std::string::npos);
  tight.budget = core::MemoryBudget(14 * 6);
  EXPECT_TRUE(tight(&run_truss, testing::full_view(g)).has_value());
}

using TriangleRuns = testing::RegistryRunTest;

TEST_F(TriangleRuns, EveryAnalysisIsStoredAndLoadsBack) {
  // a <-> b, b -> c, c -> d, d -> d: no triangle.
  auto ds = open(testing::four_nodes());
  ASSERT_TRUE(ds);
  struct Case {
    char const* name;
    std::vector<ParamText> params;
    char const* stat;
    double value;
  };
  // Without a triangle the largest truss is 2. The only chain of two asymmetric links with an
  // empty third pair is b, c, d, so t021C is 1. Leaving out the loop, two of the four links have a
  // reverse, which gives a reciprocity of 0.5.
  Case const cases[] = {
      {"truss", {}, "max_truss", 2},
      {"oddball", {}, "fitted_nodes", 2},
      {"triads", {{"null", "2"}}, "t021C", 1},
      {"null", {{"replicas", "2"}}, "reciprocity", 0.5},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run(*ds, c.name, c.params);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    // The stat is read back from the dataset under the analysis name, not from the returned
    // result, so this fails if the run didn't store it.
    auto meta = load_result_meta(*ds, c.name);
    ASSERT_TRUE(meta.has_value()) << meta.error().display();
    EXPECT_NEAR(meta->stats.at(c.stat).value, c.value, 1e-12);
  }
  auto truss = load_result_column(*ds, "truss", "truss");
  ASSERT_TRUE(truss.has_value());
  // The four links between distinct nodes have truss 2 and the loop d-d keeps its -1 through
  // storage, as 64-bit integers.
  EXPECT_EQ(truss->values, ColumnValues(I{2, 2, 2, 2, -1}));
}

}  // namespace
}  // namespace orbel::analysis
