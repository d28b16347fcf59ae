/*
 * Issues the GPU work that turns one side of the node positions into the next. encode_force_passes
 * fills the force buffer from the tree and the CSR, encode_integrate reads that buffer to write
 * the opposite side, and encode_step_update then folds the energy parts into the step state, so
 * the three must run in that order. Each dispatch pairs a small uniform record with a grid worked
 * out from the same item count.
 */
#include "gpu/force_passes.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/try.hpp"

namespace orbel::gpu {

namespace {

// These match the workgroup sizes listed for the kernels in kSpecs; a mismatch would make both the
// grids and the strides below wrong.
constexpr std::uint32_t kRepulseGroup = 128;
constexpr std::uint32_t kPassGroup = 256;
constexpr std::uint64_t kWindowAlign = 64;  // entries per 256-byte binding offset step

std::uint32_t low32(std::uint64_t v) { return static_cast<std::uint32_t>(v & 0xFFFFFFFFu); }

}  // namespace

StorageRange csr_window(Buffer const& entries, std::uint64_t ebase, std::uint64_t eend) {
  std::uint64_t const end = std::max(eend, ebase + 1);
  std::uint64_t const words = entries.size() / 4;
  if (end <= words) return StorageRange(entries, 4 * ebase, 4 * (end - ebase));
  // Rounds the last valid word index down to a multiple of 64, so the byte offset stays a multiple
  // of 256: with 130 words and an empty range at 130, end is 131, last is 128 and the binding
  // covers 4 bytes at 512.
  std::uint64_t const last = (words - 1) / kWindowAlign * kWindowAlign;
  return StorageRange(entries, 4 * last, 4);
}

core::Status encode_force_passes(GpuBarnesHutSolver const& solver, SolverBuffers const& b,
                                 LayoutCsrUpload const& csr, std::uint32_t cur, store::ForceParams const& params,
                                 ScratchArena& arena) {
  if (cur > 1)
    return std::unexpected(core::CoreError::validation(fmt::format("positions side {} of a GPU solve", cur)));
  if (csr.n != b.n)
    return std::unexpected(core::CoreError::validation(
        fmt::format("GPU force passes: a CSR of {} nodes for buffers of {} nodes", csr.n, b.n)));
  std::uint32_t const n = b.n;
  if (n == 0) return {};
  Buffer const& positions = b.pos[cur];

  // Repulsion first: it replaces every force slot.
  std::uint32_t const chunk = std::max<std::uint32_t>(solver.chunk(), kRepulseGroup);
  // The 64-bit counter cannot wrap for a 32-bit n. With n = 600000 and a chunk of 262144 the
  // passes cover 262144, 262144 and 75712 query points.
  for (std::uint64_t k0 = 0; k0 < n; k0 += chunk) {
    auto const kcount = static_cast<std::uint32_t>(std::min<std::uint64_t>(chunk, n - k0));
    auto const grid = solver.grid(kcount, kRepulseGroup);
    FP const fp{n,
                kRepulseGroup * grid.first,
                static_cast<std::uint32_t>(k0),
                kcount,
                params.theta * params.theta,
                params.eps * params.eps,
                params.kr,
                0};
    ORBEL_TRY_VOID(solver.run(SolverKernel::Repulse, fp, "rep-p",
                              {b.spos, b.smass, b.vals[0], b.cell_a, b.cell_b, b.cell_o, b.force}, grid, arena));
  }

  for (RowTile const& t : csr.plan.tiles) {
    if (t.r1 <= t.r0) continue;
    auto const grid = solver.grid(t.r1 - t.r0, kPassGroup);
    AP const ap{n, kPassGroup * grid.first, t.r0, t.r1, low32(t.ebase), csr.k, params.ka, params.kg};
    ORBEL_TRY_VOID(solver.run(SolverKernel::Attract, ap, "att-p",
                              {positions, csr.mass, csr.off, csr_window(csr.nbr, t.ebase, t.eend),
                               csr_window(csr.w, t.ebase, t.eend), b.force},
                              grid, arena));
  }

  for (SegmentGroup const& g : csr.plan.groups) {
    auto const grid = solver.grid(g.count, kPassGroup);
    SP const sp{g.count, kPassGroup * grid.first, low32(g.ebase), g.first};
    ORBEL_TRY_VOID(solver.run(SolverKernel::Segments, sp, "seg-p",
                              {positions, csr.segs, csr_window(csr.nbr, g.ebase, g.eend),
                               csr_window(csr.w, g.ebase, g.eend), csr.partial},
                              grid, arena));
  }

  // Must follow every segment group, since it reads the partial buffer they write; without hubs
  // there is nothing to reduce.
  if (csr.nhub > 0) {
    auto const grid = solver.grid(csr.nhub, kPassGroup);
    HP const hp{csr.nhub, kPassGroup * grid.first, params.ka, 0};
    ORBEL_TRY_VOID(solver.run(SolverKernel::HubReduce, hp, "hub-p", {csr.hubs, csr.partial, b.force}, grid, arena));
  }
  return {};
}

IP integrate_record(GpuBarnesHutSolver const& solver, std::uint32_t n, bool use_pins) {
  auto const grid = solver.grid(n, kPassGroup);
  return IP{n, kPassGroup * grid.first, grid.first, use_pins ? 1u : 0u};
}

// Rounds up to one part per 256 nodes, with at least one: 1000 nodes give 4. The count has to
// agree with the eparts size chosen in SolverBuffers::create.
IP step_record(std::uint32_t n) {
  std::uint32_t const parts = std::max<std::uint32_t>(1, (n + kPassGroup - 1) / kPassGroup);
  return IP{n, kPassGroup, 1, parts};
}

core::Status encode_integrate(GpuBarnesHutSolver const& solver, SolverBuffers const& b, std::uint32_t cur,
                              Buffer const& int_p) {
  if (cur > 1)
    return std::unexpected(core::CoreError::validation(fmt::format("positions side {} of a GPU solve", cur)));
  // The grid must come from the same n and group size as integrate_record, or the stride in int_p
  // would not describe this dispatch.
  return solver.run_kernel(SolverKernel::Integrate, int_p,
                           {b.pos[cur], b.force, b.pinned, b.state, b.pos[1 - cur], b.eparts},
                           solver.grid(b.n, kPassGroup));
}

core::Status encode_step_update(GpuBarnesHutSolver const& solver, SolverBuffers const& b, Buffer const& step_p) {
  return solver.run_kernel(SolverKernel::StepUpdate, step_p, {b.eparts, b.state}, {1, 1});
}

}  // namespace orbel::gpu
