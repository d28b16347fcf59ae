#pragma once
// Data-parallel primitives of the GPU tree build: an exclusive prefix sum
// over a u32 buffer of any length and a stable least-significant-digit radix
// sort of (u32 key, u32 value) pairs, 4 bits per pass. Both only issue
// dispatches; the caller submits and reads back.

#include <cstdint>

#include "core/error.hpp"
#include "gpu/buffer.hpp"
#include "gpu/force_solver.hpp"

namespace orbel::gpu {

// The uniform record of "scan_local" and "scan_add".
struct ScanRecord {
  std::uint32_t n = 0;
  std::uint32_t gx = 0;
  std::uint32_t a = 0;
  std::uint32_t b = 0;
};
static_assert(sizeof(ScanRecord) == 16);

// The uniform record of "rs_count" and "rs_scatter".
struct SortRecord {
  std::uint32_t n = 0;
  std::uint32_t gx = 0;
  std::uint32_t shift = 0;
  std::uint32_t nblocks = 0;
};
static_assert(sizeof(SortRecord) == 16);

// Replaces the first n u32 of `data` with their exclusive prefix sums. Block
// totals are scanned recursively (one level per factor of 256); each level's
// "scan-sums" and "scan-p" buffers are kept in `arena`. The buffer must hold
// at least n words.
core::Status encode_exclusive_scan(GpuBarnesHutSolver const& solver, Buffer& data, std::uint64_t n,
                                   ScratchArena& arena);

// Sorts the first n pairs of "keys0"/"vals0" of the buffer set by key,
// stably, back into "keys0"/"vals0"; "keys1", "vals1" and "hist" are
// scratch. n may not exceed the set's node count.
core::Status encode_radix_sort(GpuBarnesHutSolver const& solver, SolverBuffers& buffers, std::uint32_t n,
                               ScratchArena& arena);

}  // namespace orbel::gpu
