#pragma once
// The chunked walk shared by Leiden's local moving and refinement: chunks of
// max(4,096, n/32) nodes, evaluated in parallel only when their rows hold
// enough entries to pay, and the stamp test that tells whether a node's
// neighbour moved earlier in the current chunk.

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/symmetric.hpp"

namespace orbel::analysis::detail {

inline constexpr std::uint64_t kParallelRowEntries = 4096;
inline constexpr std::size_t kLeidenBatch = 256;

// 4,096 up to 131,103 nodes, n >> 5 beyond.
inline std::size_t leiden_chunk_nodes(std::size_t n) { return n > 131'103 ? n >> 5 : 4096; }

// Row entries of the nodes `node(i)` for i in [lo, hi).
template <class NodeAt>
std::uint64_t chunk_row_entries(CommunityGraph const& level, std::size_t lo, std::size_t hi, NodeAt node) {
  std::uint64_t entries = 0;
  for (std::size_t i = lo; i < hi; ++i) entries += level.offsets[node(i) + 1] - level.offsets[node(i)];
  return entries;
}

inline bool neighbour_stamped(CommunityGraph const& level, std::span<const std::uint32_t> stamp, std::uint32_t v,
                              std::uint32_t now) {
  for (auto e = level.offsets[v]; e < level.offsets[v + 1]; ++e)
    if (stamp[level.neighbours[e]] == now) return true;
  return false;
}

}  // namespace orbel::analysis::detail
