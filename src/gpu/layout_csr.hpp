#pragma once
// One level's symmetric layout CSR on the GPU, and the plan by which the
// attraction passes walk it within the storage binding limit: rows grouped
// into row tiles whose entries fit one bound window, and rows longer than
// the segment length cut into segments whose partial sums are reduced per
// row (hubs). No GPU lane sums an unbounded row, and no two lanes of a pass
// add into the same force slot.

#include <cstdint>
#include <span>
#include <vector>

#include "core/budget.hpp"
#include "core/error.hpp"
#include "gpu/buffer.hpp"
#include "gpu/force_solver.hpp"
#include "layout/graph.hpp"

namespace orbel::gpu {

// Rows [r0, r1) reading the entries [ebase, eend); ebase is a multiple of 64
// entries (the 256-byte binding offset alignment). A row too long for any
// window has a tile with an empty window (ebase = eend) of its own.
struct RowTile {
  std::uint64_t ebase = 0;
  std::uint64_t eend = 0;
  std::uint32_t r0 = 0;
  std::uint32_t r1 = 0;
  bool operator==(RowTile const&) const = default;
};

// Entries [first, end) of `row`, as stored in "segs".
struct CsrSegment {
  std::uint32_t row = 0;
  std::uint32_t first = 0;
  std::uint32_t end = 0;
  std::uint32_t pad = 0;
  bool operator==(CsrSegment const&) const = default;
};

// A row summed in segments [first, first + count), as stored in "hubs".
struct CsrHub {
  std::uint32_t row = 0;
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  std::uint32_t pad = 0;
  bool operator==(CsrHub const&) const = default;
};

// Consecutive segments whose entries lie in one window [ebase, eend).
struct SegmentGroup {
  std::uint64_t ebase = 0;
  std::uint64_t eend = 0;
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  bool operator==(SegmentGroup const&) const = default;
};

struct LayoutCsrPlan {
  std::uint64_t cap = 0;  // window capacity, entries
  std::uint32_t k = 0;    // segment length, entries
  std::vector<RowTile> tiles;
  std::vector<CsrSegment> segments;
  std::vector<CsrHub> hubs;
  std::vector<SegmentGroup> groups;
  core::MemoryReservation reservation;  // holds the lists' bytes
};

// Entries per window for a storage binding limit of `max_binding` bytes:
// max(64, ⌊S / 4⌋ − 64).
std::uint64_t csr_window_capacity(std::uint64_t max_binding);
// The segment length: min(cap − 63, split), at least 1.
std::uint32_t csr_segment_length(std::uint64_t cap, std::uint32_t split);

// The upload's size limits, in this order: n below 2^32, fewer than
// 2^32 − 1 entries, 8 · n positions bytes within the binding limit S.
// LimitExceeded naming the first that fails.
core::Status check_layout_csr_limits(std::uint64_t n, std::uint64_t entries, std::uint64_t max_binding);

// LayoutGraph's invariant, checked in parallel: n + 1 offsets starting at 0,
// ascending, ending at the entry count; every target below n; weights empty
// or one per entry. Validation error naming the first offending row or entry.
core::Status check_layout_graph(layout::LayoutGraph const& g);

// Plans the row tiles, segments, hubs and segment groups over valid offsets
// (n + 1 entries below 2^32), for binding limit S and the attraction
// kernel's `split`. The lists are reserved from `budget` ("layout CSR plan")
// before they are filled.
core::Result<LayoutCsrPlan> plan_layout_csr(std::span<std::uint64_t const> off, std::uint64_t max_binding,
                                            std::uint32_t split, core::MemoryBudget const& budget);

struct LayoutCsrUpload {
  LayoutCsrPlan plan;
  Buffer mass;     // n f32
  Buffer off;      // n + 1 u32
  Buffer nbr;      // E u32
  Buffer w;        // E f32; 1.0 each for an unweighted graph
  Buffer segs;     // CsrSegment records
  Buffer hubs;     // CsrHub records
  Buffer partial;  // one f32 pair per segment, no contents
  std::uint32_t n = 0;
  std::uint32_t nhub = 0;
  std::uint32_t k = 0;
};

// Checks the limits against the solver's binding limit, then the graph's
// invariant, plans and creates the buffers (empty arrays as 16-byte ones).
core::Result<LayoutCsrUpload> upload_layout_csr(GpuBarnesHutSolver const& solver, layout::LayoutGraph const& g);

}  // namespace orbel::gpu
