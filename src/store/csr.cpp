// Compressed rows and the symmetric projection.
//
// Rows are built by a bucket pass: the edges are read in chunks, each chunk
// counts its edges per node bucket (a contiguous node range), the counts give
// every (bucket, chunk) pair its place, and the chunks copy their edges there.
// Each bucket then holds its nodes' edges in ascending edge order and counts
// and places its own rows, so no task reads more than its share of the edges,
// no counter is shared between tasks (hubs cause no contention) and each row
// comes out in edge order without a sort. The projection is built from the
// two row directions: the row of v gathers v's out-row and in-row without
// self-loops, then is sorted by neighbour; the bundle's projection is merged
// straight into its files' mappings. Output is the same byte for byte
// for any thread count. A row longer than 32-bit counters hold is refused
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
#include <new>
#include <string>
#include <system_error>
#include <thread>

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
// Rows are built through at most 2^kBucketBits node buckets; edges are read in
// chunks of at least kChunkEdges, a few chunks per thread.
constexpr int kBucketBits = 12;
constexpr std::size_t kChunkEdges = 1 << 14;
constexpr std::size_t kChunksPerThread = 4;
constexpr std::uint32_t kCounterMax = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kNoNode = std::numeric_limits<std::uint32_t>::max();

// An edge on its way to its row: the row's node, the neighbour, the edge.
struct Arc {
  std::uint32_t row;
  std::uint32_t nbr;
  std::uint32_t eid;
};

// Chunks the edges are read in; the result never depends on it.
std::size_t edge_chunk_count(std::uint64_t m) {
  const std::uint64_t by_size = m / kChunkEdges;
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(by_size, 1, kChunksPerThread * core::thread_count()));
}

// Buckets are node ranges of 2^shift nodes, at most 2^kBucketBits of them.
int bucket_shift(std::uint64_t n) {
  return std::max(0, static_cast<int>(std::bit_width(std::max<std::uint64_t>(n, 1) - 1)) - kBucketBits);
}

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

TopologyScratch::TopologyScratch(std::uint64_t edge_count) : size_(2 * edge_count) {
  words_ = std::make_unique_for_overwrite<std::uint64_t[]>(size_);
  core::advise_huge_pages(words_.get(), size_ * sizeof(std::uint64_t));
}

std::uint64_t compressed_rows_peak_bytes(std::uint64_t node_count, std::uint64_t edge_count) {
  // The regrouped edges, the (chunk, bucket) positions and the bucket starts,
  // and one bucket's cursors per thread. Saturates instead of wrapping.
  __extension__ using U128 = unsigned __int128;
  const std::uint64_t bucket_nodes = std::uint64_t{1} << bucket_shift(node_count);
  const U128 bytes = static_cast<U128>(edge_count) * 16 +
                     static_cast<U128>(kChunksPerThread * core::thread_count() + 1) *
                         (std::uint64_t{8} << kBucketBits) +
                     static_cast<U128>(core::thread_count()) * bucket_nodes * 8;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  return bytes > kMax ? kMax : static_cast<std::uint64_t>(bytes);
}

