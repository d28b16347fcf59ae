#pragma once
// Distinct neighbour rows of a view: per node its distinct out- (or in-)
// neighbours inside the view, ascending, parallel edges merged and loops
// left out. Owned, so it outlives the view it was built from.

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/graph_view.hpp"

namespace orbel::analysis {

struct DistinctAdjacency {
  std::vector<std::uint64_t> off;  // node_count + 1 entries, off[0] = 0
  std::vector<std::uint32_t> nbr;  // each row strictly increasing, never its own node

  std::uint64_t node_count() const { return off.empty() ? 0 : off.size() - 1; }
  // v must be below node_count.
  std::span<const std::uint32_t> row(std::uint32_t v) const {
    return std::span<const std::uint32_t>(nbr).subspan(off[v], off[v + 1] - off[v]);
  }
};

// Out-rows first, in-rows second, of the same view.
struct DistinctAdjacencyPair {
  DistinctAdjacency out;
  DistinctAdjacency in;
};

// `out` selects out-rows (edges v->u give u in v's row); otherwise in-rows.
// Rows of nodes outside the node mask are empty. Two parallel passes: count,
// then fill each row's own slice, sort and de-duplicate it; then compact.
DistinctAdjacency distinct_adjacency(GraphView const& view, bool out);
DistinctAdjacencyPair distinct_adjacency_pair(GraphView const& view);

// Sorted union of v's out-row and in-row (its undirected distinct
// neighbourhood). v must be below the node count.
std::vector<std::uint32_t> merged_distinct_neighbours(DistinctAdjacencyPair const& pair, std::uint32_t v);

}  // namespace orbel::analysis
