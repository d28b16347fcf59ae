// The Infomap flow graph and search: visit rates and link flows (checked
// against python3-networkx's PageRank), the search's edge cases, its budget
// and cancellation, and planted modules recovered.

#include "analysis/infomap.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/infomap_flow.hpp"
#include "analysis/partition_nmi.hpp"
#include "core/random.hpp"
#include "python_peer.hpp"
#include "test_graph.hpp"

namespace orbel::analysis {
namespace {

using Labels = std::vector<std::uint32_t>;
using Links = std::vector<FlowLink>;
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::int64_t>::max();

Links row_of(FlowLists const& lists, std::uint32_t v) {
  auto const row = lists.row(v);
  return Links(row.begin(), row.end());
}

// Every link u→v and v→u for the undirected pairs given.
std::vector<FlowEdge> both_ways(std::vector<std::pair<std::uint32_t, std::uint32_t>> const& pairs) {
  std::vector<FlowEdge> edges;
  for (auto [u, v] : pairs) {
    edges.push_back({u, v, 1.0});
    edges.push_back({v, u, 1.0});
  }
  return edges;
}

// `blocks` groups of `size` nodes; each directed pair inside a block is a
// link with probability p_in, across blocks with p_out.
std::vector<FlowEdge> planted(std::uint32_t blocks, std::uint32_t size, double p_in, double p_out, std::uint64_t seed) {
  core::Xoshiro256 rng(seed);
  std::vector<FlowEdge> edges;
  std::uint32_t const n = blocks * size;
  for (std::uint32_t u = 0; u < n; ++u)
    for (std::uint32_t v = 0; v < n; ++v)
      if (u != v && rng.unit() < (u / size == v / size ? p_in : p_out)) edges.push_back({u, v, 1.0});
  return edges;
}

TEST(InfomapFlowGraph, RatesFlowsAndDroppedLinks) {
  double const tau = 0.15;
  {
    // a→b: a's rate x solves x = (τx + (1 − x)) / 2, so x = 1 / (3 − τ);
    // b is dangling and teleports all of its rate.
    std::vector<FlowEdge> const edges{{0, 1, 1.0}};
    auto const g = infomap_flow_graph(2, edges, tau);
    double const a = 1 / (3 - tau);
    EXPECT_NEAR(g.node_flow[0], a, 1e-12);
    EXPECT_NEAR(g.node_flow[1], 1 - a, 1e-12);
    EXPECT_GT(g.node_flow[1], g.node_flow[0]);
    EXPECT_DOUBLE_EQ(g.teleport_flow[0], tau * g.node_flow[0]);
    EXPECT_DOUBLE_EQ(g.teleport_flow[1], g.node_flow[1]);
    EXPECT_EQ(row_of(g.out_flows, 0), (Links{{1, g.node_flow[0] * (1 - tau)}}));
    EXPECT_EQ(row_of(g.in_flows, 1), (Links{{0, g.node_flow[0] * (1 - tau)}}));
    EXPECT_EQ(g.node_weight, (std::vector<std::uint64_t>{1, 1}));
    EXPECT_EQ(g.n, 2u);
  }
  {
    // Parallel links keep their own entries, in the ratio of their weights;
    // loops and zero, negative and NaN weights never appear; in-links are
    // ordered by source.
    std::vector<FlowEdge> const edges{{2, 0, 1.0}, {0, 1, 1.0}, {0, 0, 5.0}, {0, 1, 3.0}, {1, 0, 0.0},
                                      {1, 0, -1.0}, {1, 2, std::nan("")}, {1, 0, 2.0}};
    auto const g = infomap_flow_graph(3, edges, tau);
    auto const out0 = row_of(g.out_flows, 0);
    ASSERT_EQ(out0.size(), 2u);
    EXPECT_DOUBLE_EQ(out0[1].flow, 3 * out0[0].flow);
    EXPECT_EQ(row_of(g.out_flows, 1).size(), 1u);
    auto const in0 = row_of(g.in_flows, 0);
    ASSERT_EQ(in0.size(), 2u);
    EXPECT_EQ(in0[0].node, 1u);
    EXPECT_EQ(in0[1].node, 2u);
    EXPECT_EQ(g.out_flows.links.size(), g.in_flows.links.size());
    double sum = 0;
    for (double p : g.node_flow) sum += p;
    EXPECT_NEAR(sum, 1.0, 1e-12);
  }
  {
    // τ = 1: the walk only teleports, every rate stays 1/n.
    auto const g = infomap_flow_graph(4, both_ways({{0, 1}, {1, 2}, {1, 3}}), 1.0);
    for (double p : g.node_flow) EXPECT_EQ(p, 0.25);
    for (auto const& link : g.out_flows.links) EXPECT_EQ(link.flow, 0.0);
  }
  EXPECT_TRUE(infomap_flow_graph(0, {}, tau).node_flow.empty());
}

TEST(InfomapFlowGraphNetworkxPeer, VisitRatesEqualPagerank) {
  if (!testing::python_module_available("networkx") || !testing::python_module_available("scipy"))
    GTEST_SKIP() << "python3-networkx or python3-scipy is not installed";
  // Loops, parallel links and nodes without out-links included.
  auto const tg = testing::random_graph(120, 300, 5);
  std::vector<FlowEdge> edges;
  std::ostringstream weights;
  weights.precision(17);
  for (std::size_t e = 0; e < tg.src.size(); ++e) {
    double const w = 1.0 + static_cast<double>(e % 4);
    edges.push_back({tg.src[e], tg.dst[e], w});
    weights << w << ",";
  }
  for (double tau : {0.15, 0.5}) {
    auto const g = infomap_flow_graph(tg.n, edges, tau);
    std::ostringstream script;
    script << "import sys, networkx as nx\nlines = open(sys.argv[1]).read().split('\\n')\nn = int(lines[0].split()[0])\n"
              "w = [" << weights.str() << "]\nG = nx.DiGraph()\nG.add_nodes_from(range(n))\n"
              "for e, line in enumerate(l for l in lines[1:] if l):\n  u, v = map(int, line.split())\n"
              "  if u != v: G.add_edge(u, v, weight=G[u][v]['weight'] + w[e] if G.has_edge(u, v) else w[e])\n"
              "p = nx.pagerank(G, alpha=" << 1 - tau << ", tol=1e-15, max_iter=1000)\n"
              "print(' '.join(repr(p[v]) for v in range(n)))\n";
    std::istringstream peer(testing::run_python_peer(script.str(), tg, "orbel-flow-nx"));
    for (std::uint32_t v = 0; v < tg.n; ++v) {
      double expected = NAN;
      ASSERT_TRUE(peer >> expected) << "no answer from the peer for node " << v;
      EXPECT_NEAR(g.node_flow[v], expected, 1e-9) << v << " τ=" << tau;
    }
  }
}

TEST(InfomapSearch, GraphsWhereNothingMoves) {
  {
    auto r = infomap_search(infomap_flow_graph(0, {}, 0.15), kNoLimit, 0, nullptr);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->labels.empty());
    EXPECT_EQ(r->codelength, 0.0);
    EXPECT_EQ(r->one_module_codelength, 0.0);
    EXPECT_EQ(r->levels, 0u);
    EXPECT_FALSE(r->budget_hit);
  }
  {
    // No links: uniform rates, every node its own module, numbered by node.
    auto r = infomap_search(infomap_flow_graph(4, {}, 0.15), kNoLimit, 0, nullptr);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->labels, (Labels{0, 1, 2, 3}));
    EXPECT_EQ(r->levels, 0u);
    EXPECT_DOUBLE_EQ(r->one_module_codelength, 2.0);
    EXPECT_EQ(r->codelength, r->one_module_codelength);
  }
  {
    // A budget of 0 admits no visit: singletons by decreasing rate.
    std::vector<FlowEdge> edges = planted(2, 10, 0.8, 0.05, 3);
    edges.push_back({5, 0, 1.0});
    auto const g = infomap_flow_graph(20, edges, 0.15);
    auto r = infomap_search(g, 0, 0, nullptr);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->budget_hit);
    EXPECT_EQ(r->levels, 0u);
    EXPECT_EQ(r->codelength, r->one_module_codelength);
    std::vector<bool> used(20, false);
    for (std::uint32_t v = 0; v < 20; ++v) {
      ASSERT_LT(r->labels[v], 20u);
      used[r->labels[v]] = true;
      for (std::uint32_t u = 0; u < 20; ++u) {
        if (r->labels[u] < r->labels[v]) {
          EXPECT_GE(g.node_flow[u], g.node_flow[v]);
        }
      }
    }
    EXPECT_EQ(std::count(used.begin(), used.end(), true), 20);
  }
}

