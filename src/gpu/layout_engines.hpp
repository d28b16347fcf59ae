#pragma once
// The GPU backend a layout run receives in its hooks: the GPU Barnes-Hut
// force solver of multilevel levels and the GPU SNAP-tFDP / graph-NE epoch
// runner. Built on
// the thread that then runs the layout, with that thread's context; the
// layout engine calls it only from there.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "core/error.hpp"
#include "gpu/context.hpp"
#include "gpu/force_solver.hpp"
#include "gpu/snap_runner.hpp"
#include "layout/hooks.hpp"

namespace orbel::gpu {

class GpuLayoutEngines final : public layout::GpuLayoutBackend {
 public:
  GpuLayoutEngines(GpuBarnesHutSolver solver, SnapEpochRunner snap, std::size_t min_nodes)
      : solver_(std::move(solver)), snap_(std::move(snap)), min_nodes_(min_nodes), budgeted_(solver_) {}
  // The force solver is reached through a member that points at it.
  GpuLayoutEngines(GpuLayoutEngines const&) = delete;
  GpuLayoutEngines& operator=(GpuLayoutEngines const&) = delete;

  layout::GpuForceSolver* force_solver() override {
    return budgeted_.iterations ? static_cast<layout::GpuForceSolver*>(&budgeted_) : &solver_;
  }
  layout::GpuSnapRunner* snap_runner() override { return &snap_; }

  GpuBarnesHutSolver& solver() { return solver_; }
  SnapEpochRunner& snap() { return snap_; }
  // The level size from which the force solver takes multilevel levels.
  std::size_t min_nodes() const { return min_nodes_; }
  // The iteration budget of every level the force solver takes; none keeps
  // the count the layout driver asks for.
  void set_level_iterations(std::optional<std::uint32_t> iterations) { budgeted_.iterations = iterations; }

 private:
  class BudgetedSolver final : public layout::GpuForceSolver {
   public:
    explicit BudgetedSolver(GpuBarnesHutSolver& solver) : solver_(solver) {}
    core::Result<std::optional<layout::SolverReport>> solve(layout::LayoutGraph const& level,
                                                           std::span<layout::Point> positions,
                                                           store::ForceParams const& params, std::uint32_t iterations,
                                                           float initial_step, core::CancelFlag const* cancel) override {
      return solver_.solve(level, positions, params, this->iterations.value_or(iterations), initial_step, cancel);
    }
    std::optional<std::uint32_t> iterations;

   private:
    GpuBarnesHutSolver& solver_;
  };

  GpuBarnesHutSolver solver_;
  SnapEpochRunner snap_;
  std::size_t min_nodes_;
  BudgetedSolver budgeted_;
};

// Compiles the engines' kernels on the calling thread's context; a kernel
// that does not compile fails the call with its message.
core::Result<std::unique_ptr<GpuLayoutEngines>> new_gpu_layout_engines(GpuThreadContext const& tc,
                                                                       std::size_t min_nodes);

// Makes `flag` the pause flag of every engine, replacing their own.
void share_pause_flag(GpuLayoutEngines& engines, std::shared_ptr<PauseFlag> flag);

}  // namespace orbel::gpu
