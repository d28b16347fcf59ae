#pragma once
// The passes of one GPU layout step after the tree build: Barnes-Hut
// repulsion in chunks of query points, attraction and gravity over the row
// tiles, the segment and hub passes for long rows, then the move along the
// normalised force and the adaptive step update. Each pass is its own
// dispatch, so every pass sees the writes of the ones before it.
//
// The force on node v is
//   kr · Σ_u m_v m_u (x_v − x_u) / (|x_v − x_u|² + ε²)
//   + ka · Σ_(v,u) w (x_u − x_v) − kg · m_v · x_v,
// the CPU solver's "unit" rule with gravity towards the origin.

#include <cstdint>

#include "core/error.hpp"
#include "gpu/buffer.hpp"
#include "gpu/force_solver.hpp"
#include "gpu/layout_csr.hpp"
#include "store/layout/params.hpp"

namespace orbel::gpu {

// The uniform record of "repulse".
struct FP {
  std::uint32_t n = 0;
  std::uint32_t stride = 0;
  std::uint32_t k0 = 0;      // first query point (Morton order)
  std::uint32_t kcount = 0;  // query points
  float theta2 = 0;
  float eps2 = 0;
  float kr = 0;
  std::uint32_t pad = 0;
};
static_assert(sizeof(FP) == 32);

// The uniform record of "attract".
struct AP {
  std::uint32_t n = 0;
  std::uint32_t stride = 0;
  std::uint32_t r0 = 0;
  std::uint32_t r1 = 0;
  std::uint32_t ebase = 0;  // first entry of the bound window
  std::uint32_t split = 0;  // longest row summed by one invocation
  float ka = 0;
  float kg = 0;
};
static_assert(sizeof(AP) == 32);

// The uniform record of "segments".
struct SP {
  std::uint32_t nseg = 0;
  std::uint32_t stride = 0;
  std::uint32_t ebase = 0;
  std::uint32_t seg_base = 0;  // the group's first segment
};
static_assert(sizeof(SP) == 16);

// The uniform record of "hub_reduce".
struct HP {
  std::uint32_t nhub = 0;
  std::uint32_t stride = 0;
  float ka = 0;
  std::uint32_t pad = 0;
};
static_assert(sizeof(HP) == 16);

// The binding of entries [ebase, max(eend, ebase + 1)) of "nbr" or "w". A
// window of no entries past the buffer's end (a tile of trailing empty rows)
// is bound at the buffer's last aligned word instead; the kernels read
// nothing through it.
StorageRange csr_window(Buffer const& entries, std::uint64_t ebase, std::uint64_t eend);

// Issues, reading positions[cur] and writing "force": the repulsion chunks
// (which overwrite every force slot), the attraction row tiles, the segment
// groups and the hub reduction. Needs the tree of positions[cur] built
// (gpu/quadtree.hpp). Uniform records are kept in `arena`.
core::Status encode_force_passes(GpuBarnesHutSolver const& solver, SolverBuffers const& buffers,
                                 LayoutCsrUpload const& csr, std::uint32_t cur, store::ForceParams const& params,
                                 ScratchArena& arena);

// The "integrate" record for n nodes ("int-p") and the "step_update" record
// ("step-p"), whose last field is the number of energy parts.
IP integrate_record(GpuBarnesHutSolver const& solver, std::uint32_t n, bool use_pins);
IP step_record(std::uint32_t n);

// Moves positions[cur] along "force" into positions[1 − cur] and writes the
// energy parts; `int_p` holds `integrate_record`.
core::Status encode_integrate(GpuBarnesHutSolver const& solver, SolverBuffers const& buffers, std::uint32_t cur,
                              Buffer const& int_p);
// Sums the energy parts and applies the step rule to "state"; `step_p`
// holds `step_record`.
core::Status encode_step_update(GpuBarnesHutSolver const& solver, SolverBuffers const& buffers, Buffer const& step_p);

}  // namespace orbel::gpu
