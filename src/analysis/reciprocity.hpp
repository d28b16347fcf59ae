#pragma once
// How many distinct directed links of a view are returned, per node and
// globally (plain reciprocity r, link density, and Garlaschelli and
// Loffredo's rho, which corrects r for the reciprocity expected at that
// density). Loops and parallel edges are ignored.

#include <cstdint>
#include <vector>

#include "analysis/graph_view.hpp"

namespace orbel::analysis {

struct Reciprocity {
  std::vector<std::uint32_t> mutual;  // per dataset node: out-neighbours linking back
  std::vector<double> share;          // mutual / distinct out-degree; NaN without out-links
  std::uint64_t links = 0;            // L: distinct directed links between different nodes
  double mutual_sum = 0;              // M: each returned pair counted from both ends
  std::uint64_t nodes = 0;            // N: nodes in the view
  double r = 0;                       // M / L, 0 without links
  double density = 0;                 // L / (N (N - 1)), 0 below two nodes
  double rho = 0;                     // (r - density) / (1 - density), 0 at density 1
};

// Reads the out-rows of the view as directed links whatever the dataset's
// directed flag; callers refuse undirected datasets where that matters.
Reciprocity reciprocity(GraphView const& view);

}  // namespace orbel::analysis
