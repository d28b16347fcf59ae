// Fringe stripping: leaves and connector groups, the component check, the
// disc and cluster placement, and the stripped layout end to end.

#include "layout/fringe.hpp"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "layout/entry.hpp"
#include "test_bundle.hpp"

namespace orbel::layout {
namespace {

using Fringe = testing::TempBundles;
using Edges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

store::FringeParams leaves_only() {
  store::FringeParams p;
  p.strip_leaves = true;
  return p;
}
store::FringeParams connectors_only() {
  store::FringeParams p;
  p.strip_connectors = true;
  return p;
}

float dist(Point a, Point b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

TEST_F(Fringe, LeafHubs) {
  // A triangle 0-1-2 with leaf 3 on 0; the isolated pair 4-9; nodes 5..8 alone.
  auto ds = bundle(10, {{0, 1}, {1, 2}, {0, 2}, {3, 0}, {9, 4}});
  auto const& sym = ds->sym();
  EXPECT_EQ(leaf_hub(sym, 3), 0u);
  EXPECT_EQ(leaf_hub(sym, 9), 4u) << "the higher id of a pair hangs off the lower";
  EXPECT_EQ(leaf_hub(sym, 4), kNoIndex);
  EXPECT_EQ(leaf_hub(sym, 0), kNoIndex);
  EXPECT_EQ(leaf_hub(sym, 5), kNoIndex);

  auto strip = strip_fringe(*ds, leaves_only());
  ASSERT_TRUE(strip);
  EXPECT_EQ(count_leaves(*strip), 2u);
  EXPECT_EQ(strip->fringe_status[3], 0);
  EXPECT_EQ(strip->fringe_status[4], 1);
  auto by_hub = leaves_by_hub(strip->hub);
  EXPECT_EQ(by_hub.off[1] - by_hub.off[0], 1u);
  EXPECT_EQ(by_hub.leaf_ids, (std::vector<std::uint32_t>{3, 9}));
}

TEST_F(Fringe, NothingToStripLeavesTheWholeCore) {
  auto ds = bundle(4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}});
  store::FringeParams p = leaves_only();
  p.strip_connectors = true;
  auto strip = strip_fringe(*ds, p);
  ASSERT_TRUE(strip);
  // 1 and 3 are twins (both see 0 and 2): one group is taken.
  json::Value s = fringe_summary(*strip, std::nullopt);
  EXPECT_EQ(*s.find("connector_groups")->as_unsigned(), 1u);
  EXPECT_EQ(*s.find("connector_nodes")->as_unsigned(), 2u);

  auto cycle = bundle(5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}});
  auto none = strip_fringe(*cycle, p);
  ASSERT_TRUE(none);
  json::Value summary = fringe_summary(*none, std::nullopt);
  EXPECT_EQ(*summary.find("leaves")->as_unsigned(), 0u);
  EXPECT_EQ(*summary.find("core_nodes")->as_unsigned(), 5u);
  EXPECT_EQ(*summary.find("force_problem_share")->as_float(), 1.0);
  EXPECT_TRUE(summary.find("leaf_order")->is_null());
}

TEST_F(Fringe, ConnectorGroupConflicts) {
  // Hubs 0, 1, 2. A = {3, 4} sees {0, 1}; B = {5, 6} sees {1, 2}; C = {7, 8}
  // sees {2, 3}. A and B share a neighbour and may both stand; A and C
  // conflict (3 is a member of A and a neighbour of C), so whichever group
  // comes first wins and the other's members stay in the core.
  Edges e{{3, 0}, {3, 1}, {4, 0}, {4, 1}, {5, 1}, {5, 2}, {6, 1}, {6, 2}, {7, 3}, {7, 2}, {8, 3}, {8, 2}, {0, 2}};
  auto ds = bundle(9, e);
  auto strip = strip_fringe(*ds, connectors_only());
  ASSERT_TRUE(strip);
  using Members = std::vector<std::uint32_t>;
  std::vector<Members> members;
  for (auto const& g : strip->groups) members.push_back(g.members);
  auto has = [&](Members const& m) { return std::find(members.begin(), members.end(), m) != members.end(); };
  EXPECT_EQ(members.size(), 2u);
  EXPECT_TRUE(has({5, 6}));
  EXPECT_NE(has({3, 4}), has({7, 8}));
  Members const& lost = has({3, 4}) ? Members{7, 8} : Members{3, 4};
  for (auto m : lost) EXPECT_EQ(strip->fringe_status[m], 1);
  EXPECT_EQ(count_leaves(*strip), 0u);

  // connector_max_degree below 2 forms no group.
  auto p = connectors_only();
  p.connector_max_degree = 1;
  EXPECT_TRUE(strip_fringe(*ds, p)->groups.empty());
}

TEST_F(Fringe, LeafOrderErrors) {
  auto ds = bundle(3, {{0, 1}, {1, 2}});
  auto p = connectors_only();
  p.leaf_order = "missing";
  auto r = strip_fringe(*ds, p);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "validation error: no node property `missing`");
}

