/*
 * Encodes a prefix sum and a radix sort as sequences of GPU dispatches. The sort calls the scan
 * once per digit to turn its histogram into scatter offsets, and the scan calls itself on its
 * block totals. Temporary buffers go into the caller's arena, which must outlive the encoding.
 */
#include "gpu/scan_sort.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/try.hpp"

namespace orbel::gpu {

// Replaces `data` with its prefix sums in place. Blocks of 256 shrink the problem quickly: 70,000
// elements give 274 block totals, then 2, then 1.
core::Status encode_exclusive_scan(GpuBarnesHutSolver const& solver, Buffer& data, std::uint64_t n,
                                   ScratchArena& arena) {
  if (n > 0xFFFFFFFFull || 4 * n > data.size())
    return std::unexpected(core::CoreError::validation(
        fmt::format("prefix sum of {} elements over GPU buffer \"{}\" of {} bytes", n, data.label(), data.size())));
  GpuThreadContext const& tc = solver.thread_context();
  std::uint64_t const blocks = std::max<std::uint64_t>(1, (n + 255) / 256);
  ORBEL_TRY(Buffer sums_made, Buffer::create_zeroed(tc, BufferUsage::Storage, std::max<std::uint64_t>(4 * blocks, 16),
                                                     "scan-sums"));
  Buffer& sums = arena.keep(std::move(sums_made));
  auto const grid = solver.grid_of_groups(blocks);
  ScanRecord const record{static_cast<std::uint32_t>(n), grid.first, 0, 0};
  ORBEL_TRY(Buffer p_made, Buffer::create_from<ScanRecord>(tc, BufferUsage::Uniform, std::span(&record, 1), "scan-p"));
  Buffer const& p = arena.keep(std::move(p_made));
  ORBEL_TRY_VOID(solver.run_kernel(SolverKernel::ScanLocal, p, {data, sums}, grid));
  // A single block starts at offset 0 and needs no correction, which also ends the recursion.
  if ((n + 255) / 256 >= 2) {
    // The block totals become block offsets.
    ORBEL_TRY_VOID(encode_exclusive_scan(solver, sums, blocks, arena));
    ORBEL_TRY_VOID(solver.run_kernel(SolverKernel::ScanAdd, p, {data, sums}, grid));
  }
  return {};
}

// Sorts from the lowest digit up, 4 bits per pass, so eight passes cover a 32-bit key.
core::Status encode_radix_sort(GpuBarnesHutSolver const& solver, SolverBuffers& b, std::uint32_t n,
                               ScratchArena& arena) {
  if (n > b.n)
    return std::unexpected(core::CoreError::validation(
        fmt::format("radix sort of {} pairs in GPU buffers for {} nodes", n, b.n)));
  std::uint32_t const nblocks = std::max<std::uint32_t>(1, (n + 127) / 128);
  auto const grid = solver.grid_of_groups(nblocks);
  for (std::uint32_t pass = 0; pass < 8; ++pass) {
    // Even passes read side 0 and write side 1, odd ones the reverse. The even number of passes
    // puts the result back in side 0, where `build_quadtree` expects it.
    std::size_t const s = pass % 2;
    SortRecord const record{n, grid.first, 4 * pass, nblocks};
    ORBEL_TRY(Buffer p_made, Buffer::create_from<SortRecord>(solver.thread_context(), BufferUsage::Uniform,
                                                             std::span(&record, 1), "rs-p"));
    Buffer const& p = arena.keep(std::move(p_made));
    ORBEL_TRY_VOID(solver.run_kernel(SolverKernel::RsCount, p, {b.keys[s], b.hist}, grid));
    // Each block of 128 pairs has 16 counters, one per digit value: 1,000 pairs make 8 blocks and
    // 128 counters. Scatter needs them already summed.
    ORBEL_TRY_VOID(encode_exclusive_scan(solver, b.hist, 16 * std::uint64_t{nblocks}, arena));
    ORBEL_TRY_VOID(solver.run_kernel(SolverKernel::RsScatter, p,
                                     {b.keys[s], b.vals[s], b.hist, b.keys[1 - s], b.vals[1 - s]}, grid));
  }
  return {};
}

}  // namespace orbel::gpu
