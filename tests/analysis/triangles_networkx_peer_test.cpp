// Truss numbers, per-node triangles, the triad census and the null model's
// observed statistics against python3-networkx (`k_truss`, `triangles`,
// `triadic_census`, `degree_assortativity_coefficient`,
// `rich_club_coefficient`, `transitivity`) on random multigraphs with loops
// and parallel edges. Skipped with a message when python3 or networkx is
// missing.

#include <cmath>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "analysis/null_model.hpp"
#include "analysis/triads.hpp"
#include "analysis/triangle_runs.hpp"
#include "analysis/triangles.hpp"
#include "python_peer.hpp"
#include "run_fixture.hpp"
#include "structure_fixtures.hpp"

namespace orbel::analysis {
namespace {


// "E u v k" per pair (u < v) with its truss number, "N v t" per node.
constexpr char kTrussScript[] = R"PY(
truss = {}
k = 2
H = nx.k_truss(G, k)
while H.number_of_edges() > 0:
    for u, v in H.edges():
        truss[(min(u, v), max(u, v))] = k
    k += 1
    H = nx.k_truss(G, k)
for (u, v), t in truss.items():
    print("E %d %d %d" % (u, v, t))
for v, t in nx.triangles(G).items():
    print("N %d %d" % (v, t))
)PY";

// Prints one "T name count" line per class. The names are appended to "t" to look up our stats, so
// both sides must spell the classes alike.
constexpr char kTriadScript[] = R"PY(
for name, count in nx.triadic_census(G).items():
    print("T %s %d" % (name, count))
)PY";

// "A r" (directed out/in assortativity), or "R k rc" per rich-club degree and
// "X t" (transitivity) on an undirected graph.
constexpr char kNullScript[] = R"PY(
if directed:
    print("A %.17g" % nx.degree_assortativity_coefficient(G, x="out", y="in"))
else:
    for k, rc in nx.rich_club_coefficient(G, normalized=False).items():
        print("R %d %.17g" % (k, rc))
    print("X %.17g" % nx.transitivity(G))
)PY";

void skip_without_networkx() {
  if (!testing::python_module_available("networkx")) {
    GTEST_SKIP() << "python3 with networkx is not installed; peer check skipped";
  }
}

// The peer raises k until the k-truss has no edges and overwrites each pair's entry on the way, so
// the last value kept is the largest k whose truss still holds that pair.
TEST(TrianglesNetworkxPeer, TrussNumbersAndTrianglesMatchNetworkx) {
  skip_without_networkx();
  for (auto [n, m, seed] : {std::tuple{60u, 400u, 1u}, std::tuple{120u, 1500u, 2u}, std::tuple{40u, 500u, 3u}}) {
    SCOPED_TRACE(seed);
    auto const g = testing::random_graph(n, m, seed, false);
    auto const view = testing::full_view(g);
    auto r = testing::AdapterCall{}(&run_truss, view);
    ASSERT_TRUE(r.has_value());
    // This column has one entry per edge row, while the peer reports one value per node pair. The
    // final loop maps each row to its pair.
    auto const edge_truss = testing::column_of<std::int64_t>(*r, "truss");
    auto const triangles = node_triangle_counts(view);
    // Keys are (smaller, larger) node index, the order in which the script prints them.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::int64_t> peer;
    // The shared reader script runs first and supplies `G`, on which the appended script works.
    std::istringstream lines(testing::run_python_peer(std::string(testing::kReadNetworkxGraph) + kTrussScript, g, "orbel-truss-peer"));
    std::string tag;
    std::uint64_t nodes_checked = 0;
    while (lines >> tag) {
      if (tag == "E") {
        std::uint32_t u, v;
        std::int64_t k;
        lines >> u >> v >> k;
        peer[{u, v}] = k;
      } else {
        std::uint32_t v;
        std::uint64_t t;
        lines >> v >> t;
        // Triangle counts are compared as they arrive, but truss values are collected first,
        // because several parallel rows may need the same entry.
        EXPECT_EQ(triangles[v], t) << "node " << v;
        ++nodes_checked;
      }
    }
    // Without this count, empty output from the peer would skip the loop and its triangle checks
    // unnoticed. The peer must print a line for each node, including those in no triangle.
    ASSERT_EQ(nodes_checked, n) << "the peer printed too little; is networkx intact?";
    for (std::size_t e = 0; e < g.src.size(); ++e) {
      auto const s = g.src[e], t = g.dst[e];
      if (s == t) {
        // A loop belongs to no node pair, so it has no truss number and the peer map has no entry
        // for it.
        EXPECT_EQ(edge_truss[e], -1);
        continue;
      }
      // Parallel edges and both directions of a pair lead to the same key. A pair the peer didn't
      // report makes `at` throw, which fails the test.
      EXPECT_EQ(edge_truss[e], peer.at({std::min(s, t), std::max(s, t)})) << s << "-" << t;
    }
  }
}

