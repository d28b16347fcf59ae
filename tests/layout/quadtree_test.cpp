/*
 * Tests the quadtree's layout in memory and the forces read from it against direct sums over all
 * pairs. Points are sorted by Morton code, so a cell is a contiguous range of that order, and the
 * tree must be built before forces are asked for by sorted position. Small trees are compared
 * point by point, while large ones are also checked cell by cell with a recursive walk that
 * recomputes the sums. Edge cases cover coincident points, empty input, zero charge and the
 * clamping of codes.
 */
#include "layout/quadtree.hpp"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

namespace orbel::layout {
namespace {

// The exact softened sum over all other points.
std::vector<Point> exact_forces(std::vector<Point> const& pos, std::vector<float> const& charge, float eps2) {
  std::vector<Point> out(pos.size(), Point{0, 0});
  for (std::size_t i = 0; i < pos.size(); ++i) {
    double fx = 0, fy = 0;
    for (std::size_t j = 0; j < pos.size(); ++j) {
      if (i == j) continue;
      double dx = pos[i][0] - pos[j][0], dy = pos[i][1] - pos[j][1];
      // Multiplied by dx below, this gives a force that falls off as 1/distance: at distance 2
      // with charge 1 and no softening, f is 0.25 and the force 0.5. It points away from j for a
      // positive charge.
      double f = charge[j] / (dx * dx + dy * dy + eps2);
      fx += dx * f;
      fy += dy * f;
    }
    out[i] = {float(fx), float(fy)};
  }
  return out;
}

// The walk takes k as a position in the tree's sorted order, not an input index, so each force is
// stored under pf.index to line up with exact_forces. One stack serves all the walks, which saves
// allocating it for each point.
std::vector<Point> tree_forces(std::vector<Point> const& pos, std::vector<float> const& charge, float theta,
                               float eps2) {
  Quadtree t = build_quadtree(pos, charge);
  std::vector<Point> out(pos.size(), Point{0, 0});
  std::vector<std::uint32_t> stack;
  for (std::size_t k = 0; k < pos.size(); ++k) {
    auto pf = quadtree_force_at(t, k, theta, eps2, 1.0f, stack);
    out[pf.index] = pf.force;
  }
  return out;
}

std::vector<Point> random_points(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-50.0f, 50.0f);
  std::vector<Point> pos(n);
  for (auto& p : pos) p = {u(rng), u(rng)};
  return pos;
}

TEST(Quadtree, ThetaZeroEqualsExactForces) {
  // Nine is the smallest size that overflows a leaf of 8 points and forces a split; one point has
  // nothing to be pushed by.
  for (std::size_t n : {1u, 2u, 9u, 100u, 700u}) {
    auto pos = random_points(n, 7 + unsigned(n));
    std::vector<float> charge(n);
    for (std::size_t i = 0; i < n; ++i) charge[i] = 0.5f + float(i % 3);
    auto exact = exact_forces(pos, charge, 1e-4f);
    auto tree = tree_forces(pos, charge, 0.0f, 1e-4f);
    for (std::size_t i = 0; i < n; ++i) {
      // The small constant keeps the tolerance above zero when the exact force is zero, as it is
      // for n = 1.
      double scale = std::hypot(exact[i][0], exact[i][1]) + 1e-6;
      EXPECT_NEAR(tree[i][0], exact[i][0], 1e-4 * scale) << "n=" << n << " i=" << i;
      EXPECT_NEAR(tree[i][1], exact[i][1], 1e-4 * scale) << "n=" << n << " i=" << i;
    }
  }
}

TEST(Quadtree, OpeningThresholdApproximatesExactForces) {
  auto pos = random_points(2000, 3);
  std::vector<float> charge(pos.size(), 1.0f);
  auto exact = exact_forces(pos, charge, 1e-4f);
  auto approx = tree_forces(pos, charge, 0.8f, 1e-4f);
  double err = 0, norm = 0;
  for (std::size_t i = 0; i < pos.size(); ++i) {
    err += std::hypot(approx[i][0] - exact[i][0], approx[i][1] - exact[i][1]);
    norm += std::hypot(exact[i][0], exact[i][1]);
  }
  // The errors are summed before dividing, because a ratio for each point would blow up where
  // opposing forces nearly cancel.
  EXPECT_LT(err / norm, 0.05);
}

TEST(Quadtree, StructureInvariants) {
  auto pos = random_points(5000, 11);
  std::vector<float> charge(pos.size(), 1.0f);
  Quadtree t = build_quadtree(pos, charge);
  ASSERT_EQ(t.index.size(), pos.size());
  for (std::size_t i = 1; i < t.codes.size(); ++i) {
    // Equal codes are ordered by input index, so the sorted order is fully determined and does not
    // depend on how the sort was done.
    ASSERT_TRUE(t.codes[i - 1] < t.codes[i] || (t.codes[i - 1] == t.codes[i] && t.index[i - 1] < t.index[i]));
  }
  EXPECT_FLOAT_EQ(t.nodes[0].mass, 5000.0f);
  // Every point lies in exactly one leaf, and leaves hold at most 8 points.
  std::vector<int> seen(pos.size(), 0);
  for (auto const& node : t.nodes) {
    if (!node.leaf) continue;
    EXPECT_LE(node.count, 8u);
    // The range first..first + count of a leaf counts sorted positions, so seen is indexed by
    // position in that order, not by input index.
    for (std::uint32_t k = node.first; k < node.first + node.count; ++k) ++seen[k];
  }
  for (int s : seen) EXPECT_EQ(s, 1);
}

// Checks the subtree of `slot` against the cell it must describe: the
// sorted range [start, end) at corner (x0, y0), side s and depth d, split
// into its non-empty quadrants in order while it holds more than 8 points
// above depth 16, with the mass and centre summed from the children (or the
// points) as the tree defines them. Returns false at the first mismatch.
bool cell_matches(Quadtree const& t, std::uint32_t slot, std::size_t start, std::size_t end, float x0, float y0,
                  float s, unsigned d) {
  QuadNode const& node = t.nodes[slot];
  // Floats are compared exactly, here and below, so the tree must derive corners, sides and sums
  // with operations that round the same way as these.
  if (node.x0 != x0 || node.y0 != y0 || node.side != s) return false;
  double mx = 0, my = 0, mass = 0;
  if (end - start > 8 && d < 16) {
    if (node.leaf) return false;
    // Each level uses two bits of the 32-bit code, from the top: shift 30 at depth 0, 0 at depth
    // 15. At depth 16 no bits are left, which is why the split above stops there, however many
    // points remain.
    unsigned const shift = 30 - 2 * d;
    std::uint32_t c = node.first;
    std::size_t lo = start;
    for (unsigned q = 0; q < 4; ++q) {
      std::size_t hi = lo;
      while (hi < end && ((t.codes[hi] >> shift) & 3u) == q) ++hi;
      // An empty quadrant has no node, so c moves on only for quadrants that hold points.
      if (hi == lo) continue;
      if (c >= node.first + node.count) return false;
      float const h = s / 2;
      // Bit 0 of q selects the right half in x and bit 1 the upper half in y, as in the Morton
      // code.
      if (!cell_matches(t, c, lo, hi, x0 + ((q & 1) ? h : 0.0f), y0 + ((q & 2) ? h : 0.0f), h, d + 1)) return false;
      QuadNode const& child = t.nodes[c++];
      mass += child.mass;
      mx += double(child.cx) * child.mass;
      my += double(child.cy) * child.mass;
      lo = hi;
    }
    // Points left over mean the codes are out of order within the cell; children left over mean
    // the node claims more than it has.
    if (lo != end || c != node.first + node.count) return false;
  } else {
    if (!node.leaf || node.first != start || node.count != end - start) return false;
    for (std::size_t i = start; i < end; ++i) {
      mass += t.charges[i];
      mx += double(t.xs[i]) * t.charges[i];
      my += double(t.ys[i]) * t.charges[i];
    }
  }
  if (node.mass != float(mass)) return false;
  // A cell without mass would give 0/0, so its centre is the middle of the box instead.
  if (mass > 0) return node.cx == float(mx / mass) && node.cy == float(my / mass);
  return node.cx == x0 + s / 2 && node.cy == y0 + s / 2;
}

// Trees of many points are built in parallel pieces and stitched together;
// the cells, their sums and the walks must be those of the one-pass build.
TEST(Quadtree, LargeTreesHoldTheSameCellsAsSmallOnes) {
  struct Case {
    char const* name;
    std::vector<Point> pos;
  };
  std::vector<Point> clustered = random_points(60000, 5);
  // Every third point is moved onto y = 7 with x squeezed to within 0.05 of zero, which makes the
  // tree deep in one place and shallow elsewhere.
  for (std::size_t i = 0; i < clustered.size(); i += 3) clustered[i] = {clustered[i][0] * 0.001f, 7.0f};
  Case const cases[] = {
      {"uniform", random_points(100000, 21)},
      {"one dense cluster", clustered},
      {"all at one point", std::vector<Point>(40000, Point{2, -1})},
      {"just below the parallel size", random_points(32768, 8)},
  };
  for (auto const& c : cases) {
    std::vector<float> charge(c.pos.size());
    for (std::size_t i = 0; i < charge.size(); ++i) charge[i] = float(i % 5);  // some cells weigh nothing
    Quadtree t = build_quadtree(c.pos, charge);
    EXPECT_TRUE(cell_matches(t, 0, 0, c.pos.size(), t.min_x, t.min_y, t.side, 0)) << c.name;
    // Every node is reached from the root exactly once.
    std::vector<int> reached(t.nodes.size(), 0);
    // No node lists the root as a child, so it is counted by hand.
    reached[0] = 1;
    for (auto const& node : t.nodes)
      if (!node.leaf)
        for (std::uint32_t k = node.first; k < node.first + node.count; ++k) ++reached[k];
    for (std::size_t k = 0; k < reached.size(); ++k) ASSERT_EQ(reached[k], 1) << c.name << " node " << k;
    // Walks over the stitched tree: theta 0 is the exact sum over the others.
    std::vector<std::uint32_t> stack;
    // Steps of a seventh of the points give eight walks for each case, since the exact sum beside
    // each walk visits every point.
    for (std::size_t k = 0; k < c.pos.size(); k += c.pos.size() / 7) {
      auto pf = quadtree_force_at(t, k, 0.0f, 1e-4f, 1.0f, stack);
      double fx = 0, fy = 0;
      for (std::size_t j = 0; j < c.pos.size(); ++j) {
        if (j == pf.index) continue;
        double dx = double(c.pos[pf.index][0]) - c.pos[j][0], dy = double(c.pos[pf.index][1]) - c.pos[j][1];
        double f = charge[j] / (dx * dx + dy * dy + 1e-4);
        fx += dx * f;
        fy += dy * f;
      }
      double const scale = std::hypot(fx, fy) + 1e-3;
      EXPECT_NEAR(pf.force[0], fx, 1e-3 * scale) << c.name << " point " << pf.index;
      EXPECT_NEAR(pf.force[1], fy, 1e-3 * scale) << c.name << " point " << pf.index;
    }
  }
}

TEST(Quadtree, CoincidentPointsAndEmptyInput) {
  std::vector<Point> same(20, Point{3, 3});
  std::vector<float> charge(20, 1.0f);
  Quadtree t = build_quadtree(same, charge);
  // Coincident points span a box of zero size, so the side falls back to a minimum of 0.000001,
  // widened by the same factor as other boxes.
  EXPECT_FLOAT_EQ(t.side, 0.000001f * 1.0001f);
  std::vector<std::uint32_t> stack;
  for (std::size_t k = 0; k < same.size(); ++k) {
    auto pf = quadtree_force_at(t, k, 0.8f, 0.01f, 1.0f, stack);
    EXPECT_EQ(pf.force, (Point{0, 0}));
  }
  Quadtree empty = build_quadtree({}, {});
  ASSERT_EQ(empty.nodes.size(), 1u);
  EXPECT_EQ(empty.nodes[0].mass, 0.0f);
  EXPECT_FLOAT_EQ(empty.nodes[0].cx, 0.5f * 1.0001f);  // the unit box, widened
  EXPECT_EQ(empty.min_x, 0.0f);
}

TEST(Quadtree, ZeroChargeExertsNothing) {
  std::vector<Point> pos{{0, 0}, {1, 0}};
  std::vector<float> charge{1.0f, 0.0f};
  // Without softening a point's own term would be 0/0, so the walk has to leave it out. Point 1 is
  // pushed by charge 1 at distance 1, hence 1.0.
  auto f = tree_forces(pos, charge, 0.0f, 0.0f);
  EXPECT_EQ(f[0], (Point{0, 0}));
  EXPECT_FLOAT_EQ(f[1][0], 1.0f);
}

TEST(MortonCode, InterleavesAndClamps) {
  EXPECT_EQ(morton_code({0, 0}, 0, 0, 1), 0u);
  EXPECT_EQ(morton_code({1, 0}, 0, 0, 1), 1u);
  EXPECT_EQ(morton_code({0, 1}, 0, 0, 1), 2u);
  // x fills the even bits and y the odd ones: 3 and 3 are binary 11 and 11, which interleave to
  // 1111, or 15.
  EXPECT_EQ(morton_code({3, 3}, 0, 0, 1), 15u);
  EXPECT_EQ(morton_code({-5, std::nanf("")}, 0, 0, 1), 0u);
  // Each coordinate is clamped to 16 bits, so both become 65535 and all 32 bits are set; negative
  // values and NaN go to 0 instead.
  EXPECT_EQ(morton_code({1e30f, 1e30f}, 0, 0, 1), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace orbel::layout
