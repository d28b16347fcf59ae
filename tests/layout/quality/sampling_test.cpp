/*
 * Compares the node sampler with a hand-written replay of its random stream, then checks its
 * bounds. A draw is scaled to a node index, passed to the predicate and kept if accepted and new,
 * until the target or the attempt limit is reached. The result comes back in ascending order, and
 * the same seed gives the same nodes.
 */
#include "layout/quality/sampling.hpp"

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "core/random.hpp"

namespace orbel::layout {
namespace {

TEST(SampleNodes, DrawsTheSeededStreamAndStopsAtTheTarget) {
  // The stream by hand: xoshiro256** seeded through SplitMix64, indices as
  // the high half of draw x range, first distinct accepted ones kept.
  std::uint64_t const seed = 42, range = 1000, target = 25;
  core::Xoshiro256 rng(seed);
  std::set<std::uint32_t> want;
  std::uint64_t draws = 0;
  while (want.size() < target) {
    __extension__ using u128 = unsigned __int128;
    // The high 64 bits of the product always lie below range: a draw of 2^63 gives 500.
    auto const id = static_cast<std::uint32_t>((static_cast<u128>(rng.next()) * range) >> 64);
    // Rejected and repeated indices count too, because the sampler calls its predicate for them as
    // well.
    ++draws;
    if (id % 3 != 0) want.insert(id);
  }
  std::uint64_t calls = 0;
  auto const got = sample_nodes(
      seed, range, target,
      [&](std::uint32_t v) {
        ++calls;
        return v % 3 != 0;
      },
      ~std::uint64_t{0});
  EXPECT_EQ(got, std::vector<std::uint32_t>(want.begin(), want.end()));
  EXPECT_EQ(calls, draws) << "the sampler draws past the target";
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
  EXPECT_EQ(sample_nodes(seed, range, target, [](std::uint32_t v) { return v % 3 != 0; }, ~std::uint64_t{0}), got);
  EXPECT_NE(sample_nodes(seed + 1, range, target, {}, ~std::uint64_t{0}), sample_nodes(seed, range, target, {}, ~std::uint64_t{0}));
}

TEST(SampleNodes, LimitsAndEmptyTargets) {
  struct Case {
    char const* name;
    std::uint64_t range, target, limit;
    bool accept_all;
    std::size_t size;
    // A 0 beside a non-zero size means unchecked: how many draws it takes to find all five indices
    // depends on the seed.
    std::uint64_t calls;
  };
  Case const cases[] = {
      {"attempt limit ends a sample nothing passes", 100, 10, 50, false, 0, 50},
      {"zero target", 100, 0, 50, true, 0, 0},
      {"zero limit", 100, 10, 0, true, 0, 0},
      {"empty range", 0, 10, 50, true, 0, 0},
      {"target above the range is the range", 5, 10, 1000000, true, 5, 0},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint64_t calls = 0;
    auto const got = sample_nodes(
        7, c.range, c.target,
        [&](std::uint32_t) {
          ++calls;
          return c.accept_all;
        },
        c.limit);
    EXPECT_EQ(got.size(), c.size);
    if (c.calls > 0 || c.size == 0) {
      EXPECT_EQ(calls, c.calls);
    }
  }
  // Fifty draws per node wanted, with the target first cut to the range: 10 x 50 = 500 here and 40
  // x 50 = 2000 below. A product too large for 64 bits saturates instead of wrapping.
  EXPECT_EQ(sample_attempt_limit(10, 1000), 500u);
  EXPECT_EQ(sample_attempt_limit(~std::uint64_t{0}, ~std::uint64_t{0}), ~std::uint64_t{0});
  // A sample or pivot count past the node count is bounded by the nodes.
  EXPECT_EQ(sample_attempt_limit(1'000'000'000'000'000'000u, 40), 2000u);
}

}  // namespace
}  // namespace orbel::layout
