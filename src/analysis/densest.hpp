#pragma once
// Dense subgraphs of a view, in two senses.
//
// Undirected: Greedy++ on the symmetric projection. Each pass peels the node
// of smallest degree + load until none is left, remembering the best density
// |E|/|V| seen after any removal; a peeled node's load grows by its degree at
// removal, so later passes peel differently and the best density climbs
// towards the optimum. One pass is Charikar's greedy 2-approximation.
//
// Directed: the [x,y]-cores (sources S, each with >= x out-neighbours in T;
// targets T, each with >= y in-neighbours in S). The core with the largest
// x·y has density |E(S,T)|/sqrt(|S||T|) within a factor 2 of the directed
// densest subgraph.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "analysis/distinct_adjacency.hpp"
#include "analysis/graph_view.hpp"
#include "analysis/symmetric.hpp"
#include "core/error.hpp"
#include "core/job.hpp"
#include "core/json/value.hpp"

namespace orbel::analysis {

struct GreedyPlusPlus {
  std::vector<double> pass_densities;  // the best density of each pass, in pass order
  std::vector<std::uint8_t> members;   // per dataset node, 1 in the best subgraph found
  double density = 0;                  // its |E|/|V|; 0 for a graph without edges
  std::uint64_t edges = 0;             // its edge count
};

// `csr` is the projection of `view`; nodes outside the view's node mask take
// no part. `passes` 0 runs one pass. Reads `cancel` before every pass. Ties
// keep the earlier (larger) subgraph within a pass and the earlier pass
// across passes; heap ties go to the smaller node index, so the result is
// fully determined.
core::Result<GreedyPlusPlus> greedy_pp_densest(SymmetricCsr const& csr, GraphView const& view, std::uint64_t passes,
                                               core::CancelFlag const* cancel);

struct XyCoreMasks {
  std::vector<std::uint8_t> sources;  // S, one byte per node
  std::vector<std::uint8_t> targets;  // T, one byte per node
};
// The [x,y]-core of the start set (both S and T start as `start`); it is
// empty exactly when S has no member.
XyCoreMasks xy_core_peel(DistinctAdjacencyPair const& pair, std::span<const std::uint8_t> start, std::uint32_t x,
                         std::uint32_t y);

struct XyCoreSearch {
  XyCoreMasks core;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> frontier;  // (x, largest y), x = 1, 2, 4, ...
  std::uint32_t x = 1, y = 1;                                       // the chosen core
  std::uint64_t edges = 0;                                          // |E(S,T)|
  double density = 0;                                               // edges / max(sqrt(|S||T|), 1)
};
// For x doubling from 1 up to the largest out-row, the largest y with a
// non-empty [x,y]-core by bisection; keeps the first pair with the largest
// x·y ((1,1) when none). Reads `cancel` before every x.
core::Result<XyCoreSearch> search_xy_cores(DistinctAdjacencyPair const& pair, std::span<const std::uint8_t> start,
                                           core::CancelFlag const* cancel);

// Rows of the "passes" table: [start + i + 1, density i] per density, a
// non-finite density as null.
std::vector<std::vector<json::Value>> densest_pass_rows(std::span<const double> densities, std::uint64_t start);

}  // namespace orbel::analysis
