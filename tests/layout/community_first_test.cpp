// The community-first layout over a categorical node property.

#include "layout/community_first.hpp"

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "layout/common_scale.hpp"
#include "layout/entry.hpp"
#include "layout/packing.hpp"
#include "near_pairs.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"

namespace orbel::layout {
namespace {

namespace fs = std::filesystem;
using Edges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

class CommunityFirst : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "orbel-cf-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // Team "a": a 12-node ring with chords; team "b": a 5-clique; team "c": one
    // node; nodes 18 and 19 have no team (18 linked to the ring, 19 alone).
    std::vector<std::string> team(20, "");
    for (int i = 0; i < 12; ++i) team[i] = "a";
    for (int i = 12; i < 17; ++i) team[i] = "b";
    team[17] = "c";
    Edges e;
    for (std::uint32_t i = 0; i < 12; ++i) e.push_back({i, (i + 1) % 12}), e.push_back({i, (i + 5) % 12});
    for (std::uint32_t a = 12; a < 17; ++a)
      for (std::uint32_t b = a + 1; b < 17; ++b) e.push_back({a, b});
    e.push_back({0, 12});
    e.push_back({17, 13});
    e.push_back({18, 3});
    ds_ = build(team, e, "b");
  }

  // Nodes "0" … "n-1" with the categorical property "team" (null where the
  // text is empty).
  store::DatasetHandle build(std::vector<std::string> const& team, Edges const& e, std::string const& name) {
    store::EntitySchema nodes, edges;
    nodes.fields.push_back({"team", store::PropType::of(store::PropKind::Categorical), true});
    auto b = store::new_dataset_builder(dir_ / name, "test", true, nodes, edges, true);
    EXPECT_TRUE(b) << b.error().display();
    for (std::uint32_t i = 0; i < team.size(); ++i) {
      std::string id = std::to_string(i);
      store::PropValue cell = team[i].empty() ? store::PropValue(store::PropValue::Null{})
                                              : store::PropValue(store::PropValue::Str{team[i]});
      EXPECT_TRUE(store::push_node_row(*b, store::IdRef{std::string_view(id)}, std::span<const store::PropValue>(&cell, 1)));
    }
    std::vector<std::uint32_t> src, dst;
    for (auto [s, d] : e) {
      EXPECT_TRUE(store::push_edge_row(*b, std::nullopt, {}));
      src.push_back(s), dst.push_back(d);
    }
    auto root = store::finish_dataset_build(std::move(*b), src, dst, store::Provenance{}, core::MemoryBudget(1ull << 32));
    EXPECT_TRUE(root) << root.error().display();
    auto ds = store::open_dataset(*root);
    EXPECT_TRUE(ds) << ds.error().display();
    return *ds;
  }
  void TearDown() override { fs::remove_all(dir_); }

  store::CommunityParams params(std::string partition = "team") {
    store::CommunityParams p;
    p.partition = std::move(partition);
    return p;
  }

  fs::path dir_;
  store::DatasetHandle ds_;
};

TEST_F(CommunityFirst, CommunitiesBecomeSeparateDiscs) {
  auto r = run_community_first(*ds_, 3, params(), LayoutHooks{});
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->positions.size(), 20u);
  for (auto const& p : r->positions) ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]));
  // Three teams plus two unassigned nodes; 19 is its own piece.
  EXPECT_EQ(*r->report.find("communities")->as_unsigned(), 5u);
  EXPECT_EQ(*r->report.find("community_graph_pieces")->as_unsigned(), 2u);
  EXPECT_EQ(*r->report.find("large_communities")->as_unsigned(), 0u);
  EXPECT_EQ(*r->report.find("partition")->as_string(), "team");
  EXPECT_FALSE(*r->report.find("gpu")->as_bool());
  for (int v : {17, 18, 19}) EXPECT_EQ(r->status[v], 254) << v;
  EXPECT_EQ(r->status[0], 0);
  // Team b's members sit closer to each other than to team a's centre.
  auto centroid = [&](int lo, int hi) {
    Point c{0, 0};
    for (int v = lo; v < hi; ++v) c[0] += r->positions[v][0] / float(hi - lo), c[1] += r->positions[v][1] / float(hi - lo);
    return c;
  };
  Point const a = centroid(0, 12), b = centroid(12, 17);
  for (int v = 12; v < 17; ++v)
    EXPECT_LT(std::hypot(r->positions[v][0] - b[0], r->positions[v][1] - b[1]),
              std::hypot(r->positions[v][0] - a[0], r->positions[v][1] - a[1]));
}

