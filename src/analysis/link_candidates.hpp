#pragma once
// Links proposed for one node: nodes two steps away in the stored symmetric
// projection that are not yet neighbours, scored by the neighbours they share
// (Adamic-Adar, with the resource-allocation sum and the shared count beside
// it), best first. A work budget bounds the neighbour-row entries scanned.

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/graph_arrays.hpp"
#include "core/error.hpp"

namespace orbel::analysis {

struct LinkCandidate {
  double adamic_adar = 0;          // sum over shared u of 1 / ln(degree u)
  double resource_allocation = 0;  // sum over shared u of 1 / degree u
  std::uint32_t node = 0;
  std::uint32_t common = 0;  // shared neighbours scanned
  bool operator==(LinkCandidate const&) const = default;
};

struct LinkCandidates {
  std::vector<LinkCandidate> candidates;  // at most k, best first
  bool truncated = false;                 // the work budget stopped the scan
};

// With `rank` (per node its place in node-ID order) neighbours of one degree
// are scanned, and candidates of one score (to its last 12 bits,
// `tie_rounded`) listed, in that order; without it by node index.
core::Result<LinkCandidates> two_hop_candidates(GraphArrays const& graph, std::uint32_t node, std::uint64_t k,
                                                std::uint64_t work_budget, std::span<const std::uint32_t> rank = {});
// Undirected, in node-ID order, so that two files listing one graph in
// other orders propose the same links.
core::Result<LinkCandidates> two_hop_candidates(store::Dataset const& dataset, std::uint32_t node, std::uint64_t k,
                                                std::uint64_t work_budget);

}  // namespace orbel::analysis