namespace {

// One pass straight from the endpoints, for one thread or few edges: counts
// land in off[v + 1], become starts, serve as cursors (ending as the next
// row's start) and are shifted back.
Result<std::uint64_t> fill_rows_in_one_pass(std::span<const std::uint32_t> from, std::span<const std::uint32_t> to,
                                            std::span<std::uint64_t> off, std::span<std::uint32_t> eid,
                                            std::span<std::uint32_t> nbr) {
  const std::uint64_t n = off.size() - 1;
  const std::uint64_t m = from.size();
  std::fill(off.begin(), off.end(), 0);
  for (std::uint64_t e = 0; e < m; ++e) {
    const std::uint32_t v = from[e];
    if (v >= n) [[unlikely]] {
      return std::unexpected(CoreError::validation(fmt::format("endpoint {} out of range for {} nodes", v, n)));
    }
    ++off[v + 1];
  }
  std::uint64_t longest = 0;
  for (std::uint64_t v = 0; v < n; ++v) {
    if (off[v + 1] > kCounterMax) {
      return std::unexpected(
          CoreError::limit(fmt::format("node {} has more than {} edges in one direction", v, kCounterMax)));
    }
    longest = std::max(longest, off[v + 1]);
    off[v + 1] += off[v];
  }
  for (std::uint64_t e = 0; e < m; ++e) {
    const std::uint64_t p = off[from[e]]++;
    eid[p] = static_cast<std::uint32_t>(e);
    nbr[p] = to[e];
  }
  for (std::uint64_t v = n; v > 0; --v) off[v] = off[v - 1];
  off[0] = 0;
  return longest;
}

// fill_compressed_rows, with the regrouping buffer in `scratch` (made on first
// use) so that both directions and the projection share it.
Result<std::uint64_t> fill_rows(std::span<const std::uint32_t> from, std::span<const std::uint32_t> to,
                                std::span<std::uint64_t> off, std::span<std::uint32_t> eid,
                                std::span<std::uint32_t> nbr, TopologyScratch& scratch) {
  if (from.size() != to.size()) {
    return std::unexpected(CoreError::validation("endpoint arrays differ in length"));
  }
  if (off.empty() || eid.size() != from.size() || nbr.size() != from.size()) {
    return std::unexpected(CoreError::validation("compressed row arrays do not match the counts"));
  }
  const std::uint64_t n = off.size() - 1;
  const std::uint64_t m = from.size();
  if (m == 0) {
    std::fill(off.begin(), off.end(), 0);
    return 0;
  }

  const std::size_t chunks = edge_chunk_count(m);
  if (chunks == 1) return fill_rows_in_one_pass(from, to, off, eid, nbr);
  const int shift = bucket_shift(n);
  const std::size_t buckets = n == 0 ? 1 : static_cast<std::size_t>(((n - 1) >> shift) + 1);

  // Per chunk and bucket: the count, then the next position in `arcs`.
  std::vector<std::uint64_t> at(chunks * buckets, 0);
  OverflowNode bad;
  core::parallel_pieces(m, chunks, [&](std::size_t c, std::size_t lo, std::size_t hi) {
    std::uint64_t* count = at.data() + c * buckets;
    for (std::size_t e = lo; e < hi; ++e) {
      const std::uint32_t v = from[e];
      if (v >= n) [[unlikely]] {
        bad.note(v);
        continue;
      }
      ++count[v >> shift];
    }
  });
  if (bad.hit()) {
    return std::unexpected(
        CoreError::validation(fmt::format("endpoint {} out of range for {} nodes", bad.node.load(), n)));
  }
  // Bucket b holds the rows of its nodes, so its arcs start where its rows do.
  std::vector<std::uint64_t> bucket_start(buckets + 1, 0);
  {
    std::uint64_t pos = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
      bucket_start[b] = pos;
      for (std::size_t c = 0; c < chunks; ++c) {
        const std::uint64_t count = at[c * buckets + b];
        at[c * buckets + b] = pos;
        pos += count;
      }
    }
    bucket_start[buckets] = pos;
  }

  // Chunks are placed in edge order and each chunk in ascending e, so every
  // bucket lists its arcs in ascending e.
  if (scratch.words().size() * sizeof(std::uint64_t) < m * sizeof(Arc)) scratch = TopologyScratch(m);
  // The buffer is storage made by new[], so Arcs may live in it.
  Arc* const arcs = reinterpret_cast<Arc*>(scratch.words().data());
  core::parallel_pieces(m, chunks, [&](std::size_t c, std::size_t lo, std::size_t hi) {
    std::uint64_t* next = at.data() + c * buckets;
    for (std::size_t e = lo; e < hi; ++e) {
      const std::uint32_t v = from[e];
      arcs[next[v >> shift]++] = Arc{v, to[e], static_cast<std::uint32_t>(e)};
    }
  });

