// Mixing over a grouping: the pair counts, assortativity and local values
// of a worked fixture read undirected and directed, the group order, and
// the coefficient checked against python3-networkx.

#include "analysis/mixing.hpp"

#include <cmath>
#include <limits>
#include <set>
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
using Order = std::vector<std::uint32_t>;
constexpr std::uint32_t G = kNoGroup;

std::uint64_t key(std::uint32_t a, std::uint32_t b) { return (std::uint64_t{a} << 32) | b; }

void expect_values(Values const& actual, Values const& expected, std::string const& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (std::isnan(expected[i])) EXPECT_TRUE(std::isnan(actual[i])) << what << " node " << i;
    else EXPECT_NEAR(actual[i], expected[i], 1e-15) << what << " node " << i;
  }
}

TEST(Mixing, WorkedFixtureUndirectedAndDirected) {
  // A = {0, 1}, B = {2, 3}; edges 0–1, 2–3, 1–2; node 4 has no group.
  std::vector<std::uint32_t> const groups{0, 0, 1, 1, G};
  auto const undirected = testing::make_graph(5, {{0, 1}, {2, 3}, {1, 2}, {4, 0}}, false);
  auto const u = count_group_pairs(testing::full_view(undirected), groups, 2);
  EXPECT_EQ(u.pairs, (std::unordered_map<std::uint64_t, double>{
                         {key(0, 0), 2}, {key(1, 1), 2}, {key(0, 1), 1}, {key(1, 0), 1}}));
  EXPECT_EQ(u.total, 6);
  EXPECT_EQ(u.out, (Values{3, 3}));
  EXPECT_EQ(u.in, (Values{3, 3}));
  EXPECT_NEAR(group_assortativity(u), 1.0 / 3, 1e-15);
  auto const view = testing::full_view(undirected);
  auto const local = local_assortativity(view, groups, Values{0.5, 0.5});
  expect_values(local, {1, 0, 0, 1, std::nan("")}, "local");
  expect_values(smoothed_local_assortativity(view, local), {0.5, 1.0 / 3, 1.0 / 3, 0.5, std::nan("")}, "smoothed");

  auto const directed = testing::make_graph(5, {{0, 1}, {2, 3}, {1, 2}, {4, 0}}, true);
  auto const d = count_group_pairs(testing::full_view(directed), groups, 2);
  EXPECT_EQ(d.pairs, (std::unordered_map<std::uint64_t, double>{{key(0, 0), 1}, {key(1, 1), 1}, {key(0, 1), 1}}));
  EXPECT_EQ(d.total, 3);
  EXPECT_EQ(d.out, (Values{2, 1}));
  EXPECT_EQ(d.in, (Values{1, 2}));
  EXPECT_NEAR(group_assortativity(d), 0.4, 1e-15);  // e = 2/3, s = 4/9

  // No groups, or every pair inside the one group: 0, never NaN.
  EXPECT_EQ(group_assortativity(count_group_pairs(view, std::vector<std::uint32_t>(5, G), 0)), 0.0);
  EXPECT_EQ(group_assortativity(count_group_pairs(view, std::vector<std::uint32_t>(5, 0), 1)), 0.0);
}

TEST(Mixing, GroupOrderBySumDescendingStable) {
  double const nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Values rows, columns;
    Order order;
  };
  for (auto const& c : {Case{{}, {}, {}}, Case{{1, 5, 2, 5}, {1, 0, 3, 0}, {1, 2, 3, 0}},
                        Case{{0, -0.0, nan, 7}, {0, 0, 0, 0}, {2, 3, 0, 1}}})
    EXPECT_EQ(order_mixing_groups(c.rows, c.columns), c.order);
  // Equal sums go by the tie ranks given (the groups' first members in
  // node-ID order), so which of two equal groups comes first is not the
  // file's numbering of the groups.
  Values const rows{3, 5, 3, 1}, columns{3, 0, 3, 0};
  EXPECT_EQ(order_mixing_groups(rows, columns, std::vector<std::uint32_t>{9, 4, 2, 0}), (Order{2, 0, 1, 3}));
  EXPECT_EQ(order_mixing_groups(rows, columns, std::vector<std::uint32_t>{2, 4, 9, 0}), (Order{0, 2, 1, 3}));
}

TEST(MixingNetworkxPeer, AssortativityEqualsAttributeAssortativity) {
  if (!testing::python_module_available("networkx")) GTEST_SKIP() << "python3-networkx is not installed";
  for (bool directed : {false, true}) {
    // A simple graph (networkx merges parallel edges and we count them).
    auto const raw = testing::random_graph(200, 900, directed ? 8 : 9, directed);
    std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (std::size_t e = 0; e < raw.src.size(); ++e) {
      auto a = raw.src[e], b = raw.dst[e];
      if (a == b) continue;
      if (seen.insert(directed ? std::pair{a, b} : std::pair{std::min(a, b), std::max(a, b)}).second)
        edges.emplace_back(a, b);
    }
    auto const g = testing::make_graph(200, edges, directed);
    std::vector<std::uint32_t> groups(g.n);
    // Groups lean towards neighbouring indices so r is clearly non-zero.
    for (std::uint32_t v = 0; v < g.n; ++v) groups[v] = v * 4 / 200;
    double const r = group_assortativity(count_group_pairs(testing::full_view(g), groups, 4));
    std::string const script = std::string("import sys, networkx as nx\nlines = open(sys.argv[1]).read().split('\\n')\n") +
                               "n = int(lines[0].split()[0])\nG = nx." + (directed ? "DiGraph" : "Graph") +
                               "()\nG.add_nodes_from(range(n))\n"
                               "G.add_edges_from(tuple(map(int, l.split())) for l in lines[1:] if l)\n"
                               "nx.set_node_attributes(G, {v: v * 4 // 200 for v in range(n)}, 'g')\n"
                               "print(repr(nx.attribute_assortativity_coefficient(G, 'g')))\n";
    std::istringstream peer(testing::run_python_peer(script, g, "orbel-mixing-nx"));
    double expected = NAN;
    ASSERT_TRUE(peer >> expected) << "no answer from the peer";
    EXPECT_NEAR(r, expected, 1e-12) << (directed ? "directed" : "undirected");
  }
}

}  // namespace
}  // namespace orbel::analysis
