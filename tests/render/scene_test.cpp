/*
 * Checks how a scene is put together from a dataset and a shared handle to positions, and how hub
 * groups are added afterwards. build_scene refuses positions that don't match the dataset,
 * otherwise it fills bounds, the spatial index and empty edge aggregate caches. with_hub_groups
 * then takes that scene by move and returns it with or without groups, which build_hub_groups
 * derives from one hub id per node. The last test covers the keyed hash of the aggregate maps.
 */
#include "render/scene.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "layout/test_bundle.hpp"
#include "store/layout/slots.hpp"

namespace orbel::render {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using SceneTest = layout::testing::TempBundles;

PositionsHandle share(Positions p) { return std::make_shared<const Positions>(std::move(p)); }

TEST_F(SceneTest, BuildsIndexBoundsAndEmptyCaches) {
  auto ds = bundle(5, {{0, 1}, {1, 2}, {3, 4}, {4, 4}});
  // NaN drops out per coordinate, not per node: node 2 has no x, yet its y of 5 sets the upper
  // bound, giving {-1, 0, 4, 5}.
  auto pos = share({{0, 0}, {2, kNan}, {kNan, 5}, {-1, 3}, {4, 1}});
  std::vector<float> seen;
  auto scene = build_scene(ds, pos, 42, [&](float f) { seen.push_back(f); });
  ASSERT_TRUE(scene) << scene.error().display();
  EXPECT_EQ(scene->generation, 42u);
  // Comparing the handles shows that the scene shares the caller's positions instead of copying
  // them.
  EXPECT_EQ(scene->positions, pos);
  EXPECT_EQ(scene->dataset, ds);
  EXPECT_EQ(scene->bounds, (Rect{-1, 0, 4, 5}));
  ASSERT_TRUE(scene->spatial);
  EXPECT_EQ(scene->spatial->order.size(), 5u);
  // The self-loop 4->4 is indexed like other edges, so the count is 4.
  EXPECT_EQ(scene->spatial->edge_order.size(), 4u);
  EXPECT_FALSE(scene->hub_groups);
  ASSERT_TRUE(scene->edge_aggregates && scene->pending_edge_aggregates);
  EXPECT_TRUE(scene->edge_aggregates->map.empty());
  EXPECT_TRUE(scene->pending_edge_aggregates->keys.empty());
  ASSERT_FALSE(seen.empty());
  EXPECT_FLOAT_EQ(seen.back(), 1.0f);
}

TEST_F(SceneTest, EmptyDatasetAndRefusedPositions) {
  auto empty = build_scene(bundle(0, {}), share({}), 1);
  ASSERT_TRUE(empty) << empty.error().display();
  EXPECT_EQ(empty->bounds, (Rect{0, 0, 1, 1}));
  EXPECT_EQ(empty->spatial->cells.size(), 1u);
  // The empty hub list has the right length for zero nodes, so here it is the lack of members that
  // leaves the scene without groups.
  EXPECT_FALSE(with_hub_groups(std::move(*empty), std::vector<std::uint32_t>{}).hub_groups);

  auto ds = bundle(3, {{0, 1}});
  // One entry too few and one too many around the 3 nodes; both must be refused, since later code
  // indexes positions by node id.
  for (std::size_t len : {2u, 4u}) {
    auto wrong = build_scene(ds, share(Positions(len, {0, 0})), 1);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().display(),
              "validation error: positions hold " + std::to_string(len) + " entries, the dataset has 3 nodes");
  }
  // A null handle is reported as 0 entries, not dereferenced.
  auto none = build_scene(ds, nullptr, 1);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().display(), "validation error: positions hold 0 entries, the dataset has 3 nodes");

  // With no usable x the fold's start values remain, so the x range comes out inverted (min +inf,
  // max -inf) while y is still 1 to 3.
  auto all_x_nan = build_scene(ds, share({{kNan, 1}, {kNan, 2}, {kNan, 3}}), 1);
  ASSERT_TRUE(all_x_nan);
  EXPECT_EQ(all_x_nan->bounds, (Rect{kInf, 1, -kInf, 3}));
}

