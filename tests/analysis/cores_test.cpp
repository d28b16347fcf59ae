// Core numbers and onion layers: the worked fixtures, scopes, parallel edges
// and an empty view, the "cores" result, and random graphs against a slow
// reference that peels by the definition.

#include "analysis/cores.hpp"

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "analysis/peeling_runs.hpp"
#include "core/pool.hpp"
#include "run_fixture.hpp"
#include "structure_fixtures.hpp"

namespace orbel::analysis {
namespace {

using testing::make_graph;
using I64 = std::vector<std::int64_t>;

// Distinct loop-free neighbour sets of the visible edges.
std::vector<std::set<std::uint32_t>> reference_neighbours(GraphView const& view) {
  // The sets are indexed by the view's own node numbers, so nodes outside the scope keep an empty
  // slot. A set drops repeats: edges 0-1, 0-1 and 1-0 leave node 0 with the single neighbour 1,
  // which is what the parallel edge fixture expects.
  std::vector<std::set<std::uint32_t>> adj(view.arrays.node_count);
  for (std::uint32_t e = 0; e < view.arrays.edge_count; ++e) {
    auto s = view.arrays.src[e], t = view.arrays.dst[e];
    if (s == t || !view_edge_visible(view, e)) continue;
    adj[s].insert(t);
    adj[t].insert(s);
  }
  return adj;
}

// Core numbers from the definition: for every k, sweep away nodes with fewer
// than k alive neighbours until nothing changes. Onion layers as rounds that
// remove every node whose degree is at most the level, the level being the
// largest minimum degree seen so far. -1 outside the view.
std::pair<I64, I64> reference_onion(GraphView const& view) {
  auto const n = view.arrays.node_count;
  auto const adj = reference_neighbours(view);
  // Every node starts at -1, and only nodes that are alive in some sweep or round get a value, so
  // a node outside the scope keeps the marker in both vectors.
  I64 core(n, -1), onion(n, -1);
  // Counts the neighbours still alive by adding up booleans. It is computed afresh on every call,
  // so there are no running degrees that could drift from the alive flags.
  auto alive_degree = [&](std::vector<bool> const& alive, std::uint32_t v) {
    std::int64_t d = 0;
    for (auto w : adj[v]) d += alive[w];
    return d;
  };
  // The loop has no upper bound in its header. It ends at the break below, because once k exceeds
  // the largest degree no node can survive the sweep.
  for (std::int64_t k = 0;; ++k) {
    std::vector<bool> alive(n);
    for (std::uint32_t v = 0; v < n; ++v) alive[v] = view_node_in_scope(view, v);
    // Removal happens in place, so a node later in the sweep already sees it. The order does not
    // change which nodes are left at the end, since the sweep repeats until a full pass removes
    // nothing.
    for (bool changed = true; changed;) {
      changed = false;
      for (std::uint32_t v = 0; v < n; ++v) {
        if (alive[v] && alive_degree(alive, v) < k) alive[v] = false, changed = true;
      }
    }
    // With nobody in scope this already holds at k = 0, so the core vector stays at -1 throughout.
    if (std::none_of(alive.begin(), alive.end(), [](bool a) { return a; })) break;
    for (std::uint32_t v = 0; v < n; ++v) {
      // Each larger k overwrites the smaller one, so the last k a node survived remains. On a path
      // a-b-c all three survive k = 0 and k = 1, and at k = 2 the ends go first and then b, which
      // leaves 1 for each.
      if (alive[v]) core[v] = k;
    }
  }
  std::vector<bool> alive(n);
  // The sweeps above used their own flags, so peeling in rounds starts again from the full scope.
  for (std::uint32_t v = 0; v < n; ++v) alive[v] = view_node_in_scope(view, v);
  std::int64_t level = 0, layer = 0;
  while (std::any_of(alive.begin(), alive.end(), [](bool a) { return a; })) {
    // The loop condition guarantees at least one alive node, so this start value is always
    // replaced before it is used.
    std::int64_t lowest = INT64_MAX;
    for (std::uint32_t v = 0; v < n; ++v) {
      if (alive[v]) lowest = std::min(lowest, alive_degree(alive, v));
    }
    // The level never falls, even when removals push degrees below it. In the triangle with a
    // pendant, the pendant sets level 1 and goes in layer 1, then the triangle has lowest degree
    // 2, which raises the level to 2 for layer 2.
    level = std::max(level, lowest);
    ++layer;
    // The round is collected in full before anyone is removed, so all degrees refer to the same
    // moment. On a path a-b-c, removing a at once would drop b to degree 1 and pull it into layer
    // 1. Collected first, b waits for layer 2.
    std::vector<std::uint32_t> round;
    for (std::uint32_t v = 0; v < n; ++v) {
      if (alive[v] && alive_degree(alive, v) <= level) round.push_back(v);
    }
    for (auto v : round) alive[v] = false, onion[v] = layer;
  }
  return {core, onion};
}

// Widens the unsigned result to signed numbers and turns the kNoCore marker into -1, so it can be
// compared directly with the reference vectors.
I64 as_i64(std::vector<std::uint32_t> const& v) {
  I64 out;
  for (auto x : v) out.push_back(x == kNoCore ? -1 : std::int64_t{x});
  return out;
}

TEST(Cores, WorkedFixturesGiveTheirColumnsStatsAndShells) {
  struct Case {
    char const* what;
    std::uint64_t n;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    I64 core, onion;
    double degeneracy, layers;
    // Each row is k, the nodes whose core number is exactly k, and the nodes whose core number is
    // at least k. The pendant triangle gives {1, 1, 4} and {2, 3, 3}: one node stops at 1, and
    // three of the four reach 2. The row for k = 0 is expected even when its shell is empty.
    std::vector<std::vector<double>> shells;
  };
  std::vector<Case> const cases = {
      {"path a-b-c", 3, {{0, 1}, {1, 2}}, {1, 1, 1}, {1, 2, 1}, 1, 2, {{0, 0, 3}, {1, 3, 3}}},
      {"triangle with a pendant d on a",
       4,
       {{0, 1}, {1, 2}, {2, 0}, {3, 0}},
       {2, 2, 2, 1},
       {2, 2, 2, 1},
       2,
       2,
       {{0, 0, 4}, {1, 1, 4}, {2, 3, 3}}},
      {"parallel edges are one neighbour", 3, {{0, 1}, {0, 1}, {1, 0}, {1, 2}, {2, 1}}, {1, 1, 1}, {1, 2, 1}, 1, 2,
       {{0, 0, 3}, {1, 3, 3}}},
      {"an isolated node and a loop", 2, {{1, 1}}, {0, 0}, {1, 1}, 0, 1, {{0, 2, 2}}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    auto g = make_graph(c.n, c.edges, false);
    auto r = testing::AdapterCall{}(&run_cores, testing::full_view(g));
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(testing::column_of<std::int64_t>(*r, "core"), c.core);
    EXPECT_EQ(testing::column_of<std::int64_t>(*r, "onion"), c.onion);
    EXPECT_EQ(testing::stat_of(*r, "degeneracy"), c.degeneracy);
    EXPECT_EQ(testing::stat_of(*r, "layers"), c.layers);
    EXPECT_EQ(testing::table_numbers(*r, "shells"), c.shells);
  }
}

TEST(Cores, ResultLayout) {
  // The graph is directed here, yet the result still names the symmetric projection, because edge
  // direction plays no part in core numbers.
  auto g = make_graph(3, {{0, 1}, {1, 2}});
  auto r = testing::AdapterCall{}(&run_cores, testing::full_view(g));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->meta.name, "cores");
  EXPECT_EQ(r->meta.algorithm, "onion decomposition (round-based peeling)");
  EXPECT_EQ(r->meta.direction, "symmetric projection (distinct neighbours)");
  ASSERT_EQ(r->meta.columns.size(), 2u);
  for (auto const& c : r->meta.columns) {
    EXPECT_EQ(c.dtype, "i64");
    EXPECT_EQ(c.kind, ColumnKind(column_kind::Numeric{}));
    EXPECT_EQ(c.entity, ColumnEntity::Node);
  }
  EXPECT_EQ(r->tables.at(0).columns, (std::vector<std::string>{"k", "shell", "core_size"}));
}

TEST(Cores, ScopedAndEmptyViews) {
  // Triangle 0,1,2 with pendant 3 on 0; node 4 hangs on 3.
  auto g = make_graph(5, {{0, 1}, {1, 2}, {2, 0}, {3, 0}, {4, 3}});
  {
    // Without node 1 the triangle falls apart: a path 4-3-0-2.
    auto r = testing::AdapterCall{}(&run_cores, testing::scoped_view(g, {0, 2, 3, 4}));
    ASSERT_TRUE(r.has_value());
    // Columns span all five nodes, so hidden node 1 keeps its place with -1 instead of shifting
    // the others.
    EXPECT_EQ(testing::column_of<std::int64_t>(*r, "core"), (I64{1, -1, 1, 1, 1}));
    // The ends 4 and 2 have degree 1 and go in layer 1. That leaves 3 and 0 with one neighbour
    // each, so both go together in layer 2.
    EXPECT_EQ(testing::column_of<std::int64_t>(*r, "onion"), (I64{2, -1, 1, 2, 1}));
    EXPECT_EQ(testing::table_numbers(*r, "shells"), (std::vector<std::vector<double>>{{0, 0, 4}, {1, 4, 4}}));
  }
  {
    // An empty scope is not an error. The columns keep their full length, and the shells table
    // still has its k = 0 row with zero counts.
    auto r = testing::AdapterCall{}(&run_cores, testing::scoped_view(g, {}));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(testing::column_of<std::int64_t>(*r, "core"), I64(5, -1));
    EXPECT_EQ(testing::column_of<std::int64_t>(*r, "onion"), I64(5, -1));
    EXPECT_EQ(testing::stat_of(*r, "degeneracy"), 0.0);
    EXPECT_EQ(testing::stat_of(*r, "layers"), 0.0);
    EXPECT_EQ(testing::table_numbers(*r, "shells"), (std::vector<std::vector<double>>{{0, 0, 0}}));
  }
  {
    auto empty = make_graph(0, {});
    auto r = testing::AdapterCall{}(&run_cores, testing::full_view(empty));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(testing::table_numbers(*r, "shells"), (std::vector<std::vector<double>>{{0, 0, 0}}));
  }
}

TEST(Cores, CancelledRunStoresNothing) {
  auto g = make_graph(3, {{0, 1}, {1, 2}});
  testing::AdapterCall call;
  // The cancel request is set before the run starts, so the outcome does not depend on timing.
  call.cancel();
  auto r = call(&run_cores, testing::full_view(g));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), core::CoreError::Kind::Cancelled);
}

