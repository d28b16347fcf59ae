/*
 * Pins the seeded generators to exact outputs and checks the conversions from floating point to
 * integers at their limits. SplitMix64 stretches one seed into the four state words of Xoshiro256,
 * so a change in either would alter the numbers drawn from a given seed. In the conversions NaN
 * becomes 0 and values out of range go to the nearest end of the target type; the cast cuts the
 * fraction off, the round takes halves away from zero.
 */
#include "core/numeric.hpp"
#include "core/random.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace orbel::core {
namespace {

TEST(Random, SplitMixAndSeedsMatchTheReferenceOutputs) {
  SplitMix64 sm(0);
  EXPECT_EQ(sm.next(), 0xe220a8397b1dcdafull);
  EXPECT_EQ(sm.next(), 0x6e789e6aa1b965f4ull);
  EXPECT_EQ(sm.next(), 0x06c45d188009454full);
  // Item 0 under seed 0 is the first SplitMix64 output of 0.
  EXPECT_EQ(item_seed(0, 0), 0xe220a8397b1dcdafull);
  EXPECT_NE(item_seed(7, 1), item_seed(7, 2));

  // Seeding fills the state with four successive SplitMix64 outputs.
  SplitMix64 again(42);
  // Braces evaluate their elements from left to right, so the words are in the order drawn.
  std::array<std::uint64_t, 4> words{again.next(), again.next(), again.next(), again.next()};
  EXPECT_EQ(Xoshiro256(42).state(), words);
}

TEST(Random, XoshiroMatchesTheReferenceSequence) {
  auto g = Xoshiro256::from_state({1, 2, 3, 4});
  // By hand: the second state word 2 times 5 is 10, rotated left by 7 is 1280, times 9 is 11520.
  // The step then turns that word into 2 ^ 3 ^ 1 = 0, hence the 0 that follows.
  EXPECT_EQ(g.next(), 11520u);
  EXPECT_EQ(g.next(), 0u);
  EXPECT_EQ(g.next(), 1509978240u);
  EXPECT_EQ(g.next(), 1215971899390074240ull);
}

TEST(Random, UnitAndBoundedDraws) {
  // The largest draw still gives a unit value below 1.
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  auto top = Xoshiro256::from_state({0, kMax, 0, 0});
  double u = top.unit();
  EXPECT_LT(u, 1.0);
  EXPECT_GE(u, 0.0);
  Xoshiro256 g(9);
  for (int i = 0; i < 1000; ++i) {
    EXPECT_LT(g.below(7), 7u);
    double v = g.unit();
    ASSERT_TRUE(v >= 0.0 && v < 1.0);
  }
  // No value lies below 0, so a bound of 0 is defined to give 0.
  EXPECT_EQ(g.below(0), 0u);
}

TEST(SaturatingCast, Table) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(saturating_cast<std::uint64_t>(kNan), 0u);
  EXPECT_EQ(saturating_cast<std::int64_t>(kNan), 0);
  EXPECT_EQ(saturating_cast<std::uint64_t>(kInf), UINT64_MAX);
  EXPECT_EQ(saturating_cast<std::uint64_t>(-kInf), 0u);
  EXPECT_EQ(saturating_cast<std::int64_t>(-kInf), INT64_MIN);
  EXPECT_EQ(saturating_cast<std::uint64_t>(-1.5), 0u);
  EXPECT_EQ(saturating_cast<std::int64_t>(-1.5), -1);
  // This is 2^63, one more than INT64_MAX. A double cannot hold INT64_MAX itself, so a range check
  // that compares with it as a double has to treat equality as too large.
  EXPECT_EQ(saturating_cast<std::int64_t>(9223372036854775808.0), INT64_MAX);
  EXPECT_EQ(saturating_cast<std::int64_t>(-9223372036854775808.0), INT64_MIN);
  EXPECT_EQ(saturating_cast<std::uint64_t>(18446744073709551616.0), UINT64_MAX);
  // 2^64 - 2048 is the largest double below 2^64 and must pass unchanged.
  EXPECT_EQ(saturating_cast<std::uint64_t>(18446744073709549568.0), 18446744073709549568ull);
  EXPECT_EQ(saturating_cast<std::uint32_t>(4294967296.0f), UINT32_MAX);
  EXPECT_EQ(saturating_cast<std::uint32_t>(4294967040.0f), 4294967040u);
  EXPECT_EQ(saturating_cast<std::int32_t>(2.9f), 2);
  EXPECT_EQ(saturating_cast<std::uint8_t>(300.0), 255);
}

TEST(SaturatingRound, HalvesAwayFromZeroNanAndBounds) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double in;
    std::uint8_t u8;
    std::uint32_t u32;
    std::int32_t i32;
  };
  // Each input is rounded for three types, so rounding and clamping can be told apart: 255.5
  // becomes 256 where that fits and 255 in eight bits.
  Case const cases[] = {
      {0.5, 1, 1u, 1},
      {1.5, 2, 2u, 2},
      {2.5, 3, 3u, 3},
      {2.4999999, 2, 2u, 2},
      {-0.5, 0, 0u, -1},
      {-2.5, 0, 0u, -3},
      {kNan, 0, 0u, 0},
      {kInf, 255, UINT32_MAX, INT32_MAX},
      {-kInf, 0, 0u, INT32_MIN},
      {254.5, 255, 255u, 255},
      {255.49, 255, 255u, 255},
      {255.5, 255, 256u, 256},
      {-0.49, 0, 0u, 0},
      {4294967294.5, 255, UINT32_MAX, INT32_MAX},
      {4294967295.49, 255, UINT32_MAX, INT32_MAX},
      {4294967295.5, 255, UINT32_MAX, INT32_MAX},
      {1e300, 255, UINT32_MAX, INT32_MAX},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(saturating_round<std::uint8_t>(c.in), c.u8) << c.in;
    EXPECT_EQ(saturating_round<std::uint32_t>(c.in), c.u32) << c.in;
    EXPECT_EQ(saturating_round<std::int32_t>(c.in), c.i32) << c.in;
  }
  // Checked at compile time, so the function has to stay usable in constant expressions.
  static_assert(saturating_round<std::uint8_t>(0.5) == 1);
  EXPECT_EQ(saturating_round<std::uint8_t>(127.5f), 128);
}

}  // namespace
}  // namespace orbel::core
