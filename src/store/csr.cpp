// Compressed rows and the symmetric projection.
//
// Rows are built by counting, an exclusive prefix sum and placement through
// per-node atomic cursors; placement order depends on scheduling, so every row
// is then sorted (by edge index for the directed rows, by neighbour then edge
// for the projection), after which the content is fixed whatever the thread
// count. Per-node counters are 32-bit to halve their memory; a count that would
// pass them is refused rather than wrapped.

#include "store/csr.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/pool.hpp"

namespace orbel::store {

namespace {

constexpr std::size_t kEdgeGrain = 65536;
constexpr std::size_t kNodeGrain = 1024;
constexpr std::size_t kScanGrain = 1 << 16;
constexpr std::uint32_t kCounterMax = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kNoNode = std::numeric_limits<std::uint32_t>::max();

// Records the lowest node whose counter overflowed, so the error names the
// same node for any thread count.
struct OverflowNode {
  std::atomic<std::uint32_t> node{kNoNode};
  void note(std::uint32_t v) {
    auto cur = node.load(std::memory_order_relaxed);
    while (v < cur && !node.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
    }
  }
  bool hit() const { return node.load() != kNoNode; }
};

// Adds 1 to counter v; remembers v when the counter was already full.
inline void count_one(std::vector<std::uint32_t>& counters, std::uint32_t v, OverflowNode& overflow) {
  auto old = std::atomic_ref<std::uint32_t>(counters[v]).fetch_add(1, std::memory_order_relaxed);
  if (old == kCounterMax) [[unlikely]] overflow.note(v);
}

// First value in `values` not below `limit`, searched in parallel.
std::optional<std::uint32_t> find_out_of_range(std::span<const std::uint32_t> values, std::uint64_t limit) {
  std::atomic<bool> found{false};
  std::atomic<std::uint32_t> value{0};
  core::parallel_for(0, values.size(), kScanGrain, [&](std::size_t lo, std::size_t hi) {
    if (found.load(std::memory_order_relaxed)) return;
    for (std::size_t i = lo; i < hi; ++i) {
      if (values[i] >= limit) {
        bool expected = false;
        if (found.compare_exchange_strong(expected, true)) value.store(values[i]);
        return;
      }
    }
  });
  if (!found.load()) return std::nullopt;
  return value.load();
}

}  // namespace

Status check_endpoint_range(std::uint64_t node_count, std::span<const std::uint32_t> src,
                            std::span<const std::uint32_t> dst) {
  for (auto side : {src, dst}) {
    if (auto bad = find_out_of_range(side, node_count)) {
      return std::unexpected(
          CoreError::validation(fmt::format("endpoint {} out of range for {} nodes", *bad, node_count)));
    }
  }
  return {};
}

Result<std::uint64_t> fill_compressed_rows(std::span<const std::uint32_t> from, std::span<const std::uint32_t> to,
                                           std::span<std::uint64_t> off, std::span<std::uint32_t> eid,
                                           std::span<std::uint32_t> nbr) {
  if (from.size() != to.size()) {
    return std::unexpected(CoreError::validation("endpoint arrays differ in length"));
  }
  if (off.empty() || eid.size() != from.size() || nbr.size() != from.size()) {
    return std::unexpected(CoreError::validation("compressed row arrays do not match the counts"));
  }
  const std::size_t n = off.size() - 1;
  const std::size_t m = from.size();

  std::uint64_t longest = 0;
  {
    std::vector<std::uint32_t> counters(n, 0);
    OverflowNode overflow;
    core::parallel_for(0, m, kScanGrain, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t e = lo; e < hi; ++e) count_one(counters, from[e], overflow);
    });
    if (overflow.hit()) {
      return std::unexpected(CoreError::limit(
          fmt::format("node {} has more than {} edges in one direction", overflow.node.load(), kCounterMax)));
    }
    off[0] = 0;
    for (std::size_t v = 0; v < n; ++v) {
      off[v + 1] = off[v] + counters[v];
      longest = std::max<std::uint64_t>(longest, counters[v]);
    }
  }

  {
    std::vector<std::uint64_t> cursor(off.begin(), off.end() - 1);
    core::parallel_for(0, m, kEdgeGrain, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t e = lo; e < hi; ++e) {
        auto p = std::atomic_ref<std::uint64_t>(cursor[from[e]]).fetch_add(1, std::memory_order_relaxed);
        eid[p] = static_cast<std::uint32_t>(e);
      }
    });
  }

  core::parallel_for(0, n, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) {
      if (off[v + 1] - off[v] > 1) std::sort(eid.begin() + off[v], eid.begin() + off[v + 1]);
    }
  });

  core::parallel_for(0, m, kScanGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t k = lo; k < hi; ++k) nbr[k] = to[eid[k]];
  });
  return longest;
}

std::uint64_t count_self_loops(std::span<const std::uint32_t> src, std::span<const std::uint32_t> dst) {
  std::atomic<std::uint64_t> loops{0};
  const std::size_t m = std::min(src.size(), dst.size());
  core::parallel_for(0, m, kScanGrain, [&](std::size_t lo, std::size_t hi) {
    std::uint64_t local = 0;
    for (std::size_t e = lo; e < hi; ++e) local += src[e] == dst[e];
    loops.fetch_add(local, std::memory_order_relaxed);
  });
  return loops.load();
}

