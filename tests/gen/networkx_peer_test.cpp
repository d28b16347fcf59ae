// Structure of generated graphs checked by networkx on the written CSV and
// node-link files: the dag is acyclic, scc-chain's components are its blocks
// and its condensation a chain, the bow-tie's seven regions have their sizes,
// the grid holds its lattice, the chain is a path, and the node-link document
// reads with the link key "edges". Skipped with a message when python3 or
// networkx is missing.

#include <cstdio>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "analysis/python_peer.hpp"
#include "gen/files.hpp"

namespace orbel::gen {
namespace {

namespace fs = std::filesystem;

// Prints one line per graph. Nodes are loaded from nodes.csv before the edges, so nodes without
// edges still count, and the first letter of each ID is cut off to get its number. For scc, 44
// nodes in blocks of 8 give five full blocks and one of 4, so the condensed chain's longest path
// must be 5. The bow-tie regions come from what the core reaches and what reaches it. The
// TypeError fallback serves networkx releases that name the link key with a different argument.
constexpr char kScript[] = R"PY(
import csv, json, sys
import networkx as nx
root = sys.argv[1]
def graph(name):
    G = nx.MultiDiGraph()
    with open(f"{root}/{name}/nodes.csv") as f:
        G.add_nodes_from(int(r["id"][1:]) for r in csv.DictReader(f))
    with open(f"{root}/{name}/edges.csv") as f:
        G.add_edges_from((int(r["source"][1:]), int(r["target"][1:])) for r in csv.DictReader(f))
    return G
out = []
D = nx.DiGraph(graph("dag"))
out.append("dag %s" % nx.is_directed_acyclic_graph(D))
S = nx.DiGraph(graph("scc"))
comps = sorted(sorted(c) for c in nx.strongly_connected_components(S))
blocks = [list(range(b, min(b + 8, 44))) for b in range(0, 44, 8)]
C = nx.condensation(S)
out.append("scc %s %s" % (comps == blocks, nx.dag_longest_path_length(C) == len(blocks) - 1))
B = nx.DiGraph(graph("bowtie"))
core = max(nx.strongly_connected_components(B), key=len)
c0 = next(iter(core))
from_core = nx.descendants(B, c0) | {c0}
to_core = nx.ancestors(B, c0) | {c0}
inn = to_core - core
outt = from_core - core
rest = set(B) - core - inn - outt
from_in = set().union(*(nx.descendants(B, v) for v in inn)) & rest
to_out = set().union(*(nx.ancestors(B, v) for v in outt)) & rest
tubes = from_in & to_out
in_t = from_in - tubes
out_t = to_out - tubes
disc = rest - from_in - to_out
out.append("bowtie " + "/".join(str(len(x)) for x in (core, inn, outt, in_t, out_t, tubes, disc)))
G = nx.Graph(graph("grid"))
lattice = {tuple(sorted((r * 10 + c, r2 * 10 + c2))) for (r, c), (r2, c2) in nx.grid_2d_graph(10, 10).edges()}
out.append("grid %s" % lattice.issubset({tuple(sorted(e)) for e in G.edges()}))
P = nx.DiGraph(graph("chain"))
out.append("chain %s" % (set(P.edges()) == set(nx.path_graph(50, create_using=nx.DiGraph).edges())))
with open(f"{root}/nl/graph.nodelink.json") as f:
    data = json.load(f)
try:
    N = nx.node_link_graph(data, edges="edges")
except TypeError:
    N = nx.node_link_graph(data, link="edges")
e0 = data["edges"][0]
out.append("nodelink %d %d %s" % (N.number_of_nodes(), N.number_of_edges(), N.has_edge(e0["source"], e0["target"])))
print("\n".join(out))
)PY";

// Puts the script beside the generated folders and returns what it prints. The root must already
// exist, which the earlier writes ensure. The script prints once, at its very end, so an exception
// on the way gives an empty string and the caller's comparison fails.
std::string run_script(fs::path const& root) {
  auto script = root / "check.py";
  // The temporary stream is flushed and closed at the end of this statement, before python3 opens
  // the file.
  std::ofstream(script) << kScript;
  std::string cmd = fmt::format("{} {} {}", analysis::testing::kPeerPython, script.string(), root.string());
  std::string output;
  // Only standard output comes through the pipe; a Python traceback goes to the test's own
  // standard error. If the pipe can't be opened, the result stays empty.
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (std::size_t k = std::fread(buf, 1, sizeof buf, p)) output.append(buf, k);
    ::pclose(p);
  }
  return output;
}

TEST(NetworkxPeer, GeneratedStructuresHoldTheirShapes) {
  if (!analysis::testing::python_module_available("networkx"))
    GTEST_SKIP() << "python3 with networkx is not installed; peer check skipped";
  const auto root = fs::temp_directory_path() / fmt::format("orbel-gen-networkx-{}", ::getpid());
  fs::remove_all(root);
  // One generated graph; name is both its folder under the root and the name the script looks for,
  // so the two must change together.
  struct Graph {
    std::string name;
    Topology topology;
    std::uint64_t nodes, edges, cs;
    GeneratedFormat format;
  };
  // Sizes are tied to the script and the expected text. The 10 by 10 lattice has 180 links, so 200
  // edges leave extras and the script asks only for a subset. The chain's 49 edges are exactly the
  // path over 50 nodes, so there it asks for equality.
  const Graph graphs[] = {
      {"dag", Topology::Dag, 3000, 20000, 10, GeneratedFormat::Csv},
      {"scc", Topology::SccChain, 44, 600, 8, GeneratedFormat::Csv},
      {"bowtie", Topology::BowTie, 100, 600, 10, GeneratedFormat::Csv},
      {"grid", Topology::Grid, 100, 200, 10, GeneratedFormat::Csv},
      {"chain", Topology::Chain, 50, 49, 10, GeneratedFormat::Csv},
      {"nl", Topology::Mixed, 200, 700, 10, GeneratedFormat::NodeLink},
  };
  for (auto const& g : graphs) {
    GeneratorParams p;
    p.topology = g.topology;
    p.nodes = g.nodes;
    p.edges = g.edges;
    p.community_size = g.cs;
    p.seed = 21;
    auto written = write_generated_graph(root / g.name, p, g.format);
    ASSERT_TRUE(written) << written.error().display();
  }
  // The output is held in memory, so the folder can go before the comparison.
  const auto output = run_script(root);
  fs::remove_all(root);
  // The bow-tie's sizes are core, in, out, in-tendrils, out-tendrils, tubes and disconnected;
  // 30+20+20+7+7+6+10 accounts for the 100 nodes.
  EXPECT_EQ(output,
            "dag True\n"
            "scc True True\n"
            "bowtie 30/20/20/7/7/6/10\n"
            "grid True\n"
            "chain True\n"
            "nodelink 200 700 True\n");
}

}  // namespace
}  // namespace orbel::gen