TEST_F(SceneTest, HubGroups) {
  // Hub 40 has 16 members, hub 2 has 15, hub 41 is named by one node only.
  constexpr std::uint32_t n = 50;
  Positions pos(n, {0, 0});
  std::vector<std::uint32_t> hub(n, store::kNoHub);
  for (std::uint32_t i = 0; i < 16; ++i) {
    hub[i] = 40;
    pos[i] = {10.0f + (i % 2 ? 3.0f : -3.0f), 20.0f};
  }
  // Nodes 16 to 30 make 15 members, one below the 16 that gave hub 40 its group.
  for (std::uint32_t i = 16; i < 31; ++i) hub[i] = 2;
  hub[31] = 41;
  pos[5] = {10, 24};  // 4 from the centroid, the farthest member
  pos[6] = {10, 16};
  auto scene = build_scene(bundle(n, {}), share(pos), 3);
  ASSERT_TRUE(scene);

  Scene with = with_hub_groups(std::move(*scene), hub);
  ASSERT_TRUE(with.hub_groups);
  HubGroups const& g = *with.hub_groups;
  EXPECT_EQ(g.hubs, (std::vector<std::uint32_t>{40}));
  EXPECT_EQ(g.member_counts, (std::vector<std::uint32_t>{16}));
  ASSERT_EQ(g.group_of_node.size(), n);
  // Hub node 40 itself gets kNoGroup: membership follows from the node's own entry in the list,
  // and hub[40] is kNoHub.
  for (std::uint32_t i = 0; i < n; ++i) EXPECT_EQ(g.group_of_node[i], i < 16 ? 0u : kNoGroup) << i;
  // x: 7 on the even and 13 on the odd ids, pos[5] and pos[6] moved to 10.
  EXPECT_FLOAT_EQ(g.centroids[0][0], (7.0f * 7 + 13.0f * 7 + 20.0f) / 16);
  EXPECT_FLOAT_EQ(g.centroids[0][1], 20.0f);
  // The centroid x is (49 + 91 + 20) / 16 = 10, so nodes 5 and 6 are 4 away and the other members
  // 3, which makes the radius 4.
  EXPECT_NEAR(g.radii[0], std::hypot(10.0f - g.centroids[0][0], 4.0f), 1e-5);

  // A list of the wrong length is dropped; no list or only "no hub" gives none.
  std::vector<std::uint32_t> const shorter(hub.begin(), hub.end() - 1);
  // `with` already carries groups, and the result must not keep them. `g` refers into `with`, so
  // checks on `g` have to stay above this move.
  EXPECT_FALSE(with_hub_groups(std::move(with), shorter).hub_groups);
  auto again = build_scene(bundle(n, {}), share(pos), 4);
  ASSERT_TRUE(again);
  EXPECT_FALSE(with_hub_groups(std::move(*again), std::nullopt).hub_groups);
  EXPECT_FALSE(build_hub_groups(pos, std::vector<std::uint32_t>(n, store::kNoHub)));
}

TEST(HubGroupsBuild, OutOfRangeHubsAndCoincidentMembers) {
  // 16 members name hub 1000 (beyond the 20 nodes): no hub, no write past the list.
  Positions pos(20, {3, 3});
  std::vector<std::uint32_t> hub(20, 1000);
  EXPECT_FALSE(build_hub_groups(pos, hub));
  // 16 members on one point: radius 0.
  for (std::uint32_t i = 0; i < 16; ++i) hub[i] = 19;
  auto g = build_hub_groups(pos, hub);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->hubs, (std::vector<std::uint32_t>{19}));
  EXPECT_EQ(g->radii, (std::vector<float>{0}));
  EXPECT_EQ(g->centroids, (std::vector<Point>{{3, 3}}));
  // A member at NaN: centroid NaN, radius unchanged by the NaN distances.
  pos[0] = {kNan, 3};
  g = build_hub_groups(pos, hub);
  ASSERT_TRUE(g);
  EXPECT_TRUE(std::isnan(g->centroids[0][0]));
  EXPECT_EQ(g->radii[0], 0.0f);
}

TEST(AggregateKeys, EachMapHashesWithItsOwnKey) {
  // Keys differ between hashers, but within one hasher equal keys must hash alike or map lookups
  // would miss. The two unequal cases change one field at a time.
  AggregateKeyHash a, b;
  EXPECT_NE(a.key, b.key);
  AggregateKey const k{3, 77};
  EXPECT_EQ(a(k), a(AggregateKey{3, 77}));
  EXPECT_NE(a(k), a(AggregateKey{4, 77}));
  EXPECT_NE(a(k), a(AggregateKey{3, 78}));
}

}  // namespace
}  // namespace orbel::render
