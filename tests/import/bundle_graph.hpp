#pragma once
// A committed bundle read back as text: its node IDs in node order and its
// edges as "a>b" by node ID, sorted.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "store/dataset.hpp"
#include "store/ids.hpp"

namespace orbel::import::testing {

struct Graph {
  std::vector<std::string> nodes;
  std::vector<std::string> edges;  // "a>b" by node ID text, sorted
};

inline Graph read_graph(std::filesystem::path const& bundle) {
  Graph g;
  auto ds = store::open_dataset(bundle);
  EXPECT_TRUE(ds) << ds.error().display();
  if (!ds) return g;
  auto const& d = **ds;
  for (std::uint64_t i = 0; i < d.node_count(); ++i)
    g.nodes.push_back(store::id_text(store::external_id_at(d.node_id_column(), i)));
  for (std::uint64_t e = 0; e < d.edge_count(); ++e) g.edges.push_back(g.nodes[d.src()[e]] + ">" + g.nodes[d.dst()[e]]);
  std::sort(g.edges.begin(), g.edges.end());
  return g;
}

}  // namespace orbel::import::testing
