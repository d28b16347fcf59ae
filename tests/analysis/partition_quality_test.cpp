// Partition quality and normalised mutual information on small hand-checked
// cases.

#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "analysis/community_helpers.hpp"
#include "analysis/partition_nmi.hpp"
#include "analysis/partition_quality.hpp"

namespace orbel::analysis {
namespace {

constexpr std::uint32_t X = kNoCommunity;

// Undirected unit-weight graph as rows.
CommunityGraph graph(std::uint32_t n, std::vector<std::pair<std::uint32_t, std::uint32_t>> edges) {
  std::vector<std::vector<std::uint32_t>> rows(n);
  for (auto [a, b] : edges) {
    rows[a].push_back(b);
    rows[b].push_back(a);
  }
  CommunityGraph g;
  g.offsets.push_back(0);
  for (auto& r : rows) {
    g.neighbours.insert(g.neighbours.end(), r.begin(), r.end());
    g.offsets.push_back(g.neighbours.size());
  }
  g.weights.assign(g.neighbours.size(), 1.0f);
  g.loops.assign(n, 0.0);
  g.node_weights.assign(n, 1.0);
  return g;
}

TEST(PartitionQuality, EdgeCases) {
  // Two triangles joined by edge 2-3.
  auto const two = graph(6, {{0, 1}, {1, 2}, {0, 2}, {3, 4}, {4, 5}, {3, 5}, {2, 3}});
  {
    auto q = partition_quality(two, std::vector<std::uint32_t>{0, 0, 0, 1, 1, 1}, 1.0);
    // T = 14, I = 6 each, V = 7 each.
    EXPECT_DOUBLE_EQ(q.modularity, 2 * (6.0 / 14 - 0.25));
    EXPECT_DOUBLE_EQ(q.cpm_quality, 2 * (3.0 - 3.0));
    EXPECT_DOUBLE_EQ(q.coverage, 12.0 / 14);
    EXPECT_DOUBLE_EQ(q.conductance_mean, 1.0 / 7);
    EXPECT_EQ(q.singletons, 0u);
    EXPECT_DOUBLE_EQ(q.largest_share, 0.5);
    EXPECT_EQ(q.disconnected, 0u);
  }
  {
    // One community holding every node: coverage 1, modularity 1 − γ,
    // conductance 0 (its denominator is 0).
    auto q = partition_quality(two, std::vector<std::uint32_t>(6, 0), 0.5);
    EXPECT_DOUBLE_EQ(q.coverage, 1.0);
    EXPECT_DOUBLE_EQ(q.modularity, 0.5);
    EXPECT_EQ(q.conductance_max, 0.0);
  }
  {
    // A gap (label 1 unused), a disconnected community {0, 5}, a singleton.
    auto q = partition_quality(two, std::vector<std::uint32_t>{0, 2, 2, 3, 3, 0}, 1.0);
    EXPECT_EQ(q.disconnected, 1u);
    EXPECT_EQ(q.singletons, 0u);
    auto s = partition_quality(two, std::vector<std::uint32_t>{0, 2, 2, 3, 3, 4}, 1.0);
    EXPECT_EQ(s.singletons, 2u);
  }
  {
    // Conductances 1/7 (two of them) and 0 in the middle: median is the
    // upper middle of an even count.
    auto const four = graph(8, {{0, 1}, {1, 2}, {0, 2}, {3, 4}, {4, 5}, {3, 5}, {2, 3}, {6, 7}});
    auto q = partition_quality(four, std::vector<std::uint32_t>{0, 0, 0, 1, 1, 1, 2, 3}, 1.0);
    // Conductances: 1/7, 1/7, 1 (node 6: V=1, I=0), 1 → sorted 1/7, 1/7, 1, 1.
    EXPECT_DOUBLE_EQ(q.conductance_median, 1.0);
    EXPECT_DOUBLE_EQ(q.conductance_max, 1.0);
  }
  {
    // No edges: T = 0, modularity 0/0, coverage 0, every conductance 0.
    auto q = partition_quality(graph(3, {}), std::vector<std::uint32_t>{0, 1, 1}, 1.0);
    EXPECT_TRUE(std::isnan(q.modularity));
    EXPECT_EQ(q.coverage, 0.0);
    EXPECT_EQ(q.conductance_max, 0.0);
  }
  {
    // All unassigned: −0.0 sums, nothing counted.
    auto q = partition_quality(two, std::vector<std::uint32_t>(6, X), 1.0);
    EXPECT_TRUE(q.modularity == 0.0 && std::signbit(q.modularity));
    EXPECT_TRUE(q.cpm_quality == 0.0 && std::signbit(q.cpm_quality));
    EXPECT_TRUE(std::signbit(q.conductance_mean));
    EXPECT_EQ(q.singletons + q.disconnected, 0u);
    EXPECT_EQ(q.largest_share, 0.0);
  }
}

TEST(PartitionQuality, StatsPanel) {
  auto q = partition_quality(graph(2, {{0, 1}}), std::vector<std::uint32_t>{0, 1}, 1.0);
  auto r = add_quality_stats(new_analysis_result("x", "a", "d"), q, "consensus_");
  std::vector<std::string> names;
  for (auto const& [name, stat] : r.meta.stats) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"consensus_conductance_mean", "consensus_conductance_median",
                                             "consensus_coverage", "consensus_disconnected",
                                             "consensus_largest_share", "consensus_modularity",
                                             "consensus_singletons"}));
  EXPECT_EQ(r.meta.stats["consensus_singletons"].value, 2.0);
}

