// Leiden, partition quality and NMI checked against outside libraries:
// networkx for the connectivity of every final community and for small real
// networks, python3-igraph for modularity at a resolution, python3-leidenalg
// for the constant Potts quality and for the modularity a good search
// reaches, and scikit-learn for the normalised mutual information. Skipped
// with a message where a peer is missing.

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/leiden.hpp"
#include "analysis/partition_nmi.hpp"
#include "analysis/partition_quality.hpp"
#include "core/pool.hpp"
#include "core/random.hpp"
#include "python_peer.hpp"
#include "structure_fixtures.hpp"
#include "test_graph.hpp"

namespace orbel::analysis {
namespace {

using testing::python_module_available;
using testing::run_python_peer;

CommunityGraph community_of(testing::TestGraph const& g) {
  auto view = testing::full_view(g);
  auto csr = build_symmetric_csr(view);
  return community_graph_from_csr(csr, false);
}

// The projection's edges (u < v) and weights as python lists.
std::string edges_literal(CommunityGraph const& g, bool with_weights) {
  std::ostringstream out;
  out << "[";
  for (std::size_t v = 0; v + 1 < g.offsets.size(); ++v)
    for (auto e = g.offsets[v]; e < g.offsets[v + 1]; ++e)
      if (v < g.neighbours[e]) {
        if (with_weights) out << g.weights[e] << ",";
        else out << "(" << v << "," << g.neighbours[e] << "),";
      }
  out << "]";
  return out.str();
}

template <class T>
std::string list_literal(std::vector<T> const& values) {
  std::ostringstream out;
  out << "[";
  for (auto v : values) out << v << ",";
  out << "]";
  return out.str();
}

std::vector<std::uint32_t> random_labels(std::size_t n, std::uint32_t k, std::uint64_t seed) {
  std::vector<std::uint32_t> labels(n);
  for (std::size_t i = 0; i < n; ++i) labels[i] = static_cast<std::uint32_t>(core::item_seed(seed, i) % k);
  return labels;
}

TEST(LeidenNetworkxPeer, EveryFinalCommunityIsConnected) {
  if (!python_module_available("networkx")) GTEST_SKIP() << "python3-networkx is not installed";
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    auto const tg = testing::random_graph(300, 700, seed, false);
    auto const g = community_of(tg);
    for (bool cpm : {false, true}) {
      LeidenConfig config;
      config.cpm = cpm;
      config.resolution = cpm ? 0.05 : 1.0;
      auto outcome = run_leiden(g, config, std::nullopt, {}, nullptr, {});
      ASSERT_TRUE(outcome.has_value());
      std::string const script = "import networkx as nx\nG = nx.Graph()\nG.add_nodes_from(range(300))\nG.add_edges_from(" +
                                 edges_literal(g, false) + ")\nlabels = " + list_literal(outcome->labels) +
                                 "\nbad = [c for c in set(labels) if not nx.is_connected(G.subgraph("
                                 "[v for v in range(300) if labels[v] == c]))]\nprint('bad', len(bad))\n";
      EXPECT_EQ(run_python_peer(script, tg, "orbel-leiden-nx"), "bad 0\n") << seed << (cpm ? " cpm" : "");
    }
  }
}

// Small real networks that ship with networkx. leidenalg's best modularity
// over five seeds is what a sound search reaches on them, and our best over
// five seeds must come within 0.005 of it; a fault in the
// scores (a node's own strength left in its community's total, edges counted
// once from one end, stale totals after parallel evaluation) or in the
// refinement costs far more than the margin.
TEST(LeidenLeidenalgPeer, ModularityOnSmallRealNetworksIsNearTheBestSeed) {
  if (!python_module_available("networkx") || !python_module_available("igraph") ||
      !python_module_available("leidenalg"))
    GTEST_SKIP() << "python3-networkx, python3-igraph or python3-leidenalg is not installed";
  std::string const script = R"PY(
import networkx as nx, igraph, leidenalg
for name in ["karate_club_graph", "les_miserables_graph", "florentine_families_graph", "davis_southern_women_graph"]:
    G = nx.convert_node_labels_to_integers(getattr(nx, name)())
    edges = [(u, v) for u, v in G.edges() if u != v]
    g = igraph.Graph(n=G.number_of_nodes(), edges=edges)
    best = max(g.modularity(leidenalg.find_partition(g, leidenalg.ModularityVertexPartition, n_iterations=2,
                                                     seed=s).membership) for s in range(1, 6))
    print(name, G.number_of_nodes(), len(edges), " ".join(f"{u} {v}" for u, v in edges), repr(best))
)PY";
  std::istringstream peer(run_python_peer(script, testing::make_graph(0, {}), "orbel-leiden-real"));
  std::string name;
  int networks = 0;
  while (peer >> name) {
    std::size_t n = 0, m = 0;
    ASSERT_TRUE(peer >> n >> m) << name;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges(m);
    for (auto& [u, v] : edges) ASSERT_TRUE(peer >> u >> v) << name;
    double best = NAN;
    ASSERT_TRUE(peer >> best) << name;
    auto const g = community_of(testing::make_graph(n, edges, false));
    double ours = -1;
    for (std::uint64_t seed = 1; seed <= 5; ++seed) {
      LeidenConfig config;
      config.seed = seed;
      auto outcome = run_leiden(g, config, std::nullopt, {}, nullptr, {});
      ASSERT_TRUE(outcome.has_value()) << name;
      ours = std::max(ours, partition_quality(g, outcome->labels, 1.0).modularity);
    }
    EXPECT_GE(ours, best - 0.005) << name;
    ++networks;
  }
  EXPECT_EQ(networks, 4) << "the peer named fewer networks than asked for";
}

