#pragma once
// What a layout run carries besides its request: the job's progress cell and
// cancellation flag, the memory budget the layout cores reserve their large
// buffers from, and an optional GPU backend. A caller without a GPU passes no
// backend, and every core then runs on the CPU.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "core/budget.hpp"
#include "core/error.hpp"
#include "core/job.hpp"
#include "core/progress.hpp"
#include "layout/force.hpp"
#include "layout/graph.hpp"
#include "layout/packing.hpp"
#include "layout/snap.hpp"
#include "store/layout/params.hpp"

namespace orbel::layout {

// The GPU force solver: declines (none; the CPU solver runs instead), or
// returns its report, or an error that ends the layout.
class GpuForceSolver {
 public:
  virtual ~GpuForceSolver() = default;
  virtual core::Result<std::optional<SolverReport>> solve(LayoutGraph const& level, std::span<Point> positions,
                                                          store::ForceParams const& params, std::uint32_t iterations,
                                                          float initial_step, core::CancelFlag const* cancel) = 0;
};

struct GpuSnapDeclined {};
struct GpuSnapDone {
  std::string backend;
  double seconds = 0;
  double final_step = 0;
};
using GpuSnapOutcome = std::variant<GpuSnapDeclined, GpuSnapDone>;

// The GPU SNAP-tFDP / graph-NE epochs over the same entries as the CPU path.
// Declines (the CPU epochs run instead), or overwrites the positions and
// reports, or fails; `cancel` (may be null) ends it with "cancelled", and
// the done counter of `progress` (may be null) is set to e + 1 after epoch e.
class GpuSnapRunner {
 public:
  virtual ~GpuSnapRunner() = default;
  virtual core::Result<GpuSnapOutcome> run_epochs(std::size_t n, std::span<std::uint64_t const> entries,
                                                  std::span<DPoint> positions, store::SnapParams const& params,
                                                  std::uint64_t seed, core::CancelFlag const* cancel,
                                                  core::ProgressCell const* progress) = 0;
};

class GpuLayoutBackend {
 public:
  virtual ~GpuLayoutBackend() = default;
  virtual GpuForceSolver* force_solver() = 0;  // null: none
  virtual GpuSnapRunner* snap_runner() = 0;    // null: none
};

struct LayoutHooks {
  core::ProgressCell const* progress = nullptr;  // null: no progress reported
  core::CancelFlag const* cancel = nullptr;      // null: cannot be cancelled
  core::MemoryBudget budget{core::kDefaultJobMemoryLimit};
  GpuLayoutBackend* gpu = nullptr;               // null: CPU only
  // The corner of the default canvas, from its top left, that the legend
  // of the picture the layout is made for covers: the packing keeps it free
  // of nodes (ReferenceView). At least the default legend's corner.
  float legend_width_px = ReferenceView::kReferenceLegendWidth;
  float legend_height_px = ReferenceView::kReferenceLegendHeight;
};

// The seed of component i under the request's seed.
std::uint64_t component_seed(std::uint64_t seed, std::uint64_t component);

}  // namespace orbel::layout
