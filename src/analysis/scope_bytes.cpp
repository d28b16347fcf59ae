/*
 * Expands the view's node bit mask into a vector of bytes, filled in parallel ranges, or all ones
 * when there is no mask.
 */
#include "analysis/scope_bytes.hpp"

#include "core/pool.hpp"

namespace orbel::analysis {

std::vector<std::uint8_t> view_scope_bytes(GraphView const& view) {
  auto const n = view.arrays.node_count;
  if (!view.node_mask) return std::vector<std::uint8_t>(n, 1);
  std::vector<std::uint8_t> bytes(n);
  // Each node writes a byte of its own, so the ranges need no lock.
  core::parallel_for(0, n, 1 << 16, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) bytes[v] = bitset_contains(*view.node_mask, v) ? 1 : 0;
  });
  return bytes;
}

}  // namespace orbel::analysis