TEST(InfomapSearch, EqualFlowModulesAreNumberedByTheirLowestNode) {
  // Two identical 4-cliques interleaved: even nodes and odd nodes.
  auto const g = infomap_flow_graph(8, both_ways({{0, 2}, {0, 4}, {0, 6}, {2, 4}, {2, 6}, {4, 6},
                                                  {1, 3}, {1, 5}, {1, 7}, {3, 5}, {3, 7}, {5, 7}}),
                                    0.15);
  auto r = infomap_search(g, kNoLimit, 0, nullptr);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->labels, (Labels{0, 1, 0, 1, 0, 1, 0, 1}));
  EXPECT_EQ(r->levels, 1u);
  EXPECT_LT(r->codelength, r->one_module_codelength);
  EXPECT_FALSE(r->budget_hit);
}

TEST(InfomapSearch, PlantedModulesAreFoundAndNeverCostMoreThanOneModule) {
  struct Case {
    std::uint32_t blocks, size;
    double p_in, p_out, tau;
    std::uint64_t seed;
  };
  for (auto const& c : {Case{4, 30, 0.3, 0.01, 0.15, 1}, Case{8, 25, 0.25, 0.005, 0.15, 2},
                        Case{3, 50, 0.2, 0.02, 0.3, 3}}) {
    auto const g = infomap_flow_graph(c.blocks * c.size, planted(c.blocks, c.size, c.p_in, c.p_out, c.seed), c.tau);
    auto r = infomap_search(g, kNoLimit, 0, nullptr);
    ASSERT_TRUE(r.has_value());
    Labels truth(g.n);
    for (std::uint32_t v = 0; v < g.n; ++v) truth[v] = v / c.size;
    EXPECT_GE(partition_nmi(r->labels, truth), 0.9) << c.seed;
    EXPECT_LE(r->codelength, r->one_module_codelength) << c.seed;
    EXPECT_GE(r->levels, 1u);
  }
  // Random graphs without structure: never above the one-module codelength.
  for (std::uint64_t seed : {4u, 5u, 6u}) {
    auto const tg = testing::random_graph(200, 600, seed);
    std::vector<FlowEdge> edges;
    for (std::size_t e = 0; e < tg.src.size(); ++e) edges.push_back({tg.src[e], tg.dst[e], 1.0});
    auto r = infomap_search(infomap_flow_graph(tg.n, edges, 0.15), kNoLimit, 0, nullptr);
    ASSERT_TRUE(r.has_value());
    EXPECT_LE(r->codelength, r->one_module_codelength) << seed;
  }
}

