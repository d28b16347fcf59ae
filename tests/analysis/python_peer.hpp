#pragma once
// Running a python3 peer (networkx and friends, under Debian's interpreter)
// on a test graph: the graph goes to a temporary file as "n directed" then
// "src dst" lines, the script reads it as sys.argv[1], and its standard output
// comes back as text. Tests skip with a message when the module is missing.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <unistd.h>

#include "test_graph.hpp"

namespace orbel::analysis::testing {

inline constexpr char kPeerPython[] = "/usr/bin/python3";

// A peer script's opening: reads the graph file as G, networkx's DiGraph or
// Graph as stored, with loops dropped and parallel edges merged; n and
// directed hold the header's values.
inline constexpr char kReadNetworkxGraph[] = R"PY(
import sys
import networkx as nx
lines = open(sys.argv[1]).read().split("\n")
n, directed = map(int, lines[0].split())
G = nx.DiGraph() if directed else nx.Graph()
G.add_nodes_from(range(n))
for l in lines[1:]:
    if l.strip():
        s, d = map(int, l.split())
        if s != d:
            G.add_edge(s, d)
)PY";

inline bool python_module_available(std::string_view module) {
  std::string cmd = std::string(kPeerPython) + " -c 'import " + std::string(module) + "' > /dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// `stem` keeps the temporary files of concurrently running tests apart.
inline std::string run_python_peer(std::string_view script, TestGraph const& g, std::string_view stem) {
  auto dir = std::filesystem::temp_directory_path();
  auto base = std::string(stem) + "-" + std::to_string(::getpid());
  auto graph_file = dir / (base + ".txt");
  auto script_file = dir / (base + ".py");
  {
    std::ofstream f(graph_file);
    f << g.n << ' ' << (g.directed ? 1 : 0) << '\n';
    for (std::size_t e = 0; e < g.src.size(); ++e) f << g.src[e] << ' ' << g.dst[e] << '\n';
    std::ofstream(script_file) << script;
  }
  std::string cmd = std::string(kPeerPython) + " " + script_file.string() + " " + graph_file.string();
  std::string output;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (std::size_t k = std::fread(buf, 1, sizeof buf, p)) output.append(buf, k);
    ::pclose(p);
  }
  std::filesystem::remove(graph_file);
  std::filesystem::remove(script_file);
  return output;
}

// A peer's answer of the form "VALUE N M" then M lines "u v": one number
// it computed and the graph it computed it on. Empty when the answer is cut
// short or missing.
struct ValueAndPairs {
  double value = 0;
  std::uint64_t n = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
};
inline std::optional<ValueAndPairs> read_value_and_pairs(std::string const& answer) {
  std::istringstream in(answer);
  ValueAndPairs out;
  std::size_t m = 0;
  if (!(in >> out.value >> out.n >> m)) return std::nullopt;
  out.pairs.resize(m);
  for (auto& [u, v] : out.pairs)
    if (!(in >> u >> v)) return std::nullopt;
  return out;
}

}  // namespace orbel::analysis::testing