  // Each bucket counts and places the rows of its own nodes.
  std::vector<std::uint64_t> longest_of(buckets, 0);
  OverflowNode overflow;
  core::parallel_for(0, buckets, 1, [&](std::size_t lo_b, std::size_t hi_b) {
    std::vector<std::uint64_t> cursor;
    for (std::size_t b = lo_b; b < hi_b; ++b) {
      const std::uint64_t lo = std::uint64_t{b} << shift;
      const std::uint64_t hi = std::min<std::uint64_t>(n, (std::uint64_t{b} + 1) << shift);
      const std::uint64_t first = bucket_start[b];
      const std::uint64_t last = bucket_start[b + 1];
      cursor.assign(hi - lo, 0);
      for (std::uint64_t i = first; i < last; ++i) ++cursor[arcs[i].row - lo];
      std::uint64_t pos = first;
      for (std::uint64_t v = lo; v < hi; ++v) {
        const std::uint64_t len = cursor[v - lo];
        if (len > kCounterMax) overflow.note(static_cast<std::uint32_t>(v));
        longest_of[b] = std::max(longest_of[b], len);
        off[v] = pos;
        cursor[v - lo] = pos;
        pos += len;
      }
      for (std::uint64_t i = first; i < last; ++i) {
        const Arc a = arcs[i];
        const std::uint64_t p = cursor[a.row - lo]++;
        eid[p] = a.eid;
        nbr[p] = a.nbr;
      }
    }
  });
  if (overflow.hit()) {
    return std::unexpected(CoreError::limit(
        fmt::format("node {} has more than {} edges in one direction", overflow.node.load(), kCounterMax)));
  }
  off[n] = m;
  return *std::max_element(longest_of.begin(), longest_of.end());
}

}  // namespace

