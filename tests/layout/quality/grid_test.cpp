/*
 * Compares nearest-node searches on a uniform grid with a brute-force scan, and checks the grid's
 * own tables. Building the grid sorts nodes into cells; a query then collects the k closest nodes,
 * either in no set order or sorted by distance and id. Inputs that strain the grid, such as
 * coincident points, NaN coordinates and very flat boxes, go through the same checks as uniform
 * ones. Both sides measure with squared float distances in a total order, so ties and NaN have a
 * defined place.
 */
#include "layout/quality/grid.hpp"

#include <algorithm>
#include <compare>
#include <limits>
#include <set>

#include <gtest/gtest.h>

#include "quality_fixtures.hpp"

namespace orbel::layout {
namespace {

using testing::grid_of;
using testing::random_positions;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The result stays in float on purpose: rounding can make two distances equal that double would
// tell apart, and the expected ties depend on it.
float d2(std::vector<Point> const& p, std::uint32_t a, std::uint32_t b) {
  float const dx = p[b][0] - p[a][0], dy = p[b][1] - p[a][1];
  return dx * dx + dy * dy;
}

// Plain < is false both ways for NaN, which breaks the ordering that sorting relies on.
// strong_order gives NaN a fixed place and also tells -0.0 from 0.0.
bool total_less(float a, float b) { return std::strong_order(a, b) < 0; }

// The brute-force answer: the k smallest squared distances of other nodes
// (as a sorted list) and, when they are all distinct, the exact ids.
void expect_like_brute_force(std::vector<Point> const& p, LayoutGrid const& grid, std::uint32_t v, std::uint64_t k) {
  std::vector<std::pair<float, std::uint32_t>> all;
  for (std::uint32_t u = 0; u < p.size(); ++u)
    if (u != v) all.emplace_back(d2(p, v, u), u);
  std::sort(all.begin(), all.end(), [](auto const& a, auto const& b) {
    auto o = std::strong_order(a.first, b.first);
    return o != 0 ? o < 0 : a.second < b.second;
  });
  // The minimum is taken in 64 bits before narrowing, so a huge k simply means all the other
  // nodes.
  std::size_t const want = static_cast<std::size_t>(std::min<std::uint64_t>(k, all.size()));
  auto const got = nearest_in_layout(grid, v, k);
  auto const sorted = nearest_in_layout_sorted(grid, v, k);
  ASSERT_EQ(got.size(), want) << "v " << v << " k " << k;
  ASSERT_EQ(sorted.size(), want);
  EXPECT_EQ(std::set<std::uint32_t>(got.begin(), got.end()), std::set<std::uint32_t>(sorted.begin(), sorted.end()));
  EXPECT_EQ(std::set<std::uint32_t>(got.begin(), got.end()).size(), want) << "ids repeat";
  EXPECT_EQ(std::count(got.begin(), got.end(), v), 0);
  std::vector<float> got_d2, want_d2;
  for (std::uint32_t u : sorted) got_d2.push_back(d2(p, v, u));
  for (std::size_t i = 0; i < want; ++i) want_d2.push_back(all[i].first);
  for (std::size_t i = 0; i < want; ++i) {
    // Distances are compared rank by rank instead of ids, because nodes at equal distance may be
    // chosen differently.
    EXPECT_EQ(std::strong_order(got_d2[i], want_d2[i]), std::strong_ordering::equal) << "v " << v << " rank " << i;
    if (i > 0) {
      bool const ordered = total_less(got_d2[i - 1], got_d2[i]) ||
                           (std::strong_order(got_d2[i - 1], got_d2[i]) == 0 && sorted[i - 1] < sorted[i]);
      EXPECT_TRUE(ordered) << "sorted form out of order at " << i;
    }
  }
  // With distances 1, 4, 4 and k = 2, either node at distance 4 is a right answer, so the ids are
  // compared only when the last place is not tied.
  bool const boundary_tie = want > 0 && want < all.size() && std::strong_order(all[want - 1].first, all[want].first) == 0;
  if (!boundary_tie) {
    std::set<std::uint32_t> ids;
    for (std::size_t i = 0; i < want; ++i) ids.insert(all[i].second);
    EXPECT_EQ(std::set<std::uint32_t>(got.begin(), got.end()), ids) << "v " << v << " k " << k;
  }
}

TEST(NearestInLayout, AgreesWithBruteForce) {
  struct Case {
    char const* name;
    std::vector<Point> positions;
  };
  auto coincident = random_positions(300, 7);
  // Nodes 150 to 249 become copies of nodes 0 to 99, so those nodes have a neighbour at distance
  // zero.
  for (std::size_t i = 0; i < 100; ++i) coincident[i + 150] = coincident[i];
  auto with_nan = random_positions(200, 9);
  // One NaN coordinate is enough to make the squared distance to every other node NaN.
  with_nan[3] = {kNaN, 5.0f};
  with_nan[4] = {5.0f, kNaN};
  auto skinny = random_positions(250, 11);
  for (auto& q : skinny) q[1] *= 1e-5f;
  std::vector<Case> const cases{
      {"uniform", random_positions(500, 1)},
      {"coincident points", coincident},
      {"all at one point", std::vector<Point>(120, Point{3.0f, -2.0f})},
      {"NaN coordinates", with_nan},
      {"skinny box", skinny},
      {"two nodes", random_positions(2, 3)},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutGrid const grid = grid_of(c.positions);
    std::uint64_t const n = c.positions.size();
    // About 37 nodes are queried for each case. The lower bound of 1 matters for two nodes, where
    // n / 37 is 0 and the loop would not advance.
    for (std::uint32_t v = 0; v < n; v += std::max<std::uint32_t>(1, static_cast<std::uint32_t>(n / 37)))
      for (std::uint64_t k : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{7}, n - 1, n + 5, ~std::uint64_t{0}})
        expect_like_brute_force(c.positions, grid, v, k);
  }
}

TEST(NearestInLayout, TieOnTheBoundaryGoesToTheNodeVisitedFirst) {
  // Node 0 in the middle of an 80 x 80 box whose other nodes lie on its left
  // and right edges (cells of about 10); node 2 one cell up and node 1 one
  // cell right, at the same distance. Ring 1 visits the row above first, so
  // node 2, the larger id, keeps the single place.
  std::vector<Point> p(129);
  // Odd nodes go to x = 80 and even ones to x = 0, 1.25 apart in y, from 1.25 for node 3 up to 80
  // for node 128.
  for (std::size_t i = 3; i < p.size(); ++i)
    p[i] = {static_cast<float>(i % 2) * 80.0f, static_cast<float>(i / 2) * (80.0f / 64.0f)};
  p[0] = {35.0f, 35.0f};
  p[1] = {45.0f, 35.0f};
  p[2] = {35.0f, 25.0f};
  LayoutGrid const grid = grid_of(p);
  // These checks pin down the setup the tie depends on: if the cell size changes and the nodes no
  // longer sit in adjoining cells, the test stops here instead of passing or failing for another
  // reason. Both squared distances are 100.
  ASSERT_EQ(grid.row_of(p[2][1]) + 1, grid.row_of(p[0][1]));
  ASSERT_EQ(grid.row_of(p[1][1]), grid.row_of(p[0][1]));
  ASSERT_EQ(grid.column_of(p[1][0]), grid.column_of(p[0][0]) + 1);
  ASSERT_EQ(grid.column_of(p[2][0]), grid.column_of(p[0][0]));
  ASSERT_EQ(d2(p, 0, 1), d2(p, 0, 2));
  EXPECT_EQ(nearest_in_layout(grid, 0, 1), (std::vector<std::uint32_t>{2}));
  // Sorted with both present: equal distances by id.
  auto const two = nearest_in_layout_sorted(grid, 0, 2);
  EXPECT_EQ(two, (std::vector<std::uint32_t>{1, 2}));
}

TEST(BuildLayoutGrid, BoundsItsSizeAndCountsEveryNodeOnce) {
  struct Case {
    char const* name;
    std::vector<Point> positions;
  };
  std::vector<Point> line(5000);
  for (std::size_t i = 0; i < line.size(); ++i) line[i] = {static_cast<float>(i), 0.0f};
  std::vector<Case> const cases{{"one point", std::vector<Point>(5000, Point{1.0f, 1.0f})},
                                {"a line", line},
                                {"uniform", random_positions(4000, 5)},
                                {"empty", {}},
                                {"all NaN", std::vector<Point>(10, Point{kNaN, kNaN})}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutGrid const grid = grid_of(c.positions);
    EXPECT_GE(grid.columns, 1u);
    EXPECT_GE(grid.rows, 1u);
    EXPECT_LE(grid.columns, kMaxGridSide);
    EXPECT_LE(grid.rows, kMaxGridSide);
    // The extra entry closes the last cell: cell c owns the nodes from cell_start[c] up to, but
    // not including, cell_start[c + 1].
    ASSERT_EQ(grid.cell_start.size(), std::size_t{grid.columns} * grid.rows + 1);
    EXPECT_EQ(grid.cell_start.back(), c.positions.size());
    std::vector<std::uint32_t> nodes = grid.cell_nodes;
    for (std::size_t cell = 0; cell + 1 < grid.cell_start.size(); ++cell) {
      EXPECT_TRUE(std::is_sorted(nodes.begin() + grid.cell_start[cell], nodes.begin() + grid.cell_start[cell + 1]));
      for (std::uint32_t at = grid.cell_start[cell]; at < grid.cell_start[cell + 1]; ++at) {
        Point const& q = c.positions[nodes[at]];
        // Cells are numbered row by row, and a node must be stored where its coordinates map. This
        // holds for NaN too, or a query would look in the wrong cell.
        EXPECT_EQ(grid.column_of(q[0]) + grid.columns * grid.row_of(q[1]), cell);
      }
    }
    std::sort(nodes.begin(), nodes.end());
    // After sorting, the list must read 0, 1, 2 and so on, which rules out both a missing and a
    // repeated node.
    for (std::uint32_t i = 0; i < nodes.size(); ++i) ASSERT_EQ(nodes[i], i);
    // For empty input the loop body does not run, so the size - 1 below cannot wrap around.
    for (std::uint32_t v = 0; v < c.positions.size(); v += 997)
      EXPECT_EQ(nearest_in_layout(grid, v, 10).size(), std::min<std::size_t>(10, c.positions.size() - 1));
  }
}

TEST(BuildLayoutGrid, ReservesFromTheBudget) {
  auto const p = random_positions(1000, 2);
  // The ids of 1000 nodes alone take 4000 bytes, so a budget of 100 has to be refused.
  auto grid = build_layout_grid(p, core::MemoryBudget(100));
  ASSERT_FALSE(grid);
  EXPECT_TRUE(grid.error().is(core::CoreError::Kind::AdmissionRefused)) << grid.error().display();
}

}  // namespace
}  // namespace orbel::layout