// Sources uniform, targets drawn in proportion to Pareto(1.5) weights: a
// heavy-tailed graph on which a wave of moves takes more than 20 sweeps to
// cross a level and one iteration stops well short of the peers.
testing::TestGraph heavy_tailed_graph(std::uint32_t n, std::uint32_t m, std::uint64_t seed) {
  auto const unit = [](std::uint64_t bits) { return static_cast<double>(bits >> 11) * 0x1.0p-53; };
  std::vector<double> cumulative(n);
  double total = 0;
  for (std::uint32_t v = 0; v < n; ++v) {
    total += std::pow(1.0 - unit(core::item_seed(seed, v)), -1.0 / 1.5);
    cumulative[v] = total;
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges(m);
  for (std::uint32_t e = 0; e < m; ++e) {
    auto const s = static_cast<std::uint32_t>(core::item_seed(seed + 1, e) % n);
    double const x = unit(core::item_seed(seed + 2, e)) * total;
    auto const t = static_cast<std::uint32_t>(std::upper_bound(cumulative.begin(), cumulative.end(), x) -
                                              cumulative.begin());
    edges[e] = {s, std::min(t, n - 1)};
  }
  return testing::make_graph(n, edges, false);
}

// igraph's default Leiden (two iterations), best of three seeds, on the
// weighted projection; our default run on any number of threads must come
// within 0.005 of it and give the same partition on one and four threads.
TEST(LeidenIgraphPeer, DefaultRunOnAHeavyTailedGraphIsNearIgraphsBest) {
  if (!python_module_available("igraph")) GTEST_SKIP() << "python3-igraph is not installed";
  auto const tg = heavy_tailed_graph(30'000, 200'000, 11);
  auto const g = community_of(tg);
  std::string const script = R"PY(
import random, sys, igraph
lines = open(sys.argv[1]).read().split("\n")
n = int(lines[0].split()[0])
edges = [tuple(map(int, l.split())) for l in lines[1:] if l.strip()]
g = igraph.Graph(n=n, edges=edges)
g.es["weight"] = 1.0
g.simplify(multiple=True, loops=True, combine_edges={"weight": "sum"})
best = -1.0
for s in (1, 2, 3):
    random.seed(s)
    c = g.community_leiden(objective_function="modularity", weights="weight", n_iterations=2)
    best = max(best, g.modularity(c.membership, weights="weight"))
print(repr(best))
)PY";
  std::istringstream peer(run_python_peer(script, tg, "orbel-leiden-heavy"));
  double best = NAN;
  ASSERT_TRUE(peer >> best) << "no answer from the peer";
  LeidenConfig const config;
  auto one = core::PrivatePool(1).run([&] { return run_leiden(g, config, std::nullopt, {}, nullptr, {}); });
  auto four = core::PrivatePool(4).run([&] { return run_leiden(g, config, std::nullopt, {}, nullptr, {}); });
  ASSERT_TRUE(one.has_value() && four.has_value());
  EXPECT_EQ(one->labels, four->labels);
  EXPECT_GE(partition_quality(g, one->labels, 1.0).modularity, best - 0.005) << "igraph reaches " << best;
}