Result<std::uint64_t> fill_compressed_rows(std::span<const std::uint32_t> from, std::span<const std::uint32_t> to,
                                           std::span<std::uint64_t> off, std::span<std::uint32_t> eid,
                                           std::span<std::uint32_t> nbr) {
  TopologyScratch scratch;
  return fill_rows(from, to, off, eid, nbr, scratch);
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

namespace {

using RowsView = CompressedRowsView;

// Node ranges, `pieces` of them, holding about the same number of entries of
// both directions together.
std::vector<std::uint64_t> balanced_both_ways(RowsView const& out, RowsView const& in, std::size_t pieces) {
  const std::uint64_t n = out.off.size() - 1;
  const std::size_t k = std::max<std::size_t>(1, std::min<std::uint64_t>(pieces, n));
  const std::uint64_t total = out.off[n] + in.off[n];
  std::vector<std::uint64_t> bounds{0};
  for (std::size_t b = 1; b < k; ++b) {
    const std::uint64_t target = total / k * b;
    std::uint64_t lo = bounds.back(), hi = n;
    while (lo < hi) {  // first node whose rows start at or after the target
      const std::uint64_t mid = lo + (hi - lo) / 2;
      if (out.off[mid] + in.off[mid] < target) lo = mid + 1;
      else hi = mid;
    }
    bounds.push_back(lo);
  }
  bounds.push_back(n);
  return bounds;
}

// The projection's rows sorted but not yet merged: each node's half-edge
// entries in ascending (neighbour, edge) order, and the merged rows' offsets.
struct SortedEntries {
  std::vector<std::uint64_t> start;  // node_count + 1, into entry
  std::span<const std::uint64_t> entry;
  std::vector<std::uint64_t> off;  // node_count + 1, of the merged rows
  std::uint64_t max_degree = 0;
  std::vector<std::uint64_t> pieces;  // node ranges of about equal work
};

Result<SortedEntries> sort_entries(RowsView const& out_rows, RowsView const& in_rows,
                                   std::optional<EdgeWeights> const& weights, TopologyScratch& scratch);

// Merges the rows of nodes [lo, hi) into the outputs at off[v] (w only with
// weights).
void merge_rows(SortedEntries const& sorted, std::optional<EdgeWeights> const& weights, std::uint32_t lo,
                std::uint32_t hi, std::uint32_t* nbr, std::uint32_t* mult, float* w);

Result<SymmetricArrays> project_rows(RowsView const& out_rows, RowsView const& in_rows,
                                     std::optional<EdgeWeights> const& weights, TopologyScratch& scratch);

}  // namespace

Result<SymmetricArrays> compute_symmetric_projection(std::uint64_t node_count, std::span<const std::uint32_t> src,
                                                     std::span<const std::uint32_t> dst,
                                                     std::optional<EdgeWeights> weights) {
  if (src.size() != dst.size()) {
    return std::unexpected(CoreError::validation("endpoint arrays differ in length"));
  }
  const std::size_t n = node_count;
  const std::size_t m = src.size();
  std::vector<std::uint64_t> out_off(n + 1), in_off(n + 1);
  std::vector<std::uint32_t> out_nbr(m), out_eid(m), in_nbr(m), in_eid(m);
  TopologyScratch scratch;
  ORBEL_TRY_VOID(fill_rows(src, dst, out_off, out_eid, out_nbr, scratch));
  ORBEL_TRY_VOID(fill_rows(dst, src, in_off, in_eid, in_nbr, scratch));
  return project_rows(RowsView{out_off, out_nbr, out_eid}, RowsView{in_off, in_nbr, in_eid}, weights, scratch);
}

Result<SymmetricArrays> project_symmetric_rows(CompressedRowsView const& out_rows, CompressedRowsView const& in_rows,
                                               std::optional<EdgeWeights> weights) {
  TopologyScratch scratch;
  return project_rows(out_rows, in_rows, weights, scratch);
}

namespace {

Result<SortedEntries> sort_entries(RowsView const& out_rows, RowsView const& in_rows,
                                   std::optional<EdgeWeights> const& weights, TopologyScratch& scratch) {
  if (out_rows.off.empty() || out_rows.off.size() != in_rows.off.size()) {
    return std::unexpected(CoreError::validation("row offsets of the two directions differ in length"));
  }
  if (weights && weights->values.size() != out_rows.nbr.size()) {
    return std::unexpected(CoreError::validation(
        fmt::format("{} weights for {} edges", weights->values.size(), out_rows.nbr.size())));
  }
  const std::size_t n = out_rows.off.size() - 1;
  const RowsView* const sides[] = {&out_rows, &in_rows};
  // The per-row passes split the nodes by entries, many pieces per thread:
  // early nodes (the first seen, often hubs) can hold much of all entries, so
  // equal node counts would leave one thread with most of the work.
  SortedEntries sorted;
  sorted.pieces = balanced_both_ways(out_rows, in_rows, kPiecesPerThread * core::thread_count());
  auto const& pieces = sorted.pieces;

  // The row of v: both directions' entries of v but its self-loops.
  std::vector<std::uint64_t>& start = sorted.start;
  start.assign(n + 1, 0);
  OverflowNode overflow;
  for_each_node_range(pieces, [&](std::uint32_t lo, std::uint32_t hi) {
    for (std::uint32_t v = lo; v < hi; ++v) {
      std::uint64_t len = 0;
      for (const RowsView* side : sides) {
        for (std::uint64_t i = side->off[v]; i < side->off[v + 1]; ++i) len += side->nbr[i] != v;
      }
      if (len > kCounterMax) overflow.note(v);
      start[v + 1] = len;
    }
  });
  if (overflow.hit()) {
    return std::unexpected(CoreError::limit(
        fmt::format("node {} has more than {} incident edges", overflow.node.load(), kCounterMax)));
  }
  for (std::size_t v = 0; v < n; ++v) start[v + 1] += start[v];

  // Half-edge entries: the neighbour in the high 32 bits, the edge index in
  // the low 32 bits, so that sorting a row orders it by neighbour, then edge.
  // Every entry is written by the placement below, so the buffer need not be
  // filled first. Entries are at most two per edge.
  if (scratch.words().size() < start[n]) scratch = TopologyScratch(out_rows.nbr.size());
  const std::span<std::uint64_t> entry = scratch.words().first(start[n]);
  for_each_node_range(pieces, [&](std::uint32_t lo, std::uint32_t hi) {
    for (std::uint32_t v = lo; v < hi; ++v) {
      std::uint64_t k = start[v];
      for (const RowsView* side : sides) {
        for (std::uint64_t i = side->off[v]; i < side->off[v + 1]; ++i) {
          const std::uint32_t u = side->nbr[i];
          if (u != v) entry[k++] = (std::uint64_t{u} << 32) | side->eid[i];
        }
      }
    }
  });

  sorted.entry = entry;
  std::vector<std::uint64_t>& off = sorted.off;
  off.assign(n + 1, 0);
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
      off[v + 1] = distinct;
    }
  });
  for (std::size_t v = 0; v < n; ++v) {
    sorted.max_degree = std::max(sorted.max_degree, off[v + 1]);
    off[v + 1] += off[v];
  }
  return sorted;
}

