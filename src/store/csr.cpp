// Compressed rows and the symmetric projection.
//
// Rows are built by counting, an exclusive prefix sum and placement. Both the
// counting and the placement split the work by node range rather than by edge
// range: each task owns a contiguous range of nodes, scans every edge and
// touches only the counters and cursors of its own nodes. That costs one
// extra sequential scan of the endpoints per task but needs no atomics, so
// hubs (nodes in a large share of all edges) cause no contention, and since
// every task meets the edges in ascending order, each row comes out in edge
// order without a sort. The projection still sorts each row by neighbour.
// Output is the same byte for byte for any thread count. Per-node counters
// are 32-bit to halve their memory; a count that would pass them is refused
// rather than wrapped.

#include "store/csr.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "core/huge_pages.hpp"
#include "core/pool.hpp"
#include "core/try.hpp"
#include "store/array.hpp"
#include "store/manifest.hpp"
#include "store/staging.hpp"

namespace orbel::store {

namespace {

// Rows at least this long are sorted by all threads together.
constexpr std::uint64_t kLongRow = 1 << 20;
constexpr std::size_t kPiecesPerThread = 32;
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

// Adds 1 to a counter owned by the calling task; remembers v when the counter
// was already full.
inline void count_one(std::uint32_t& counter, std::uint32_t v, OverflowNode& overflow) {
  if (counter == kCounterMax) [[unlikely]] {
    overflow.note(v);
    return;
  }
  ++counter;
}

// Boundaries of node ranges, one task each: a single range on one thread, a
// few per thread otherwise so that uneven ranges still balance.
std::size_t range_count(std::size_t n) {
  const std::size_t threads = core::thread_count();
  const std::size_t want = threads <= 1 ? 1 : 2 * threads;
  return std::max<std::size_t>(1, std::min(want, n));
}

std::vector<std::uint64_t> even_node_ranges(std::size_t n) {
  const std::size_t k = range_count(n);
  std::vector<std::uint64_t> bounds(k + 1);
  for (std::size_t b = 0; b <= k; ++b) bounds[b] = n / k * b + std::min(b, n % k);
  return bounds;
}

// Ranges holding about the same number of row entries each, from the offsets;
// `pieces` of them (at most one per node), by default range_count's.
std::vector<std::uint64_t> balanced_node_ranges(std::span<const std::uint64_t> off, std::size_t pieces = 0) {
  const std::size_t n = off.size() - 1;
  const std::size_t k = pieces == 0 ? range_count(n) : std::max<std::size_t>(1, std::min(pieces, n));
  const std::uint64_t total = off[n];
  std::vector<std::uint64_t> bounds{0};
  for (std::size_t b = 1; b < k; ++b) {
    const std::uint64_t target = total / k * b;
    auto it = std::lower_bound(off.begin(), off.end() - 1, target);
    bounds.push_back(std::max<std::uint64_t>(bounds.back(), static_cast<std::uint64_t>(it - off.begin())));
  }
  bounds.push_back(n);
  return bounds;
}

// Runs f(lo, hi) for every non-empty range, in parallel. Node indices fit 32
// bits (node_count is at most 4294967295), so the ranges are passed as such.
template <class F>
void for_each_node_range(std::vector<std::uint64_t> const& bounds, F&& f) {
  core::parallel_for(0, bounds.size() - 1, 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t b = lo; b < hi; ++b) {
      if (bounds[b] < bounds[b + 1]) {
        f(static_cast<std::uint32_t>(bounds[b]), static_cast<std::uint32_t>(bounds[b + 1]));
      }
    }
  });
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
    for_each_node_range(even_node_ranges(n), [&](std::uint32_t lo, std::uint32_t hi) {
      const std::uint32_t width = hi - lo;
      for (std::size_t e = 0; e < m; ++e) {
        const std::uint32_t v = from[e];
        if (v - lo < width) count_one(counters[v], v, overflow);
      }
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

  std::vector<std::uint64_t> cursor(off.begin(), off.end() - 1);
  for_each_node_range(balanced_node_ranges(off), [&](std::uint32_t lo, std::uint32_t hi) {
    const std::uint32_t width = hi - lo;
    for (std::size_t e = 0; e < m; ++e) {
      const std::uint32_t v = from[e];
      if (v - lo < width) {
        const std::uint64_t p = cursor[v]++;
        eid[p] = static_cast<std::uint32_t>(e);
        nbr[p] = to[e];
      }
    }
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
        const std::uint32_t v = side[e];
        const std::uint32_t bit = 1u << (v % 32);
        std::atomic_ref<std::uint32_t> word(seen[v / 32]);
        // Reading first keeps the words of busy nodes shared between the
        // cores' caches instead of moving them on every edge.
        if ((word.load(std::memory_order_relaxed) & bit) == 0) word.fetch_or(bit, std::memory_order_relaxed);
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
    for_each_node_range(even_node_ranges(n), [&](std::uint32_t lo, std::uint32_t hi) {
      const std::uint32_t width = hi - lo;
      for (std::size_t e = 0; e < m; ++e) {
        const std::uint32_t s = src[e];
        const std::uint32_t d = dst[e];
        if (s == d) continue;
        if (s - lo < width) count_one(counters[s], s, overflow);
        if (d - lo < width) count_one(counters[d], d, overflow);
      }
    });
    if (overflow.hit()) {
      return std::unexpected(CoreError::limit(
          fmt::format("node {} has more than {} incident edges", overflow.node.load(), kCounterMax)));
    }
    for (std::size_t v = 0; v < n; ++v) start[v + 1] = start[v] + counters[v];
  }

  // Half-edge entries: the neighbour in the high 32 bits, the edge index in
  // the low 32 bits, so that sorting a row orders it by neighbour, then edge.
  // Every entry is written by the placement below, so the buffer starts
  // unfilled: its pages are first touched there, by all threads, instead of
  // by one zero fill.
  const auto entry_buffer = std::make_unique_for_overwrite<std::uint64_t[]>(start[n]);
  core::advise_huge_pages(entry_buffer.get(), start[n] * sizeof(std::uint64_t));
  const std::span<std::uint64_t> entry(entry_buffer.get(), start[n]);
  {
    std::vector<std::uint64_t> cursor(start.begin(), start.end() - 1);
    for_each_node_range(balanced_node_ranges(start), [&](std::uint32_t lo, std::uint32_t hi) {
      const std::uint32_t width = hi - lo;
      for (std::size_t e = 0; e < m; ++e) {
        const std::uint32_t s = src[e];
        const std::uint32_t d = dst[e];
        if (s == d) continue;
        if (s - lo < width) entry[cursor[s]++] = (std::uint64_t{d} << 32) | e;
        if (d - lo < width) entry[cursor[d]++] = (std::uint64_t{s} << 32) | e;
      }
    });
  }

  SymmetricArrays out;
  out.off.assign(n + 1, 0);
  // The per-row passes below split the nodes by entries, many pieces per
  // thread: early nodes (the first seen, often hubs) can hold much of all
  // entries, so equal node counts would leave one thread with most of the work.
  const auto pieces = balanced_node_ranges(start, kPiecesPerThread * core::thread_count());
  // Rows are sorted in place; a row long enough to dominate one task (a hub)
  // is left for a parallel sort of its own afterwards.
  std::vector<std::uint32_t> long_rows;
  std::mutex long_rows_mutex;
  for_each_node_range(pieces, [&](std::uint32_t lo, std::uint32_t hi) {
    for (std::size_t v = lo; v < hi; ++v) {
      if (start[v + 1] - start[v] >= kLongRow) {
        std::lock_guard lock(long_rows_mutex);
        long_rows.push_back(static_cast<std::uint32_t>(v));
        continue;
      }
      std::sort(entry.begin() + start[v], entry.begin() + start[v + 1]);
    }
  });
  for (std::uint32_t v : long_rows) core::parallel_sort(entry.begin() + start[v], entry.begin() + start[v + 1]);
  // Distinct counts land in off[v + 1] and are turned into offsets in place.
  for_each_node_range(pieces, [&](std::uint32_t lo, std::uint32_t hi) {
    for (std::size_t v = lo; v < hi; ++v) {
      std::uint64_t distinct = 0;
      for (std::uint64_t i = start[v]; i < start[v + 1]; ++i) {
        if (i == start[v] || (entry[i] >> 32) != (entry[i - 1] >> 32)) ++distinct;
      }
      out.off[v + 1] = distinct;
    }
  });
  for (std::size_t v = 0; v < n; ++v) {
    out.max_degree = std::max(out.max_degree, out.off[v + 1]);
    out.off[v + 1] += out.off[v];
  }

  const std::uint64_t arcs = out.off[n];
  // The output arrays are zero-filled by one task each, at once, on huge
  // pages where the system grants them.
  auto zeroed = [arcs](auto& v) {
    v.reserve(arcs);
    core::advise_huge_pages(v.data(), arcs * sizeof(v[0]));
    v.resize(arcs);
  };
  if (weights) out.w.emplace();
  core::parallel_for(0, weights ? 3 : 2, 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t a = lo; a < hi; ++a) {
      if (a == 0) zeroed(out.nbr);
      if (a == 1) zeroed(out.mult);
      if (a == 2) zeroed(*out.w);
    }
  });

  for_each_node_range(pieces, [&](std::uint32_t lo, std::uint32_t hi) {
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

// ---- Topology files ----------------------------------------------------------

namespace {

// Runs the jobs at once, each on its own file (writes to one file take turns
// in the kernel, writes to different files do not), and returns the first
// failure in job order.
Status run_together(std::span<const std::function<Status()>> jobs) {
  std::vector<Status> results(jobs.size());
  core::parallel_for(0, jobs.size(), 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t j = lo; j < hi; ++j) results[j] = jobs[j]();
  });
  for (auto& r : results) {
    if (!r) return r;
  }
  return {};
}

// Writes the arrays as bundle files at once, then records them in the given
// order, so the file table does not depend on which write ends first.
template <class T, std::size_t N>
Status write_all_and_record(StagingDir& staging, std::array<std::pair<std::string, std::span<const T>>, N> const& files) {
  std::array<std::uint64_t, N> checksums{};
  std::vector<std::function<Status()>> jobs;
  for (std::size_t i = 0; i < N; ++i) {
    // Paths (and their folders) are made here, one at a time.
    ORBEL_TRY(auto path, bundle_child_path(staging, files[i].first));
    jobs.push_back([&, i, path]() -> Status {
      ORBEL_TRY(checksums[i], write_array<T>(path, files[i].second));
      return {};
    });
  }
  ORBEL_TRY_VOID(run_together(jobs));
  for (std::size_t i = 0; i < N; ++i) ORBEL_TRY_VOID(record_bundle_file(staging, files[i].first, checksums[i]));
  return {};
}

}  // namespace

Result<std::uint64_t> build_compressed_rows(StagingDir& staging, std::string_view base, std::uint64_t node_count,
                                            std::span<const std::uint32_t> from, std::span<const std::uint32_t> to) {
  if (from.size() != to.size()) {
    return std::unexpected(CoreError::validation("endpoint arrays differ in length"));
  }
  const std::string off_name = fmt::format("{}.off.u64", base);
  const std::string nbr_name = fmt::format("{}.nbr.u32", base);
  const std::string eid_name = fmt::format("{}.eid.u32", base);
  ORBEL_TRY(auto off_path, bundle_child_path(staging, off_name));
  ORBEL_TRY(auto off, create_mapped_array_writer<std::uint64_t>(off_path, node_count + 1));
  ORBEL_TRY(auto nbr_path, bundle_child_path(staging, nbr_name));
  ORBEL_TRY(auto nbr, create_mapped_array_writer<std::uint32_t>(nbr_path, from.size()));
  ORBEL_TRY(auto eid_path, bundle_child_path(staging, eid_name));
  ORBEL_TRY(auto eid, create_mapped_array_writer<std::uint32_t>(eid_path, from.size()));
  ORBEL_TRY(auto longest, fill_compressed_rows(from, to, off.values_mut(), eid.values_mut(), nbr.values_mut()));
  std::uint64_t off_sum = 0, nbr_sum = 0, eid_sum = 0;
  const std::function<Status()> finishes[] = {
      [&]() -> Status { ORBEL_TRY(off_sum, std::move(off).finish()); return {}; },
      [&]() -> Status { ORBEL_TRY(nbr_sum, std::move(nbr).finish()); return {}; },
      [&]() -> Status { ORBEL_TRY(eid_sum, std::move(eid).finish()); return {}; },
  };
  ORBEL_TRY_VOID(run_together(finishes));
  ORBEL_TRY_VOID(record_bundle_file(staging, off_name, off_sum));
  ORBEL_TRY_VOID(record_bundle_file(staging, nbr_name, nbr_sum));
  ORBEL_TRY_VOID(record_bundle_file(staging, eid_name, eid_sum));
  return longest;
}

Result<TopologyStats> write_topology(StagingDir& staging, std::uint64_t node_count,
                                     std::span<const std::uint32_t> src, std::span<const std::uint32_t> dst) {
  if (src.size() != dst.size()) {
    return std::unexpected(CoreError::validation("endpoint arrays differ in length"));
  }
  ORBEL_TRY_VOID(check_endpoint_range(node_count, src, dst));
  using File = std::pair<std::string, std::span<const std::uint32_t>>;
  const std::array<File, 2> ends = {File{"topology/src.u32", src}, File{"topology/dst.u32", dst}};
  ORBEL_TRY_VOID(write_all_and_record(staging, ends));
  TopologyStats stats;
  ORBEL_TRY(stats.max_out_degree, build_compressed_rows(staging, "topology/out", node_count, src, dst));
  ORBEL_TRY(stats.max_in_degree, build_compressed_rows(staging, "topology/in", node_count, dst, src));
  stats.self_loops = count_self_loops(src, dst);
  stats.isolated_nodes = count_isolated_nodes(node_count, src, dst);
  return stats;
}

Result<SymmetricSummary> build_symmetric_projection(StagingDir& staging, std::uint64_t node_count,
                                                    std::span<const std::uint32_t> src,
                                                    std::span<const std::uint32_t> dst,
                                                    std::optional<EdgeWeights> weights) {
  ORBEL_TRY(auto sym, compute_symmetric_projection(node_count, src, dst, weights));
  std::uint64_t off_sum = 0, nbr_sum = 0, mult_sum = 0, w_sum = 0;
  ORBEL_TRY(auto off_path, bundle_child_path(staging, "topology/sym.off.u64"));
  ORBEL_TRY(auto nbr_path, bundle_child_path(staging, "topology/sym.nbr.u32"));
  ORBEL_TRY(auto mult_path, bundle_child_path(staging, "topology/sym.mult.u32"));
  std::vector<std::function<Status()>> writes = {
      [&]() -> Status {
        ORBEL_TRY(off_sum, write_array<std::uint64_t>(off_path, sym.off));
        return {};
      },
      [&]() -> Status {
        ORBEL_TRY(nbr_sum, write_array<std::uint32_t>(nbr_path, sym.nbr));
        return {};
      },
      [&]() -> Status {
        ORBEL_TRY(mult_sum, write_array<std::uint32_t>(mult_path, sym.mult));
        return {};
      },
  };
  std::filesystem::path w_path;
  if (sym.w) {
    ORBEL_TRY(w_path, bundle_child_path(staging, "topology/sym.w.f32"));
    writes.push_back([&]() -> Status {
      ORBEL_TRY(w_sum, write_array<float>(w_path, *sym.w));
      return {};
    });
  }
  ORBEL_TRY_VOID(run_together(writes));
  ORBEL_TRY_VOID(record_bundle_file(staging, "topology/sym.off.u64", off_sum));
  ORBEL_TRY_VOID(record_bundle_file(staging, "topology/sym.nbr.u32", nbr_sum));
  ORBEL_TRY_VOID(record_bundle_file(staging, "topology/sym.mult.u32", mult_sum));
  if (sym.w) ORBEL_TRY_VOID(record_bundle_file(staging, "topology/sym.w.f32", w_sum));
  return SymmetricSummary{sym.arcs(), sym.max_degree};
}

}  // namespace orbel::store
