#pragma once
// Directed (k,l)-cores: the largest node set in which every member has at
// least k distinct in-neighbours and at least l distinct out-neighbours that
// are members too (parallel edges once, loops never), and the frontier of
// that family: for each k, the largest l whose core is not empty.

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/distinct_adjacency.hpp"
#include "core/error.hpp"
#include "core/job.hpp"

namespace orbel::analysis {

// The subgraph induced by the flagged nodes: `nodes` lists them ascending
// (position = sub-index) and `rows` holds, per sub-index, the sub-indices of
// its flagged neighbours in the order of the full row.
struct InducedRows {
  std::vector<std::uint32_t> nodes;
  DistinctAdjacencyPair rows;
};
// `flags` has one byte per node of `pair` (non-zero = kept).
InducedRows induced_distinct_rows(DistinctAdjacencyPair const& pair, std::span<const std::uint8_t> flags);

// Membership bytes (1 = member) of the (k,l)-core of the start set: one byte
// per node of `pair`, `start` non-zero for nodes that may be members. With
// k = 0 the in-condition removes nobody, with l = 0 the out-condition. The
// core is unique, so the removal order does not matter.
std::vector<std::uint8_t> kl_core_peel(DistinctAdjacencyPair const& pair, std::span<const std::uint8_t> start,
                                       std::uint32_t k, std::uint32_t l);

struct KlFrontierRow {
  std::uint32_t k = 0;
  std::uint32_t max_l = 0;
  std::uint64_t size = 0;  // members of the (k, max_l)-core
  bool operator==(KlFrontierRow const&) const = default;
};

// For k = 1 ... max_k on the whole node set of `rows` (normally the induced
// candidate rows), until the (k,1)-core is empty. The first level finds its
// largest l by doubling and bisection; later levels bisect below the
// previous level's largest l + 1, which is known empty because the (k,l)-core
// lies inside the (k-1,l)-core. Reads the cancellation flag and sets the
// progress stage "frontier k = {}" at the start of every level.
core::Result<std::vector<KlFrontierRow>> kl_core_frontier(DistinctAdjacencyPair const& rows, std::uint32_t max_k,
                                                          core::JobHandle const& job);

}  // namespace orbel::analysis
