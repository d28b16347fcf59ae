#pragma once
// The GPU backend a layout run receives in its hooks: the GPU SNAP-tFDP /
// graph-NE epoch runner, and (once it exists) the GPU force solver. Built on
// the thread that then runs the layout, with that thread's context; the
// layout engine calls it only from there.

#include <cstddef>
#include <memory>

#include "core/error.hpp"
#include "gpu/context.hpp"
#include "gpu/snap_runner.hpp"
#include "layout/hooks.hpp"

namespace orbel::gpu {

class GpuLayoutEngines final : public layout::GpuLayoutBackend {
 public:
  GpuLayoutEngines(SnapEpochRunner snap, std::size_t min_nodes) : snap_(std::move(snap)), min_nodes_(min_nodes) {}

  // None yet: multilevel layouts solve every level on the CPU.
  layout::GpuForceSolver* force_solver() override { return nullptr; }
  layout::GpuSnapRunner* snap_runner() override { return &snap_; }

  SnapEpochRunner& snap() { return snap_; }
  // The level size from which the force solver takes multilevel levels.
  std::size_t min_nodes() const { return min_nodes_; }

 private:
  SnapEpochRunner snap_;
  std::size_t min_nodes_;
};

// Compiles the engines' kernels on the calling thread's context; a kernel
// that does not compile fails the call with its message.
core::Result<std::unique_ptr<GpuLayoutEngines>> new_gpu_layout_engines(GpuThreadContext const& tc,
                                                                       std::size_t min_nodes);

// Makes `flag` the pause flag of every engine, replacing their own.
void share_pause_flag(GpuLayoutEngines& engines, std::shared_ptr<PauseFlag> flag);

}  // namespace orbel::gpu
