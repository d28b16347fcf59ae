#include "core/pool.hpp"

#include <atomic>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

namespace orbel::core {
namespace {

TEST(Pool, ParallelForCoversRangeOnce) {
  std::vector<std::atomic<int>> hits(100'003);
  parallel_for(0, hits.size(), 1000, [&](std::size_t lo, std::size_t hi) {
    for (auto i = lo; i < hi; ++i) hits[i]++;
  });
  for (auto& h : hits) ASSERT_EQ(h.load(), 1);
}

TEST(Pool, PrivatePoolLimitsThreads) {
  PrivatePool one(1);
  EXPECT_EQ(one.run([] { return thread_count(); }), 1u);
  std::vector<int> v(50'000);
  std::iota(v.rbegin(), v.rend(), 0);
  one.run([&] { parallel_sort(v.begin(), v.end()); });
  EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
}

TEST(Pool, PiecesAreTheSameForAnyThreadCount) {
  auto split = [](std::size_t threads) {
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
