// Greedy++ and the directed [x,y]-core search: the worked fixtures, the
// "passes" rows, scopes, the directed part's presence, cancellation, and on
// random graphs the stored masks recounted against the stored statistics.

#include "analysis/densest.hpp"

#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "analysis/peeling_runs.hpp"
#include "run_fixture.hpp"
#include "structure_fixtures.hpp"

namespace orbel::analysis {
namespace {

using testing::make_graph;
using U8 = std::vector<std::uint8_t>;
using Rows = std::vector<std::vector<double>>;

// Sets both parameters for each call. The directed part is requested by default, so the undirected
// fixtures also show that this request is ignored for them.
testing::AdapterCall densest_call(std::uint64_t passes, bool directed = true) {
  testing::AdapterCall call;
  call.params["passes"] = json::Value(passes);
  call.params["directed"] = json::Value(directed);
  return call;
}

// The pass density rows are compared as numbers; NaN cells (null) compare by isnan.
void expect_rows(Rows const& got, Rows const& want) {
  // Sizes are asserted first so that the indexing below stays in range. A failed ASSERT leaves
  // only this helper, and the calling test carries on.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].size(), want[i].size());
    for (std::size_t j = 0; j < got[i].size(); ++j) {
      // NaN is not equal to itself, so an expected null needs its own check.
      if (std::isnan(want[i][j])) EXPECT_TRUE(std::isnan(got[i][j])) << i << "," << j;
      else EXPECT_DOUBLE_EQ(got[i][j], want[i][j]) << i << "," << j;
    }
  }
}

TEST(Densest, UndirectedFixtures) {
  struct Case {
    char const* what;
    testing::TestGraph g;
    std::uint64_t passes;
    U8 members;
    double density, edges;
    // Each row is a pass number, counted from 1, and the density found by that pass.
    Rows pass_rows;
  };
  // Density is edges divided by nodes, and the clique gives 6 / 4 = 1.5. In the first row the only
  // edge is a loop, which does not count, so the mask is empty and the density is 0, but both
  // passes still write a row. Asking for 0 passes gives one row, the same as asking for 1.
  Case cases[] = {
      {"no edges", make_graph(3, {{1, 1}}, false), 2, U8(3, 0), 0, 0, {{1, 0}, {2, 0}}},
      // Removing d leaves density 1, not more than the start's 4/4: the whole graph stays.
      {"triangle with a pendant, one pass", make_graph(4, {{0, 1}, {1, 2}, {2, 0}, {3, 0}}, false), 1, U8(4, 1), 1,
       4, {{1, 1}}},
      {"two triangles and an isolated node", make_graph(7, {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}}, false), 3,
       {1, 1, 1, 1, 1, 1, 0}, 1, 6, {{1, 1}, {2, 1}, {3, 1}}},
      {"passes 0 runs one pass", make_graph(4, {{0, 1}, {1, 2}, {2, 0}, {3, 0}}, false), 0, U8(4, 1), 1, 4, {{1, 1}}},
      // K4 plus a pendant path: the clique (density 1.5) beats the whole (7/6).
      {"clique with a tail", make_graph(6, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}, {3, 4}, {4, 5}}, false), 2,
       {1, 1, 1, 1, 0, 0}, 1.5, 6, {{1, 1.5}, {2, 1.5}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = densest_call(c.passes)(&run_densest, testing::full_view(c.g));
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(testing::column_of<std::uint8_t>(*r, "densest"), c.members);
    EXPECT_DOUBLE_EQ(testing::stat_of(*r, "density"), c.density);
    EXPECT_EQ(testing::stat_of(*r, "edges"), c.edges);
    // The expected node count comes from the mask itself, so the two cannot disagree within a
    // fixture.
    double nodes = 0;
    for (auto b : c.members) nodes += b;
    EXPECT_EQ(testing::stat_of(*r, "nodes"), nodes);
    expect_rows(testing::table_numbers(*r, "passes"), c.pass_rows);
    // Undirected: no directed part whatever the parameter says.
    EXPECT_EQ(r->meta.columns.size(), 1u);
    EXPECT_EQ(r->meta.stats.size(), 3u);
    EXPECT_EQ(testing::find_table(*r, "xy_frontier"), nullptr);
  }
}

