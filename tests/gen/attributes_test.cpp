// Generated identifiers and attributes: formats, ranges, presence rates, and
// which parameters each value depends on.

#include "gen/attributes.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "gen/streams.hpp"
#include "gen/test_params.hpp"

namespace orbel::gen {
namespace {

// Attributes under seed 17.
GeneratorParams params17(Topology t, std::uint64_t n, std::uint64_t m, std::uint64_t cs = 1000) {
  // Community size goes before the seed in params, and both are integers, so swapping the last two
  // arguments would still compile.
  return params(t, n, m, cs, 17);
}


bool is_word(std::string_view w) { return std::ranges::find(kLabelWords, w) != kLabelWords.end(); }

TEST(Attributes, Identifiers) {
  // An ID is one letter and 22 digits. The largest 64-bit index has 20 digits, so even that one
  // keeps two leading zeros and all IDs are 23 characters long.
  EXPECT_EQ(node_id(42), "n0000000000000000000042");
  EXPECT_EQ(edge_id(0), "e0000000000000000000000");
  EXPECT_EQ(edge_id(18446744073709551615ull), "e0018446744073709551615");
  EXPECT_EQ(edge_id(18446744073709551615ull).size(), 23u);
}

TEST(Attributes, ValuesStayInTheirRangesWithTheirPresenceRates) {
  const auto p = params17(Topology::Mixed, 20000, 20000);
  std::size_t present[6] = {};
  // One object takes every draw, so draw_properties must overwrite or clear what the previous
  // index left. A stale optional would push its presence rate up, and a stale label would fail the
  // check on the next odd index.
  GeneratedProperties g;
  for (std::uint64_t i = 0; i < 20000; ++i) {
    // The last argument asks for a label. It is true for even indexes only, which the label check
    // at the end of the loop relies on.
    draw_properties(p, i, i % 2 == 0, g);
    if (g.weight) {
      ++present[0];
      ASSERT_TRUE(*g.weight >= 0.1 && *g.weight < 10.0);
    }
    if (g.score) {
      ++present[1];
      ASSERT_TRUE(*g.score >= 0 && *g.score < 1);
    }
    if (g.x2) {
      ++present[2];
      ASSERT_TRUE(*g.x2 >= -100 && *g.x2 < 100);
    }
    if (g.x3) {
      ++present[3];
      ASSERT_TRUE(*g.x3 >= 0 && std::isfinite(*g.x3));
    }
    if (g.kind) {
      ++present[4];
      ASSERT_NE(std::ranges::find(kKindNames, *g.kind), kKindNames.end());
    }
    if (g.region) {
      ++present[5];
      ASSERT_EQ(g.region->size(), 10u);
      ASSERT_EQ(g.region->substr(0, 7), "region-");
      ASSERT_TRUE(std::ranges::all_of(g.region->substr(7), [](char c) { return c >= '0' && c <= '9'; }));
    }
    EXPECT_EQ(g.label.empty(), i % 2 == 1);
  }
  // The slots of present follow the order of the checks above: 0 to 3 are the numeric fields, 4 is
  // kind and 5 is region. With 20000 draws the standard error at 0.98 is about 0.001, so the
  // tolerance is about five of them. The seed is fixed, so the counts repeat from run to run.
  for (int f = 0; f < 4; ++f) EXPECT_NEAR(present[f] / 20000.0, 0.98, 0.005) << f;
  for (int f = 4; f < 6; ++f) EXPECT_NEAR(present[f] / 20000.0, 0.99, 0.004) << f;
}

TEST(Attributes, LabelsAreEntityIndexThenWholeWordsToAtLeastFiftyBytes) {
  const auto p = params17(Topology::Sbm, 5000, 0);
  // The last index lies far beyond the 5000 nodes of p: a label is drawn from the index without a
  // check against the node count.
  for (std::uint64_t i : {0ull, 7ull, 4999ull, 123456789ull}) {
    auto label = draw_properties(p, i, true).label;
    const std::string head = "Entity " + std::to_string(i) + " ";
    ASSERT_EQ(label.substr(0, head.size()), head) << label;
    EXPECT_GE(label.size(), 50u);
    EXPECT_LE(label.size(), 77u + 7u);  // the last word may cross the largest limit
    // The word loop below cannot see a trailing space, because the remainder after it is empty and
    // ends the loop, so it is checked here.
    EXPECT_NE(label.back(), ' ');
    std::string_view rest = std::string_view(label).substr(head.size());
    while (!rest.empty()) {
      // Without a further space, sp is npos and substr takes the whole remainder as the last word.
      auto sp = rest.find(' ');
      ASSERT_TRUE(is_word(rest.substr(0, sp))) << label;
      rest = sp == std::string_view::npos ? std::string_view() : rest.substr(sp + 1);
    }
  }
}

TEST(Attributes, NodeValuesDependOnSeedAndIndexOnly) {
  auto a = params17(Topology::Mixed, 100, 10);
  auto b = params17(Topology::BowTie, 5000, 999);
  // The two parameter sets share only the seed and the default community size; topology, node
  // count and edge count all differ.
  for (std::uint64_t i = 0; i < 50; ++i) EXPECT_EQ(draw_properties(a, i, true), draw_properties(b, i, true));
  b.seed = 18;
  EXPECT_NE(draw_properties(a, 3, true), draw_properties(b, 3, true));
  // Edge times depend on the topology.
  auto t = params17(Topology::Temporal, 100, 10);
  bool differs = false;
  // One differing time among the ten is enough, since single edges may agree by chance.
  for (std::uint64_t i = 0; i < 10; ++i) differs |= edge_time_of(a, i) != edge_time_of(t, i);
  EXPECT_TRUE(differs);
}

TEST(Attributes, PlantedBlocks) {
  struct Case {
    GeneratorParams p;
    std::uint64_t node;
    std::int64_t block;
  };
  // The cases sit on block borders. Mixed with 100 nodes has 95 that belong to blocks, and 95 / 10
  // gives 9 blocks, so node 94 is in 94 % 9 = 4 and node 95 in none (-1). Dense divides instead:
  // 2500 / 1000 = 2.
  const Case cases[] = {
      {params17(Topology::Mixed, 100, 0, 10), 94, 94 % 9},   {params17(Topology::Mixed, 100, 0, 10), 95, -1},
      {params17(Topology::Mixed, 100, 0, 10), 99, -1},       {params17(Topology::Mixed, 100, 0, 10), 10, 1},
      {params17(Topology::Sbm, 100, 0, 10), 37, 7},           {params17(Topology::Dense, 3500, 0, 1000), 2500, 2},
      {params17(Topology::SccChain, 10, 0, 4), 9, 2},         {params17(Topology::CorePeriphery, 100, 0), 1, 1},
      {params17(Topology::CorePeriphery, 100, 0), 2, 0},      {params17(Topology::CorePeriphery, 4000, 0), 99, 1},
      {params17(Topology::CorePeriphery, 4000, 0), 100, 0},   {params17(Topology::BowTie, 100, 0), 29, 0},
      {params17(Topology::BowTie, 100, 0), 30, 1},            {params17(Topology::BowTie, 100, 0), 89, 5},
      {params17(Topology::BowTie, 100, 0), 90, 6},            {params17(Topology::Bipartite, 2, 0), 0, 0},
      {params17(Topology::Bipartite, 2, 0), 1, 1},            {params17(Topology::Temporal, 1000, 0, 1000), 999, 3},
      {params17(Topology::Temporal, 1000, 0, 1), 999, 499},   {params17(Topology::Grid, 100, 0), 50, 0},
  };
  for (auto const& c : cases)
    EXPECT_EQ(planted_block_of(c.p, c.node), c.block) << topology_name(c.p.topology) << " node " << c.node;
}

TEST(Attributes, EdgeTimes) {
  auto temporal = params17(Topology::Temporal, 1000, 0);
  std::size_t week3 = 0;
  for (std::uint64_t i = 0; i < 2000; ++i) {
    const auto t = edge_time_of(temporal, i);
    // The week is made signed so that the bounds below are computed in the same signed type as the
    // times.
    const auto w = static_cast<std::int64_t>(edge_week(temporal.seed, i));
    // Week 3 is [2025-01-22T00:00:00Z, 2025-01-29T00:00:00Z).
    if (w == 3) {
      ++week3;
      // These bounds are literals, so they also pin kEdgeTimeBase and kSecondsPerWeek, which the
      // general check below takes as given.
      ASSERT_TRUE(t >= 1737504000 && t < 1738108800) << t;
    }
    ASSERT_TRUE(t >= kEdgeTimeBase + w * kSecondsPerWeek && t < kEdgeTimeBase + (w + 1) * kSecondsPerWeek);
    // 2025-02-26T00:00:00Z ends the eight weeks.
    ASSERT_LT(t, 1740528000);
  }
  // Without an edge in week 3 the literal bounds above would not have been tested at all.
  EXPECT_GT(week3, 0u);
  auto other = params17(Topology::Dag, 1000, 0);
  for (std::uint64_t i = 0; i < 2000; ++i) {
    const auto t = edge_time_of(other, i);
    ASSERT_TRUE(t >= kEdgeTimeBase && t < kEdgeTimeBase + 365 * 86400);
  }
}

}  // namespace
}  // namespace orbel::gen