// The same on a real network where one run of two iterations (igraph's
// default) fell short: email-Enron from graph-tool's collection, 36,692
// nodes, loops dropped, multiplicity as weight. With two iterations our
// default seed reached 0.6220 against igraph's best of three 0.6304.
TEST(LeidenIgraphPeer, DefaultRunOnEmailEnronIsNearIgraphsBest) {
  if (!python_module_available("igraph") || !python_module_available("graph_tool"))
    GTEST_SKIP() << "python3-igraph or python3-graph-tool is not installed";
  std::string const script = R"PY(
import random, igraph
import graph_tool.all as gt
g = gt.collection.data["email-Enron"]
pairs = [(int(e.source()), int(e.target())) for e in g.edges()]
pairs = [(u, v) for u, v in pairs if u != v]
# Nodes numbered by first appearance, as an import of the edge list numbers them.
order = {}
for e in pairs:
    for v in e: order.setdefault(v, len(order))
pairs = [(order[u], order[v]) for u, v in pairs]
h = igraph.Graph(n=len(order), edges=pairs)
h.es["weight"] = 1.0
h.simplify(multiple=True, loops=True, combine_edges={"weight": "sum"})
best = -1.0
for s in (1, 2, 3):
    random.seed(s)
    igraph.set_random_number_generator(random)
    c = h.community_leiden(objective_function="modularity", weights="weight", n_iterations=2)
    best = max(best, h.modularity(c.membership, weights="weight"))
print(repr(best), len(order), len(pairs))
for u, v in pairs: print(u, v)
)PY";
  auto const peer = testing::read_value_and_pairs(run_python_peer(script, testing::TestGraph{}, "orbel-leiden-enron"));
  ASSERT_TRUE(peer) << "no answer from the peer";
  double const best = peer->value;
  auto const g = community_of(testing::make_graph(peer->n, peer->pairs, false));
  auto run = run_leiden(g, LeidenConfig{}, std::nullopt, {}, nullptr, {});
  ASSERT_TRUE(run.has_value());
  EXPECT_GE(partition_quality(g, run->labels, 1.0).modularity, best - 0.005) << "igraph reaches " << best;
}

TEST(PartitionQualityIgraphPeer, ModularityAndCpmQualityOnRandomPartitions) {
  if (!python_module_available("igraph") || !python_module_available("leidenalg"))
    GTEST_SKIP() << "python3-igraph or python3-leidenalg is not installed";
  auto const tg = testing::random_graph(80, 400, 11, false);  // parallel edges give weights above 1
  auto const g = community_of(tg);
  std::ostringstream script;
  script.precision(17);
  script << "import igraph, leidenalg\nG = igraph.Graph(n=80, edges=" << edges_literal(g, false)
         << ")\nw = " << edges_literal(g, true) << "\n";
  std::vector<std::pair<std::vector<std::uint32_t>, double>> cases;
  for (std::uint64_t seed = 1; seed <= 4; ++seed) cases.emplace_back(random_labels(80, 2 + seed, seed), 0.25 * seed);
  for (auto const& [labels, gamma] : cases) {
    // GraphBase.modularity: Debian's Graph.modularity (0.10.2) drops the
    // resolution of a membership list.
    script << "m = " << list_literal(labels) << "\nprint(repr(igraph.GraphBase.modularity(G, m, w, " << gamma
           << ")), repr(leidenalg.CPMVertexPartition(G, initial_membership=m, weights=w, resolution_parameter="
           << gamma << ").quality()))\n";
  }
  std::istringstream peer(run_python_peer(script.str(), tg, "orbel-quality-igraph"));
  for (auto const& [labels, gamma] : cases) {
    double modularity = NAN, cpm = NAN;
    ASSERT_TRUE(peer >> modularity >> cpm) << "no answer from the peer";
    auto q = partition_quality(g, labels, gamma);
    EXPECT_NEAR(q.modularity, modularity, 1e-12) << gamma;
    // leidenalg sums over ordered pairs of nodes: twice our per-pair sum.
    EXPECT_NEAR(2 * q.cpm_quality, cpm, 1e-9) << gamma;
  }
}

TEST(PartitionNmiSklearnPeer, RandomPartitions) {
  if (!python_module_available("sklearn")) GTEST_SKIP() << "python3-sklearn is not installed";
  std::ostringstream script;
  script << "from sklearn.metrics import normalized_mutual_info_score as nmi\n";
  std::vector<std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>>> cases;
  for (std::uint64_t seed = 1; seed <= 5; ++seed)
    cases.emplace_back(random_labels(200, 3 * static_cast<std::uint32_t>(seed), seed),
                       random_labels(200, 2 + static_cast<std::uint32_t>(seed), seed + 100));
  cases.emplace_back(random_labels(200, 4, 7), random_labels(200, 4, 7));
  for (auto const& [a, b] : cases) script << "print(repr(nmi(" << list_literal(a) << ", " << list_literal(b) << ")))\n";
  std::istringstream peer(run_python_peer(script.str(), testing::make_graph(0, {}), "orbel-nmi-sklearn"));
  for (auto const& [a, b] : cases) {
    double expected = NAN;
    ASSERT_TRUE(peer >> expected) << "no answer from the peer";
    EXPECT_NEAR(partition_nmi(a, b), expected, 1e-12);
  }
}

}  // namespace
}  // namespace orbel::analysis