std::uint64_t count_isolated_nodes(std::uint64_t node_count, std::span<const std::uint32_t> src,
                                   std::span<const std::uint32_t> dst) {
  std::vector<std::uint32_t> seen((node_count + 31) / 32, 0);
  for (auto side : {src, dst}) {
    core::parallel_for(0, side.size(), kScanGrain, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t e = lo; e < hi; ++e) {
        std::uint32_t v = side[e];
        std::atomic_ref<std::uint32_t>(seen[v / 32]).fetch_or(1u << (v % 32), std::memory_order_relaxed);
      }
    });
  }
  std::atomic<std::uint64_t> touched{0};
  core::parallel_for(0, seen.size(), kScanGrain, [&](std::size_t lo, std::size_t hi) {
    std::uint64_t local = 0;
    for (std::size_t i = lo; i < hi; ++i) local += static_cast<std::uint64_t>(std::popcount(seen[i]));
    touched.fetch_add(local, std::memory_order_relaxed);
  });
  return node_count - touched.load();
}

WeightMerge weight_merge_for(WeightKind kind) {
  switch (kind) {
    case WeightKind::Distance:
    case WeightKind::Cost:
      return WeightMerge::Min;
    case WeightKind::Count:
    case WeightKind::Similarity:
    case WeightKind::Strength:
      break;
  }
  return WeightMerge::Sum;
}

std::uint64_t symmetric_projection_peak_bytes(std::uint64_t node_count, std::uint64_t edge_count, bool weighted) {
  // Half-edge entries (16 bytes per edge), up to 16 bytes per node for the
  // offsets and cursors or counts, and the outputs (at most two entries per
  // edge, 8 bytes each, 12 with weights). Saturates instead of wrapping.
  __extension__ using U128 = unsigned __int128;
  const U128 bytes = static_cast<U128>(edge_count) * 16 +
                                  static_cast<U128>(node_count + 1) * 16 +
                                  static_cast<U128>(edge_count) * 2 * (weighted ? 12 : 8);
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  return bytes > kMax ? kMax : static_cast<std::uint64_t>(bytes);
}

Result<SymmetricArrays> compute_symmetric_projection(std::uint64_t node_count, std::span<const std::uint32_t> src,
                                                     std::span<const std::uint32_t> dst,
                                                     std::optional<EdgeWeights> weights) {
  if (src.size() != dst.size()) {
    return std::unexpected(CoreError::validation("endpoint arrays differ in length"));
  }
  if (weights && weights->values.size() != src.size()) {
    return std::unexpected(CoreError::validation(
        fmt::format("{} weights for {} edges", weights->values.size(), src.size())));
  }
  const std::size_t n = node_count;
  const std::size_t m = src.size();

  std::vector<std::uint64_t> start(n + 1, 0);
  {
    std::vector<std::uint32_t> counters(n, 0);
    OverflowNode overflow;
    core::parallel_for(0, m, kEdgeGrain, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t e = lo; e < hi; ++e) {
        if (src[e] == dst[e]) continue;
        count_one(counters, src[e], overflow);
        count_one(counters, dst[e], overflow);
      }
    });
    if (overflow.hit()) {
      return std::unexpected(CoreError::limit(
          fmt::format("node {} has more than {} incident edges", overflow.node.load(), kCounterMax)));
    }
    for (std::size_t v = 0; v < n; ++v) start[v + 1] = start[v] + counters[v];
  }

  std::vector<std::uint64_t> entry(start[n], 0);
  {
    std::vector<std::uint64_t> cursor(start.begin(), start.end() - 1);
    core::parallel_for(0, m, kEdgeGrain, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t e = lo; e < hi; ++e) {
        const std::uint32_t s = src[e];
        const std::uint32_t d = dst[e];
        if (s == d) continue;
        auto p = std::atomic_ref<std::uint64_t>(cursor[s]).fetch_add(1, std::memory_order_relaxed);
        auto q = std::atomic_ref<std::uint64_t>(cursor[d]).fetch_add(1, std::memory_order_relaxed);
        entry[p] = (std::uint64_t{d} << 32) | e;
        entry[q] = (std::uint64_t{s} << 32) | e;
      }
    });
  }

  SymmetricArrays out;
  out.off.assign(n + 1, 0);
  // Distinct counts land in off[v + 1] and are turned into offsets in place.
  core::parallel_for(0, n, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) {
      auto first = entry.begin() + start[v];
      auto last = entry.begin() + start[v + 1];
      std::sort(first, last);
      std::uint64_t distinct = 0;
      for (auto it = first; it != last; ++it) {
        if (it == first || (*it >> 32) != (*(it - 1) >> 32)) ++distinct;
      }
      out.off[v + 1] = distinct;
    }
  });
  for (std::size_t v = 0; v < n; ++v) {
    out.max_degree = std::max(out.max_degree, out.off[v + 1]);
    out.off[v + 1] += out.off[v];
  }

  const std::uint64_t arcs = out.off[n];
  out.nbr.assign(arcs, 0);
  out.mult.assign(arcs, 0);
  if (weights) out.w.emplace(arcs, 0.0f);

  core::parallel_for(0, n, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) {
      std::uint64_t k = out.off[v];
      std::uint64_t i = start[v];
      const std::uint64_t end = start[v + 1];
      while (i < end) {
        const std::uint32_t u = static_cast<std::uint32_t>(entry[i] >> 32);
        std::uint64_t j = i;
        float merged = std::numeric_limits<float>::quiet_NaN();
        for (; j < end && static_cast<std::uint32_t>(entry[j] >> 32) == u; ++j) {
          if (!weights) continue;
          const float x = weights->values[static_cast<std::uint32_t>(entry[j])];
          if (std::isnan(x)) continue;
          if (std::isnan(merged)) {
            merged = x;
          } else if (weights->merge == WeightMerge::Sum) {
            merged += x;
          } else if (x < merged) {
            merged = x;
          }
        }
        out.nbr[k] = u;
        out.mult[k] = static_cast<std::uint32_t>(j - i);
        if (weights) (*out.w)[k] = merged;
        ++k;
        i = j;
      }
    }
  });
  return out;
}

}  // namespace orbel::store