// The two-level codelength of a partition of the flow graph, from scratch:
// per module its flow, teleport weight, members and the flow of the links
// that leave it; exits include the teleportation landing outside.
double codelength_of(FlowGraph const& g, Labels const& module) {
  std::uint32_t k = 0;
  for (auto m : module) k = std::max(k, m + 1);
  std::vector<double> flow(k, 0.0), teleport(k, 0.0), members(k, 0.0), exit(k, 0.0);
  double h = 0;
  for (std::uint32_t u = 0; u < g.n; ++u) {
    flow[module[u]] += g.node_flow[u];
    teleport[module[u]] += g.teleport_flow[u];
    members[module[u]] += 1;
    h += plogp(g.node_flow[u]);
    for (auto const& link : g.out_flows.row(u))
      if (module[link.node] != module[u]) exit[module[u]] += link.flow;
  }
  double q = 0, s_exit = 0, s_total = 0;
  for (std::uint32_t c = 0; c < k; ++c) {
    double const qc = (1 - members[c] / static_cast<double>(g.n)) * teleport[c] + exit[c];
    q += qc;
    s_exit += plogp(qc);
    s_total += plogp(qc + flow[c]);
  }
  return plogp(q) - 2 * s_exit - h + s_total;
}

TEST(InfomapSearch, TheResultIsItsCodelengthAndNoSingleNodeMoveShortensIt) {
  // Modules grown level by level can keep a node that fits another module
  // better once the modules are whole; the search must leave none such.
  struct Case {
    std::uint64_t n, m, seed;
    double tau;
  };
  for (auto const& c : {Case{300, 900, 11, 0.15}, Case{500, 2000, 12, 0.15}, Case{400, 1200, 13, 0.3},
                        Case{1000, 3000, 14, 0.15}}) {
    auto const tg = testing::random_graph(c.n, c.m, c.seed);
    std::vector<FlowEdge> edges;
    for (std::size_t e = 0; e < tg.src.size(); ++e)
      if (tg.src[e] != tg.dst[e]) edges.push_back({tg.src[e], tg.dst[e], 1.0});
    // Planted groups of 20 on top, so there are modules to find.
    for (auto const& e : planted(static_cast<std::uint32_t>(c.n / 20), 20, 0.15, 0.0, c.seed)) edges.push_back(e);
    auto const g = infomap_flow_graph(tg.n, edges, c.tau);
    auto r = infomap_search(g, kNoLimit, 0, nullptr);
    ASSERT_TRUE(r.has_value());
    Labels module = r->labels;
    double const length = codelength_of(g, module);
    EXPECT_NEAR(r->codelength, length, 1e-9) << c.seed;
    std::size_t improving = 0;
    for (std::uint32_t u = 0; u < g.n; ++u) {
      std::uint32_t const own = module[u];
      std::vector<std::uint32_t> candidates;
      for (auto const& link : g.out_flows.row(u)) candidates.push_back(module[link.node]);
      for (auto const& link : g.in_flows.row(u)) candidates.push_back(module[link.node]);
      std::sort(candidates.begin(), candidates.end());
      candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
      for (auto target : candidates) {
        if (target == own) continue;
        module[u] = target;
        if (codelength_of(g, module) < length - 1e-9) ++improving;
        module[u] = own;
      }
    }
    EXPECT_EQ(improving, 0u) << "seed " << c.seed << ": single-node moves that shorten the codelength";
  }
}

