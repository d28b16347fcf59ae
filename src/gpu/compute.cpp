/*
 * Plans workgroup grids and runs compute kernels on the calling thread's context. A caller turns
 * an item count into a grid with dispatch_dims, using the granted limits, and passes it to
 * dispatch, which checks the grid again, binds, runs and issues the barrier.
 */
#include "gpu/compute.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/try.hpp"

namespace orbel::gpu {

std::pair<std::uint32_t, std::uint32_t> dispatch_dims(std::uint64_t count, std::uint32_t w,
                                                      std::uint32_t max_per_dimension) {
  // Zero arguments are raised to 1, so neither division below can divide by zero.
  w = std::max<std::uint32_t>(w, 1);
  std::uint64_t const m = std::max<std::uint32_t>(max_per_dimension, 1);
  std::uint64_t const groups = std::max<std::uint64_t>((count + w - 1) / w, 1);
  if (groups <= m) return {static_cast<std::uint32_t>(groups), 1};
  // With 1000 items, w 10 and a maximum of 40, groups is 100, gy is 139 / 40 = 3 and gx is 102 / 3
  // = 34. The grid holds 102 groups, two more than needed.
  std::uint64_t const gy = (groups + m - 1) / m;
  std::uint64_t const gx = (groups + gy - 1) / gy;
  return {static_cast<std::uint32_t>(gx), static_cast<std::uint32_t>(gy)};
}

ComputeLimits granted_compute_limits(GpuThreadContext const& tc) {
  GpuLimitsSummary const& g = tc.info().granted_limits;
  return {g.max_storage_buffer_binding_size, g.max_compute_workgroups_per_dimension};
}

core::Status dispatch(GpuThreadContext const& tc, ComputeKernel const& kernel, BindingSet const& bindings,
                      std::uint32_t gx, std::uint32_t gy) {
  kernel.program().check_thread();
  std::uint32_t const max = tc.info().granted_limits.max_compute_workgroups_per_dimension;
  // dispatch_dims does not cap gy, so a count too large for two dimensions is refused here.
  if (gx == 0 || gy == 0 || gx > max || gy > max)
    return std::unexpected(core::CoreError::limit(fmt::format(
        "compute kernel \"{}\": a grid of {}x{} workgroups; this GPU takes 1 to {} per dimension", kernel.label(),
        gx, gy, max)));
  GpuErrorWatch const watch(tc.sink());
  glUseProgram(kernel.program().name());
  ORBEL_TRY_VOID(bindings.bind(tc));
  glDispatchCompute(gx, gy, 1);
  glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT);
  glUseProgram(0);
  return watch.check(fmt::format("compute kernel \"{}\"", kernel.label()));
}

}  // namespace orbel::gpu
