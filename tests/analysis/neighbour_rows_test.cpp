/*
 * Checks how one node's neighbours are read from the edge arrays, first as whole out and in rows,
 * then as pages cut from the two rows joined. Both tests share one five-node graph whose loop at
 * node 0 appears in each row.
 */
#include "analysis/neighbour_rows.hpp"

#include <gtest/gtest.h>

#include "test_graph.hpp"

namespace orbel::analysis {
namespace {

using testing::make_graph;
using Ids = std::vector<std::uint32_t>;

// Node 0: out-edges e0 ->1, e1 ->2, e3 ->0 (loop); in-edges e2 3->0, e3 (loop).
testing::TestGraph sample() { return make_graph(5, {{0, 1}, {0, 2}, {3, 0}, {0, 0}}); }

TEST(NeighbourRows, RowsByDirection) {
  auto g = sample();
  struct Case {
    Direction dir;
    Ids first, second;
  };
  std::vector<Case> const cases = {
      {Direction::Out, {1, 2, 0}, {}},
      {Direction::In, {}, {3, 0}},
      {Direction::Both, {1, 2, 0}, {3, 0}},
  };
  for (auto const& c : cases) {
    auto rows = dataset_neighbour_rows(g.arrays(), 0, c.dir);
    ASSERT_TRUE(rows);
    EXPECT_EQ(Ids(rows->first.begin(), rows->first.end()), c.first);
    EXPECT_EQ(Ids(rows->second.begin(), rows->second.end()), c.second);
  }
  // Node 5 is the first ID past the five nodes; node 4 has no edges but is still in range, as the
  // page test shows.
  EXPECT_FALSE(dataset_neighbour_rows(g.arrays(), 5, Direction::Out));
}

TEST(NeighbourRows, Pages) {
  auto g = sample();
  struct Case {
    std::uint32_t node;
    Direction dir;
    std::uint64_t offset, limit;
    std::vector<NeighbourEntry> entries;
    std::uint64_t total;
  };
  // An entry is node, edge, and true when it came from the out row. For node 0 the out row fills
  // positions 0 to 2 and the in row 3 and 4, so offset 2 starts on the loop's out entry and runs
  // on into the in row.
  std::vector<Case> const cases = {
      {0, Direction::Both, 2, 25, {{0, 3, true}, {3, 2, false}, {0, 3, false}}, 5},
      {0, Direction::Both, 0, 2, {{1, 0, true}, {2, 1, true}}, 5},
      {0, Direction::In, 1, 25, {{0, 3, false}}, 2},
      {0, Direction::Out, 0, 0, {}, 3},
      {0, Direction::Both, 9, 25, {}, 5},
      {4, Direction::Both, 0, 25, {}, 0},
  };
  for (auto const& c : cases) {
    auto page = neighbour_page(g.arrays(), c.node, c.dir, c.offset, c.limit);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->entries, c.entries);
    EXPECT_EQ(page->total, c.total);
    // The offset comes back as asked, even 9 on a list of 5.
    EXPECT_EQ(page->offset, c.offset);
  }
  EXPECT_EQ(neighbour_page(g.arrays(), 7, Direction::Out, 0, 1).error().display(),
            "validation error: node 7 is out of range (5 nodes)");
}

}  // namespace
}  // namespace orbel::analysis
