#include "analysis/temporal_reach.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "test_graph.hpp"

namespace orbel::analysis {
namespace {

using testing::make_graph;
using testing::TestGraph;
using Reached = std::vector<ReachedNode>;
using Edges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
constexpr std::uint32_t kSeed = 0xFFFF'FFFFu;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TestGraph timed(std::uint64_t n, Edges const& edges, std::vector<std::int64_t> t0, std::vector<std::int64_t> t1,
                bool directed = true) {
  TestGraph g = make_graph(n, edges, directed);
  g.t0 = std::move(t0);
  if (!t1.empty()) g.t1 = std::move(t1);
  return g;
}

Reached reach(TestGraph const& g, std::vector<std::uint32_t> seeds, std::int64_t bound, bool forward) {
  auto r = temporal_reach(g.arrays(), seeds, bound, forward);
  EXPECT_TRUE(r.has_value());
  return r ? r->reached : Reached{};
}

TEST(TemporalReach, ForwardAndBackward) {
  // a->b during [5, 5], b->c during [3, 3]: c's edge ended before b was reached.
  auto late = timed(3, {{0, 1}, {1, 2}}, {5, 3}, {});
  EXPECT_EQ(reach(late, {0}, 0, true), (Reached{{0, 0, kSeed}, {5, 1, 0}}));

  // Backward to c from 10 over a->b [1, 4] and b->c [2, 6].
  auto back = timed(3, {{0, 1}, {1, 2}}, {1, 2}, {4, 6});
  EXPECT_EQ(reach(back, {2}, 10, false), (Reached{{10, 2, kSeed}, {6, 1, 1}, {4, 0, 0}}));

  // Nothing usable in time: the seed alone.
  EXPECT_EQ(reach(late, {0}, 100, true), (Reached{{100, 0, kSeed}}));
}

TEST(TemporalReach, RepeatsPassesUntilNothingChanges) {
  // Equal intervals listed against the path order need one pass per edge.
  auto two = timed(3, {{1, 2}, {0, 1}}, {0, 0}, {10, 10});
  EXPECT_EQ(reach(two, {0}, 0, true), (Reached{{0, 0, kSeed}, {0, 1, 1}, {0, 2, 0}}));

  // A chain of nine such edges in reverse id order is reached to its end.
  Edges chain;
  for (std::uint32_t i = 9; i-- > 0;) chain.emplace_back(i, i + 1);
  auto nine = timed(10, chain, std::vector<std::int64_t>(9, 0), std::vector<std::int64_t>(9, 10));
  auto r = reach(nine, {0}, 0, true);
  ASSERT_EQ(r.size(), 10u);
  EXPECT_EQ(r.back(), (ReachedNode{0, 9, 0}));
}

TEST(TemporalReach, OrientationIntervalsAndMarkers) {
  Edges edge{{0, 1}};
  auto directed = timed(2, edge, {1}, {});
  auto undirected = timed(2, edge, {1}, {}, false);
  EXPECT_EQ(reach(directed, {1}, 0, true), (Reached{{0, 1, kSeed}}));
  EXPECT_EQ(reach(undirected, {1}, 0, true), (Reached{{0, 1, kSeed}, {1, 0, 0}}));

  // An end before the start is the instant of the start; no start = no interval.
  auto odd = timed(3, {{0, 1}, {0, 2}}, {7, kMin}, {2, kMin});
  EXPECT_EQ(reach(odd, {0}, 3, true), (Reached{{3, 0, kSeed}, {7, 1, 0}}));
  EXPECT_EQ(reach(odd, {0}, 8, true), (Reached{{8, 0, kSeed}}));

  // The unreached marker as bound leaves even the seeds unreached.
  EXPECT_TRUE(reach(directed, {0}, kMax, true).empty());
  EXPECT_TRUE(reach(directed, {1}, kMin, false).empty());
}

TEST(TemporalReach, UpperBoundAndErrors) {
  auto g = timed(2, {{0, 1}}, {1}, {});
  auto exact = temporal_reach(g.arrays(), std::vector<std::uint32_t>{0}, 0, true);
  EXPECT_FALSE(exact->upper_bound);
  g.approximate_times = true;
  EXPECT_TRUE(temporal_reach(g.arrays(), std::vector<std::uint32_t>{0}, 0, true)->upper_bound);

  auto untimed = make_graph(2, {{0, 1}});
  EXPECT_EQ(temporal_reach(untimed.arrays(), std::vector<std::uint32_t>{0}, 0, true).error().display(),
            "validation error: this dataset declares no time role");
  EXPECT_EQ(temporal_reach(g.arrays(), std::vector<std::uint32_t>{2}, 0, true).error().display(),
            "validation error: node 2 is out of range (2 nodes)");
}

}  // namespace
}  // namespace orbel::analysis
