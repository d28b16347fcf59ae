/*
 * Checks that parallel loops cover their range exactly once, in pieces that respect the grain and,
 * for a fixed piece count, do not depend on the number of threads.
 */
#include "core/pool.hpp"

#include <atomic>
#include <cstdint>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

namespace orbel::core {
namespace {

TEST(Pool, ParallelForCoversRangeOnce) {
  // The length is no multiple of the grain, so an uneven remainder must be covered too.
  std::vector<std::atomic<int>> hits(100'003);
  parallel_for(0, hits.size(), 1000, [&](std::size_t lo, std::size_t hi) {
    for (auto i = lo; i < hi; ++i) hits[i]++;
  });
  for (auto& h : hits) ASSERT_EQ(h.load(), 1);
}

TEST(Pool, ParallelForPiecesAreAtLeastTheGrain) {
  // 199 with grain 100 must stay whole, since two pieces would leave one below 100; 200 may split.
  struct Case {
    std::size_t n, grain;
  } cases[] = {{10, 100}, {101, 100}, {199, 100}, {200, 100}, {100'000, 1000}, {7, 1}};
  for (auto c : cases) {
    std::atomic<std::size_t> covered{0}, shortest{SIZE_MAX};
    PrivatePool(4).run([&] {
      parallel_for(0, c.n, c.grain, [&](std::size_t lo, std::size_t hi) {
        covered += hi - lo;
        auto len = hi - lo;
        // A lock-free minimum: a failed exchange reloads cur, so the length is compared again.
        for (auto cur = shortest.load(); len < cur && !shortest.compare_exchange_weak(cur, len);) {
        }
      });
    });
    EXPECT_EQ(covered.load(), c.n);
    EXPECT_GE(shortest.load(), std::min(c.n, c.grain)) << c.n << " / " << c.grain;
  }
}

TEST(Pool, PrivatePoolLimitsThreads) {
  PrivatePool one(1);
  EXPECT_EQ(one.run([] { return thread_count(); }), 1u);
  std::vector<int> v(50'000);
  // Filled from the back, so the input is in descending order.
  std::iota(v.rbegin(), v.rend(), 0);
  one.run([&] { parallel_sort(v.begin(), v.end()); });
  EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
}

TEST(Pool, PiecesAreTheSameForAnyThreadCount) {
  auto split = [](std::size_t threads) {
    // Every piece writes its own slot, so no lock is needed.
    std::vector<std::pair<std::size_t, std::size_t>> out(7);
    PrivatePool(threads).run([&] {
      parallel_pieces(100, 7, [&](std::size_t p, std::size_t lo, std::size_t hi) { out[p] = {lo, hi}; });
    });
    return out;
  };
  auto a = split(1);
  EXPECT_EQ(a, split(4));
  EXPECT_EQ(a.front().first, 0u);
  EXPECT_EQ(a.back().second, 100u);
}

}  // namespace
}  // namespace orbel::core
