#include "analysis/distinct_adjacency.hpp"

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "core/pool.hpp"
#include "structure_fixtures.hpp"

namespace orbel::analysis {
namespace {

using testing::make_graph;
using Ids = std::vector<std::uint32_t>;

Ids row(DistinctAdjacency const& a, std::uint32_t v) {
  auto r = a.row(v);
  return Ids(r.begin(), r.end());
}

TEST(DistinctAdjacency, MergesParallelEdgesDropsLoopsAndSortsRows) {
  // Rows of the CSR come in edge order (4, 2, 1), the output ascending.
  auto g = make_graph(5, {{0, 4}, {0, 2}, {0, 1}, {0, 2}, {0, 2}, {3, 3}, {1, 0}, {0, 0}});
  auto view = testing::full_view(g);
  auto pair = distinct_adjacency_pair(view);
  EXPECT_EQ(row(pair.out, 0), (Ids{1, 2, 4}));
  EXPECT_EQ(row(pair.in, 2), (Ids{0}));
  EXPECT_EQ(row(pair.in, 0), (Ids{1}));
  EXPECT_TRUE(row(pair.out, 3).empty());
  EXPECT_TRUE(row(pair.in, 3).empty());
  EXPECT_EQ(pair.out.nbr.size(), 4u);  // 0->1, 0->2, 0->4, 1->0
  EXPECT_EQ(pair.out.off.size(), 6u);
  // A reciprocated pair is listed once in the merged neighbourhood.
  EXPECT_EQ(merged_distinct_neighbours(pair, 0), (Ids{1, 2, 4}));
  EXPECT_EQ(merged_distinct_neighbours(pair, 1), (Ids{0}));
}

TEST(DistinctAdjacency, MasksKeepEdgesAndNodesOut) {
  auto g = make_graph(4, {{0, 1}, {1, 2}, {2, 3}, {0, 2}});
  auto no_edge = distinct_adjacency(testing::edge_masked_view(g, {0, 2, 3}), true);
  EXPECT_TRUE(row(no_edge, 1).empty());
  auto scoped = testing::scoped_view(g, {0, 1, 3});
  auto out = distinct_adjacency(scoped, true);
  auto in = distinct_adjacency(scoped, false);
  EXPECT_EQ(row(out, 0), (Ids{1}));  // 0->2 leads outside the scope
  EXPECT_TRUE(row(out, 2).empty());
  EXPECT_TRUE(row(in, 3).empty());  // its only in-edge starts at 2
  EXPECT_EQ(out.nbr.size(), 1u);

  auto none = make_graph(3, {});
  auto empty = distinct_adjacency(testing::full_view(none), true);
  EXPECT_EQ(empty.off, (std::vector<std::uint64_t>{0, 0, 0, 0}));
  EXPECT_TRUE(empty.nbr.empty());
}

TEST(NeighbourStreams, AdmitVisibleEntriesAndCountWhatIsLeft) {
  // Out-row of 0: e0 0->1, e1 0->0 (loop), e2 0->2 (hidden by the edge mask), e3 0->1.
  // In-row of 0: e1 (loop), e4 3->0.
  auto g = make_graph(4, {{0, 1}, {0, 0}, {0, 2}, {0, 1}, {3, 0}});
  auto view = testing::edge_masked_view(g, {0, 1, 3, 4});

  ViewRowStream row(view, 0, true);
  EXPECT_EQ(row.size_hint(), (SizeHint{0, 4}));
  EXPECT_EQ(row.next(), (NeighbourEdge{1, 0}));
  EXPECT_EQ(row.nth(1), (NeighbourEdge{1, 3}));  // passes the loop, skips the hidden edge
  EXPECT_EQ(row.size_hint(), (SizeHint{0, 0}));
  EXPECT_EQ(row.next(), std::nullopt);

  NeighbourIdStream ids(view, 0, true);
  EXPECT_EQ(ids.advance_by(1), 0u);
  EXPECT_EQ(ids.next(), 1u);  // the loop is skipped
  EXPECT_EQ(ids.advance_by(3), 3u);

  ChainedNeighbourStream chain(view, 0);
  EXPECT_EQ(chain.size_hint(), (SizeHint{0, 6}));
  std::vector<NeighbourEdge> all;
  while (auto e = chain.next()) all.push_back(*e);
  EXPECT_EQ(all, (std::vector<NeighbourEdge>{{0, 1}, {3, 4}, {1, 0}, {0, 1}, {1, 3}}));
  ChainedNeighbourStream again(view, 0);
  EXPECT_EQ(again.nth(2), (NeighbourEdge{1, 0}));
  EXPECT_EQ(again.advance_by(5), 3u);

  // A node outside the scope yields nothing; its first next moves to the end.
  auto scoped = testing::scoped_view(g, {1, 2, 3});
  ViewRowStream hidden(scoped, 0, true);
  EXPECT_EQ(hidden.size_hint(), (SizeHint{0, 4}));
  EXPECT_EQ(hidden.next(), std::nullopt);
  EXPECT_EQ(hidden.size_hint(), (SizeHint{0, 0}));
}

TEST(DistinctAdjacency, MatchesSetReferenceOnRandomGraphsForAnyThreadCount) {
  for (std::uint64_t seed : {1, 2, 3}) {
    // Few nodes and many edges: long rows with many repeats take the general sort.
    auto g = testing::random_graph(40, 2000, seed);
    auto view = testing::full_view(g);
    std::vector<std::set<std::uint32_t>> out(g.n), in(g.n);
    for (std::size_t e = 0; e < g.src.size(); ++e) {
      if (g.src[e] == g.dst[e]) continue;
      out[g.src[e]].insert(g.dst[e]);
      in[g.dst[e]].insert(g.src[e]);
    }
    auto one = core::PrivatePool(1).run([&] { return distinct_adjacency_pair(view); });
    auto many = core::PrivatePool(4).run([&] { return distinct_adjacency_pair(view); });
    for (std::uint32_t v = 0; v < g.n; ++v) {
      EXPECT_EQ(row(one.out, v), Ids(out[v].begin(), out[v].end()));
      EXPECT_EQ(row(one.in, v), Ids(in[v].begin(), in[v].end()));
    }
    EXPECT_EQ(one.out.nbr, many.out.nbr);
    EXPECT_EQ(one.in.off, many.in.off);
  }
}

}  // namespace
}  // namespace orbel::analysis
