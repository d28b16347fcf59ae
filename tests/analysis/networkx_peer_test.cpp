// Neighbourhoods, shortest path lengths and two-hop link scores checked
// against networkx on a few random multigraphs (loops and parallel edges
// included). Skipped with a message when python3 or networkx is missing.

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "analysis/link_candidates.hpp"
#include "analysis/neighbourhood.hpp"
#include "analysis/shortest_path.hpp"
#include "python_peer.hpp"
#include "test_graph.hpp"

namespace orbel::analysis {
namespace {

// Reads "n directed" and "src dst" lines; prints, per seed and direction, the
// nodes within 2 hops with their distance ("H"), the multigraph edge ids among
// them ("E"); per pair the shortest path length or -1 ("P"); per seed the
// non-adjacent two-hop nodes with common-neighbour count and Adamic-Adar ("L").
constexpr char kScript[] = R"PY(
import sys
import networkx as nx
lines = open(sys.argv[1]).read().split("\n")
n, directed = map(int, lines[0].split())
edges = [tuple(map(int, l.split())) for l in lines[1:] if l.strip()]
G = nx.MultiDiGraph()
G.add_nodes_from(range(n))
for i, (s, d) in enumerate(edges):
    G.add_edge(s, d, key=i)
D = nx.DiGraph(G)
U = nx.Graph(G.to_undirected())
U.remove_edges_from(list(nx.selfloop_edges(U)))
out = []
for seed in range(5):
    for name, graph in (("out", D), ("in", D.reverse()), ("both", nx.Graph(D.to_undirected()))):
        dist = nx.single_source_shortest_path_length(graph, seed, cutoff=2)
        out.append("H %d %s %s" % (seed, name, " ".join("%d %d" % (v, h) for v, h in sorted(dist.items()))))
        ids = sorted(k for s, d, k in G.edges(keys=True) if s in dist and d in dist)
        out.append("E %d %s %s" % (seed, name, " ".join(map(str, ids))))
    for target in range(n - 5, n):
        P = D if directed else nx.Graph(D.to_undirected())
        try:
            length = nx.shortest_path_length(P, seed, target)
        except nx.NetworkXNoPath:
            length = -1
        out.append("P %d %d %d" % (seed, target, length))
    nbrs = set(U[seed])
    two = sorted({w for u in nbrs for w in U[u]} - nbrs - {seed})
    for w, (_, _, aa) in zip(two, nx.adamic_adar_index(U, [(seed, w) for w in two])):
        out.append("L %d %d %d %r" % (seed, w, len(list(nx.common_neighbors(U, seed, w))), aa))
print("\n".join(out))
)PY";

// Each graph goes to the Python script, and the lines it prints are dispatched on their first
// letter and compared with our own answer for the same nodes. The script decides which questions
// are asked, so the counts after the loop guard against it asking too few.
TEST(NetworkxPeer, NeighbourhoodsPathsAndTwoHopScoresAgree) {
  if (!testing::python_module_available("networkx")) GTEST_SKIP() << "python3 with networkx is not installed; peer check skipped";
  for (auto [seed, directed] : {std::pair{1u, true}, std::pair{2u, false}, std::pair{3u, true}}) {
    testing::TestGraph g = testing::random_graph(40, 70, seed, directed);
    std::istringstream lines(testing::run_python_peer(kScript, g, "orbel-views-peer"));
    std::string line;
    std::size_t checked = 0;
    // Counts the L lines per seed. A line can only show that a peer candidate is missing on our
    // side; the totals compared at the end also show candidates the peer does not have.
    std::map<std::uint32_t, std::size_t> peer_candidates;
    std::map<std::pair<std::uint32_t, std::string>, Neighbourhood> hoods;
    // The H and E lines of one seed and direction share a single search. Returning a reference is
    // sound because inserting into a std::map leaves references to its other entries valid.
    auto hood = [&](std::uint32_t s, std::string const& name) -> Neighbourhood const& {
      auto key = std::pair{s, name};
      if (!hoods.count(key)) {
        Direction dir = name == "out" ? Direction::Out : name == "in" ? Direction::In : Direction::Both;
        std::vector<std::uint32_t> seeds{s};
        // Dereferenced unchecked: the script's seeds are 0 to 4, in range for 40 nodes. The caps
        // are at their maximum because the script has no cap to match.
        hoods[key] = *reach_within_hops(g.arrays(), seeds, dir, 2, UINT64_MAX, UINT64_MAX);
      }
      return hoods[key];
    };
    while (std::getline(lines, line)) {
      std::istringstream in(line);
      std::string kind;
      in >> kind;
      if (kind == "H" || kind == "E") {
        std::uint32_t s;
        std::string name;
        in >> s >> name;
        auto const& h = hood(s, name);
        if (kind == "H") {
          // Compared as sets, since the script sorts by node ID and our list need not be in that
          // order.
          std::set<std::pair<std::uint32_t, std::uint32_t>> expected, got(h.nodes.begin(), h.nodes.end());
          for (std::uint32_t v, d; in >> v >> d;) expected.insert({v, d});
          EXPECT_EQ(got, expected) << line;
        } else {
          std::vector<std::uint32_t> expected;
          for (std::uint32_t e; in >> e;) expected.push_back(e);
          // Compared in order: the script sorts its edge keys, which are positions in the edge
          // list, so our edge IDs must come out ascending too.
          EXPECT_EQ(h.edges, expected) << line;
        }
      } else if (kind == "P") {
        std::uint32_t s, t;
        long length;
        in >> s >> t >> length;
        auto r = shortest_path_bidirectional(g.arrays(), s, t, UINT64_MAX);
        auto* found = std::get_if<PathOutcome::Found>(&r->value);
        // No path becomes -1, the value the script prints when networkx finds none.
        EXPECT_EQ(found ? static_cast<long>(found->edges.size()) : -1L, length) << line;
        if (found) {
          // Several shortest paths may tie, so the path is not compared with the peer's; instead
          // edge i must join nodes i and i + 1, which needs one more node than edges.
          for (std::size_t i = 0; i < found->edges.size(); ++i) {
            std::uint32_t e = found->edges[i], a = found->nodes[i], b = found->nodes[i + 1];
            bool joins = (g.src[e] == a && g.dst[e] == b) || (!directed && g.src[e] == b && g.dst[e] == a);
            EXPECT_TRUE(joins) << line << " edge " << e;
          }
        }
      } else if (kind == "L") {
        std::uint32_t s, w, common;
        double aa;
        in >> s >> w >> common >> aa;
        ++peer_candidates[s];
        auto r = two_hop_candidates(g.arrays(), s, UINT64_MAX, UINT64_MAX);
        // Looked up by node, so the order of the candidates is left open.
        auto it = std::find_if(r->candidates.begin(), r->candidates.end(),
                               [&](LinkCandidate const& c) { return c.node == w; });
        // Fatal, because the iterator is dereferenced on the next lines.
        ASSERT_NE(it, r->candidates.end()) << line;
        EXPECT_EQ(it->common, common) << line;
        EXPECT_NEAR(it->adamic_adar, aa, 1e-12) << line;
      } else {
        continue;
      }
      ++checked;
    }
    // A full answer has at least 55 lines per graph: 5 seeds, each with 3 directions of H and E
    // and 5 targets of P. Without this check an empty answer would skip the whole loop body.
    EXPECT_GT(checked, 40u) << "the peer printed too little; is its output intact?";
    for (std::uint32_t s = 0; s < 5; ++s) {
      // A seed with no L lines reads as 0 from the map, so we must then find no candidates either.
      EXPECT_EQ(two_hop_candidates(g.arrays(), s, UINT64_MAX, UINT64_MAX)->candidates.size(), peer_candidates[s])
          << "seed " << s;
    }
  }
}

}  // namespace
}  // namespace orbel::analysis