TEST_F(CommunityFirst, LargeCommunitiesRadialRolesAndErrors) {
  auto p = params();
  p.snap_min_nodes = 5;  // teams a and b go to the SNAP-tFDP core
  p.radial = store::RadialRole::OutShare;
  p.hyperbolic = true;
  auto r = run_community_first(*ds_, 3, p, LayoutHooks{});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r->report.find("large_communities")->as_unsigned(), 2u);
  EXPECT_EQ(*r->report.find("radial")->as_string(), "out-share");
  for (auto const& q : r->positions) ASSERT_TRUE(std::isfinite(q[0]) && std::isfinite(q[1]));

  auto depth = params();
  depth.radial = store::RadialRole::Depth;
  auto e = run_community_first(*ds_, 3, depth, LayoutHooks{});
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().display(), "validation error: the depth role needs the `condensation` analysis; run it first");

  auto missing = run_community_first(*ds_, 3, params("nothing-here"), LayoutHooks{});
  ASSERT_FALSE(missing);
}

TEST_F(CommunityFirst, ThroughTheLayoutEntry) {
  auto q = store::layout_params_for_algorithm(store::AlgorithmId::CommunityFirst);
  q.algorithm.as_community()->partition = "team";
  q.category_anchor = store::CategoryAnchor{"team", 0.5f};
  auto r = run_layout(*ds_, q, LayoutHooks{});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->meta.name, "community-first");
  EXPECT_EQ(r->meta.status, "completed");
  EXPECT_TRUE(r->meta.stochastic);
  EXPECT_EQ(r->meta.components, 2u);
  EXPECT_EQ(*r->meta.giant.find("category_regions")->as_unsigned(), 3u);
  EXPECT_EQ(*r->meta.projection.find("communities")->as_string(), "team");
  EXPECT_FALSE(r->hub.has_value());

  // The default partition reads the stored "leiden" result; without one the
  // result store's error is passed on.
  auto leiden = run_layout(*ds_, store::layout_params_for_algorithm(store::AlgorithmId::CommunityFirst), LayoutHooks{});
  EXPECT_FALSE(leiden);
}

// A co-authorship network in small: a giant of three linked research groups
// beside papers of a few authors (cliques), a supervisor with students
// (stars), chains and pairs, each its own community, and authors without a
// co-author.
struct Coauthors {
  std::vector<std::string> team;
  Edges edges;
  std::vector<std::uint32_t> component;  // 0 the giant
};

Coauthors coauthors() {
  Coauthors g;
  for (std::uint32_t t = 0; t < 3; ++t)
    for (std::uint32_t i = 0; i < 40; ++i) {
      std::uint32_t const v = t * 40 + i;
      g.edges.push_back({v, t * 40 + (i + 1) % 40});
      if (i % 5 == 0) g.edges.push_back({v, t * 40 + (i + 13) % 40});
      g.team.push_back(fmt::format("group {}", t));
      g.component.push_back(0);
    }
  g.edges.insert(g.edges.end(), {{0, 40}, {20, 60}, {45, 80}, {100, 10}});
  std::uint32_t label = 1;
  auto add = [&](std::uint32_t size, Edges const& local) {
    std::uint32_t const b = std::uint32_t(g.team.size());
    for (auto [u, v] : local) g.edges.push_back({b + u, b + v});
    for (std::uint32_t i = 0; i < size; ++i)
      g.team.push_back(size == 1 ? std::string() : fmt::format("paper {}", label)), g.component.push_back(label);
    ++label;
  };
  for (std::uint32_t size : {3u, 4u, 6u, 8u}) {
    Edges clique;
    for (std::uint32_t u = 0; u < size; ++u)
      for (std::uint32_t v = u + 1; v < size; ++v) clique.push_back({u, v});
    for (int k = 0; k < 4; ++k) add(size, clique);
  }
  for (int k = 0; k < 6; ++k) add(5, {{0, 1}, {0, 2}, {0, 3}, {0, 4}});
  for (int k = 0; k < 6; ++k) add(4, {{0, 1}, {1, 2}, {2, 3}});
  for (int k = 0; k < 10; ++k) add(2, {{0, 1}});
  for (int k = 0; k < 8; ++k) add(1, {});
  return g;
}