TEST(PartitionNmi, EdgeCases) {
  struct Case {
    std::vector<std::uint32_t> a, b;
    double nmi;
  };
  Case const cases[] = {
      {{0, 0, 1, 1}, {0, 0, 1, 1}, 1.0},
      {{0, 0, 1, 1}, {7, 7, 3, 3}, 1.0},                // renamed
      {{0, 0, 0}, {5, 5, 5}, 1.0},                      // both entropies 0
      {{0, 1, X}, {X, X, 2}, 1.0},                      // nothing compared
      {{0, 0, 0, 0}, {0, 0, 1, 1}, 0.0},                // I = 0, H2 > 0
      {{0, 0, 1, 1, 5, 6}, {0, 0, 1, 1}, 1.0},          // shorter length only
      {{0, 0, 1, 1, X, X}, {0, 0, 1, 1, 0, 1}, 1.0},    // unassigned in one
  };
  for (auto const& c : cases) {
    EXPECT_NEAR(partition_nmi(c.a, c.b), c.nmi, 1e-12);
    EXPECT_NEAR(partition_nmi(c.b, c.a), c.nmi, 1e-12);
  }
  // Halves against quarters: I = ln 2, H1 = ln 2, H2 = ln 4.
  EXPECT_NEAR(partition_nmi(std::vector<std::uint32_t>{0, 0, 1, 1}, std::vector<std::uint32_t>{0, 1, 2, 3}),
              2 * std::log(2.0) / (std::log(2.0) + std::log(4.0)), 1e-12);
}

// The same two partitions of nodes listed in another order and with their
// labels renumbered give the same NMI to the bit: a tie between runs'
// agreements is then a tie whatever order the file listed the nodes in.
TEST(PartitionNmi, NoOrderOfTheNodesNorNumberingOfTheLabelsMovesALastBit) {
  // 300 nodes in groups of power-law sizes, against a coarser grouping that
  // splits some of them.
  std::vector<std::uint32_t> a, b;
  std::uint32_t group = 0;
  for (std::uint32_t size = 120; a.size() < 300; size = std::max<std::uint32_t>(1, size * 2 / 3), ++group)
    for (std::uint32_t i = 0; i < size && a.size() < 300; ++i) {
      a.push_back(group);
      b.push_back(group / 3 * 2 + (i % 5 == 0 ? 1 : 0));
    }
  double const listed = partition_nmi(a, b);
  for (std::uint32_t step : {7u, 13u, 101u}) {
    // Node v goes to place (v * step) mod 300; labels numbered backwards.
    std::vector<std::uint32_t> pa(a.size()), pb(b.size());
    for (std::size_t v = 0; v < a.size(); ++v) {
      std::size_t const place = v * step % a.size();
      pa[place] = 1000 - a[v];
      pb[place] = 5000 + b[v] * 7;
    }
    EXPECT_EQ(partition_nmi(pa, pb), listed) << "step " << step;
    EXPECT_EQ(partition_nmi(pb, pa), partition_nmi(b, a)) << "step " << step;
  }
}

}  // namespace
}  // namespace orbel::analysis
