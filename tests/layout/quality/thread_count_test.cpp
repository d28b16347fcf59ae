// Every layout quality metric gives the same answer on one thread and on
// many.

#include <array>

#include <gtest/gtest.h>

#include "core/pool.hpp"
#include "layout/quality/global_agreement.hpp"
#include "layout/quality/leaves.hpp"
#include "layout/quality/neighbourhood.hpp"
#include "layout/quality/silhouette.hpp"
#include "layout/quality/trust.hpp"
#include "quality_fixtures.hpp"

namespace orbel::layout {
namespace {

// Holds the results of one run, so that two runs can be compared field by field after their pools
// are gone.
struct Everything {
  LayoutQualityReport np;
  GlobalReport global;
  TrustReport trust;
  LeavesReport leaves;
  double silhouette = 0.0;
};

// Dereferences the results unchecked, so the inputs must be valid for all the metrics called. The
// samples of 1500 and 800 stay below the 6000 nodes of the test, which makes the random selection
// part of what is compared.
Everything measure_all(analysis::GraphArrays const& g, std::vector<Point> const& p,
                       std::vector<std::uint32_t> const& groups) {
  auto const& budget = testing::unlimited_budget();
  std::array<std::uint32_t, 2> const radii{1, 2};
  Everything e;
  e.np = *measure_layout_quality(g, p, radii, 1500, 3, 200, nullptr, budget);
  e.global = *global_distance_agreement(g, p, 40, 200, 3, nullptr, budget);
  e.trust = *trust_and_continuity(g, p, 10, 800, 1000, 3, budget);
  e.leaves = *leaf_quality(g, p, 10000, 3, 0.25f, budget);
  e.silhouette = mean_silhouette(p, groups, 3000, 3);
  return e;
}

// The doubles are compared exactly, not within a tolerance. Floating-point addition is not
// associative, so a total whose grouping followed the thread count could differ in its last bits
// and fail here. A NaN would fail as well, being unequal to itself.
TEST(LayoutQualityThreads, OneThreadAndManyAgree) {
  auto const g = testing::random_graph(6000, 9000, 4, false);
  auto const p = testing::random_positions(6000, 4);
  std::vector<std::uint32_t> groups(6000);
  // Spreads the nodes over 13 groups of 461 or 462, as 7 and 13 share no factor: nodes 0, 1 and 2
  // get groups 0, 7 and 1.
  for (std::size_t i = 0; i < groups.size(); ++i) groups[i] = static_cast<std::uint32_t>((i * 7) % 13);
  auto const one = core::PrivatePool(1).run([&] { return measure_all(g.arrays(), p, groups); });
  auto const many = core::PrivatePool(8).run([&] { return measure_all(g.arrays(), p, groups); });
  ASSERT_EQ(one.np.np.size(), many.np.np.size());
  for (std::size_t i = 0; i < one.np.np.size(); ++i) {
    EXPECT_EQ(one.np.np[i].mean, many.np.np[i].mean);
    EXPECT_EQ(one.np.np[i].evaluated, many.np.np[i].evaluated);
    EXPECT_EQ(one.np.np[i].skipped_over_cap, many.np.np[i].skipped_over_cap);
  }
  EXPECT_EQ(one.np.edge_length_cv, many.np.edge_length_cv);
  EXPECT_EQ(one.global.pairs, many.global.pairs);
  EXPECT_EQ(one.global.spearman, many.global.spearman);
  EXPECT_EQ(one.global.normalized_stress, many.global.normalized_stress);
  EXPECT_EQ(one.trust.trustworthiness, many.trust.trustworthiness);
  EXPECT_EQ(one.trust.continuity, many.trust.continuity);
  EXPECT_EQ(one.leaves.leaves, many.leaves.leaves);
  EXPECT_EQ(one.leaves.occlusion, many.leaves.occlusion);
  EXPECT_EQ(one.leaves.reach_median, many.leaves.reach_median);
  EXPECT_EQ(one.leaves.reach_p90, many.leaves.reach_p90);
  EXPECT_EQ(one.silhouette, many.silhouette);
  // Two reports without any pairs or leaves could agree on their counts too, so the run must have
  // found some of both.
  EXPECT_GT(one.global.pairs, 0u);
  EXPECT_GT(one.leaves.leaves, 0u);
}

}  // namespace
}  // namespace orbel::layout
