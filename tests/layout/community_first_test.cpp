// The community-first layout over a categorical node property.

#include "layout/community_first.hpp"

#include <stdlib.h>

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "layout/entry.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"

namespace orbel::layout {
namespace {

namespace fs = std::filesystem;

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
    std::vector<std::pair<std::uint32_t, std::uint32_t>> e;
    for (std::uint32_t i = 0; i < 12; ++i) e.push_back({i, (i + 1) % 12}), e.push_back({i, (i + 5) % 12});
    for (std::uint32_t a = 12; a < 17; ++a)
      for (std::uint32_t b = a + 1; b < 17; ++b) e.push_back({a, b});
    e.push_back({0, 12});
    e.push_back({17, 13});
    e.push_back({18, 3});
    store::EntitySchema nodes, edges;
    nodes.fields.push_back({"team", store::PropType::of(store::PropKind::Categorical), true});
    auto b = store::new_dataset_builder(dir_ / "b", "test", true, nodes, edges, true);
    ASSERT_TRUE(b) << b.error().display();
    for (std::uint32_t i = 0; i < 20; ++i) {
      std::string id = std::to_string(i);
      store::PropValue cell = team[i].empty() ? store::PropValue(store::PropValue::Null{})
                                              : store::PropValue(store::PropValue::Str{team[i]});
      ASSERT_TRUE(store::push_node_row(*b, store::IdRef{std::string_view(id)}, std::span<const store::PropValue>(&cell, 1)));
    }
    std::vector<std::uint32_t> src, dst;
    for (auto [s, d] : e) {
      ASSERT_TRUE(store::push_edge_row(*b, std::nullopt, {}));
      src.push_back(s), dst.push_back(d);
    }
    auto root = store::finish_dataset_build(std::move(*b), src, dst, store::Provenance{}, core::MemoryBudget(1ull << 32));
    ASSERT_TRUE(root) << root.error().display();
    auto ds = store::open_dataset(*root);
    ASSERT_TRUE(ds) << ds.error().display();
    ds_ = *ds;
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