void merge_rows(SortedEntries const& sorted, std::optional<EdgeWeights> const& weights, std::uint32_t lo,
                std::uint32_t hi, std::uint32_t* nbr, std::uint32_t* mult, float* w) {
  auto const& start = sorted.start;
  auto const& entry = sorted.entry;
  for (std::size_t v = lo; v < hi; ++v) {
    std::uint64_t k = sorted.off[v];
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
      nbr[k] = u;
      mult[k] = static_cast<std::uint32_t>(j - i);
      if (weights) w[k] = merged;
      ++k;
      i = j;
    }
  }
}

Result<SymmetricArrays> project_rows(RowsView const& out_rows, RowsView const& in_rows,
                                     std::optional<EdgeWeights> const& weights, TopologyScratch& scratch) {
  ORBEL_TRY(SortedEntries sorted, sort_entries(out_rows, in_rows, weights, scratch));
  SymmetricArrays out;
  out.max_degree = sorted.max_degree;
  const std::uint64_t arcs = sorted.off.back();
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

  for_each_node_range(sorted.pieces, [&](std::uint32_t lo, std::uint32_t hi) {
    merge_rows(sorted, weights, lo, hi, out.nbr.data(), out.mult.data(), out.w ? out.w->data() : nullptr);
  });
  out.off = std::move(sorted.off);
  return out;
}

}  // namespace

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

}  // namespace

namespace {

// Runs a job that mostly waits on the disk (syncing files) on a thread of
// its own, so that the pool's threads go on computing meanwhile; a pool
// thread blocked in a sync would leave the pool one thread short. Runs the
// job at once when no thread can be started. Joined at wait or destruction.
class SideJob {
 public:
  explicit SideJob(std::function<Status()> job) : job_(std::move(job)) {
    try {
      thread_ = std::thread([this] {
        try {
          result_ = job_();
        } catch (std::bad_alloc const&) {
          result_ = std::unexpected(CoreError::limit("not enough memory to finish the bundle's files"));
        }
      });
    } catch (std::system_error const&) {
      result_ = job_();
    }
  }
  SideJob(SideJob const&) = delete;
  SideJob& operator=(SideJob const&) = delete;
  ~SideJob() {
    if (thread_.joinable()) thread_.join();
  }
  Status wait() {
    if (thread_.joinable()) thread_.join();
    return result_;
  }

 private:
  std::function<Status()> job_;
  Status result_;
  std::thread thread_;
};

// Bundle files written through their mappings, finished (hashed, synced,
// closed) together and recorded in order.
struct MappedFiles {
  std::vector<std::string> names;
  std::vector<MappedArrayWriter<std::uint32_t>> u32;
  std::optional<MappedArrayWriter<std::uint64_t>> off;  // first in `names` when present
  std::vector<std::uint64_t> checksums;

