#include "analysis/twins.hpp"

#include <gtest/gtest.h>

#include "core/pool.hpp"
#include "test_graph.hpp"

namespace orbel::analysis {
namespace {

using testing::make_graph;

constexpr std::uint32_t kNone = kNoTwinGroup;

TwinGroups twins_of(testing::TestGraph const& g, std::uint64_t max_degree) {
  auto view = build_full_view(g.arrays(), {});
  return group_structural_twins(build_symmetric_csr(*view), max_degree);
}

TEST(Twins, GroupsIdenticalRowsLargestFirst) {
  // Rows {1, 5} for nodes 10, 11, 12; rows {2, 9} for 3 and 4, which makes
  // hubs 2 and 9 twins too (rows {3, 4}); leaves 6, 7 of hub 1 (row length 1)
  // and hubs 1 and 5 (different rows) stay ungrouped.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (std::uint32_t v : {10, 11, 12}) edges.insert(edges.end(), {{v, 1}, {5, v}});
  for (std::uint32_t v : {3, 4}) edges.insert(edges.end(), {{v, 2}, {v, 9}});
  edges.insert(edges.end(), {{6, 1}, {7, 1}});
  auto g = make_graph(13, edges);
  TwinGroups t = twins_of(g, 10);
  EXPECT_EQ(t.sizes, (std::vector<std::uint64_t>{3, 2, 2}));
  std::vector<std::uint32_t> expected(13, kNone);
  expected[10] = expected[11] = expected[12] = 0;
  expected[2] = expected[9] = 1;  // equal sizes: smaller first member first
  expected[3] = expected[4] = 2;
  EXPECT_EQ(t.group_of, expected);

  // With node-ID ranks, equal sizes go by the first member in that order:
  // node 3 ranked before node 2 numbers the group {3, 4} first.
  std::vector<std::uint32_t> rank(13);
  for (std::uint32_t v = 0; v < 13; ++v) rank[v] = v;
  std::swap(rank[2], rank[3]);
  auto view = build_full_view(g.arrays(), {});
  TwinGroups ranked = group_structural_twins(build_symmetric_csr(*view), 10, rank);
  expected[2] = expected[9] = 2;
  expected[3] = expected[4] = 1;
  EXPECT_EQ(ranked.group_of, expected);
  expected[2] = expected[9] = 1;
  expected[3] = expected[4] = 2;

  // Two complete bipartite pairs K2,2: four groups of two, by smallest
  // member; max_degree below 2 groups nothing.
  auto pairs = make_graph(8, {{6, 0}, {6, 1}, {7, 0}, {7, 1}, {2, 4}, {2, 5}, {3, 4}, {3, 5}});
  TwinGroups p = twins_of(pairs, 2);
  EXPECT_EQ(p.sizes, (std::vector<std::uint64_t>{2, 2, 2, 2}));
  EXPECT_EQ(p.group_of, (std::vector<std::uint32_t>{0, 0, 1, 1, 2, 2, 3, 3}));
  EXPECT_EQ(twins_of(pairs, 1).group_of, std::vector<std::uint32_t>(8, kNone));
  EXPECT_TRUE(twins_of(pairs, 1).sizes.empty());
}

TEST(Twins, AdjacentNodesAndRowsAboveTheLimitAreNotTwins) {
  // 0 and 1 are adjacent and share neighbours 2, 3: rows {1,2,3} vs {0,2,3}.
  auto g = make_graph(4, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}});
  TwinGroups t = twins_of(g, 10);
  EXPECT_EQ(t.group_of[0], kNone);
  EXPECT_EQ(t.group_of[1], kNone);
  // 2 and 3 have rows {0, 1}: twins unless the limit excludes length 2.
  EXPECT_EQ(t.group_of[2], 0u);
  EXPECT_EQ(t.group_of[3], 0u);
}

TEST(Twins, RowOrderAndHash) {
  auto g = make_graph(5, {{0, 1}, {0, 2}, {3, 1}, {3, 2}, {4, 1}});
  auto view = build_full_view(g.arrays(), {});
  SymmetricCsr csr = build_symmetric_csr(*view);
  EXPECT_TRUE(compare_neighbour_rows(csr, 0, 3));   // equal rows, smaller node first
  EXPECT_FALSE(compare_neighbour_rows(csr, 3, 0));
  EXPECT_TRUE(compare_neighbour_rows(csr, 4, 0));   // {1} is a prefix of {1, 2}
  EXPECT_EQ(hash_neighbour_row(csr, 0).first, hash_neighbour_row(csr, 3).first);
  EXPECT_EQ(hash_neighbour_row(csr, 3).second, 3u);
}

TEST(Twins, SameGroupsForAnyThreadCount) {
  // Many nodes hanging off a few hub pairs give many groups of mixed sizes.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (std::uint32_t v = 20; v < 20'000; ++v) edges.insert(edges.end(), {{v, v % 7}, {v, 7 + v % 11}});
  auto g = make_graph(20'000, edges);
  auto one = core::PrivatePool(1).run([&] { return twins_of(g, 100); });
  auto many = core::PrivatePool(4).run([&] { return twins_of(g, 100); });
  EXPECT_EQ(one.group_of, many.group_of);
  EXPECT_EQ(one.sizes, many.sizes);
  EXPECT_EQ(one.sizes.size(), 77u);
}

}  // namespace
}  // namespace orbel::analysis
