// Closeness, harmonic centrality, sampled betweenness and clustering against
// python3-networkx (`closeness_centrality`, `harmonic_centrality`,
// `betweenness_centrality`, `clustering`, `average_clustering`,
// `transitivity`) on random multigraphs with loops and parallel edges.
// Skipped with a message when python3 or networkx is missing.

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <tuple>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "distance_fixture.hpp"
#include "python_peer.hpp"

namespace orbel::analysis {
namespace {

using testing::column_of;
using testing::full_view;
using testing::run_named;
using testing::stat_of;

// "V name node value" for closeness in each direction and harmonic centrality.
constexpr char kCentralityScript[] = R"PY(
U = G.to_undirected() if directed else G
R = G.reverse() if directed else G
for name, values in (("in", nx.closeness_centrality(G)), ("out", nx.closeness_centrality(R)),
                     ("both", nx.closeness_centrality(U)), ("harmonic", nx.harmonic_centrality(G))):
    for v, c in values.items():
        print("V %s %d %.17g" % (name, v, c))
)PY";

// With normalized=True networkx divides by (n - 1)(n - 2), the ordered pairs that leave the node
// itself out, so these values need rescaling before they are compared. Seventeen significant
// digits are enough to carry a double through text unchanged.
constexpr char kBetweennessScript[] = R"PY(
for v, b in nx.betweenness_centrality(G, normalized=True).items():
    print("B %d %.17g" % (v, b))
)PY";

// Weighted: W holds one weight per edge row; parallel edges add up.
constexpr char kClusteringScript[] = R"PY(
H = nx.Graph()
H.add_nodes_from(range(n))
rows = [l for l in lines[1:] if l.strip()]
for (l, w) in zip(rows, W):
    s, d = map(int, l.split())
    if s != d:
        if H.has_edge(s, d):
            H[s][d]["weight"] += w
        else:
            H.add_edge(s, d, weight=w)
for v, c in nx.clustering(H).items():
    print("C %d %.17g" % (v, c))
for v, c in nx.clustering(H, weight="weight").items():
    print("W %d %.17g" % (v, c))
print("A %.17g" % nx.average_clustering(H, count_zeros=True))
print("T %.17g" % nx.transitivity(H))
)PY";

void skip_without_networkx() {
  if (!testing::python_module_available("networkx")) {
    GTEST_SKIP() << "python3 with networkx is not installed; peer check skipped";
  }
}

// Collects the peer's lines that start with `tag` into name -> node -> value. "V in 3 0.25" ends
// up as out["in"][3] = 0.25. The other tags carry no name, so "B 3 0.25" is stored under the
// default, empty name. Output that mixes several tags can be read once per tag, since lines of
// other kinds are passed over.
std::map<std::string, std::map<std::uint32_t, double>> read_tagged(std::string const& text, std::string_view tag) {
  std::map<std::string, std::map<std::uint32_t, double>> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string t, name;
    in >> t;
    if (t != tag) continue;
    if (tag == "V") in >> name;
    std::uint32_t v;
    double x;
    in >> v >> x;
    // A node printed twice under one name keeps its last value.
    out[name][v] = x;
  }
  return out;
}

// Each label the script prints doubles as the `direction` parameter and as the key into `peer`, so
// the two spellings must stay equal. In the undirected third graph the script uses G itself for
// all three, so every direction is held to the same values there.
TEST(DistancesNetworkxPeer, ClosenessAndHarmonicMatchNetworkx) {
  skip_without_networkx();
  for (auto [n, m, seed, directed] : {std::tuple{50u, 120u, 1u, true}, std::tuple{70u, 90u, 2u, true},
                                      std::tuple{60u, 100u, 3u, false}}) {
    SCOPED_TRACE(seed);
    auto const g = testing::random_graph(n, m, seed, directed);
    auto const view = full_view(g);
    // The reader script goes first because the centrality script uses the `G` and `directed` it
    // sets up.
    auto peer = read_tagged(testing::run_python_peer(std::string(testing::kReadNetworkxGraph) + kCentralityScript, g, "orbel-closeness-peer"), "V");
    // Indexing a map with [] makes up a 0 for a missing node, so cut-off output would pass for
    // wrong numbers below; the count stops the test first.
    ASSERT_EQ(peer["in"].size(), n) << "the peer printed too little; is networkx intact?";
    for (std::string direction : {"in", "out", "both"}) {
      auto r = run_named("closeness", view, {{"direction", direction}});
      ASSERT_TRUE(r) << r.error().display();
      auto values = column_of<double>(*r, "closeness");
      for (std::uint32_t v = 0; v < n; ++v) EXPECT_NEAR(values[v], peer[direction][v], 1e-12) << direction << " " << v;
    }
    // The exact method is requested because an estimate could not be held to 1e-12.
    auto h = run_named("hyperball", view, {{"method", "exact"}});
    ASSERT_TRUE(h) << h.error().display();
    auto harmonic = column_of<double>(*h, "harmonic");
    for (std::uint32_t v = 0; v < n; ++v) EXPECT_NEAR(harmonic[v], peer["harmonic"][v], 1e-12) << v;
  }
}