TEST_F(Fringe, StarDiscAndLeafOrder) {
  // Centre 0 with leaves 1..6; keys put 4 first, 2 and 5 tie, 3 and 6 have none.
  double const nan = std::nan("");
  auto ds = bundle(7, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}}, {0, 9, 5, nan, -1, 5, nan});
  auto p = leaves_only();
  p.leaf_order = "rank";
  auto strip = strip_fringe(*ds, p);
  ASSERT_TRUE(strip) << strip.error().display();
  auto leaves = leaves_by_hub(strip->hub);
  std::vector<Point> pos(7, Point{0, 0});
  pos[0] = {2.0f, 3.0f};
  std::vector<std::int32_t> local{0, 1, 2, 3, 4, 5, 6};
  std::uint32_t const core[] = {0};
  place_fringe(ds->sym(), *strip, leaves, pos, local, 0.25f, core, {});
  EXPECT_EQ(pos[0], (Point{2.0f, 3.0f}));
  // One core node: unit 1, spacing 0.25; no non-leaf neighbour, so the disc
  // is centred on the hub with the innermost leaf at √1.5 · s.
  std::vector<std::uint32_t> const order{4, 2, 5, 1, 3, 6};
  for (std::size_t i = 0; i < order.size(); ++i)
    EXPECT_NEAR(dist(pos[order[i]], pos[0]), std::sqrt(static_cast<float>(i) + 1.5f) * 0.25f, 1e-5) << order[i];
}

TEST_F(Fringe, DiscPointsAwayFromTheHubsOtherNeighbours) {
  // Path 0-1-2 with leaves 3, 4 on node 2: the disc lies beyond 2, away from 1.
  auto ds = bundle(5, {{0, 1}, {1, 2}, {2, 3}, {2, 4}, {0, 2}});
  auto strip = strip_fringe(*ds, leaves_only());
  ASSERT_TRUE(strip);
  std::vector<Point> pos{{0, 0}, {1, 0}, {2, 0}, {0, 0}, {0, 0}};
  std::vector<std::int32_t> local{0, 1, 2, 3, 4};
  std::uint32_t const core[] = {0, 1, 2};
  place_fringe(ds->sym(), *strip, leaves_by_hub(strip->hub), pos, local, 0.25f, core, {});
  for (int leaf : {3, 4}) EXPECT_GT(pos[leaf][0], 2.0f) << leaf;
}

TEST_F(Fringe, SplitConnectorGroupReturnsToTheCore) {
  // Two triangles joined only through {6, 7}, which both see 0 and 3.
  Edges e{{0, 1}, {1, 2}, {0, 2}, {3, 4}, {4, 5}, {3, 5}, {6, 0}, {6, 3}, {7, 0}, {7, 3}};
  auto ds = bundle(8, e);
  auto p = connectors_only();
  auto r = run_layout(*ds, [&] {
    auto q = store::layout_params_for_algorithm(store::AlgorithmId::Multilevel);
    q.fringe = p;
    return q;
  }(), LayoutHooks{});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->meta.components, 1u);
  EXPECT_EQ(*r->meta.fringe.find("connector_groups")->as_unsigned(), 0u);
  EXPECT_EQ(r->status[6], r->status[0]);
  ASSERT_TRUE(r->hub);
  for (auto h : *r->hub) EXPECT_EQ(h, kNoIndex);
}

TEST_F(Fringe, StrippedLayoutEndToEnd) {
  // Component 0: a 5-cycle 0..4 with leaves 8, 9 on 0 and twins 10, 11 on
  // {1, 4}. Component 1: triangle 5-6-7 with leaf 12 on 6.
  Edges e{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}, {8, 0},  {9, 0},  {10, 1},
          {10, 4}, {11, 1}, {11, 4}, {5, 6}, {6, 7}, {5, 7}, {12, 6}};
  auto ds = bundle(13, e);
  for (auto id : {store::AlgorithmId::Multilevel, store::AlgorithmId::SnapTfdp}) {
    auto q = store::layout_params_for_algorithm(id);
    if (auto* s = q.algorithm.as_snap()) s->epochs = 40, s->deterministic = true;
    q.fringe.strip_leaves = true;
    q.fringe.strip_connectors = true;
    auto r = run_layout(*ds, q, LayoutHooks{});
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->meta.name, std::string(store::algorithm_id_name(id)) + "+leaves");
    for (int v : {8, 9, 10, 11, 12}) EXPECT_EQ(r->status[v], kStatusFringe) << v;
    for (int v : {0, 4, 5, 7}) EXPECT_NE(r->status[v], kStatusFringe);
    ASSERT_TRUE(r->hub);
    EXPECT_EQ((*r->hub)[12], 6u);
    EXPECT_EQ((*r->hub)[8], 0u);
    EXPECT_EQ((*r->hub)[10], kNoIndex);
    EXPECT_EQ(r->meta.largest_component, 5u) << "core nodes only";
    auto const& f = r->meta.fringe;
    EXPECT_EQ(*f.find("leaves")->as_unsigned(), 3u);
    EXPECT_EQ(*f.find("connector_nodes")->as_unsigned(), 2u);
    EXPECT_EQ(*f.find("core_nodes")->as_unsigned(), 8u);
    for (auto const& p : r->positions) ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]));
    // Leaves sit next to their hub, twins between their neighbours.
    auto d = [&](int a, int b) { return dist(r->positions[a], r->positions[b]); };
    EXPECT_LT(d(12, 6), d(12, 5));
    EXPECT_LT(d(8, 0), d(8, 2));
    EXPECT_LT(d(10, 1) + d(10, 4), d(1, 4) * 1.5f);
  }
}

TEST(FringeAngle, OneOf3600Steps) {
  for (std::uint32_t id : {0u, 1u, 77u, 4294967295u}) {
    float const a = fringe_angle(id);
    EXPECT_GE(a, 0.0f);
    EXPECT_LT(a, 6.2831855f);
    float const steps = a / 6.2831855f * 3600.0f;
    EXPECT_NEAR(steps, std::round(steps), 1e-2);
  }
  EXPECT_NE(fringe_angle(1), fringe_angle(2));
}

}  // namespace
}  // namespace orbel::layout
