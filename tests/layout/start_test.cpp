/*
 * Checks the random start positions, the breadth-first search and the split of components by
 * radius. The searches share a vector of atomic cells, one per node, which must hold kUnvisited
 * before a search begins and holds the distances afterwards. Results must not depend on how work
 * is divided, so ranges are compared with the whole and a parallel search with known distances.
 */
#include "layout/start.hpp"

#include <atomic>
#include <cmath>

#include <gtest/gtest.h>

#include "core/pool.hpp"
#include "layout/test_graphs.hpp"

namespace orbel::layout {
namespace {

TEST(StartPositions, RangesAgreeAndStayInTheDisc) {
  auto all = coarsest_start_positions(0, 50, 42, 3.0f);
  auto part = coarsest_start_positions(20, 35, 42, 3.0f);
  ASSERT_EQ(part.size(), 15u);
  // A point depends on its own index and not on where the range begins, which is what allows
  // ranges to be filled independently.
  for (std::size_t i = 0; i < part.size(); ++i) EXPECT_EQ(part[i], all[20 + i]);
  for (auto p : all) EXPECT_LE(std::hypot(p[0], p[1]), 3.0f * 1.000001f);
  EXPECT_TRUE(coarsest_start_positions(5, 5, 1, 1.0f).empty());
  EXPECT_EQ(random_disc_positions(42, 3.0f, 50), all);
  // Large ranges are filled in parallel with the same points.
  auto big = random_disc_positions(42, 3.0f, 20000);
  EXPECT_EQ(std::vector<Point>(big.begin(), big.begin() + 50), all);
  EXPECT_NE(coarsest_start_positions(0, 1, 43, 3.0f)[0], all[0]);
  auto two = single_level_start_positions(0, 2, 9, 1.0f, 2);
  for (auto p : two) EXPECT_LE(std::hypot(p[0], p[1]), 1.000001f);
  // The single-level disc grows linearly with the node count.
  auto d64 = single_level_start_positions(0, 1, 9, 1.0f, 64)[0];
  // Same node and seed, so only the disc differs: 64 nodes against 2 give a factor of 32.
  EXPECT_NEAR(std::hypot(d64[0], d64[1]), 32.0 * std::hypot(two[0][0], two[0][1]), 1e-3);
}

// Atomics can be neither copied nor moved, so the vector is created at full size and then filled
// by stores.
std::vector<std::atomic<std::uint32_t>> fresh_cells(std::size_t n) {
  std::vector<std::atomic<std::uint32_t>> c(n);
  for (auto& x : c) x.store(kUnvisited);
  return c;
}

TEST(ExpandFrontier, ClaimsEachNodeOnceInDiscoveryOrder) {
  // 0 - 1, 0 - 2, 1 - 2, 1 - 3: from frontier [0]: 1 then 2; then from [1, 2]: 3 once.
  auto g = testing::from_edges(5, {{0, 1}, {0, 2}, {1, 2}, {1, 3}});
  auto cells = fresh_cells(5);
  // The source has to be marked by the caller, or its neighbours would claim it again in the next
  // level.
  cells[0] = 0;
  std::vector<std::uint32_t> f{0};
  EXPECT_EQ(expand_frontier(g, f, cells, 1), (std::vector<std::uint32_t>{1, 2}));
  std::vector<std::uint32_t> f2{1, 2};
  EXPECT_EQ(expand_frontier(g, f2, cells, 2), (std::vector<std::uint32_t>{3}));
  EXPECT_TRUE(expand_frontier(g, {}, cells, 3).empty());
  EXPECT_EQ(cells[4].load(), kUnvisited);
}

TEST(BreadthFirstLevels, DistancesAndEccentricity) {
  auto cells = fresh_cells(3);
  EXPECT_EQ(breadth_first_levels(testing::path(3), 0, cells), 2u);
  EXPECT_EQ(cells[1].load(), 1u);
  EXPECT_EQ(cells[2].load(), 2u);
  auto lonely = fresh_cells(2);
  // A start without neighbours has eccentricity 0, and nodes out of reach keep kUnvisited.
  EXPECT_EQ(breadth_first_levels(testing::from_edges(2, {}), 1, lonely), 0u);
  EXPECT_EQ(lonely[0].load(), kUnvisited);
}

TEST(BreadthFirstLevels, ParallelFrontiersGiveExactDistances) {
  auto g = testing::grid(300, 300);  // frontiers well above the parallel threshold
  auto par = fresh_cells(g.node_count());
  std::uint32_t ecc = core::PrivatePool(4).run([&] { return breadth_first_levels(g, 0, par); });
  // The far corner is 299 + 299 steps away. Edges run only along rows and columns, so the distance
  // from node 0 to (x, y) is x + y.
  EXPECT_EQ(ecc, 598u);
  for (std::uint32_t y = 0; y < 300; y += 37)
    for (std::uint32_t x = 0; x < 300; x += 41) EXPECT_EQ(par[y * 300 + x].load(), x + y);
}

TEST(SplitComponentsByRadius, RingAndRowLists) {
  struct Case {
    std::vector<float> radii;
    std::vector<std::uint64_t> ring, row;
  };
  // The limit is 2.5 and the comparison strict: a radius of exactly 2.5 goes to the row, 3.0 to
  // the ring. When no radius exceeds the limit, component 0 still goes to the ring, so it is not
  // left empty.
  Case const cases[] = {
      {{}, {}, {}},
      {{0.5f}, {0}, {}},
      {{0.5f, 0.5f, 0.5f}, {0}, {1, 2}},
      {{9.0f, 2.5f, 3.0f, 1.0f}, {0, 2}, {1, 3}},
  };
  for (auto const& c : cases) {
    auto s = split_components_by_radius(c.radii, 2.5f);
    EXPECT_EQ(s.ring, c.ring);
    EXPECT_EQ(s.row, c.row);
  }
}

}  // namespace
}  // namespace orbel::layout