TEST(InfomapIgraphPeer, CodelengthsReachIgraphsBestOfTenTrials) {
  if (!testing::python_module_available("igraph") || !testing::python_module_available("networkx"))
    GTEST_SKIP() << "python3-igraph or python3-networkx is not installed";
  // Les Misérables (unweighted), and a sparse random graph with planted
  // groups of 20 of various density: igraph's codelength (recorded
  // teleportation τ = 0.15, as ours) with trials=10, then the graph's pairs.
  // Without tuning our search stopped at 5.158 and 8.857 bits (igraph: 5.147, 8.795).
  std::string const script =
      "import random, networkx as nx, igraph as ig\n"
      "if which == 'lesmis':\n"
      "  G = nx.les_miserables_graph()\n"
      "else:\n"
      "  rng = random.Random(7); G = nx.gnm_random_graph(3000, 4000, seed=7)\n"
      "  for b in range(150):\n"
      "    members = range(20 * b, 20 * b + 20); p = 0.1 + 0.3 * rng.random()\n"
      "    G.add_edges_from((u, v) for u in members for v in members if u < v and rng.random() < p)\n"
      "idx = {v: i for i, v in enumerate(sorted(G, key=str))}\n"
      "pairs = sorted({(min(idx[u], idx[v]), max(idx[u], idx[v])) for u, v in G.edges() if u != v})\n"
      "H = ig.Graph(n=len(idx), edges=pairs)\n"
      "random.seed(1); ig.set_random_number_generator(random)\n"
      "print(repr(H.community_infomap(trials=10).codelength), len(idx), len(pairs))\n"
      "for u, v in pairs: print(u, v)\n";
  struct Case {
    std::string_view which;
    double slack;  // bits above igraph's best of ten random visit orders
  };
  for (auto const& [which, slack] : {Case{"lesmis", 0.005}, Case{"planted", 0.01}}) {
    std::string const program = "which = '" + std::string(which) + "'\n" + script;
    auto const peer =
        testing::read_value_and_pairs(testing::run_python_peer(program, testing::TestGraph{}, "orbel-infomap-ig"));
    ASSERT_TRUE(peer) << "no answer from the peer";
    double const igraph = peer->value;
    auto r = infomap_search(infomap_flow_graph(peer->n, both_ways(peer->pairs), 0.15), kNoLimit, 0, nullptr);
    ASSERT_TRUE(r.has_value());
    EXPECT_LE(r->codelength, igraph + slack) << which << ": igraph " << igraph;
  }
}

TEST(InfomapSearch, HugeBudgetMeansNoLimitAndCancellationFails) {
  auto const g = infomap_flow_graph(60, planted(3, 20, 0.4, 0.02, 9), 0.15);
  for (std::uint64_t seconds : {kNoLimit, std::numeric_limits<std::uint64_t>::max()}) {
    auto r = infomap_search(g, seconds, 999'999'999, nullptr);
    ASSERT_TRUE(r.has_value()) << seconds;
    EXPECT_FALSE(r->budget_hit) << seconds;
    EXPECT_GE(r->levels, 1u);
  }
  core::CancelFlag cancel{true};
  auto r = infomap_search(g, kNoLimit, 0, &cancel);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(core::CoreError::Kind::Cancelled));
}

}  // namespace
}  // namespace orbel::analysis
