// Packing of component discs: rings around the largest, rows for the small.

#include "layout/packing.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace orbel::layout {
namespace {

float dist(Point a, Point b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

TEST(PackComponents, WorkedCases) {
  EXPECT_EQ(pack_components(std::vector<float>{3.0f}, 1.0f, 2.5f), (std::vector<Point>{{0, 0}}));
  EXPECT_TRUE(pack_components(std::vector<float>{}, 1.0f, 2.5f).empty());

  // A second component of radius 1 goes to the rows: x = 4 + 1 + 1.5, y centred.
  auto two = pack_components(std::vector<float>{1.0f, 1.0f}, 1.0f, 2.5f);
  EXPECT_EQ(two[0], (Point{0, 0}));
  EXPECT_FLOAT_EQ(two[1][0], 6.5f);
  EXPECT_FLOAT_EQ(two[1][1], 0.0f);
}

TEST(PackComponents, ThresholdDecidesRingOrRow) {
  // 2.5 exactly is a row member (placed right of the block), just above is on a ring.
  auto row = pack_components(std::vector<float>{10.0f, 2.5f}, 1.0f, 2.5f);
  EXPECT_FLOAT_EQ(row[1][0], 4.0f + 10.0f + 3.0f);
  auto ring = pack_components(std::vector<float>{10.0f, 2.5001f}, 1.0f, 2.5f);
  EXPECT_NEAR(dist(ring[1], {0, 0}), 10.0f + 1.0f + 2.5001f, 1e-4);
  // Component 0 rings (at the origin) whatever its radius.
  auto small = pack_components(std::vector<float>{0.5f, 0.5f}, 1.0f, 2.5f);
  EXPECT_EQ(small[0], (Point{0, 0}));
}

TEST(RingLayout, FirstRingTakesWhatFitsItsCircumference) {
  // Radius 10 and ring members of radius 3: ring radius 14, circumference
  // 87.96 fits 12 members of width 7; the 13th starts the next ring.
  std::vector<float> radii(15, 3.0f);
  radii[0] = 10.0f;
  auto r = ring_layout(radii, 1.0f);
  for (int i = 1; i <= 12; ++i) EXPECT_NEAR(dist(r.centres[i], {0, 0}), 14.0f, 1e-4) << i;
  float const second = 14.0f + 3.0f + 1.0f + 3.0f;
  for (int i = 13; i < 15; ++i) EXPECT_NEAR(dist(r.centres[i], {0, 0}), second, 1e-4) << i;
  // Neighbours on a ring do not overlap.
  for (int i = 1; i < 12; ++i) EXPECT_GE(dist(r.centres[i], r.centres[i + 1]), 6.0f);
}

TEST(PackComponents, RowsWrapAndNoDiscsOverlap) {
  std::vector<float> radii{6.0f, 4.0f, 3.0f};
  for (int i = 0; i < 40; ++i) radii.push_back(0.5f + 0.05f * static_cast<float>(i % 7));
  radii.push_back(2.5f);  // a wide row member after narrow ones
  auto p = pack_components(radii, 1.0f, 2.5f);
  for (std::size_t a = 0; a < radii.size(); ++a)
    for (std::size_t b = a + 1; b < radii.size(); ++b)
      EXPECT_GE(dist(p[a], p[b]) + 1e-4f, radii[a] + radii[b]) << a << " " << b;
  // Several rows were used, centred on y = 0.
  float lo = 1e9f, hi = -1e9f;
  for (std::size_t i = 3; i < radii.size(); ++i) {
    lo = std::min(lo, p[i][1] - radii[i] - 0.5f);
    hi = std::max(hi, p[i][1] + radii[i] + 0.5f);
  }
  EXPECT_GT(hi - lo, 6.0f);
  EXPECT_NEAR(lo + hi, 0.0f, 1e-3);
}

TEST(PackComponents, NanRadiusStaysAtTheOrigin) {
  float const nan = std::numeric_limits<float>::quiet_NaN();
  auto p = pack_components(std::vector<float>{2.0f, nan, 1.0f}, 1.0f, 2.5f);
  EXPECT_EQ(p[1], (Point{0, 0}));
  EXPECT_FLOAT_EQ(p[2][0], 4.0f + 2.0f + 1.5f);
}

}  // namespace
}  // namespace orbel::layout
