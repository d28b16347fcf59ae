#pragma once
// Compute dispatches. Each dispatch is followed by a memory barrier so that
// the next dispatch and buffer reads see its storage writes, as separate
// passes do in other GPU interfaces; GL alone does not promise that.
//
// Encoding issues GL calls on the calling thread's context as it goes;
// `submit_commands` hands what was issued to the GPU, and `read_back`
// (gpu/buffer.hpp) is the one way results reach the host.

#include <cstdint>
#include <utility>

#include "core/error.hpp"
#include "gpu/binding.hpp"
#include "gpu/buffer.hpp"
#include "gpu/context.hpp"
#include "gpu/fence.hpp"
#include "gpu/program.hpp"

namespace orbel::gpu {

// The (gx, gy) workgroup grid for `count` items with workgroups of `w`
// invocations and at most `max_per_dimension` groups per dimension (both at
// least 1): gx alone while it fits, else the fewest rows of equal width. At
// least one group, even for 0 items. Kernels fold the grid back with
// i = gid.x + gid.y * (gx * w) and ignore indices at or past the count.
std::pair<std::uint32_t, std::uint32_t> dispatch_dims(std::uint64_t count, std::uint32_t w,
                                                      std::uint32_t max_per_dimension);

// The granted limits compute work plans with. Tests lower them to exercise
// tiling, grid folding and the binding-limit refusals on small inputs.
struct ComputeLimits {
  std::uint64_t max_binding = 0;  // largest storage binding, bytes
  std::uint32_t max_groups = 0;   // workgroups per grid dimension
};
// The context's own granted limits.
ComputeLimits granted_compute_limits(GpuThreadContext const& tc);

// Binds the kernel and the set, dispatches (gx, gy, 1) and issues the
// shader-storage and buffer-update barrier. LimitExceeded for a grid beyond
// the granted workgroups per dimension; a GL error during the dispatch fails
// it with the error's text.
core::Status dispatch(GpuThreadContext const& tc, ComputeKernel const& kernel, BindingSet const& bindings,
                      std::uint32_t gx, std::uint32_t gy);

// Flushes the commands issued so far on the calling thread's context,
// holding the context's submission lock shared for the flush only.
inline void submit_commands(GpuThreadContext const& tc) { submit(tc); }

}  // namespace orbel::gpu