// Sampled values are random, so the test asks for closeness at a share of the nodes instead of at
// each one. Three sampling seeds per graph keep the result from resting on a single lucky draw.
TEST(DistancesNetworkxPeer, BetweennessWithinEpsilonOfNetworkx) {
  skip_without_networkx();
  double const epsilon = 0.01, delta = 0.1;
  for (auto [n, m, seed, directed] : {std::tuple{60u, 150u, 4u, true}, std::tuple{50u, 90u, 5u, false}}) {
    auto const g = testing::random_graph(n, m, seed, directed);
    auto const view = full_view(g);
    auto peer = read_tagged(testing::run_python_peer(std::string(testing::kReadNetworkxGraph) + kBetweennessScript, g, "orbel-btw-peer"), "B");
    ASSERT_EQ(peer[""].size(), n) << "the peer printed too little; is networkx intact?";
    for (std::string sample_seed : {"1", "2", "3"}) {
      SCOPED_TRACE(fmt::format("graph {} seed {}", seed, sample_seed));
      auto r = run_named("betweenness", view,
                         {{"epsilon", fmt::format("{}", epsilon)}, {"delta", fmt::format("{}", delta)}, {"seed", sample_seed}});
      ASSERT_TRUE(r) << r.error().display();
      auto values = column_of<double>(*r, "betweenness");
      std::uint32_t within = 0;
      for (std::uint32_t v = 0; v < n; ++v) {
        // Rescales from (n - 1)(n - 2) pairs to all n(n - 1) ordered pairs, the scale the analysis
        // reports on. For n = 60 the factor is 58/60, about 0.967; without it the comparison would
        // carry a bias that grows with the value.
        double const expected = peer[""][v] * (n - 2.0) / n;
        within += std::abs(values[v] - expected) <= epsilon ? 1 : 0;
      }
      // With delta 0.1, at least 54 of 60 nodes, or 45 of 50, must lie within epsilon.
      EXPECT_GE(within, (1 - delta) * n);
      EXPECT_EQ(stat_of(*r, "bound_met"), 1.0);
    }
  }
}

// The script rebuilds the graph as a simple undirected one, without loops and with parallel
// weights summed, so direction must not matter to the analysis either: seeds 6 and 8 give directed
// graphs, seed 7 an undirected one. One peer run yields the plain, weighted and whole-graph
// figures.
TEST(DistancesNetworkxPeer, ClusteringMatchesNetworkx) {
  skip_without_networkx();
  for (auto [n, m, seed] : {std::tuple{40u, 200u, 6u}, std::tuple{80u, 500u, 7u}, std::tuple{30u, 60u, 8u}}) {
    SCOPED_TRACE(seed);
    auto g = testing::random_graph(n, m, seed, seed % 2 == 0);
    g.weight.emplace();
    std::string weights = "W = [";
    for (std::size_t e = 0; e < g.src.size(); ++e) {
      // Weights run from 1 to 5; with seed 6 the first edges get 2, 4 and 1. They are appended to
      // the graph and to the Python list in the same edge order, which is what lets the script
      // pair rows with weights by position.
      auto const w = static_cast<float>(1 + (e * 7 + seed) % 5);  // whole numbers: sums exact in floats
      g.weight->push_back(w);
      weights += fmt::format("{},", w);
    }
    // Python accepts the trailing comma left before the bracket.
    weights += "]\n";
    g.build();
    auto const view = full_view(g);
    // The weight list sits between the two scripts because the clustering script reads `W` as it
    // builds its graph.
    auto text = testing::run_python_peer(std::string(testing::kReadNetworkxGraph) + weights + kClusteringScript, g, "orbel-clust-peer");
    auto plain = read_tagged(text, "C")[""];
    auto weighted = read_tagged(text, "W")[""];
    ASSERT_EQ(plain.size(), n) << "the peer printed too little; is networkx intact?";
    auto r = run_named("clustering", view);
    auto w = run_named("clustering", view, {{"weighted", "true"}});
    ASSERT_TRUE(r && w);
    auto c = column_of<double>(*r, "clustering");
    auto cw = column_of<double>(*w, "clustering");
    for (std::uint32_t v = 0; v < n; ++v) {
      EXPECT_NEAR(c[v], plain[v], 1e-12) << v;
      EXPECT_NEAR(cw[v], weighted[v], 1e-12) << v;
    }
    // The two whole-graph figures have no node number, so read_tagged cannot parse them and the
    // text is scanned again here. Both are checked against the unweighted run, as the script
    // computes them without weights.
    std::istringstream lines(text);
    std::string tag;
    while (lines >> tag) {
      if (tag == "A" || tag == "T") {
        double x;
        lines >> x;
        EXPECT_NEAR(stat_of(*r, tag == "A" ? "average_clustering" : "transitivity"), x, 1e-12) << tag;
      } else {
        // Drops the rest of a per-node line, so that its node number and value are not taken for
        // tags.
        std::string rest;
        std::getline(lines, rest);
      }
    }
  }
}

}  // namespace
}  // namespace orbel::analysis
