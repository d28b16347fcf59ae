/*
 * Tests how well distances in a layout agree with hop counts in the graph, from the building
 * blocks up to the whole measure. Pivots are drawn, each contributes pairs of hop count and layout
 * distance to other nodes it can reach, and the pairs yield a rank correlation and a normalised
 * stress. Paths laid on a line give answers known in advance, and further cases cover cancelling,
 * tight memory and oversized requests.
 */
#include "layout/quality/global_agreement.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "quality_fixtures.hpp"

namespace orbel::layout {
namespace {

using testing::line_positions;
using testing::make_graph;
using testing::path_graph;
using testing::unlimited_budget;

TEST(FractionalRanks, TiesShareTheirMeanPosition) {
  std::vector<double> const v{5, 1, 5};
  // The value 1 takes rank 1, and the two fives share ranks 2 and 3 as 2.5.
  EXPECT_EQ(fractional_ranks(v), (std::vector<double>{2.5, 1, 2.5}));
  std::vector<double> const w{3, -0.0, 0.0, NAN, 2, 2, 2};
  // -0.0 ranks before 0.0 rather than tying with it, and NaN comes last. The three twos hold ranks
  // 3, 4 and 5, so each gets 4.
  EXPECT_EQ(fractional_ranks(w), (std::vector<double>{6, 1, 2, 7, 4, 4, 4}));
  EXPECT_TRUE(fractional_ranks({}).empty());
}

TEST(SpearmanCorrelation, EdgeValues) {
  std::vector<double> const up{1, 2, 3, 4, 5}, down{9, 7, 5, 3, 1}, flat{2, 2, 2, 2, 2};
  EXPECT_DOUBLE_EQ(spearman_correlation(up, down), -1.0);
  EXPECT_DOUBLE_EQ(spearman_correlation(up, up), 1.0);
  // A constant series has no variance, which would make the correlation 0/0; the result is defined
  // as 0, as it is for empty input.
  EXPECT_EQ(spearman_correlation(flat, up), 0.0);
  EXPECT_EQ(spearman_correlation(up, flat), 0.0);
  EXPECT_EQ(spearman_correlation({}, {}), 0.0);
}

TEST(GlobalDistanceAgreement, PathOnALineAgreesAtAnySpacing) {
  auto const g = path_graph(60);
  for (float spacing : {1.0f, 0.25f, 37.5f}) {
    auto r = global_distance_agreement(g.arrays(), line_positions(60, spacing), 5, 200, 1, nullptr, unlimited_budget());
    ASSERT_TRUE(r) << r.error().display();
    // The limit of 200 pairs for a pivot is above the 59 other nodes, so nothing is sampled away
    // and the total is 295.
    EXPECT_EQ(r->pairs, 5u * 59u) << "each pivot pairs with every other node";
    EXPECT_NEAR(r->spearman, 1.0, 1e-12);
    // Stress stays at zero for each spacing, so a uniform scale of the layout must not count as an
    // error.
    EXPECT_NEAR(r->normalized_stress, 0.0, 1e-12);
  }
}

TEST(PivotPairs, ReservoirOverTheOtherNodes) {
  // A component of six (a path 0..5) beside a pair 6-7.
  auto const g = make_graph(8, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {6, 7}}, false);
  auto const p = line_positions(8, 2.0f);
  PivotScratch scratch(8);
  auto const all = pivot_pairs(g.arrays(), p, 2, 200, 9, scratch);
  // Every other node of the component once, none at hop 0.
  std::multiset<std::pair<double, double>> const got(all.begin(), all.end());
  // Seen from node 2, nodes 1 and 3 are one hop away, 0 and 4 two, and 5 three, with layout
  // distances twice that. Nodes 6 and 7 cannot be reached and give no pair. A multiset ignores the
  // order but keeps the repeats.
  std::multiset<std::pair<double, double>> const want{{1, 2}, {1, 2}, {2, 4}, {2, 4}, {3, 6}};
  EXPECT_EQ(got, want);
  EXPECT_TRUE(std::all_of(scratch.hop.begin(), scratch.hop.end(), [](std::int32_t h) { return h == -1; }))
      << "the distance array is reset for the next pivot";
  // A smaller reservoir holds exactly d entries, the same for the same seed.
  auto const three = pivot_pairs(g.arrays(), p, 2, 3, 9, scratch);
  EXPECT_EQ(three.size(), 3u);
  EXPECT_EQ(pivot_pairs(g.arrays(), p, 2, 3, 9, scratch), three);
  core::CancelFlag raised{true};
  EXPECT_TRUE(pivot_pairs(g.arrays(), p, 2, 3, 9, scratch, &raised).empty());
}

TEST(GlobalDistanceAgreement, NoCandidatesCancelAndBudget) {
  auto const edgeless = make_graph(5, {});
  auto none = global_distance_agreement(edgeless.arrays(), line_positions(5, 1), 50, 200, 1, nullptr, unlimited_budget());
  ASSERT_TRUE(none);
  // Having no pairs is a valid answer of zeros, not an error.
  EXPECT_EQ(none->pairs, 0u);
  EXPECT_EQ(none->spearman, 0.0);
  EXPECT_EQ(none->normalized_stress, 0.0);

  auto const g = testing::random_graph(300, 900, 5, false);
  auto const p = testing::random_positions(300, 5);
  core::CancelFlag raised{true};
  auto cancelled = global_distance_agreement(g.arrays(), p, 10, 200, 1, &raised, unlimited_budget());
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().is(core::CoreError::Kind::Cancelled));

