// PageRank, HITS, Katz and eigenvector centrality against networkx (with
// scipy's eigsh for the eigenvalue) on a few random simple graphs, directed
// and undirected. Skipped with a message when a peer module is missing.

#include <cmath>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "python_peer.hpp"
#include "rank_fixture.hpp"

namespace orbel::analysis {
namespace {

using testing::column_of;
using testing::full_view;
using testing::stat_of;

// Prints one line per node: pagerank, hub and authority (unit L2 norm),
// Katz with the given α (β = 1, not normalised) and eigenvector centrality;
// then the largest adjacency eigenvalue of an undirected graph by eigsh.
constexpr char kScript[] = R"PY(
import sys
import networkx as nx
import numpy as np
import scipy.sparse.linalg
lines = open(sys.argv[1]).read().split("\n")
n, directed = map(int, lines[0].split())
G = nx.DiGraph() if directed else nx.Graph()
G.add_nodes_from(range(n))
G.add_edges_from(tuple(map(int, l.split())) for l in lines[1:] if l.strip())
pr = nx.pagerank(G, alpha=0.85, tol=1e-15, max_iter=10000)
hubs, auth = nx.hits(G) if directed else ({v: 0 for v in G}, {v: 0 for v in G})
def unit(d):
    s = sum(x * x for x in d.values()) ** 0.5
    return {k: (v / s if s else 0) for k, v in d.items()}
hubs, auth = unit(hubs), unit(auth)
katz = nx.katz_centrality(G, alpha=ALPHA, beta=1.0, normalized=False, tol=1e-13, max_iter=100000)
eig = nx.eigenvector_centrality_numpy(G)
for v in range(n):
    print(repr(pr[v]), repr(hubs[v]), repr(auth[v]), repr(katz[v]), repr(eig[v]))
if not directed:
    A = nx.to_scipy_sparse_array(G, nodelist=range(n), dtype=float)
    print(repr(float(scipy.sparse.linalg.eigsh(A, k=1, which="LA")[0][0])))
)PY";

TEST(RankNetworkxPeer, PagerankHitsKatzAndEigenvectorAgree) {
  // The script imports all three modules, so a single missing one skips the whole test.
  for (auto const* module : {"networkx", "scipy", "numpy"}) {
    if (!testing::python_module_available(module)) {
      GTEST_SKIP() << "python3 with " << module << " is not installed; peer check skipped";
    }
  }
  struct Case {
    std::uint64_t seed;
    bool directed;
  };
  // Odd seeds give directed graphs and even seeds undirected ones. They hold no loops or parallel
  // edges, because networkx's Graph and DiGraph would merge parallel edges and then rank a
  // different graph.
  for (auto [seed, directed] : {Case{1, true}, Case{2, false}, Case{3, true}, Case{4, false}}) {
    SCOPED_TRACE(fmt::format("seed {} directed {}", seed, directed));
    auto g = testing::random_simple_graph(60, directed ? 600 : 400, seed, directed);
    auto view = full_view(g);
    // The tolerances are far tighter than the ones compared with below, so that what is left of
    // our own iteration error does not decide the outcome.
    auto pr = testing::rank_call("pagerank", {{"tolerance", "1e-15"}, {"max_iterations", "10000"}})(&run_pagerank, view);
    auto katz = testing::rank_call("katz", {{"tolerance", "1e-15"}, {"max_iterations", "100000"}})(&run_katz, view);
    auto eig = testing::rank_call("eigenvector", {{"tolerance", "1e-14"}, {"max_iterations", "100000"}})(
        &run_eigenvector, view);
    ASSERT_TRUE(pr && katz && eig);
    // HITS needs a directed graph, so for an undirected one this stays an error, and `hits` must
    // be dereferenced only under `directed`.
    core::Result<AnalysisResult> hits = std::unexpected(core::CoreError::message("undirected"));
    if (directed) {
      hits = testing::rank_call("hits", {{"tolerance", "1e-15"}, {"max_iterations", "100000"}})(&run_hits, view);
      ASSERT_TRUE(hits.has_value());
    }
    std::string script = kScript;
    // Katz scores depend on α, so the peer gets the value our run used; 17 significant digits
    // carry a double over unchanged. Only the first ALPHA in the script is replaced, so it must
    // occur there once.
    script.replace(script.find("ALPHA"), 5, fmt::format("{:.17g}", stat_of(*katz, "alpha")));
    std::istringstream peer(testing::run_python_peer(script, g, "orbel-rank-peer"));

    auto p = column_of<double>(*pr, "pagerank"), k = column_of<double>(*katz, "katz"),
         e = column_of<double>(*eig, "eigenvector");
    std::vector<double> h, a;
    if (directed) h = column_of<double>(*hits, "hub"), a = column_of<double>(*hits, "authority");
    double pl1 = 0;
    for (std::uint32_t v = 0; v < g.n; ++v) {
      double ppr = NAN, ph = NAN, pa = NAN, pk = NAN, pe = NAN;
      // The reads follow the order of the script's print, five numbers to a node. Undirected
      // graphs get zeros for hub and authority, which are read to keep the columns in step but not
      // compared.
      ASSERT_TRUE(peer >> ppr >> ph >> pa >> pk >> pe) << "peer output ended at node " << v;
      pl1 += std::fabs(p[v] - ppr);
      EXPECT_NEAR(p[v], ppr, 1e-9) << v;
      // Katz scores are not normalised, so their tolerance is relative: a peer score of 2 allows a
      // difference of 2e-7.
      EXPECT_NEAR(k[v], pk, 1e-7 * pk) << v;
      EXPECT_NEAR(e[v], pe, 1e-6) << v;
      if (directed) {
        EXPECT_NEAR(h[v], ph, 1e-6) << v;
        EXPECT_NEAR(a[v], pa, 1e-6) << v;
      }
    }
    // This is stricter than the check per node: 60 differences just under 1e-9 would each pass
    // there, yet sum to almost 6e-8.
    EXPECT_LT(pl1, 1e-8);
    if (!directed) {
      // The eigenvalue comes after the last node's line, so it can be read only once the loop has
      // consumed all the nodes.
      double lambda = NAN;
      ASSERT_TRUE(peer >> lambda);
      EXPECT_NEAR(stat_of(*eig, "eigenvalue"), lambda, 1e-9);
    }
  }
}

}  // namespace
}  // namespace orbel::analysis