TEST(Cores, RandomGraphsMatchTheDefinition) {
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    // Twelve graphs of 40 nodes asked for 55 to 220 edges, from sparse ones with low cores to
    // denser ones with several levels.
    auto g = testing::random_graph(40, 40 + 15 * seed, seed);
    std::vector<std::uint32_t> keep;
    for (std::uint32_t v = 0; v < g.n; ++v) {
      // Leaves out one node in five. As 7 and 5 share no factor, exactly one remainder of v is
      // dropped, and the seed moves which one it is.
      if ((v * 7 + seed) % 5 != 0) keep.push_back(v);
    }
    std::vector<std::uint32_t> edges;
    for (std::uint32_t e = 0; e < g.src.size(); ++e) {
      if ((e + seed) % 4 != 0) edges.push_back(e);
    }
    for (auto const& view :
         {testing::full_view(g), testing::scoped_view(g, keep), testing::edge_masked_view(g, edges)}) {
      // Calls the algorithm directly on the projection, without the adapter, so a mismatch here
      // points at the peeling and not at how results are stored.
      auto got = onion_decomposition(view, build_symmetric_csr(view));
      auto [core, onion] = reference_onion(view);
      EXPECT_EQ(as_i64(got.core), core);
      EXPECT_EQ(as_i64(got.onion), onion);
    }
  }
}