TEST(Densest, PassRowsNumberFromOneAndWriteNonFiniteAsNull) {
  std::vector<double> const densities = {1.5, std::nan(""), 2.0};
  // The second argument is the number of passes already written, so numbering goes on from it: 0
  // starts at row 1, and 4 further down starts at row 5.
  auto const rows = densest_pass_rows(densities, 0);
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(rows[i].size(), 2u);
    ASSERT_NE(rows[i][0].as_unsigned(), nullptr);
    EXPECT_EQ(*rows[i][0].as_unsigned(), i + 1);
  }
  EXPECT_EQ(*rows[0][1].as_float(), 1.5);
  // NaN and infinity both become a null cell, while the pass number next to it is still written.
  EXPECT_TRUE(rows[1][1].is_null());
  EXPECT_EQ(*rows[2][1].as_float(), 2.0);
  auto const later = densest_pass_rows(std::vector<double>{INFINITY}, 4);
  EXPECT_EQ(*later[0][0].as_unsigned(), 5u);
  EXPECT_TRUE(later[0][1].is_null());
}

TEST(Densest, DirectedCoreFixtures) {
  struct Case {
    char const* what;
    testing::TestGraph g;
    U8 sources, targets;
    // Each row is an x and y pair. The fields x and y below are the pair of the core that was
    // chosen.
    Rows frontier;
    double x, y, edges, density;
  };
  // Directed density is the number of edges from S to T divided by the square root of |S| times
  // |T|. The cycle gives 3 / sqrt(3 * 3) = 1 with every node in both sets. The star gives 3 /
  // sqrt(1 * 3), about 1.73, with one source and three targets.
  Case cases[] = {
      {"directed 3-cycle", make_graph(3, {{0, 1}, {1, 2}, {2, 0}}), U8(3, 1), U8(3, 1), {{1, 1}}, 1, 1, 3, 1},
      {"directed star a->b, c, d", make_graph(4, {{0, 1}, {0, 2}, {0, 3}}), {1, 0, 0, 0}, {0, 1, 1, 1},
       {{1, 1}, {2, 1}}, 2, 1, 3, 3 / std::sqrt(3.0)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = densest_call(1)(&run_densest, testing::full_view(c.g));
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(testing::column_of<std::uint8_t>(*r, "sources"), c.sources);
    EXPECT_EQ(testing::column_of<std::uint8_t>(*r, "targets"), c.targets);
    EXPECT_EQ(testing::table_numbers(*r, "xy_frontier"), c.frontier);
    EXPECT_EQ(testing::stat_of(*r, "x"), c.x);
    EXPECT_EQ(testing::stat_of(*r, "y"), c.y);
    EXPECT_EQ(testing::stat_of(*r, "directed_edges"), c.edges);
    EXPECT_DOUBLE_EQ(testing::stat_of(*r, "directed_density"), c.density);
    double s = 0, t = 0;
    for (auto b : c.sources) s += b;
    for (auto b : c.targets) t += b;
    EXPECT_EQ(testing::stat_of(*r, "sources"), s);
    EXPECT_EQ(testing::stat_of(*r, "targets"), t);
  }
  // `directed` false skips the directed part.
  auto g = make_graph(3, {{0, 1}, {1, 2}, {2, 0}});
  // The graph is directed, so only the parameter can be the reason why the masks and the frontier
  // table are absent.
  auto r = densest_call(1, false)(&run_densest, testing::full_view(g));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(testing::find_column(*r, "sources"), nullptr);
  EXPECT_EQ(r->meta.tables, (std::vector<std::string>{"passes"}));
}

TEST(Densest, ScopeKeepsOutsideNodesOutOfEveryMask) {
  // K4 on 0..3 (both directions) and a triangle 4, 5, 6; node 1 out of scope.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (std::uint32_t a = 0; a < 4; ++a) {
    for (std::uint32_t b = 0; b < 4; ++b) {
      // Adds each clique edge in both directions, 12 arcs in all. Undirected density still counts
      // each pair once.
      if (a != b) edges.emplace_back(a, b);
    }
  }
  edges.insert(edges.end(), {{4, 5}, {5, 6}, {6, 4}});
  auto g = make_graph(7, edges);
  // Without node 1 the clique shrinks to the triangle 0, 2, 3, so the scope holds 3 + 3 = 6
  // distinct pairs on six nodes.
  auto r = densest_call(2)(&run_densest, testing::scoped_view(g, {0, 2, 3, 4, 5, 6}));
  ASSERT_TRUE(r.has_value());
  for (auto const* name : {"densest", "sources", "targets"}) {
    // Masks cover all seven nodes, so the hidden node keeps a slot that has to read 0.
    EXPECT_EQ(testing::column_of<std::uint8_t>(*r, name)[1], 0) << name;
  }
  // Two triangles in scope: density 1 on six nodes, and nv counts six, not seven.
  EXPECT_EQ(testing::column_of<std::uint8_t>(*r, "densest"), (U8{1, 0, 1, 1, 1, 1, 1}));
  EXPECT_DOUBLE_EQ(testing::stat_of(*r, "density"), 1.0);
}

