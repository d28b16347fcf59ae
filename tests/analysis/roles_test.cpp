// Participation roles: the role thresholds, the link counts per direction,
// the within-group z-scores, and both checked against python3-networkx.

#include "analysis/roles.hpp"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/node_groups.hpp"
#include "python_peer.hpp"
#include "structure_fixtures.hpp"
#include "test_graph.hpp"

namespace orbel::analysis {
namespace {

using Values = std::vector<double>;
// Marks a node without a group in the group vectors below. The `G` inside the Python script is
// unrelated: there it is the graph.
constexpr std::uint32_t G = kNoGroup;
double const kNaN = std::nan("");

// The size is asserted first because the loop indexes both vectors by the same `i`. A failed
// assertion leaves only this helper, not the calling test. NaN never equals itself, so an expected
// NaN is checked with `isnan`; a NaN where a number is expected still fails the comparison.
void expect_values(Values const& actual, Values const& expected, std::string const& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (std::isnan(expected[i])) EXPECT_TRUE(std::isnan(actual[i])) << what << " node " << i;
    else EXPECT_DOUBLE_EQ(actual[i], expected[i]) << what << " node " << i;
  }
}

TEST(ParticipationRoles, ThresholdsPutBoundariesInTheLowerClass) {
  struct Case {
    double z, p;
    std::uint8_t role;
  };
  // The cuts on P keep their boundary in the lower role: P = 0.05 gives 0 and 0.0500001 gives 1.
  // The cut on z works the other way: 2.4999999 still uses roles 0 to 3, while exactly 2.5 already
  // uses 4 to 6. A NaN in either argument gives `kNoRole`.
  for (auto const& c : {Case{2.4, 0.0, 0}, Case{2.4, 0.05, 0}, Case{2.4, 0.0500001, 1}, Case{2.4, 0.62, 1},
                        Case{2.4, 0.6200001, 2}, Case{-3, 0.8, 2}, Case{2.4, 0.8000001, 3}, Case{2.4999999, 1, 3},
                        Case{2.5, 0.3, 4}, Case{2.5, 0.3000001, 5}, Case{2.5, 0.75, 5}, Case{9, 0.7500001, 6},
                        Case{kNaN, 0.1, kNoRole}, Case{3, kNaN, kNoRole}})
    EXPECT_EQ(participation_role(c.z, c.p), c.role) << "z=" << c.z << " P=" << c.p;
  // Roles count from 0 and the label texts from 1, so index 4 reads R5.
  EXPECT_EQ(kRoleLabels[4], "R5 provincial hub");
}

TEST(ParticipationRoles, LinkCountsPerDirection) {
  // Groups {0, 1, 2} → 0, {3, 4} → 1, node 5 without a group. A reciprocated
  // pair, a parallel pair, a loop and a link to the ungrouped node.
  auto const g = testing::make_graph(6, {{0, 1}, {1, 0}, {0, 3}, {0, 0}, {0, 5}, {2, 0}, {2, 0}, {4, 3}});
  std::vector<std::uint32_t> const groups{0, 0, 0, 1, 1, G};
  auto const view = testing::full_view(g);
  struct Case {
    Direction direction;
    Values own, participation, counted;
  };
  // Node 0 in both directions counts 0→1, 1→0, 0→3 and 2→0 twice, which makes 5; the loop and the
  // link to node 5 drop out. Four of them stay in its group, so P = 1 - (16 + 1) / 25 = 8/25. Node
  // 5 has no group, yet its link from node 0 counts for itself. Where nothing is counted, P is
  // NaN, not 0.
  for (auto const& c : {Case{Direction::Both, {4, 2, 2, 1, 1, 0}, {8.0 / 25, 0, 0, 0.5, 0, 0}, {5, 2, 2, 2, 1, 1}},
                        Case{Direction::Out, {1, 1, 2, 0, 1, 0}, {0.5, 0, 0, kNaN, 0, kNaN}, {2, 1, 2, 0, 1, 0}},
                        Case{Direction::In, {3, 1, 0, 1, 0, 0}, {0, 0, kNaN, 0.5, kNaN, 0}, {3, 1, 0, 2, 0, 1}}}) {
    auto const p = participation_stats(view, groups, c.direction);
    auto const name = "direction " + std::to_string(static_cast<int>(c.direction));
    expect_values(p.own_group_links, c.own, name + " own");
    expect_values(p.participation, c.participation, name + " participation");
    expect_values(p.counted_links, c.counted, name + " counted");
  }
  // Node 4 outside the scope: its links vanish for both ends.
  auto const scoped = participation_stats(testing::scoped_view(g, {0, 1, 2, 3, 5}), groups, Direction::Both);
  // Without 4→3, node 3 keeps only 0→3, a single group, so its P falls from 0.5 to 0. Node 4 has
  // no links left and becomes NaN.
  expect_values(scoped.participation, {8.0 / 25, 0, 0, 0, kNaN, 0}, "scoped");
}

TEST(ParticipationRoles, WithinGroupZScores) {
  // Group 0 with κ 0, 0, 3 (mean 1, variance 2); group 1 without spread;
  // the last node has no group.
  Values const own{0, 0, 3, 2, 2, 5};
  std::vector<std::uint32_t> const groups{0, 0, 0, 1, 1, G};
  double const s = std::sqrt(2.0);
  // The variance divides by the group size: 9 / 3 - 1 = 2. A group without spread gives 0, while a
  // node without a group gives NaN even though its own count is 5.
  expect_values(within_group_z(own, groups, 2), {-1 / s, -1 / s, 2 / s, 0, 0, kNaN}, "z");
}

TEST(ParticipationRolesNetworkxPeer, ParticipationAndZFromThePartition) {
  if (!testing::python_module_available("networkx")) GTEST_SKIP() << "python3-networkx is not installed";
  for (bool directed : {true, false}) {
    auto const g = testing::random_graph(150, 700, directed ? 3 : 4, directed);
    std::vector<std::uint32_t> groups(g.n);
    // The script builds `grp` by this same rule, so the two must change together. The 5 groups
    // also match the last argument of `within_group_z`.
    for (std::uint32_t v = 0; v < g.n; ++v) groups[v] = v % 11 == 0 ? G : v % 5;
    auto const view = testing::full_view(g);
    auto const p = participation_stats(view, groups, Direction::Both);
    auto const z = within_group_z(p.own_group_links, groups, 5);
    std::ostringstream script;
    // A `MultiDiGraph` keeps parallel links, and joining out-ends with in-ends shows a link at
    // both its nodes, so one script serves directed and undirected graphs. `max(..., 0)` catches a
    // variance that rounding pushes below zero.
    script << "import sys, math, networkx as nx\nlines = open(sys.argv[1]).read().split('\\n')\n"
              "n = int(lines[0].split()[0])\nG = nx.MultiDiGraph()\nG.add_nodes_from(range(n))\n"
              "G.add_edges_from(tuple(map(int, l.split())) for l in lines[1:] if l)\n"
              "grp = [None if v % 11 == 0 else v % 5 for v in range(n)]\nkappa, part = [], []\n"
              "for v in range(n):\n"
              "  ends = [w for _, w in G.out_edges(v)] + [w for w, _ in G.in_edges(v)]\n"
              "  ends = [grp[w] for w in ends if w != v and grp[w] is not None]\n"
              "  kappa.append(sum(1 for x in ends if x == grp[v]))\n"
              "  part.append(1 - sum((ends.count(s) / len(ends)) ** 2 for s in set(ends)) if ends else float('nan'))\n"
              "for v in range(n):\n"
              "  if grp[v] is None:\n    print(repr(part[v]), 'nan'); continue\n"
              "  ks = [kappa[u] for u in range(n) if grp[u] == grp[v]]\n"
              "  mean = sum(ks) / len(ks); var = max(sum(k * k for k in ks) / len(ks) - mean * mean, 0)\n"
              "  print(repr(part[v]), repr((kappa[v] - mean) / math.sqrt(var) if var > 0 else 0.0))\n";
    std::istringstream peer(testing::run_python_peer(script.str(), g, "orbel-roles-nx"));
    for (std::uint32_t v = 0; v < g.n; ++v) {
      std::string pp, zz;
      // The script prints one pair per node in node order. Stopping here on short output keeps
      // `stod` from throwing on an empty text; it reads "nan" as NaN.
      ASSERT_TRUE(peer >> pp >> zz) << "no answer from the peer for node " << v;
      double const ep = std::stod(pp), ez = std::stod(zz);
      if (std::isnan(ep)) EXPECT_TRUE(std::isnan(p.participation[v])) << v;
      else EXPECT_NEAR(p.participation[v], ep, 1e-12) << v;
      if (std::isnan(ez)) EXPECT_TRUE(std::isnan(z[v])) << v;
      else EXPECT_NEAR(z[v], ez, 1e-12) << v;
    }
  }
}

}  // namespace
}  // namespace orbel::analysis
