/*
 * Turns one level's CSR graph into GPU buffers and a plan that splits its rows into pieces fitting
 * one bound storage window. upload_layout_csr checks the limits and then the graph, because the
 * planning and the narrowing to 32 bits that follow do no checks of their own. plan_layout_csr
 * runs walk_plan twice over the same offsets, first to count and reserve, then to fill. Window
 * capacity and segment length are tied together: a segment must still fit its window after the
 * window's start is rounded down.
 */
#include "gpu/layout_csr.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "core/pool.hpp"
#include "core/try.hpp"

namespace orbel::gpu {

namespace {

constexpr std::uint64_t kAlign = 64;  // entries per 256-byte binding offset step

std::uint64_t align_down(std::uint64_t e) { return e / kAlign * kAlign; }

// Walks the rows once, handing tiles, segments, hubs and groups to `sink` in
// plan order; run once to count and once to fill.
template <class Sink>
void walk_plan(std::span<std::uint64_t const> off, std::uint64_t cap, std::uint32_t k, Sink& sink) {
  // The offsets must hold at least one element, or this subtraction wraps around; plan_layout_csr
  // returns before the walk for fewer than two.
  std::uint64_t const n = off.size() - 1;
  std::uint32_t nseg = 0;
  std::optional<SegmentGroup> group;
  auto add_segment = [&](CsrSegment const& s) {
    sink.segment(s);
    // Segments arrive in ascending entry order, so testing the new end against the group's fixed
    // base is enough. A segment that opens a group always fits, as rounding its start down adds at
    // most 63 entries to a length of at most cap - 63.
    if (group && s.end - group->ebase <= cap) {
      group->eend = s.end;
      ++group->count;
    } else {
      if (group) sink.group(*group);
      group = SegmentGroup{align_down(s.first), s.end, nseg, 1};
    }
    ++nseg;
  };
  auto cut = [&](std::uint64_t v) {
    std::uint32_t const first = nseg;
    // With k = 100, a row over entries [100, 350) gives [100, 200), [200, 300) and [300, 350), and
    // its hub counts 3 segments.
    for (std::uint64_t s = off[v]; s < off[v + 1]; s += k)
      add_segment({static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(s),
                   static_cast<std::uint32_t>(std::min<std::uint64_t>(s + k, off[v + 1])), 0});
    sink.hub(CsrHub{static_cast<std::uint32_t>(v), first, nseg - first, 0});
  };
  std::uint64_t r = 0;
  while (r < n) {
    std::uint64_t const ebase = align_down(off[r]);
    // The row is measured from the rounded-down base, not from its own start. With cap = 1024, a
    // row over [100, 1100) has only 1000 entries but reaches 1036 from base 64, so it is cut and
    // gets an empty window.
    if (off[r + 1] - ebase > cap) {
      cut(r);
      sink.tile(RowTile{ebase, ebase, static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(r + 1)});
      ++r;
      continue;
    }
    std::uint64_t j = r;
    // The test above guarantees that row r fits, so j moves at least one row and the outer loop
    // ends. A row longer than k is cut here too but stays in the tile's row range. The row that
    // stops the loop is not cut yet; it opens the next tile, so no row is cut twice.
    while (j < n && off[j + 1] - ebase <= cap) {
      if (off[j + 1] - off[j] > k) cut(j);
      ++j;
    }
    sink.tile(RowTile{ebase, off[j], static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(j)});
    r = j;
  }
  // The last group is still open when the rows run out.
  if (group) sink.group(*group);
}

struct CountSink {
  std::uint64_t tiles = 0, segments = 0, hubs = 0, groups = 0;
  void tile(RowTile const&) { ++tiles; }
  void segment(CsrSegment const&) { ++segments; }
  void hub(CsrHub const&) { ++hubs; }
  void group(SegmentGroup const&) { ++groups; }
};

struct FillSink {
  LayoutCsrPlan& plan;
  void tile(RowTile const& t) { plan.tiles.push_back(t); }
  void segment(CsrSegment const& s) { plan.segments.push_back(s); }
  void hub(CsrHub const& h) { plan.hubs.push_back(h); }
  void group(SegmentGroup const& g) { plan.groups.push_back(g); }
};

// The smallest index in [0, count) for which `bad` holds, searched in
// parallel; none when there is none.
template <class Bad>
std::optional<std::uint64_t> first_violation(std::uint64_t count, Bad bad) {
  std::atomic<std::uint64_t> first{std::numeric_limits<std::uint64_t>::max()};
  core::parallel_for(0, count, 1 << 16, [&](std::size_t lo, std::size_t hi) {
    // Indices only grow within a chunk, so it can stop once a smaller violation is known, and also
    // after its own first one.
    for (std::size_t i = lo; i < hi && i < first.load(std::memory_order_relaxed); ++i) {
      if (!bad(i)) continue;
      std::uint64_t seen = first.load(std::memory_order_relaxed);
      // A failed exchange reloads seen, so the loop ends either when i is stored or when another
      // thread has stored an index that is not larger.
      while (i < seen && !first.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
      }
      return;
    }
  });
  std::uint64_t const f = first.load();
  if (f == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  return f;
}

}  // namespace

// The two branches meet at 128 words, where both give 64. A binding of 1024 bytes is 256 words and
// gives 192 entries.
std::uint64_t csr_window_capacity(std::uint64_t max_binding) {
  std::uint64_t const words = max_binding / 4;
  return words > 128 ? words - 64 : 64;
}

std::uint32_t csr_segment_length(std::uint64_t cap, std::uint32_t split) {
  // Needs cap to be at least 63 to avoid wrapping around; csr_window_capacity never returns less
  // than 64, which gives k = 1. A split of 0 is also raised to 1, since a zero step would keep the
  // cutting loop from advancing.
  std::uint64_t const k = std::min<std::uint64_t>(cap - 63, split);
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(k, 1));
}

core::Status check_layout_csr_limits(std::uint64_t n, std::uint64_t entries, std::uint64_t max_binding) {
  // Comes first so that 8 * n below cannot overflow 64 bits.
  if (n >= (std::uint64_t{1} << 32))
    return std::unexpected(core::CoreError::limit(fmt::format("{} = {} exceeds u32 range", "layout nodes", n)));
  if (entries >= 0xFFFFFFFFull)
    return std::unexpected(core::CoreError::limit("layout CSR entries exceed u32 offsets"));
  if (8 * n > max_binding)
    return std::unexpected(core::CoreError::limit(fmt::format(
        "{}: {} bytes exceeds the granted storage binding size {}", "positions", 8 * n, max_binding)));
  return {};
}

core::Status check_layout_graph(layout::LayoutGraph const& g) {
  std::uint64_t const n = g.node_count();
  std::uint64_t const e = g.entry_count();
  auto const& off = g.offsets;
  // The sizes are compared before any element is read, which makes off[0] and off[r + 1] valid
  // below.
  if (off.size() != n + 1)
    return std::unexpected(
        core::CoreError::validation(fmt::format("layout CSR has {} offsets for {} nodes", off.size(), n)));
  if (g.weighted() && g.weights.size() != e)
    return std::unexpected(
        core::CoreError::validation(fmt::format("layout CSR has {} weights for {} entries", g.weights.size(), e)));
  if (off[0] != 0)
    return std::unexpected(core::CoreError::validation(fmt::format("layout CSR offsets start at {}, not 0", off[0])));
  // Equal neighbours pass, so rows without entries are allowed.
  if (auto row = first_violation(n, [&](std::uint64_t r) { return off[r + 1] < off[r]; }))
    return std::unexpected(
        core::CoreError::validation(fmt::format("layout CSR offsets are not ascending at row {}", *row)));
  if (off[n] != e)
    return std::unexpected(
        core::CoreError::validation(fmt::format("layout CSR offsets end at {} for {} entries", off[n], e)));
  if (auto entry = first_violation(e, [&](std::uint64_t i) { return g.targets[i] >= n; }))
    return std::unexpected(core::CoreError::validation(fmt::format(
        "layout CSR entry {} names node {} of a level of {} nodes", *entry, g.targets[*entry], n)));
  return {};
}

core::Result<LayoutCsrPlan> plan_layout_csr(std::span<std::uint64_t const> off, std::uint64_t max_binding,
                                            std::uint32_t split, core::MemoryBudget const& budget) {
  LayoutCsrPlan plan;
  plan.cap = csr_window_capacity(max_binding);
  plan.k = csr_segment_length(plan.cap, split);
  // Without rows the lists stay empty and nothing is reserved, but cap and k are already set.
  if (off.size() < 2) return plan;
  CountSink count;
  walk_plan(off, plan.cap, plan.k, count);
  std::uint64_t const bytes = count.tiles * sizeof(RowTile) + count.segments * sizeof(CsrSegment) +
                              count.hubs * sizeof(CsrHub) + count.groups * sizeof(SegmentGroup);
  ORBEL_TRY(plan.reservation, core::reserve_memory(budget, bytes, "layout CSR plan"));
  plan.tiles.reserve(count.tiles);
  plan.segments.reserve(count.segments);
  plan.hubs.reserve(count.hubs);
  plan.groups.reserve(count.groups);
  FillSink fill{plan};
  walk_plan(off, plan.cap, plan.k, fill);
  return plan;
}

core::Result<LayoutCsrUpload> upload_layout_csr(GpuBarnesHutSolver const& solver, layout::LayoutGraph const& g) {
  std::uint64_t const n = g.node_count();
  std::uint64_t const e = g.entry_count();
  ORBEL_TRY_VOID(check_layout_csr_limits(n, e, solver.limits().max_binding));
  ORBEL_TRY_VOID(check_layout_graph(g));
  ORBEL_TRY(LayoutCsrPlan plan,
            plan_layout_csr(g.offsets, solver.limits().max_binding, solver.split(), solver.memory_budget()));

  GpuThreadContext const& tc = solver.thread_context();
  // Narrowed offsets and, without weights, the ones the kernels read.
  std::uint64_t const staging = 4 * (n + 1) + (g.weighted() ? 0 : 4 * e);
  // For 1000 nodes and 5000 unweighted entries this reserves 4004 + 20000 = 24004 bytes.
  ORBEL_TRY(core::MemoryReservation held, core::reserve_memory(solver.memory_budget(), staging, "layout CSR upload"));
  std::vector<std::uint32_t> narrow(n + 1);
  core::parallel_for(0, n + 1, 1 << 16, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) narrow[i] = static_cast<std::uint32_t>(g.offsets[i]);
  });
  // n = 0 keeps its single offset: a 4-byte buffer would be too small to bind.
  std::span<std::uint32_t const> off_words = n == 0 ? std::span<std::uint32_t const>() : narrow;
  ORBEL_TRY(Buffer mass, Buffer::create_from<float>(tc, BufferUsage::Storage, g.node_weights, "mass"));
  ORBEL_TRY(Buffer off, Buffer::create_from<std::uint32_t>(tc, BufferUsage::Storage, off_words, "off"));
  // off_words points into narrow, so the offset buffer has to be created before this line.
  narrow = {};
  ORBEL_TRY(Buffer nbr, Buffer::create_from<std::uint32_t>(tc, BufferUsage::Storage, g.targets, "nbr"));
  std::optional<Buffer> w;
  if (g.weighted()) {
    ORBEL_TRY(w, Buffer::create_from<float>(tc, BufferUsage::Storage, g.weights, "w"));
  } else {
    std::vector<float> const ones(e, 1.0f);
    ORBEL_TRY(w, Buffer::create_from<float>(tc, BufferUsage::Storage, ones, "w"));
  }
  held.release();
  ORBEL_TRY(Buffer segs, Buffer::create_from<CsrSegment>(tc, BufferUsage::Storage, plan.segments, "segs"));
  ORBEL_TRY(Buffer hubs, Buffer::create_from<CsrHub>(tc, BufferUsage::Storage, plan.hubs, "hubs"));
  std::uint64_t const nseg = plan.segments.size();
  // Each segment takes 8 bytes with a floor of 16, so 0, 1 and 2 segments give 16 bytes and 3 give
  // 24.
  ORBEL_TRY(Buffer partial, Buffer::create_zeroed(tc, BufferUsage::Storage,
                                                  std::max<std::uint64_t>(8 * std::max<std::uint64_t>(nseg, 1), 16),
                                                  "partial"));
  // The hub count and k are copied out first, because the braced initialiser below moves plan
  // before it reaches them.
  auto const nhub = static_cast<std::uint32_t>(plan.hubs.size());
  std::uint32_t const k = plan.k;
  return LayoutCsrUpload{std::move(plan),   std::move(mass), std::move(off),     std::move(nbr),
                         std::move(*w),     std::move(segs), std::move(hubs),    std::move(partial),
                         static_cast<std::uint32_t>(n), nhub, k};
}

}  // namespace orbel::gpu
