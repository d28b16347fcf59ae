// Weak and strong components, condensation levels and reciprocity checked
// against networkx on random multigraphs (loops and parallel edges
// included). Skipped with a message when python3 or networkx is missing.

#include <cmath>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "analysis/components.hpp"
#include "analysis/condensation.hpp"
#include "analysis/reciprocity.hpp"
#include "python_peer.hpp"
#include "structure_fixtures.hpp"

namespace orbel::analysis {
namespace {

// Reads "n directed" and "src dst" lines; prints the weak ("W") and strong ("S")
// partitions as one line of node lists each separated by "|", the
// condensation depth and height of every node ("C v depth height"), and the
// overall reciprocity and density of the loop-free simple digraph ("R").
constexpr char kScript[] = R"PY(
import sys
import networkx as nx
lines = open(sys.argv[1]).read().split("\n")
n = int(lines[0].split()[0])
D = nx.DiGraph()
D.add_nodes_from(range(n))
for l in lines[1:]:
    if l.strip():
        s, d = map(int, l.split())
        D.add_edge(s, d)
def parts(cs):
    return "|".join(" ".join(map(str, sorted(c))) for c in cs)
print("W " + parts(nx.weakly_connected_components(D)))
print("S " + parts(nx.strongly_connected_components(D)))
C = nx.condensation(D)
depth, height = {}, {}
for c in nx.topological_sort(C):
    depth[c] = max([depth[p] + 1 for p in C.predecessors(c)], default=0)
for c in reversed(list(nx.topological_sort(C))):
    height[c] = max([height[s] + 1 for s in C.successors(c)], default=0)
for v in range(n):
    c = C.graph["mapping"][v]
    print("C %d %d %d" % (v, depth[c], height[c]))
D.remove_edges_from(list(nx.selfloop_edges(D)))
r = nx.overall_reciprocity(D) if D.number_of_edges() else 0.0
print("R %r %r %d" % (r, nx.density(D), D.number_of_edges()))
)PY";

// The peer's partition as labels: every node gets the smallest node of its part.
std::vector<std::uint32_t> partition_labels(std::string const& parts, std::uint64_t n) {
  std::vector<std::uint32_t> labels(n, kNoComponent);
  std::istringstream in(parts);
  std::string part;
  while (std::getline(in, part, '|')) {
    std::istringstream nodes(part);
    std::vector<std::uint32_t> members;
    for (std::uint32_t v; nodes >> v;) members.push_back(v);
    for (auto v : members) labels.at(v) = members.front();
  }
  return labels;
}

TEST(StructureNetworkxPeer, ComponentsCondensationAndReciprocityAgree) {
  if (!testing::python_module_available("networkx")) GTEST_SKIP() << "python3 with networkx is not installed; peer check skipped";
  struct Case {
    std::uint64_t n, m, seed;
  };
  // From many small components to one giant strong component.
  for (auto c : {Case{200, 150, 1}, Case{200, 260, 2}, Case{150, 600, 3}, Case{60, 400, 4}}) {
    SCOPED_TRACE(c.seed);
    auto g = testing::random_graph(c.n, c.m, c.seed);
    auto view = testing::full_view(g);
    auto weak = weak_components(view, nullptr).value();
    auto strong = strong_components(view, nullptr).value();
    auto depth = condensation_layers(view, strong.labels, strong.count(), true).value();
    auto height = condensation_layers(view, strong.labels, strong.count(), false).value();
    auto rec = reciprocity(view);

    std::istringstream lines(testing::run_python_peer(kScript, g, "orbel-structure-peer"));
    std::string line;
    std::size_t checked = 0;
    while (std::getline(lines, line)) {
      std::string kind = line.substr(0, 1);
      std::string rest = line.size() > 2 ? line.substr(2) : "";
      if (kind == "W" || kind == "S") {
        auto peer = partition_labels(rest, g.n);
        EXPECT_TRUE(testing::same_partition(kind == "W" ? weak.labels : strong.labels, peer)) << kind;
      } else if (kind == "C") {
        std::istringstream in(rest);
        std::uint32_t v, d, h;
        in >> v >> d >> h;
        EXPECT_EQ(depth[strong.labels[v]], d) << line;
        EXPECT_EQ(height[strong.labels[v]], h) << line;
      } else if (kind == "R") {
        std::istringstream in(rest);
        double r, density;
        std::uint64_t links;
        in >> r >> density >> links;
        EXPECT_EQ(rec.links, links);
        EXPECT_NEAR(rec.r, r, 1e-12);
        EXPECT_NEAR(rec.density, density, 1e-12);
      } else {
        continue;
      }
      ++checked;
    }
    EXPECT_EQ(checked, g.n + 3) << "the peer printed too little; is its output intact?";
  }
}

}  // namespace
}  // namespace orbel::analysis
