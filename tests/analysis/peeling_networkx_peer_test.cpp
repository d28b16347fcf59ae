// Core numbers and onion layers against networkx `core_number` and
// `onion_layers`, and the Greedy++ density against the exact densest
// subgraph that networkx maximum flow finds (Goldberg's cut construction),
// on random multigraphs with loops and parallel edges. Skipped with a message
// when python3 or networkx is missing.

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "analysis/cores.hpp"
#include "analysis/densest.hpp"
#include "python_peer.hpp"
#include "structure_fixtures.hpp"

namespace orbel::analysis {
namespace {

// Reads the graph file as G, the loop-free simple projection with n nodes.
constexpr char kReadProjection[] = R"PY(
import sys
from fractions import Fraction
import networkx as nx
lines = open(sys.argv[1]).read().split("\n")
n = int(lines[0].split()[0])
G = nx.Graph()
G.add_nodes_from(range(n))
for l in lines[1:]:
    if l.strip():
        s, d = map(int, l.split())
        if s != d:
            G.add_edge(s, d)
)PY";

// Prints "K v core onion" per node.
constexpr char kCoresScript[] = R"PY(
core = nx.core_number(G)
onion = nx.onion_layers(G)
for v in range(n):
    print("K %d %d %d" % (v, core[v], onion[v]))
)PY";

// Prints "D numerator denominator": the largest |E(S)|/|S| of the
// projection. A set denser than a/b exists exactly when the minimum
// s-t cut of Goldberg's network (s->v: m b, v->t: m b + 2a - deg(v) b, both
// ways along every edge: b) is below m n b; the optimum is the smallest
// candidate fraction with no denser set.
constexpr char kDensestScript[] = R"PY(
m = G.number_of_edges()
def denser_than(g):
    a, b = g.numerator, g.denominator
    F = nx.DiGraph()
    for v in G:
        F.add_edge("s", v, capacity=m * b)
        F.add_edge(v, "t", capacity=m * b + 2 * a - G.degree(v) * b)
    for u, v in G.edges():
        F.add_edge(u, v, capacity=b)
        F.add_edge(v, u, capacity=b)
    return nx.maximum_flow_value(F, "s", "t") < m * n * b
candidates = sorted({Fraction(a, b) for b in range(1, n + 1) for a in range(0, m + 1)})
lo, hi = 0, len(candidates) - 1
while lo < hi:
    mid = (lo + hi) // 2
    if denser_than(candidates[mid]):
        lo = mid + 1
    else:
        hi = mid
print("D %d %d" % (candidates[lo].numerator, candidates[lo].denominator))
)PY";

TEST(PeelingNetworkxPeer, CoreNumbersAndOnionLayersMatchNetworkx) {
  if (!testing::python_module_available("networkx")) {
    GTEST_SKIP() << "python3 with networkx is not installed; peer check skipped";
  }
  struct Case {
    std::uint64_t n, m, seed;
  };
  // Sparse trees and isolated nodes up to a dense core.
  for (auto c : {Case{200, 120, 1}, Case{200, 400, 2}, Case{150, 900, 3}, Case{80, 1200, 4}, Case{300, 300, 5}}) {
    SCOPED_TRACE(c.seed);
    auto g = testing::random_graph(c.n, c.m, c.seed, false);
    auto view = testing::full_view(g);
    auto got = onion_decomposition(view, build_symmetric_csr(view));
    auto const script = std::string(kReadProjection) + kCoresScript;
    std::istringstream lines(testing::run_python_peer(script, g, "orbel-cores-peer"));
    std::string tag;
    std::uint32_t v, core, onion;
    std::uint64_t checked = 0;
    while (lines >> tag >> v >> core >> onion) {
      ASSERT_EQ(tag, "K");
      ASSERT_LT(v, g.n);
      EXPECT_EQ(got.core[v], core) << "node " << v;
      EXPECT_EQ(got.onion[v], onion) << "node " << v;
      ++checked;
    }
    EXPECT_EQ(checked, g.n) << "the peer printed too little; is its output intact?";
  }
}

TEST(PeelingNetworkxPeer, OnePassDensityWithinTwoOfNetworkxMaxFlowOptimum) {
  if (!testing::python_module_available("networkx")) {
    GTEST_SKIP() << "python3 with networkx is not installed; peer check skipped";
  }
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    auto g = testing::random_graph(12 + seed, 14 + 5 * seed, seed);
    auto view = testing::full_view(g);
    auto const csr = build_symmetric_csr(view);
    auto const script = std::string(kReadProjection) + kDensestScript;
    std::istringstream line(testing::run_python_peer(script, g, "orbel-densest-peer"));
    std::string tag;
    double num = 0, den = 0;
    ASSERT_TRUE(line >> tag >> num >> den) << "the peer printed nothing; is networkx intact?";
    double const optimum = num / den;
    auto one = greedy_pp_densest(csr, view, 1, nullptr);
    auto many = greedy_pp_densest(csr, view, 32, nullptr);
    ASSERT_TRUE(one && many);
    EXPECT_GE(2 * one->density, optimum - 1e-12);
    EXPECT_LE(one->density, optimum + 1e-12);
    EXPECT_GE(many->density, one->density);
    EXPECT_LE(many->density, optimum + 1e-12);
  }
}

}  // namespace
}  // namespace orbel::analysis