TEST(TrianglesNetworkxPeer, TriadCensusMatchesNetworkx) {
  skip_without_networkx();
  for (auto [n, m, seed] : {std::tuple{50u, 300u, 4u}, std::tuple{80u, 1200u, 5u}}) {
    SCOPED_TRACE(seed);
    auto const g = testing::random_graph(n, m, seed, true);
    testing::AdapterCall call;
    // A limit of 2^30 is far above 1200 edges, so the exact census runs; a sampled estimate could
    // not be compared by equality.
    call.params["exact-limit"] = json::Value(std::uint64_t{1} << 30);
    call.params["samples"] = json::Value(std::uint64_t{0});
    call.params["null"] = json::Value(std::uint64_t{0});
    call.params["seed"] = json::Value(std::uint64_t{1});
    auto r = call(&run_triads, testing::full_view(g));
    ASSERT_TRUE(r.has_value());
    std::istringstream lines(testing::run_python_peer(std::string(testing::kReadNetworkxGraph) + kTriadScript, g, "orbel-triad-peer"));
    std::string tag, name;
    double count;
    std::size_t classes = 0;
    // Reading stops at the first line that doesn't fit tag, name and number, so the class count
    // after the loop also catches output that breaks off.
    while (lines >> tag >> name >> count) {
      EXPECT_EQ(testing::stat_of(*r, "t" + name), count) << name;
      ++classes;
    }
    EXPECT_EQ(classes, kTriadClasses) << "the peer printed too little; is networkx intact?";
  }
}

TEST(TrianglesNetworkxPeer, NullStatisticsMatchNetworkx) {
  skip_without_networkx();
  // The directed graph exercises the assortativity line, and the two undirected ones exercise the
  // rich club and transitivity lines.
  for (auto [n, m, seed, directed] : {std::tuple{200u, 1500u, 6u, true}, std::tuple{150u, 900u, 7u, false},
                                      std::tuple{300u, 3000u, 8u, false}}) {
    SCOPED_TRACE(seed);
    auto const g = testing::random_graph(n, m, seed, directed);
    // The statistics are measured on this list and its degrees, taken from the observed graph
    // itself. No replica is drawn, so the values depend on no random swaps.
    auto const list = build_simple_edge_list(testing::full_view(g));
    auto const degrees = degree_arrays(list);
    std::istringstream lines(testing::run_python_peer(std::string(testing::kReadNetworkxGraph) + kNullScript, g, "orbel-null-peer"));
    std::string tag;
    std::size_t checked = 0;
    while (lines >> tag) {
      if (tag == "A") {
        double r;
        lines >> r;
        EXPECT_NEAR(degree_assortativity_statistic()->measure(list, degrees), r, 1e-9);
      } else if (tag == "R") {
        std::uint32_t k;
        double rc;
        lines >> k >> rc;
        // The peer chooses the degrees k, and a statistic is created for each one it prints.
        EXPECT_NEAR(rich_club_statistic(k)->measure(list, degrees), rc, 1e-12) << "k " << k;
      } else {
        double t;
        lines >> t;
        EXPECT_NEAR(transitivity_statistic()->measure(list, degrees), t, 1e-12);
      }
      ++checked;
    }
    // A directed graph yields one "A" line. An undirected one yields an "X" line and at least two
    // "R" lines, so fewer than three means truncated output.
    EXPECT_GE(checked, directed ? 1u : 3u) << "the peer printed too little; is networkx intact?";
  }
}

}  // namespace
}  // namespace orbel::analysis
