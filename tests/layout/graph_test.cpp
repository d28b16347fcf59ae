/*
 * Checks the two steps from neighbour lists to a graph: repeated targets merge into one summed
 * entry, then the lists are flattened into offset, target and weight arrays, from which weighted
 * degrees are read.
 */
#include "layout/graph.hpp"

#include <gtest/gtest.h>

namespace orbel::layout {
namespace {

TEST(SortAndMerge, SumsRepeatedTargetsInSortedOrder) {
  struct Case {
    NeighbourList in;
    NeighbourList out;
  };
  NeighbourList long_in;
  // Targets run from 29 down to 20 three times over, so each of the ten merges to weight 3.
  for (std::uint32_t i = 0; i < 30; ++i) long_in.push_back({29 - i % 10, 1.0f});
  NeighbourList long_out;
  for (std::uint32_t t = 20; t < 30; ++t) long_out.push_back({t, 3.0f});
  Case const cases[] = {
      {{}, {}},
      {{{3, 2.0f}, {1, 1.0f}, {3, 3.0f}}, {{1, 1.0f}, {3, 5.0f}}},
      {long_in, long_out},  // longer than the insertion-sort limit
  };
  for (auto c : cases) {
    sort_and_merge(c.in);
    EXPECT_EQ(c.in, c.out);
  }
}

TEST(GraphFromLists, BuildsRowsAndWeightedDegrees) {
  std::vector<NeighbourList> lists{{{1, 2.0f}, {2, 0.5f}}, {{0, 2.0f}}, {{0, 0.5f}}, {}};
  LayoutGraph g = graph_from_lists(lists, {1, 1, 1, 3});
  // Running sums of the list lengths 2, 1, 1 and 0; the empty last list repeats 4.
  EXPECT_EQ(g.offsets, (std::vector<std::uint64_t>{0, 2, 3, 4, 4}));
  EXPECT_EQ(g.targets, (std::vector<std::uint32_t>{1, 2, 0, 0}));
  EXPECT_EQ(g.weights, (std::vector<float>{2.0f, 0.5f, 2.0f, 0.5f}));
  EXPECT_TRUE(g.degrees.empty());
  EXPECT_EQ(weighted_degree(g, 0), 2.5f);
  EXPECT_EQ(weighted_degree(g, 3), 0.0f);
  // Without weights each entry counts as 1, so node 0 drops from 2.5 to 2.
  g.weights.clear();
  EXPECT_EQ(weighted_degree(g, 0), 2.0f);

  LayoutGraph empty = graph_from_lists({}, {});
  EXPECT_EQ(empty.offsets, (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(empty.node_count(), 0u);
}

}  // namespace
}  // namespace orbel::layout