  // Finishes the files at once on the pool, or one after another on the
  // calling thread (a side job's, which must not enter the pool).
  Status finish(bool on_pool = true) {
    checksums.assign(names.size(), 0);
    std::vector<std::function<Status()>> finishes;
    const std::size_t first = off ? 1 : 0;
    if (off) {
      finishes.push_back([&]() -> Status {
        ORBEL_TRY(checksums[0], std::move(*off).finish());
        return {};
      });
    }
    for (std::size_t i = 0; i < u32.size(); ++i) {
      finishes.push_back([&, i]() -> Status {
        ORBEL_TRY(checksums[first + i], std::move(u32[i]).finish());
        return {};
      });
    }
    if (on_pool) return run_together(finishes);
    for (auto const& f : finishes) ORBEL_TRY_VOID(f());
    return {};
  }
  Status record(StagingDir& staging) const {
    for (std::size_t i = 0; i < names.size(); ++i) ORBEL_TRY_VOID(record_bundle_file(staging, names[i], checksums[i]));
    return {};
  }
};

// Copies whole arrays into new bundle files through the files' mappings, all
// threads at once. A write call's copy into the page cache runs on its one
// thread and writes to one file take turns in the kernel; stores into a
// mapping do neither.
Result<MappedFiles> copy_to_files(StagingDir& staging, std::array<std::string_view, 2> names,
                                  std::array<std::span<const std::uint32_t>, 2> arrays) {
  MappedFiles files;
  for (std::size_t i = 0; i < names.size(); ++i) {
    ORBEL_TRY(auto path, bundle_child_path(staging, names[i]));
    ORBEL_TRY(auto file, create_mapped_array_writer<std::uint32_t>(path, arrays[i].size()));
    files.names.emplace_back(names[i]);
    files.u32.push_back(std::move(file));
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::span<std::uint32_t> to = files.u32[i].values_mut();
    core::parallel_for(0, arrays[i].size(), kScanGrain, [&](std::size_t lo, std::size_t hi) {
      std::copy(arrays[i].begin() + lo, arrays[i].begin() + hi, to.begin() + lo);
    });
  }
  return files;
}

// One direction's rows filled into "{base}.off.u64", "{base}.nbr.u32" and
// "{base}.eid.u32"; with the length of the longest row.
Result<std::pair<MappedFiles, std::uint64_t>> fill_row_files(StagingDir& staging, std::string_view base,
                                                             std::uint64_t node_count,
                                                             std::span<const std::uint32_t> from,
                                                             std::span<const std::uint32_t> to,
                                                             TopologyScratch& scratch) {
  if (from.size() != to.size()) {
    return std::unexpected(CoreError::validation("endpoint arrays differ in length"));
  }
  MappedFiles files;
  files.names = {fmt::format("{}.off.u64", base), fmt::format("{}.nbr.u32", base), fmt::format("{}.eid.u32", base)};
  ORBEL_TRY(auto off_path, bundle_child_path(staging, files.names[0]));
  ORBEL_TRY(files.off, create_mapped_array_writer<std::uint64_t>(off_path, node_count + 1));
  for (std::size_t i = 1; i < 3; ++i) {
    ORBEL_TRY(auto path, bundle_child_path(staging, files.names[i]));
    ORBEL_TRY(auto file, create_mapped_array_writer<std::uint32_t>(path, from.size()));
    files.u32.push_back(std::move(file));
  }
  ORBEL_TRY(auto longest, fill_rows(from, to, files.off->values_mut(), files.u32[1].values_mut(),
                                    files.u32[0].values_mut(), scratch));
  return std::pair{std::move(files), longest};
}

Result<std::uint64_t> build_rows(StagingDir& staging, std::string_view base, std::uint64_t node_count,
                                 std::span<const std::uint32_t> from, std::span<const std::uint32_t> to,
                                 TopologyScratch& scratch) {
  ORBEL_TRY(auto filled, fill_row_files(staging, base, node_count, from, to, scratch));
  ORBEL_TRY_VOID(filled.first.finish());
  ORBEL_TRY_VOID(filled.first.record(staging));
  return filled.second;
}

}  // namespace

