/*
 * Checks how a graph is coarsened into a hierarchy of ever smaller graphs. match_level puts nodes
 * into groups, contract_level merges each group into one node, and coarsen_level repeats this
 * until a stop condition holds, which it records as text. Level 0 is the input, and parents[l]
 * maps the nodes of level l to those of level l + 1, so parents and reports are one shorter than
 * levels. Rows of a level may be packed or released, so the tests go through open_level before
 * they read them.
 */
#include "layout/coarsen.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>

#include <gtest/gtest.h>

#include "core/json/writer.hpp"
#include "layout/test_graphs.hpp"

namespace orbel::layout {
namespace {

using store::CoarsenParams;

// Symmetric rows, ascending without repeats or self entries, equal weights both ways.
void expect_invariants(LayoutGraph const& g) {
  for (std::size_t u = 0; u < g.node_count(); ++u) {
    auto [b, e] = g.row(u);
    for (auto k = b; k < e; ++k) {
      std::uint32_t const v = g.targets[k];
      ASSERT_NE(v, u);
      if (k > b) {
        ASSERT_LT(g.targets[k - 1], v);
      }
      auto [vb, ve] = g.row(v);
      // Finds the entry that leads back from v to u. The binary search relies on v's row being
      // ascending, which the check above asserts when the outer loop reaches v. Testing for the
      // row's end first keeps *it inside the row.
      auto it = std::lower_bound(g.targets.begin() + vb, g.targets.begin() + ve, std::uint32_t(u));
      ASSERT_TRUE(it != g.targets.begin() + ve && *it == u);
      ASSERT_EQ(g.weights[it - g.targets.begin()], g.weights[k]);
    }
  }
}

// Node 0 is the hub, linked to the leaves 1 to leaves.
LayoutGraph star(std::uint32_t leaves) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> e;
  for (std::uint32_t i = 1; i <= leaves; ++i) e.push_back({0, i});
  return testing::from_edges(leaves + 1, e);
}

TEST(Coarsening, StopConditions) {
  struct Case {
    LayoutGraph graph;
    CoarsenParams params;
    std::size_t levels;
    char const* stop;
  };
  // Each case stops on the input itself, for a different reason: 10 nodes already meet a coarsest
  // size of 10, one level is all that is allowed, or there are no edges to merge along and the
  // level would keep 100% of its nodes.
  Case cases[] = {
      {testing::path(10), CoarsenParams{10, 40, 0.2, 4.0}, 1, "reached coarsest size"},
      {testing::path(10), CoarsenParams{2, 1, 0.2, 4.0}, 1, "maximum level count"},
      {testing::from_edges(10, {}), CoarsenParams{2, 40, 0.2, 4.0}, 1,
       "stalled: level would shrink only to 100% (structure resists aggregation)"},
  };
  for (auto& c : cases) {
    CoarseHierarchy h = coarsen_level(std::move(c.graph), c.params, 7);
    EXPECT_EQ(h.levels.size(), c.levels);
    // A report is written per contraction, so a hierarchy of one level has none.
    EXPECT_TRUE(h.reports.empty());
    EXPECT_EQ(h.stop, c.stop);
  }
}

// The 21 nodes must fill groups of at most 8, as 8 + 8 + 5. After the hub has taken seven leaves,
// the other 13 have no free neighbour, so they must be grouped with each other although no edge
// joins them.
TEST(Coarsening, StarFillsGroupsUpToTheCap) {
  LayoutGraph g = star(20);
  Matching m = match_level(g, 99, false);
  ASSERT_EQ(m.count, 3u);
  std::map<std::uint32_t, int> sizes;
  for (auto p : m.parent) ++sizes[p];
  std::vector<int> s;
  for (auto [k, c] : sizes) s.push_back(c);
  std::sort(s.begin(), s.end());
  EXPECT_EQ(s, (std::vector<int>{5, 8, 8}));
  // The hub's group holds the hub and seven leaves.
  EXPECT_EQ(sizes[m.parent[0]], 8);
}

TEST(Coarsening, HierarchyKeepsWeightsDegreesAndInvariants) {
  LayoutGraph g = testing::grid(30, 30);
  // Read before g is moved into coarsen_level.
  double const entries0 = double(g.entry_count());
  CoarseHierarchy h = coarsen_level(std::move(g), CoarsenParams{8, 40, 0.2, 4.0}, 3);
  ASSERT_GT(h.levels.size(), 3u);
  EXPECT_EQ(h.stop, "reached coarsest size");
  ASSERT_EQ(h.reports.size(), h.levels.size() - 1);
  ASSERT_EQ(h.parents.size(), h.levels.size() - 1);
  // Contraction may only move weight, not lose it. The 900 grid nodes weigh 1 each, so the node
  // weights of each level sum to 900, and the degrees keep summing to the entry count of the
  // input.
  for (std::size_t l = 1; l < h.levels.size(); ++l) {
    LayoutGraph const& c = open_level(h, l);
    if (!h.released[l]) expect_invariants(c);
    EXPECT_FLOAT_EQ(std::accumulate(c.node_weights.begin(), c.node_weights.end(), 0.0f), 900.0f);
    EXPECT_FLOAT_EQ(std::accumulate(c.degrees.begin(), c.degrees.end(), 0.0f), float(entries0));
    EXPECT_EQ(h.reports[l - 1].nodes, c.node_count());
    EXPECT_DOUBLE_EQ(h.reports[l - 1].ratio, double(c.node_count()) / double(h.levels[l - 1].node_count()));
    for (std::uint32_t p : h.parents[l - 1]) EXPECT_LT(p, c.node_count());
  }
  // Same graph, parameters and seed: the same hierarchy.
  CoarseHierarchy again = coarsen_level(testing::grid(30, 30), CoarsenParams{8, 40, 0.2, 4.0}, 3);
  EXPECT_EQ(again.parents, h.parents);
  EXPECT_EQ(again.stop, h.stop);
}

TEST(Coarsening, StorageBudgetReleasesIntermediateLevels) {
  // A storage factor of 0.01 is small enough that each level between the first and the last gives
  // up its rows.
  CoarseHierarchy h = coarsen_level(testing::grid(40, 40), CoarsenParams{4, 40, 0.2, 0.01}, 5);
  ASSERT_GT(h.levels.size(), 3u);
  EXPECT_EQ(h.released.front(), 0);
  EXPECT_EQ(h.released.back(), 0);
  for (std::size_t l = 1; l + 1 < h.levels.size(); ++l) {
    EXPECT_EQ(h.released[l], 1) << l;
    EXPECT_FALSE(h.reports[l - 1].retained);
    EXPECT_TRUE(h.levels[l].targets.empty());
    // A released level keeps its node weights; only its rows are dropped.
    EXPECT_FALSE(h.levels[l].node_weights.empty());
  }
  EXPECT_FALSE(open_level(h, 0).targets.empty());
}

// Every level the driver has not reached is held packed; opening one gives
// back the level an unpacked contraction makes, array for array.
TEST(Coarsening, PackedLevelsOpenAsTheContractionMadeThem) {
  struct Case {
    char const* name;
    LayoutGraph graph;
    double storage_factor;
  };
  // Weights symmetric again: each entry's from the smaller of its two ends.
  LayoutGraph weighted = testing::grid(24, 24);
  // The weight depends on the smaller end, so both directions of an edge get the same value: for
  // nodes 8 and 9 it is 0.25 + 8 % 7 = 1.25 in either row.
  for (std::uint32_t u = 0; u < weighted.node_count(); ++u)
    for (auto k = weighted.offsets[u]; k < weighted.offsets[u + 1]; ++k)
      weighted.weights[k] = 0.25f + float(std::min(u, weighted.targets[k]) % 7);
  Case cases[] = {
      {"unit weights", testing::grid(30, 30), 4.0},
      {"fractional weights", std::move(weighted), 4.0},
      {"intermediate levels released", testing::grid(30, 30), 0.01},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Copied because c.graph is moved into coarsen_level below, while the replay needs the input
    // again.
    LayoutGraph const input = c.graph;
    CoarsenParams const params{8, 40, 0.2, c.storage_factor};
    CoarseHierarchy h = coarsen_level(std::move(c.graph), params, 3);
    ASSERT_GT(h.levels.size(), 3u);
    ASSERT_EQ(h.packed.size(), h.levels.size());
    // The coarsest level is not packed.
    EXPECT_FALSE(h.packed.back().holds_rows());
    // Replayed by hand, nothing packed.
    LayoutGraph g = input;
    // At the start of each pass g is level l as plain contraction makes it, to be held against
    // what open_level returns.
    for (std::size_t l = 0; l < h.levels.size(); ++l) {
      EXPECT_EQ(h.packed[l].holds_rows(), l + 1 < h.levels.size() && !h.released[l]) << l;
      LayoutGraph const& opened = open_level(h, l);
      if (!h.released[l]) {
        EXPECT_EQ(opened.offsets, g.offsets) << l;
        EXPECT_EQ(opened.targets, g.targets) << l;
        ASSERT_EQ(opened.weights.size(), g.weights.size()) << l;
        // Compares the weights bit for bit. The sizes are asserted equal first, so memcmp stays
        // within both arrays.
        EXPECT_EQ(std::memcmp(opened.weights.data(), g.weights.data(), g.weights.size() * sizeof(float)), 0) << l;
      }
      EXPECT_EQ(opened.node_weights, g.node_weights) << l;
      EXPECT_EQ(opened.degrees, g.degrees) << l;
      // Contracts g, not the opened level: a released level has no rows to contract, and the
      // replay has to get past it to check those that follow.
      if (l + 1 < h.levels.size()) g = contract_level(g, h.parents[l], std::uint32_t(h.levels[l + 1].node_count()));
    }
  }
}

TEST(Coarsening, TellsEachLevelAsItIsCoarsened) {
  std::vector<std::pair<std::size_t, std::uint64_t>> told;
  CoarseHierarchy h = coarsen_level(testing::grid(30, 30), CoarsenParams{8, 40, 0.2, 4.0}, 3,
                                    [&](std::size_t level, std::uint64_t nodes) { told.push_back({level, nodes}); });
  // Each level that was contracted, finest first; the coarsest is only
  // looked at, and stops coarsening without being told.
  ASSERT_EQ(told.size(), h.levels.size() - 1);
  // The calls must come in level order, each with the node count of the level before it is
  // contracted.
  for (std::size_t l = 0; l < told.size(); ++l) {
    EXPECT_EQ(told[l].first, l);
    EXPECT_EQ(told[l].second, h.levels[l].node_count());
  }
}

TEST(Coarsening, LevelReportValue) {
  json::Writer w(json::Layout::Compact);
  // The fields are nodes, entries, ratio, aggressive and retained, in that order, while the JSON
  // lists its keys alphabetically.
  w.value(level_report_value({12, 30, 0.5, true, false}));
  EXPECT_EQ(*w.finish(), R"({"aggressive":true,"entries":30,"nodes":12,"ratio":0.5,"retained":false})");
}

}  // namespace
}  // namespace orbel::layout