// Each component's spacing (`hull_spacing`: the side of a node's share of
// its grown hull) over the giant's; 0 for an author alone.
std::vector<double> rooms(Coauthors const& g, std::span<Point const> pos) {
  std::vector<std::vector<Point>> nodes(g.component.back() + 1);
  for (std::size_t v = 0; v < pos.size(); ++v) nodes[g.component[v]].push_back(pos[v]);
  std::vector<double> out;
  for (auto const& c : nodes) out.push_back(hull_spacing(c) / hull_spacing(nodes[0]));
  return out;
}

TEST_F(CommunityFirst, SmallComponentsStandAtTheLargestsNodeSpacingAsTheirLayoutsDrewThem) {
  Coauthors const g = coauthors();
  auto ds = build(g.team, g.edges, "coauthors");
  auto q = store::layout_params_for_algorithm(store::AlgorithmId::CommunityFirst);
  q.algorithm.as_community()->partition = "team";
  auto r = run_layout(*ds, q, LayoutHooks{});
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->positions.size(), g.team.size());
  EXPECT_EQ(r->meta.components, std::uint64_t(g.component.back() + 1));

  // Every small component is brought to the giant's node spacing, each of
  // its nodes getting the drawn area a node of the giant gets, whatever its
  // edges.
  std::vector<double> const room = rooms(g, r->positions);
  for (std::size_t c = 1; c < room.size(); ++c) {
    if (room[c] == 0.0) continue;  // an author alone
    SCOPED_TRACE(fmt::format("component {}", c));
    EXPECT_NEAR(room[c], 1.0, 1e-3);
  }

  // The giant keeps its layout: turned, never scaled or bent.
  auto alone = run_community_first(*ds, q.seed, *q.algorithm.as_community(), LayoutHooks{});
  ASSERT_TRUE(alone) << alone.error().display();
  for (std::uint32_t u = 0; u < 120; u += 7)
    for (std::uint32_t v = u + 1; v < 120; v += 5) {
      auto dist = [&](std::span<Point const> p) { return std::hypot(p[u][0] - p[v][0], p[u][1] - p[v][1]); };
      EXPECT_NEAR(dist(r->positions), dist(alone->positions), 1e-4f * (1.0f + dist(alone->positions))) << u << " " << v;
    }

  // Fitted into the default render canvas, no node of a small component
  // comes closer than the node disc to another node, of its own component
  // or of another, unless the status says so.
  if (r->meta.status.find("shrunk alike") != std::string::npos) return;
  ReferenceView const view;
  auto const all = point_bounds(r->positions);
  double const zoom = view.fill * std::min(view.width_px / (double(all[2]) - all[0]),
                                           view.height_px / (double(all[3]) - all[1]));
  std::vector<std::array<double, 2>> px(g.team.size());
  for (std::size_t v = 0; v < px.size(); ++v) px[v] = {r->positions[v][0] * zoom, r->positions[v][1] * zoom};
  double closest = HUGE_VAL;
  test::each_near_pair(px, view.node_px, [&](std::uint32_t u, std::uint32_t v, double d) {
    if (g.component[u] != 0 || g.component[v] != 0) closest = std::min(closest, d);
  });
  EXPECT_GE(closest, view.node_px * (1 - 1e-3));
}

TEST(FitPositionsToDisc, NinetyFivePercentInside) {
  std::vector<Point> ps;
  for (int i = 0; i < 100; ++i) ps.push_back({static_cast<float>(i), 0.0f});
  fit_positions_to_disc(ps, 10.0f);
  int inside = 0;
  for (auto const& p : ps) inside += std::hypot(p[0], p[1]) <= 10.0001f;
  EXPECT_GE(inside, 95);
  EXPECT_LT(inside, 100);
}

}  // namespace
}  // namespace orbel::layout
