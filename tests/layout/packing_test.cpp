// Packing of component discs: rings around the largest, rows for the small.

#include "layout/packing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>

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

using Box = std::array<float, 4>;

// Pixels per unit of a small component in the reference view of a packing.
double small_unit_px(ReadablePacking const& p, std::span<Box const> boxes) {
  Box b{HUGE_VALF, HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
  for (std::size_t c = 0; c < boxes.size(); ++c) {
    float const g = c == 0 ? 1.0f : p.magnification;
    b = {std::min(b[0], p.offsets[c][0] + g * boxes[c][0]), std::min(b[1], p.offsets[c][1] + g * boxes[c][1]),
         std::max(b[2], p.offsets[c][0] + g * boxes[c][2]), std::max(b[3], p.offsets[c][1] + g * boxes[c][3])};
  }
  return reference_zoom(b, ReferenceView{}) * p.magnification;
}

TEST(PackComponentsReadable, MagnifiesSmallComponentsBesideAWideGiant) {
  struct Case {
    char const* label;
    float giant;          // radius of component 0 (its box is the square around its disc)
    std::size_t pairs;    // two-node components: radius 1, nodes at (±0.5, 0)
    bool magnified;
  };
  for (auto c : {Case{"narrow giant: the plain packing", 20.0f, 69, false},
                 Case{"wide giant", 600.0f, 69, true},
                 Case{"very wide giant", 5000.0f, 300, true},
                 // The pairs themselves fill the view: magnifying gains nothing.
                 Case{"pairs only", 1.0f, 200000, false}}) {
    SCOPED_TRACE(c.label);
    std::vector<float> radii{c.giant};
    std::vector<Box> boxes{Box{-c.giant + 0.5f, -c.giant + 0.5f, c.giant - 0.5f, c.giant - 0.5f}};
    radii.resize(c.pairs + 1, 1.0f);
    boxes.resize(c.pairs + 1, Box{-0.5f, 0.0f, 0.5f, 0.0f});
    auto p = pack_components_readable(radii, boxes, 1.0f, 2.5f);
    ASSERT_EQ(p.offsets.size(), radii.size());
    EXPECT_EQ(p.magnification > 1.0f, c.magnified) << p.magnification;
    if (!c.magnified) {
      EXPECT_EQ(p.magnification, 1.0f);
      EXPECT_EQ(p.offsets, pack_components(radii, 1.0f, 2.5f));
      continue;
    }
    // One unit of a pair is at least a node disc wide, and the giant keeps
    // the origin and its own scale, clear of every magnified pair.
    EXPECT_GE(small_unit_px(p, boxes), ReferenceView{}.node_px);
    EXPECT_LT(small_unit_px(p, boxes), ReferenceView{}.node_px * 1.2) << "no more magnification than needed";
    EXPECT_EQ(p.offsets[0], (Point{0, 0}));
    for (std::size_t i = 1; i < radii.size(); ++i) {
      EXPECT_GE(dist(p.offsets[i], p.offsets[0]) + 1e-3f, c.giant + p.magnification * radii[i]) << i;
      for (std::size_t j = i + 1; j < std::min<std::size_t>(radii.size(), 80); ++j)
        EXPECT_GE(dist(p.offsets[i], p.offsets[j]) * (1 + 1e-5f), p.magnification * (radii[i] + radii[j])) << i << " " << j;
    }
  }
}

TEST(PackComponentsReadable, DegenerateInputs) {
  EXPECT_TRUE(pack_components_readable({}, {}, 1.0f, 2.5f).offsets.empty());
  std::vector<float> one{3.0f};
  std::vector<Box> box{Box{-2.5f, -2.5f, 2.5f, 2.5f}};
  auto lone = pack_components_readable(one, box, 1.0f, 2.5f);
  EXPECT_EQ(lone.offsets, (std::vector<Point>{{0, 0}}));
  EXPECT_EQ(lone.magnification, 1.0f);
  // Components whose boxes are unknown (no finite position) do not widen the view.
  float const nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> radii{nan, 1.0f, 1.0f};
  std::vector<Box> boxes(3, Box{nan, nan, nan, nan});
  auto p = pack_components_readable(radii, boxes, 1.0f, 2.5f);
  EXPECT_EQ(p.magnification, 1.0f);
  EXPECT_EQ(p.offsets, pack_components(radii, 1.0f, 2.5f));
}

}  // namespace
}  // namespace orbel::layout
