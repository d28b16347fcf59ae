// Anchoring to an earlier layout and category regions.

#include "layout/anchoring.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "analysis/node_groups.hpp"
#include "layout/category_regions.hpp"
#include "layout/entry.hpp"
#include "store/layout/slots.hpp"
#include "test_bundle.hpp"

namespace orbel::layout {
namespace {

// The points are all at different distances from their centroid and not on one line, so the shape
// has no symmetry and a mirrored anchor cannot be matched by a rotation alone.
std::vector<Point> sample() { return {{0, 0}, {1, 0}, {1, 2}, {-1, 3}, {0.5f, -1}}; }

// The sizes are asserted first because the loop indexes b by the length of a.
void expect_near(std::vector<Point> const& a, std::vector<Point> const& b, float tol) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_NEAR(a[i][0], b[i][0], tol) << i;
    EXPECT_NEAR(a[i][1], b[i][1], tol) << i;
  }
}

TEST(FitToAnchor, RotatedScaledAndMirroredAnchors) {
  // Anchor = the layout turned by 90° and doubled, then moved.
  std::vector<Point> anchor;
  // Turning by 90° maps (x, y) to (-y, x); doubling and moving by (5, -1) follow. The point (1, 2)
  // becomes (-4 + 5, 2 - 1) = (1, 1).
  for (auto p : sample()) anchor.push_back({-2 * p[1] + 5, 2 * p[0] - 1});
  auto moved = sample();
  // The points are moved in place, and the return value tells how far they still are from the
  // anchor. An exact copy of the shape must leave almost nothing.
  double const residual = fit_to_anchor(moved, anchor);
  EXPECT_NEAR(residual, 0.0, 1e-6);
  expect_near(moved, anchor, 1e-4f);

  std::vector<Point> mirrored;
  for (auto p : sample()) mirrored.push_back({-p[0], p[1]});
  auto m = sample();
  EXPECT_NEAR(fit_to_anchor(m, mirrored), 0.0, 1e-6);
  expect_near(m, mirrored, 1e-4f);
}

TEST(FitToAnchor, FewerThanThreeAnchoredNodesMoveNothing) {
  float const nan = std::nanf("");
  // A node counts as anchored only if both coordinates are finite. Nodes 1, 3 and 4 drop out,
  // which leaves two, one short of the three needed.
  std::vector<Point> anchor{{9, 9}, {nan, 1}, {8, 8}, {nan, nan}, {1, INFINITY}};
  auto p = sample();
  EXPECT_TRUE(std::isnan(fit_to_anchor(p, anchor)));
  EXPECT_EQ(p, sample());

  store::LayoutParams params;
  params.anchor = store::AnchorParams{std::nullopt, "multilevel", 0.5};
  // The NaN residual of a skipped fit is written as JSON null, and so is the bundle when the
  // anchor names none. Without anchor points the whole report is null.
  json::Value report = align_to_anchor(anchor, params, p);
  EXPECT_TRUE(report.find("residual")->is_null());
  EXPECT_TRUE(report.find("bundle")->is_null());
  EXPECT_EQ(*report.find("slot")->as_string(), "multilevel");
  EXPECT_TRUE(align_to_anchor(std::nullopt, params, p).is_null());
}