Result<std::uint64_t> build_compressed_rows(StagingDir& staging, std::string_view base, std::uint64_t node_count,
                                            std::span<const std::uint32_t> from, std::span<const std::uint32_t> to) {
  TopologyScratch scratch;
  return build_rows(staging, base, node_count, from, to, scratch);
}

Result<TopologyStats> write_topology(StagingDir& staging, std::uint64_t node_count,
                                     std::span<const std::uint32_t> src, std::span<const std::uint32_t> dst,
                                     TopologyScratch* scratch) {
  if (src.size() != dst.size()) {
    return std::unexpected(CoreError::validation("endpoint arrays differ in length"));
  }
  ORBEL_TRY_VOID(check_endpoint_range(node_count, src, dst));
  TopologyStats stats;
  TopologyScratch own;
  TopologyScratch& shared = scratch ? *scratch : own;
  // Each group of files is synced on the side while the next is filled; the
  // side jobs are declared after the files they finish, so they end first.
  ORBEL_TRY(MappedFiles ends, copy_to_files(staging, {"topology/src.u32", "topology/dst.u32"}, {src, dst}));
  SideJob ends_done([&] { return ends.finish(false); });
  ORBEL_TRY(auto out, fill_row_files(staging, "topology/out", node_count, src, dst, shared));
  SideJob out_done([&] { return out.first.finish(false); });
  ORBEL_TRY(auto in, fill_row_files(staging, "topology/in", node_count, dst, src, shared));
  ORBEL_TRY_VOID(in.first.finish());
  ORBEL_TRY_VOID(ends_done.wait());
  ORBEL_TRY_VOID(out_done.wait());
  ORBEL_TRY_VOID(ends.record(staging));
  ORBEL_TRY_VOID(out.first.record(staging));
  ORBEL_TRY_VOID(in.first.record(staging));
  stats.max_out_degree = out.second;
  stats.max_in_degree = in.second;
  stats.self_loops = count_self_loops(src, dst);
  stats.isolated_nodes = count_isolated_nodes(node_count, src, dst);
  return stats;
}

namespace {
constexpr std::string_view kRowFiles[] = {"topology/out.off.u64", "topology/out.nbr.u32", "topology/out.eid.u32",
                                          "topology/in.off.u64",  "topology/in.nbr.u32",  "topology/in.eid.u32"};
}  // namespace

