// The generator's random streams against values from a Python transcription of
// the published SplitMix64 and xoshiro256** (128-bit arithmetic masked to
// 64 bits), so a change in seeding or draw order cannot pass unnoticed.

#include "gen/streams.hpp"

#include <array>
#include <cstdint>

#include <gtest/gtest.h>

namespace orbel::gen {
namespace {

TEST(Streams, Mix64MatchesSplitMix64Reference) {
  struct Case {
    std::uint64_t x, mixed;
  };
  constexpr Case kCases[] = {
      {0, 0xe220a8397b1dcdafull}, {1, 0x910a2dec89025cc1ull}, {0xdeadbeef, 0x4adfb90f68c9eb9bull}};
  for (auto const& c : kCases) EXPECT_EQ(mix64(c.x), c.mixed) << c.x;
}

TEST(Streams, StreamStateAndFirstDrawsMatchXoshiroReference) {
  struct Case {
    std::uint64_t x;
    std::array<std::uint64_t, 4> state;
    std::array<std::uint64_t, 3> draws;
  };
  const Case cases[] = {
      {1,
       {0x5e41ab087439611eull, 0xf18d6ce93d6cf1eeull, 0x0b95f66d327e8d78ull, 0xc7061b1b93322ba9ull},
       {0xee127fe613436e33ull, 0xd6dad8d34a1874eaull, 0x2a52c16cec1116a9ull}},
      {42,
       {0x57e1faba65107204ull, 0xf4abd143feb24055ull, 0x7c816738c12903b2ull, 0x113e5dec6f8fd8a8ull},
       {0x19e479e2aaa77bfbull, 0x5e3efe753be27527ull, 0xc3ed7125b780200aull}},
  };
  for (auto const& c : cases) {
    Stream s = stream_for(c.x);
    EXPECT_EQ(s.state(), c.state) << c.x;
    for (auto d : c.draws) EXPECT_EQ(s.next(), d) << c.x;
  }
  // below: the high half of draw x k.
  Stream s = stream_for(7);
  EXPECT_EQ(s.below(1000), 296u);
  EXPECT_EQ(s.below(1000), 980u);
  EXPECT_EQ(s.below(1000), 320u);
}

TEST(Streams, EveryDrawConsumesOneOutput) {
  Stream a = stream_for(9), b = stream_for(9);
  EXPECT_EQ(a.below(1), 0u);  // still a draw
  (void)skewed_below(a, 1);
  (void)a.unit();
  for (int i = 0; i < 3; ++i) (void)b.next();
  EXPECT_EQ(a.state(), b.state());
}

TEST(Streams, SkewedBelowFavoursLowValuesAndStaysInRange) {
  Stream s = stream_for(3);
  std::array<int, 12> counts{};
  for (int i = 0; i < 12000; ++i) {
    auto v = skewed_below(s, 12);
    ASSERT_LT(v, 12u);
    ++counts[v];
  }
  // P(v = 0) = (1/12)^(1/3), about 0.44; P(v = 11) is about 0.03.
  EXPECT_GT(counts[0], 4500);
  EXPECT_LT(counts[11], 700);
  EXPECT_GT(counts[0], counts[5]);
}

TEST(Streams, PickPartnerStaysInTheResidueBlockWithoutMixing) {
  Stream s = stream_for(11);
  for (int i = 0; i < 2000; ++i) {
    // 100 nodes, blocks of 10: 10 residue classes.
    auto t = pick_partner(s, 37, 100, 10, 0.0);
    ASSERT_LT(t, 100u);
    EXPECT_EQ(t % 10, 7u);
  }
  // A community larger than the graph: one block holding every node.
  bool seen_other = false;
  for (int i = 0; i < 200; ++i) {
    auto t = pick_partner(s, 3, 50, 1000, 0.0);
    ASSERT_LT(t, 50u);
    seen_other |= t % 2 == 0;
  }
  EXPECT_TRUE(seen_other);
}

}  // namespace
}  // namespace orbel::gen