TEST(Cores, LargeRoundsGiveTheSameLayersOnOneThreadAndOnMany) {
  // A random core with 40,000 pendant leaves (one round of 40,000 row
  // entries, large enough to update in parallel) and a long path hanging
  // off it (many small rounds).
  auto base = testing::random_graph(20'000, 100'000, 3, false);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (std::size_t e = 0; e < base.src.size(); ++e) edges.emplace_back(base.src[e], base.dst[e]);
  std::uint32_t next = 20'000;
  // 7919 shares no factor with 20,000, so 40,000 steps give each base node exactly two leaves,
  // numbered 20,000 to 59,999. The product stays near 317 million and fits in 32 bits.
  for (std::uint32_t i = 0; i < 40'000; ++i) edges.emplace_back((i * 7919u) % 20'000u, next++);
  // The first path node hangs on base node 5 and each later one on the node before it, so the path
  // takes the numbers from 60,000 up.
  for (std::uint32_t i = 0; i < 3'000; ++i, ++next) edges.emplace_back(i == 0 ? 5u : next - 1, next);
  auto g = make_graph(next, edges, false);
  std::vector<std::uint32_t> keep;
  for (std::uint32_t v = 0; v < g.n; ++v) {
    // Node 5, where the path is attached, is not a multiple of 11 and so stays in scope as well.
    if (v >= 60'000 || v % 11 != 0) keep.push_back(v);  // the path stays whole
  }
  for (auto const& view : {testing::full_view(g), testing::scoped_view(g, keep)}) {
    // The projection is built once, outside both pools, so any difference between the two runs
    // comes from the peeling alone.
    auto const csr = build_symmetric_csr(view);
    core::PrivatePool one(1), many(8);
    auto a = one.run([&] { return onion_decomposition(view, csr); });
    auto b = many.run([&] { return onion_decomposition(view, csr); });
    EXPECT_EQ(a.core, b.core);
    EXPECT_EQ(a.onion, b.onion);
    EXPECT_EQ(a.degeneracy, b.degeneracy);
    EXPECT_EQ(a.layers, b.layers);
    // The path peels one node per round.
    EXPECT_GT(a.layers, 100u);
  }
}

}  // namespace
}  // namespace orbel::analysis