namespace {

Result<SymmetricSummary> write_projection(StagingDir& staging, SymmetricArrays const& sym) {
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

}  // namespace

namespace {

// The merged rows go straight into the files' mappings, in parallel, while
// the offsets are written: built whole in memory first, their pages would
// cost the kernel a zeroing each (fresh memory) and then a copy into the
// page cache, and writes to one file take turns in the kernel.
Result<SymmetricSummary> map_projection(StagingDir& staging, SortedEntries const& sorted,
                                        std::optional<EdgeWeights> const& weights) {
  auto const& off = sorted.off;
  const std::uint64_t arcs = off.back();
  ORBEL_TRY(auto off_path, bundle_child_path(staging, "topology/sym.off.u64"));
  ORBEL_TRY(auto nbr_path, bundle_child_path(staging, "topology/sym.nbr.u32"));
  ORBEL_TRY(auto mult_path, bundle_child_path(staging, "topology/sym.mult.u32"));
  ORBEL_TRY(auto nbr_file, create_mapped_array_writer<std::uint32_t>(nbr_path, arcs));
  ORBEL_TRY(auto mult_file, create_mapped_array_writer<std::uint32_t>(mult_path, arcs));
  std::optional<MappedArrayWriter<float>> w_file;
  if (weights) {
    ORBEL_TRY(auto w_path, bundle_child_path(staging, "topology/sym.w.f32"));
    ORBEL_TRY(w_file, create_mapped_array_writer<float>(w_path, arcs));
  }
  std::uint32_t* nbr = nbr_file.values_mut().data();
  std::uint32_t* mult = mult_file.values_mut().data();
  float* w = w_file ? w_file->values_mut().data() : nullptr;
  std::uint64_t off_sum = 0, nbr_sum = 0, mult_sum = 0, w_sum = 0;
  const std::function<Status()> first[] = {
      [&]() -> Status {
        for_each_node_range(sorted.pieces, [&](std::uint32_t lo, std::uint32_t hi) {
          merge_rows(sorted, weights, lo, hi, nbr, mult, w);
        });
        return {};
      },
      [&]() -> Status {
        ORBEL_TRY(off_sum, write_array<std::uint64_t>(off_path, off));
        return {};
      },
  };
  ORBEL_TRY_VOID(run_together(first));
  std::vector<std::function<Status()>> finishes = {
      [&]() -> Status {
        ORBEL_TRY(nbr_sum, std::move(nbr_file).finish());
        return {};
      },
      [&]() -> Status {
        ORBEL_TRY(mult_sum, std::move(mult_file).finish());
        return {};
      },
  };
  if (w_file) {
    finishes.push_back([&]() -> Status {
      ORBEL_TRY(w_sum, std::move(*w_file).finish());
      return {};
    });
  }
  ORBEL_TRY_VOID(run_together(finishes));
  ORBEL_TRY_VOID(record_bundle_file(staging, "topology/sym.off.u64", off_sum));
  ORBEL_TRY_VOID(record_bundle_file(staging, "topology/sym.nbr.u32", nbr_sum));
  ORBEL_TRY_VOID(record_bundle_file(staging, "topology/sym.mult.u32", mult_sum));
  if (w_file) ORBEL_TRY_VOID(record_bundle_file(staging, "topology/sym.w.f32", w_sum));
  return SymmetricSummary{arcs, sorted.max_degree};
}

}  // namespace

Result<SymmetricSummary> build_symmetric_projection(StagingDir& staging, std::uint64_t node_count,
                                                    std::span<const std::uint32_t> src,
                                                    std::span<const std::uint32_t> dst,
                                                    std::optional<EdgeWeights> weights, TopologyScratch* scratch) {
  if (src.size() != dst.size()) {
    return std::unexpected(CoreError::validation("endpoint arrays differ in length"));
  }
  // From the rows write_topology left in the staging folder (still in the
  // page cache), else from the endpoints.
  const bool have_rows = std::ranges::all_of(kRowFiles, [&](std::string_view f) {
    return staging.file_table.contains(std::string(f));
  });
  if (!have_rows) {
    ORBEL_TRY(SymmetricArrays sym, compute_symmetric_projection(node_count, src, dst, weights));
    return write_projection(staging, sym);
  }
  RowsView rows[2];
  std::array<MappedArray<std::uint64_t>, 2> offs;
  std::array<MappedArray<std::uint32_t>, 4> lists;
  for (std::size_t d = 0; d < 2; ++d) {
    ORBEL_TRY(auto off_path, bundle_child_path(staging, kRowFiles[3 * d]));
    ORBEL_TRY(offs[d], open_array_u64(off_path));
    ORBEL_TRY(auto nbr_path, bundle_child_path(staging, kRowFiles[3 * d + 1]));
    ORBEL_TRY(lists[2 * d], open_array_u32(nbr_path));
    ORBEL_TRY(auto eid_path, bundle_child_path(staging, kRowFiles[3 * d + 2]));
    ORBEL_TRY(lists[2 * d + 1], open_array_u32(eid_path));
    rows[d] = RowsView{offs[d].values(), lists[2 * d].values(), lists[2 * d + 1].values()};
    if (rows[d].off.size() != node_count + 1 || rows[d].nbr.size() != src.size() ||
        rows[d].eid.size() != src.size()) {
      return std::unexpected(CoreError::validation(fmt::format("{} does not match the counts", kRowFiles[3 * d])));
    }
  }
  TopologyScratch own;
  ORBEL_TRY(SortedEntries sorted, sort_entries(rows[0], rows[1], weights, scratch ? *scratch : own));
  return map_projection(staging, sorted, weights);
}

}  // namespace orbel::store
