#pragma once
// What networkx says of a small undirected graph: each node's degree and the
// nodes within one and two hops of it (the node included), sorted. The
// undirected-data tests check the window's answers against it.
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "peer_script.hpp"

namespace orbel::test {

struct NetworkxNeighbourhoods {
  std::vector<double> degree;
  std::vector<std::vector<std::uint32_t>> within1, within2;
};

inline NetworkxNeighbourhoods networkx_neighbourhoods(
    std::uint32_t nodes, std::vector<std::pair<std::uint32_t, std::uint32_t>> const& edges) {
  std::ostringstream input;
  input << R"({"n": )" << nodes << R"(, "edges": [)";
  for (std::size_t i = 0; i < edges.size(); ++i)
    input << (i ? "," : "") << "[" << edges[i].first << "," << edges[i].second << "]";
  input << "]}";
  auto out = run_peer(kPython, "app", "undirected_paths_networkx.py", input.str());
  EXPECT_TRUE(out) << "the networkx peer failed";
  NetworkxNeighbourhoods ref;
  std::istringstream lines(out.value_or(""));
  std::string kind;
  while (lines >> kind) {
    std::uint32_t v = 0, k = 0;
    double degree = 0;
    lines >> v >> degree;
    ref.degree.push_back(degree);
    for (auto* within : {&ref.within1, &ref.within2}) {
      lines >> k;
      auto& row = within->emplace_back(k);
      for (auto& u : row) lines >> u;
    }
  }
  return ref;
}

}  // namespace orbel::test
