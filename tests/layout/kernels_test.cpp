/*
 * Runs the array kernels of the layout on small inputs worked out by hand, and two of them also on
 * inputs of 100,000 points or more. The cases dwell on values that break plain arithmetic: NaN,
 * infinities, squares outside the float range, and empty input. Two kernels, the transform and the
 * force step, change the positions passed in, so their tests read the result from the same array
 * afterwards.
 */
#include "layout/kernels.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace orbel::layout {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(PointBounds, SkipsNaNCoordinatesOneByOne) {
  // The first point's NaN y is passed over while its x still counts, so x spans 1 to 3 and y is 2
  // at both ends.
  std::vector<Point> pts{{1, kNaN}, {3, 2}};
  EXPECT_EQ(point_bounds(pts), (std::array<float, 4>{1, 2, 3, 2}));
  // With no points the bounds stay inverted, minimum above maximum, so any later coordinate would
  // replace them.
  EXPECT_EQ(point_bounds({}), (std::array<float, 4>{kInf, kInf, -kInf, -kInf}));
}

TEST(PointBounds, LargeInputMatchesSequentialFold) {
  std::vector<Point> pts(100000);
  for (std::size_t i = 0; i < pts.size(); ++i) pts[i] = {float(i % 977) - 400.0f, float(i % 1013) * 0.5f};
  // The other y values end at 1012 * 0.5 = 506, so the maximum 9999 can come only from this point,
  // whose x is NaN.
  pts[77777] = {kNaN, 9999.0f};
  auto b = point_bounds(pts);
  EXPECT_EQ(b, (std::array<float, 4>{-400.0f, 0.0f, 576.0f, 9999.0f}));
}

TEST(PackFlags, PartialLastWord) {
  std::vector<std::uint8_t> flags(70, 1);
  auto words = pack_flags(flags, 0, 2);
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0], ~std::uint64_t{0});
  // 70 flags fill one word of 64 bits and leave 6 bits in the second, which is 0x3F.
  EXPECT_EQ(words[1], 0x3Fu);
  flags.assign(70, 0);
  // Any nonzero byte counts as one set bit. Flag 65 is bit 1 of word 1, hence the value 2 when
  // only that word is asked for.
  flags[65] = 7;
  EXPECT_EQ(pack_flags(flags, 1, 2), (std::vector<std::uint64_t>{2u}));
}

TEST(TransformPoints, RotatesScalesAndTranslates) {
  std::vector<Point> pts{{1, 0}};
  // A quarter turn at scale 2 takes (1, 0) to (0, 2), and the shift by 10 in x is added last.
  transform_points(pts, SimilarityTransform{0, 0, 1, 2, 0, 1, 10, 0});
  EXPECT_EQ(pts[0], (Point{10, 2}));
  std::vector<Point> mirrored{{1, 0}};
  transform_points(mirrored, SimilarityTransform{0, 0, -1, 1, 1, 0, 0, 0});
  EXPECT_EQ(mirrored[0], (Point{-1, 0}));
}

TEST(Gathers, FollowTheOrder) {
  std::vector<Point> pos{{1, 2}, {3, 4}, {5, 6}};
  std::vector<std::uint32_t> order{2, 0};
  EXPECT_EQ(gather_x(order, pos), (std::vector<float>{5, 1}));
  EXPECT_EQ(gather_y(order, pos), (std::vector<float>{6, 2}));
  std::vector<float> w{0.5f, 1.5f, 2.5f};
  EXPECT_EQ(gather_weight(order, w), (std::vector<float>{2.5f, 0.5f}));
  EXPECT_TRUE(gather_x({}, pos).empty());
  std::vector<std::array<std::uint32_t, 2>> pairs{{1, 9}, {4, 3}};
  EXPECT_EQ(order_from_key_pairs(pairs), (std::vector<std::uint32_t>{9, 3}));
  std::vector<std::uint32_t> idx{1, 2, 3};
  fill_none(idx);
  EXPECT_EQ(idx, (std::vector<std::uint32_t>(3, kNoIndex)));
}

TEST(MoveAlongForces, MovesByStepAlongUsableDirections) {
  struct Case {
    Point force;
    Point expected;
    double contribution;
  };
  // Unusable: zero, NaN, infinite, |F|² overflowing or underflowing f32.
  Case const cases[] = {
      {{3, 4}, {0.6f, 0.8f}, 1.0},     {{0, 0}, {0, 0}, 0.0},        {{kNaN, 1}, {0, 0}, 0.0},
      {{kInf, 0}, {0, 0}, 0.0},        {{1e20f, 0}, {0, 0}, 0.0},    {{1e-30f, 1e-30f}, {0, 0}, 0.0},
  };
  for (auto const& c : cases) {
    std::vector<Point> pos{{0, 0}};
    std::vector<Point> f{c.force};
    EXPECT_EQ(move_along_forces(pos, f, 1.0f), c.contribution) << c.force[0] << "," << c.force[1];
    EXPECT_FLOAT_EQ(pos[0][0], c.expected[0]);
    EXPECT_FLOAT_EQ(pos[0][1], c.expected[1]);
  }
}

TEST(MoveAlongForces, CountsMovedNodesAndRespectsPins) {
  std::vector<Point> pos(10, Point{0, 0});
  std::vector<Point> f(10, Point{1, 0});
  f[2] = f[5] = f[7] = Point{0, 0};
  // Seven of the ten forces are nonzero and each contributes the step, 7 * 0.5 = 3.5. Pinning node
  // 0 below leaves six, so 3.0.
  EXPECT_EQ(move_along_forces(pos, f, 0.5f), 3.5);
  std::vector<std::uint8_t> pinned(10, 0);
  pinned[0] = 1;
  EXPECT_EQ(move_along_forces(pos, f, 0.5f, pinned), 3.0);
  // Node 0 moved in the first call only, node 1 in both.
  EXPECT_EQ(pos[0][0], 0.5f);
  EXPECT_EQ(pos[1][0], 1.0f);
}

TEST(ForceEnergy, SumsSquaredLengths) {
  std::vector<Point> f{{3, 4}, {1, 0}};
  EXPECT_EQ(force_energy(f), 26.0);
  double zero = force_energy({});
  EXPECT_EQ(zero, 0.0);
  // The empty sum is negative zero, the value that leaves every addend unchanged, even another
  // negative zero. The equality above cannot tell the two zeros apart.
  EXPECT_TRUE(std::signbit(zero));
  std::vector<Point> bad{{kNaN, 0}};
  EXPECT_TRUE(std::isnan(force_energy(bad)));
}

TEST(HasNonFinitePosition, FindsAnyNonFiniteCoordinate) {
  EXPECT_TRUE(has_non_finite_position(std::vector<Point>{{0, 0}, {1, kInf}}));
  EXPECT_TRUE(has_non_finite_position(std::vector<Point>{{kNaN, 0}}));
  EXPECT_FALSE(has_non_finite_position(std::vector<Point>{{0, 0}, {-1e30f, 5}}));
  EXPECT_FALSE(has_non_finite_position({}));
  std::vector<Point> big(200000, Point{1, 1});
  // The one bad coordinate sits in the last point, so a scan that drops the tail would miss it.
  big[199999][1] = -kInf;
  EXPECT_TRUE(has_non_finite_position(big));
}

}  // namespace
}  // namespace orbel::layout