  // Room for one worker's arrays only: the same answer, one pivot at a time.
  auto const full = global_distance_agreement(g.arrays(), p, 10, 200, 1, nullptr, unlimited_budget());
  ASSERT_TRUE(full);
  // 300 nodes at 8 bytes each fill this budget exactly. The results are compared for equality, so
  // they must not depend on how many workers shared the pivots.
  auto const narrow = global_distance_agreement(g.arrays(), p, 10, 200, 1, nullptr, core::MemoryBudget(300 * 8));
  ASSERT_TRUE(narrow) << narrow.error().display();
  EXPECT_EQ(narrow->pairs, full->pairs);
  EXPECT_EQ(narrow->spearman, full->spearman);
  EXPECT_EQ(narrow->normalized_stress, full->normalized_stress);
  auto refused = global_distance_agreement(g.arrays(), p, 10, 200, 1, nullptr, core::MemoryBudget(100));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(core::CoreError::Kind::AdmissionRefused));
}

// A pivot count far past the node count costs what the graph costs: with no
// node that can be a pivot, the search gives up after 50 draws per node
// instead of 50 per pivot asked (10^18 here, which never ended).
TEST(GlobalDistanceAgreement, PivotsPastTheNodeCountAreBoundedByTheNodes) {
  // With five nodes the search ends after 5 x 50 = 250 draws, whatever the count asked for.
  auto const edgeless = make_graph(5, {});
  auto none = global_distance_agreement(edgeless.arrays(), line_positions(5, 1), 1'000'000'000'000'000'000u, 200, 1,
                                        nullptr, unlimited_budget());
  ASSERT_TRUE(none);
  EXPECT_EQ(none->pairs, 0u);
  auto const path = path_graph(6);
  auto const all = global_distance_agreement(path.arrays(), line_positions(6, 1), 6, 200, 1, nullptr, unlimited_budget());
  // The largest 64-bit count also catches arithmetic that would wrap if the request were
  // multiplied before being capped.
  auto const asked_more = global_distance_agreement(path.arrays(), line_positions(6, 1), ~std::uint64_t{0}, 200, 1,
                                                    nullptr, unlimited_budget());
  ASSERT_TRUE(all);
  ASSERT_TRUE(asked_more);
  EXPECT_EQ(asked_more->pairs, all->pairs);
}

}  // namespace
}  // namespace orbel::layout
