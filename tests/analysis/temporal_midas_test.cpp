// MIDAS-R scores (closed form, first tick, bursts, order of equal starts),
// the two-path shares and the seeded shuffle.

#include "analysis/temporal_midas.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/pool.hpp"
#include "test_graph.hpp"

namespace orbel::analysis {
namespace {

using testing::make_graph;

TEST(TemporalMidas, ClosedFormFirstTickAndBursts) {
  // The same pair once per tick: after the w-th occurrence the decayed count
  // is 2 − 0.5^(w−1) and the total w.
  std::vector<ScoredEdge> steady;
  for (std::int64_t w = 0; w < 12; ++w) steady.push_back({3, 4, 100 + w * 10});
  auto const s = midas_r_scores(steady, 10, 1, kMidasDecay);
  EXPECT_EQ(s[0], 0.0);
  for (std::size_t i = 1; i < s.size(); ++i) {
    double const w = static_cast<double>(i + 1);
    // The source and target sketches see the same counts as the pair sketch.
    EXPECT_NEAR(s[i], std::pow(1 - std::pow(0.5, w - 1), 2) * w / (w - 1), 1e-12) << i;
  }

  // Everything in the first tick scores 0.
  std::vector<ScoredEdge> first(20, ScoredEdge{1, 2, 5});
  for (double v : midas_r_scores(first, 1000, 9, kMidasDecay)) EXPECT_EQ(v, 0.0);

  // A burst of the pair in one late tick scores far above the steady rate.
  auto burst = steady;
  for (int i = 0; i < 30; ++i) burst.push_back({3, 4, 100 + 12 * 10});
  auto const b = midas_r_scores(burst, 10, 1, kMidasDecay);
  EXPECT_GT(b.back(), 10 * s.back());
}

TEST(TemporalMidas, ScoredEdgesOrderEqualStartsByEdgeId) {
  auto g = make_graph(3, {{0, 1}, {1, 2}, {2, 0}, {0, 2}, {1, 0}});
  g.t0 = std::vector<std::int64_t>{7, 3, 7, std::numeric_limits<std::int64_t>::min(), 3};
  auto view = build_full_view(g.arrays(), {});
  ASSERT_TRUE(view);
  view->edge_mask = bitset_with_len(5);
  for (std::uint32_t e : {0u, 1u, 2u, 3u}) bitset_insert(*view->edge_mask, e);
  auto const scored = midas_scored_edges(*view);
  EXPECT_EQ(scored.ids, (std::vector<std::uint32_t>{1, 0, 2}));
  EXPECT_EQ(scored.edges[1].src, 0u);
  EXPECT_EQ(scored.edges[1].start, 7);
  EXPECT_EQ(midas_tick(7 * 86'400'000'000LL), 25'200'000'000u);
  EXPECT_EQ(midas_tick(23), 1u);
}

TEST(TemporalMidas, TwoPathShares) {
  // Node 2: in at 1 and 5, out at 3, 5, 7: 5 of 6 ordered. Node 0 has only
  // an outgoing edge without time.
  auto g = make_graph(4, {{0, 2}, {1, 2}, {2, 3}, {2, 3}, {2, 1}, {0, 3}});
  constexpr std::int64_t none = kNoTime;
  std::vector<std::int64_t> times = {1, 5, 3, 5, 7, none};
  auto const t = two_path_counts(g.arrays(), times);
  // Node 1: in 7 (from 2), out 5 (to 2): 0 of 1.
  EXPECT_EQ(t.ordered, 5.0);
  EXPECT_EQ(t.total, 7.0);
  EXPECT_DOUBLE_EQ(t.share(), 5.0 / 7.0);
  EXPECT_EQ(two_path_counts(make_graph(2, {}).arrays(), {}).share(), 0.0);

  // Equal results on one and on many threads (sums are exact).
  auto const big = testing::random_graph(3000, 40000, 5);
  std::vector<std::int64_t> bt(big.src.size());
  for (std::size_t e = 0; e < bt.size(); ++e) bt[e] = static_cast<std::int64_t>((e * 7919) % 1000) - 500;
  auto const one = core::PrivatePool(1).run([&] { return two_path_counts(big.arrays(), bt); });
  auto const many = core::PrivatePool(4).run([&] { return two_path_counts(big.arrays(), bt); });
  EXPECT_EQ(one.ordered, many.ordered);
  EXPECT_EQ(one.total, many.total);
}

TEST(TemporalMidas, ShuffleDependsOnSeedAndLength) {
  std::vector<std::int64_t> base(50);
  for (std::size_t i = 0; i < base.size(); ++i) base[i] = static_cast<std::int64_t>(i);
  auto a = base, b = base, c = base;
  shuffle_edge_times(a, 4);
  shuffle_edge_times(b, 4);
  shuffle_edge_times(c, 5);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_TRUE(std::is_permutation(a.begin(), a.end(), base.begin()));
  std::vector<std::int64_t> one = {kNoTime};
  shuffle_edge_times(one, 4);
  EXPECT_EQ(one, std::vector<std::int64_t>{kNoTime});
}

}  // namespace
}  // namespace orbel::analysis
