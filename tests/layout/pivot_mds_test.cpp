/*
 * Checks the pivot-based layout on graphs of known shape: paths, two separate paths and grids. A
 * call returns two levels, an outer result holding either an answer or an error and an inner one
 * that is empty for a degenerate graph, so both are tested before the report and positions are
 * read. Fixed seeds make the runs repeatable, and the last case tests the eigenvalue solver alone.
 */
#include "layout/pivot_mds.hpp"

#include <atomic>
#include <cmath>

#include <gtest/gtest.h>

#include "core/pool.hpp"
#include "layout/test_graphs.hpp"

namespace orbel::layout {
namespace {

// 4 GiB, far above what these graphs need, so memory is refused only where a test passes its own
// small budget.
core::MemoryBudget roomy() { return core::MemoryBudget(1ull << 32); }

TEST(PivotMds, DegenerateWithoutEnoughPivots) {
  EXPECT_FALSE(*pivot_mds(testing::path(2), 128, 1, nullptr, roomy()));
  EXPECT_FALSE(*pivot_mds(testing::path(50), 2, 1, nullptr, roomy()));
}

TEST(PivotMds, PathIsOneDimensionalAndOrdered) {
  auto out = pivot_mds(testing::path(100), 16, 7, nullptr, roomy());
  ASSERT_TRUE(out && *out);
  auto const& r = (*out)->report;
  EXPECT_TRUE(r.one_dimensional);
  EXPECT_FALSE(r.saturated);
  // The longest hop count on this path is 99, which fits in 8 bits; the 300-node path below
  // reaches 299 and needs 16.
  EXPECT_EQ(r.distance_bits, 8u);
  EXPECT_EQ(r.pivots, 16u);
  auto const& pos = (*out)->positions;
  // x runs monotonically along the path (one way or the other) over [0, 1].
  double const dir = pos[99][0] > pos[0][0] ? 1.0 : -1.0;
  for (std::size_t i = 1; i < pos.size(); ++i) EXPECT_GT(dir * (pos[i][0] - pos[i - 1][0]), 0.0) << i;
  double lo = 1, hi = 0, ymax = 0;
  for (auto const& p : pos) {
    lo = std::min(lo, p[0]);
    hi = std::max(hi, p[0]);
    ymax = std::max(ymax, p[1]);
  }
  EXPECT_DOUBLE_EQ(lo, 0.0);
  EXPECT_DOUBLE_EQ(hi, 1.0);
  EXPECT_LT(ymax, 0.01);  // jitter of amplitude 0.0005 × extent, then normalised
}

TEST(PivotMds, WideDistancesAndUnreachedNodes) {
  auto deep = pivot_mds(testing::path(300), 8, 1, nullptr, roomy());
  ASSERT_TRUE(deep && *deep);
  EXPECT_EQ((*deep)->report.distance_bits, 16u);

  // Two separate paths: the other one is never reached and saturates.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> e;
  for (std::uint32_t i = 0; i + 1 < 20; ++i) e.push_back({i, i + 1});
  for (std::uint32_t i = 20; i + 1 < 40; ++i) e.push_back({i, i + 1});
  auto split = pivot_mds(testing::from_edges(40, e), 10, 3, nullptr, roomy());
  ASSERT_TRUE(split && *split);
  EXPECT_TRUE((*split)->report.saturated);
}

TEST(PivotMds, GridIsTwoDimensionalAndThreadIndependent) {
  // More than one block of 4,096 nodes; the second grid's last block has
  // rows left over from the accumulator's sweeps of four rows.
  for (auto [w, h] : {std::pair{70u, 70u}, std::pair{71u, 69u}}) {
    // 70 x 70 leaves 4900 - 4096 = 804 rows for the last block, a multiple of four; 71 x 69 leaves
    // 803, so three are left over.
    auto g = testing::grid(w, h);
    auto one = core::PrivatePool(1).run([&] { return pivot_mds(g, 20, 5, nullptr, roomy()); });
    auto many = core::PrivatePool(4).run([&] { return pivot_mds(g, 20, 5, nullptr, roomy()); });
    ASSERT_TRUE(one && *one && many && *many);
    EXPECT_FALSE((*one)->report.one_dimensional);
    // Equality is exact, with no tolerance: floating-point sums depend on the order of addition,
    // so that order must not vary with the thread count.
    EXPECT_EQ((*one)->positions, (*many)->positions) << w << " x " << h;
    // Grid corners land far apart, neighbours close.
    auto const& p = (*one)->positions;
    auto dist = [&](std::size_t a, std::size_t b) { return std::hypot(p[a][0] - p[b][0], p[a][1] - p[b][1]); };
    EXPECT_GT(dist(0, w * h - 1), 20 * dist(0, 1)) << w << " x " << h;
  }
}

TEST(PivotMds, CancellationAndRefusedMemory) {
  std::atomic<bool> cancel{true};
  auto c = pivot_mds(testing::path(100), 16, 7, &cancel, roomy());
  ASSERT_FALSE(c);
  EXPECT_TRUE(c.error().is(core::CoreError::Kind::Cancelled));
  auto m = pivot_mds(testing::path(100), 16, 7, nullptr, core::MemoryBudget(1000));
  ASSERT_FALSE(m);
  EXPECT_TRUE(m.error().is(core::CoreError::Kind::AdmissionRefused));
  // A search with rfind from position 0 can match only at the start, so this tests the prefix and
  // leaves the rest of the message free.
  EXPECT_EQ(m.error().text().rfind("PivotMDS distance rows", 0), 0u) << m.error().text();
}

TEST(PivotMds, JacobiFindsEigenpairs) {
  // [[2, 1], [1, 2]]: eigenvalues 3 and 1.
  Eigen e = jacobi_eigen({2, 1, 1, 2}, 2);
  std::vector<double> v = e.values;
  std::sort(v.begin(), v.end());
  EXPECT_NEAR(v[0], 1.0, 1e-12);
  EXPECT_NEAR(v[1], 3.0, 1e-12);
  std::size_t const top = e.values[0] > e.values[1] ? 0 : 1;
  // An eigenvector's sign is arbitrary, so only magnitudes are compared; for eigenvalue 3 the unit
  // vector is (1, 1) / sqrt(2), read down column top.
  EXPECT_NEAR(std::abs(e.vectors[0 * 2 + top]), std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(std::abs(e.vectors[1 * 2 + top]), std::sqrt(0.5), 1e-12);
}

}  // namespace
}  // namespace orbel::layout
