#pragma once
// Every node within a number of hops of some seeds, following out-edges,
// in-edges or both over all edges of a dataset, and the edges among the nodes
// found. Bounded by a node cap and a cap on adjacency entries examined; a
// reached cap shows as `truncated`, never as a failure.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "analysis/direction.hpp"
#include "analysis/graph_arrays.hpp"
#include "core/error.hpp"

namespace orbel::analysis {

struct Neighbourhood {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> nodes;  // (node, hop) in discovery order
  std::vector<std::uint32_t> edges;                            // ascending edge ids
  std::uint64_t examined = 0;  // adjacency entries examined by both phases
  bool truncated = false;
};

// Seeds must be node indices below the node count; the first one that is not
// is reported as a validation error.
core::Result<Neighbourhood> reach_within_hops(GraphArrays const& graph, std::span<const std::uint32_t> seeds,
                                              Direction direction, std::uint32_t max_hops, std::uint64_t node_cap,
                                              std::uint64_t edge_cap);
core::Result<Neighbourhood> reach_within_hops(store::Dataset const& dataset, std::span<const std::uint32_t> seeds,
                                              Direction direction, std::uint32_t max_hops, std::uint64_t node_cap,
                                              std::uint64_t edge_cap);

namespace detail {
core::Status check_nodes(std::span<const std::uint32_t> nodes, std::uint64_t node_count);
}

}  // namespace orbel::analysis