TEST(Densest, CancellationIsReadBeforeEveryPass) {
  auto g = make_graph(3, {{0, 1}, {1, 2}, {2, 0}});
  auto call = densest_call(1);
  // The request is already set when the run begins, so not even the first pass may produce a
  // result.
  call.cancel();
  auto r = call(&run_densest, testing::full_view(g));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), core::CoreError::Kind::Cancelled);
}

TEST(Densest, StoredMasksRecountToTheStoredStatistics) {
  for (std::uint64_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    auto g = testing::random_graph(60, 150 + 40 * seed, seed);
    auto view = testing::full_view(g);
    // Uses between 1 and 4 passes depending on the seed, so both single and repeated passes are
    // covered.
    auto r = densest_call(1 + seed % 4)(&run_densest, view);
    ASSERT_TRUE(r.has_value());
    auto const members = testing::column_of<std::uint8_t>(*r, "densest");
    auto const s = testing::column_of<std::uint8_t>(*r, "sources");
    auto const t = testing::column_of<std::uint8_t>(*r, "targets");
    // Two ways to count the same edges. Opposite arcs 3->5 and 5->3 are one entry in pairs, which
    // serves the undirected density, but two entries in arcs, which serves the directed one.
    // Parallel copies collapse in both.
    std::set<std::pair<std::uint32_t, std::uint32_t>> pairs, arcs;
    for (std::size_t e = 0; e < g.src.size(); ++e) {
      auto a = g.src[e], b = g.dst[e];
      // Loops count in neither measure, so they are left out of both sets.
      if (a == b) continue;
      pairs.emplace(std::min(a, b), std::max(a, b));
      arcs.emplace(a, b);
    }
    double inside = 0, nodes = 0, st = 0, ns = 0, nt = 0;
    for (auto [a, b] : pairs) inside += members[a] && members[b];
    // An arc counts when its tail is in S and its head is in T. The sets may overlap, so a node
    // can take part on both sides.
    for (auto [a, b] : arcs) st += s[a] && t[b];
    for (std::size_t v = 0; v < g.n; ++v) nodes += members[v], ns += s[v], nt += t[v];
    EXPECT_EQ(testing::stat_of(*r, "edges"), inside);
    EXPECT_EQ(testing::stat_of(*r, "nodes"), nodes);
    // Recomputed from the mask alone, so a density that belongs to a different pass than the
    // stored mask would show up here.
    EXPECT_DOUBLE_EQ(testing::stat_of(*r, "density"), inside / nodes);
    EXPECT_EQ(testing::stat_of(*r, "directed_edges"), st);
    EXPECT_DOUBLE_EQ(testing::stat_of(*r, "directed_density"), st / std::sqrt(ns * nt));
    // The chosen core keeps its bounds: x out-neighbours in T, y in-neighbours in S.
    auto const x = testing::stat_of(*r, "x"), y = testing::stat_of(*r, "y");
    std::vector<double> out_t(g.n), in_s(g.n);
    // For each node this counts its distinct out-neighbours in T and its distinct in-neighbours in
    // S. These are the two degrees that the core bounds limit from below.
    for (auto [a, b] : arcs) out_t[a] += t[b], in_s[b] += s[a];
    for (std::size_t v = 0; v < g.n; ++v) {
      // The x bound applies only to members of S and the y bound only to members of T. A node in
      // both sets has to meet both.
      if (s[v]) {
        EXPECT_GE(out_t[v], x) << v;
      }
      if (t[v]) {
        EXPECT_GE(in_s[v], y) << v;
      }
    }
    // The stored subgraph is the best of all passes.
    double best = 0;
    // The second cell of a row is that pass's density. The comparison is exact, because the
    // statistic should be the very number one of the passes recorded.
    for (auto const& row : testing::table_numbers(*r, "passes")) best = std::max(best, row[1]);
    EXPECT_EQ(testing::stat_of(*r, "density"), best);
  }
}

}  // namespace
}  // namespace orbel::analysis
