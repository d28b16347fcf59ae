#include "layout/quality/leaves.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "quality_fixtures.hpp"

namespace orbel::layout {
namespace {

using testing::grid_of;
using testing::make_graph;
using testing::unlimited_budget;

TEST(LeafOccluded, StrictlyWithinTheRadius) {
  // A 10 x 10 box of four nodes: spacing 5, radius 1.25 (exact in f32).
  std::vector<Point> p{{0, 0}, {0, 0}, {10, 10}, {10, 0}};
  ASSERT_EQ(layout_spacing(p, 4), 5.0f);
  float const radius = layout_spacing(p, 4) * 0.25f;
  EXPECT_TRUE(leaf_occluded(grid_of(p), 1, radius)) << "a leaf on its hub";
  p[1] = {1.25f, 0};
  EXPECT_FALSE(leaf_occluded(grid_of(p), 1, radius)) << "a leaf at exactly the radius";
  p[1] = {1.2f, 0};
  EXPECT_TRUE(leaf_occluded(grid_of(p), 1, radius));
}

TEST(LeafReach, DividesByTheRootOfTheHubsLeaves) {
  // Hub 0 with nine leaves at distance 3, and node 10 tying it to the rest.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  std::vector<Point> p(11, Point{0, 0});
  for (std::uint32_t i = 1; i <= 9; ++i) {
    edges.emplace_back(0, i);
    float const a = static_cast<float>(i) * 0.7f;
    p[i] = {3.0f * std::cos(a), 3.0f * std::sin(a)};
  }
  edges.emplace_back(0, 10);
  edges.emplace_back(10, 9);
  edges.emplace_back(10, 8);  // 8 and 9 are no longer leaves: seven remain
  p[10] = {20, 20};
  auto const g = make_graph(11, edges, false);
  float const spacing = 2.0f;
  float const d = std::sqrt(p[1][0] * p[1][0] + p[1][1] * p[1][1]);
  EXPECT_EQ(leaf_reach(g.arrays(), p, 1, spacing), d / (std::sqrt(7.0f) * spacing));

  auto const nine = make_graph(10, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8}, {0, 9}}, false);
  std::vector<Point> q(p.begin(), p.begin() + 10);
  EXPECT_FLOAT_EQ(leaf_reach(nine.arrays(), q, 1, spacing), 3.0f / (3.0f * spacing));
}

TEST(LeafQuality, PercentilesAndEmptySample) {
  // Centre 0 joined to hubs 1..10; hub h has one leaf h + 10 drawn at a
  // distance that orders the reaches 1 .. 10 (shuffled over the hubs).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  std::vector<Point> p(21, Point{0, 0});
  std::uint32_t const order[10] = {7, 3, 10, 1, 5, 9, 2, 8, 4, 6};
  for (std::uint32_t h = 1; h <= 10; ++h) {
    edges.emplace_back(0, h);
    edges.emplace_back(h, h + 10);
    p[h] = {static_cast<float>(h) * 100.0f, 0};
    p[h + 10] = {static_cast<float>(h) * 100.0f, static_cast<float>(order[h - 1])};
  }
  auto const g = make_graph(21, edges, false);
  auto r = leaf_quality(g.arrays(), p, 500, 1, 0.25f, unlimited_budget());
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->leaves, 10u);
  EXPECT_EQ(r->radius, 0.25f);
  float const spacing = layout_spacing(p, 21);
  ASSERT_GT(spacing * 0.25f, 5.0f);
  ASSERT_LT(spacing * 0.25f, 6.0f);
  EXPECT_EQ(r->occlusion, 0.5) << "the leaves at distance 1 to 5 sit within the radius of their hub";
  // Sorted indices 5 and 9: the reaches of distances 6 and 10.
  EXPECT_EQ(r->reach_median, static_cast<double>(6.0f / spacing));
  EXPECT_EQ(r->reach_p90, static_cast<double>(10.0f / spacing));

  auto none = leaf_quality(make_graph(3, {{0, 1}, {1, 2}, {2, 0}}, false).arrays(), std::vector<Point>(3, Point{1, 1}),
                           10000, 1, 0.25f, unlimited_budget());
  ASSERT_TRUE(none);
  EXPECT_EQ(none->leaves, 0u);
  EXPECT_EQ(none->occlusion, 0.0);
  // A sample asked far past the node count searches as long as the graph
  // allows, not 50 draws per node asked for.
  auto huge = leaf_quality(make_graph(3, {{0, 1}, {1, 2}, {2, 0}}, false).arrays(), std::vector<Point>(3, Point{1, 1}),
                           1'000'000'000'000'000'000u, 1, 0.25f, unlimited_budget());
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->leaves, 0u);
  EXPECT_TRUE(std::isnan(none->reach_median));
  EXPECT_TRUE(std::isnan(none->reach_p90));
}

}  // namespace
}  // namespace orbel::layout
