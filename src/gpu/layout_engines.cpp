/*
 * Creates the solver and then the snap runner on one thread context, bundles them, and can hand
 * both the same pause flag.
 */
#include "gpu/layout_engines.hpp"

#include "core/try.hpp"

namespace orbel::gpu {

core::Result<std::unique_ptr<GpuLayoutEngines>> new_gpu_layout_engines(GpuThreadContext const& tc,
                                                                       std::size_t min_nodes) {
  ORBEL_TRY(GpuBarnesHutSolver solver, GpuBarnesHutSolver::create(tc, min_nodes));
  ORBEL_TRY(SnapEpochRunner snap, SnapEpochRunner::create(tc));
  return std::make_unique<GpuLayoutEngines>(std::move(solver), std::move(snap), min_nodes);
}

void share_pause_flag(GpuLayoutEngines& engines, std::shared_ptr<PauseFlag> flag) {
  engines.solver().set_pause_flag(flag);
  // The pointer may be moved only in the last call, since the solver needs it too.
  engines.snap().set_pause_flag(std::move(flag));
}

}  // namespace orbel::gpu