TEST(CategoryRegions, StrengthMovesCentroidsToTheCircle) {
  // Two groups on a line, one node without group.
  std::vector<Point> base{{-2, 0}, {-1, 0}, {1, 0}, {2, 0}, {0, 5}};
  std::vector<std::uint32_t> group{0, 0, 1, 1, analysis::kNoGroup};

  // The number of groups is returned even when strength 0 moves nothing.
  auto zero = base;
  EXPECT_EQ(apply_category_regions(zero, group, 2, 0.0f), 2u);
  EXPECT_EQ(zero, base);

  // A single group stays in place even at full strength, since there is no other to separate it
  // from.
  auto single = base;
  std::vector<std::uint32_t> one{0, 0, 0, 0, 0};
  EXPECT_EQ(apply_category_regions(single, one, 1, 1.0f), 1u);
  EXPECT_EQ(single, base);

  auto full = base;
  EXPECT_EQ(apply_category_regions(full, group, 2, 1.0f), 2u);
  // Centre (0, 0), R = max(4, 5) / 2 = 2.5. Group 0 (angle π) sorts after
  // group 1 (angle 0): group 1 goes to (2.5, 0), group 0 to (−2.5, 0), each
  // shrunk to 0.3 about its centroid.
  EXPECT_NEAR(full[2][0], 2.5f - 0.15f, 1e-5);
  // Node 3 sat 0.5 to the right of its group's centroid at 1.5, and 0.5 · 0.3 = 0.15.
  EXPECT_NEAR(full[3][0], 2.5f + 0.15f, 1e-5);
  EXPECT_NEAR(full[0][0], -2.5f - 0.15f, 1e-5);
  EXPECT_NEAR(full[1][1], 0.0f, 1e-5);
  // A node without a group keeps its position.
  EXPECT_EQ(full[4], base[4]);
}

using AnchoredLayout = testing::TempBundles;

TEST_F(AnchoredLayout, RunAnchoredToAnEarlierSlot) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> e;
  // A ring of 30 nodes with extra links seven steps ahead. The bundle has 32 nodes, so nodes 30
  // and 31 have no edges and the anchored run has to cope with them.
  for (std::uint32_t i = 0; i < 30; ++i) e.push_back({i, (i + 1) % 30}), e.push_back({i, (i + 7) % 30});
  auto ds = bundle(32, e);
  auto first = run_layout(*ds, store::layout_params_for_algorithm(store::AlgorithmId::Multilevel), LayoutHooks{});
  ASSERT_TRUE(first);
  // The runs below look up the slot "multilevel" in this bundle, so the first layout has to be
  // saved before them.
  ASSERT_TRUE(store::save_layout_slot(*ds, *first));

  for (auto id : {store::AlgorithmId::Multilevel, store::AlgorithmId::GraphNe}) {
    auto p = store::layout_params_for_algorithm(id);
    if (auto* s = p.algorithm.as_snap()) s->epochs = 40, s->deterministic = true;
    // Another seed than the first run's, so a small residual cannot come just from repeating the
    // same layout.
    p.seed = 99;
    p.anchor = store::AnchorParams{std::nullopt, "multilevel", 0.8};
    auto r = run_layout(*ds, p, LayoutHooks{});
    ASSERT_TRUE(r) << r.error().display();
    ASSERT_NE(r->meta.giant.find("anchor"), nullptr);
    EXPECT_TRUE(r->meta.giant.find("solve") != nullptr);
    double const residual = *r->meta.giant.find("anchor")->find("residual")->as_float();
    EXPECT_LT(residual, 1.0) << store::algorithm_id_name(id);
  }

  // An anchor slot that does not exist fails the run; it does not fall back to a layout without an
  // anchor.
  auto missing = store::layout_params_for_algorithm(store::AlgorithmId::Multilevel);
  missing.anchor = store::AnchorParams{std::nullopt, "nope", 0.8};
  EXPECT_FALSE(run_layout(*ds, missing, LayoutHooks{}));

  // Another bundle matched by external ID: the same graph built again.
  auto other = bundle(32, e);
  auto q = store::layout_params_for_algorithm(store::AlgorithmId::Multilevel);
  q.seed = 5;
  // With a bundle path the anchor is read from that bundle, and the report has to give the path
  // back. other has no saved slot of its own.
  q.anchor = store::AnchorParams{ds->root().string(), "multilevel", 0.8};
  auto r = run_layout(*other, q, LayoutHooks{});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r->meta.giant.find("anchor")->find("bundle")->as_string(), ds->root().string());
}

}  // namespace
}  // namespace orbel::layout
