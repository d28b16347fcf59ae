#pragma once
// The GPU Barnes-Hut force solver's lasting resources: its twenty compiled
// kernels, built once per solver, and the buffer set of one level solve with
// the GPU-side adaptive-step state. The tree build (gpu/quadtree.hpp), the
// prefix sum and radix sort (gpu/scan_sort.hpp) and the layout CSR upload
// (gpu/layout_csr.hpp) run on these.
//
// A solver belongs to the thread context it was made with: it is built and
// used on that thread.

#include <array>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/budget.hpp"
#include "core/error.hpp"
#include "core/try.hpp"
#include "gpu/buffer.hpp"
#include "gpu/compute.hpp"
#include "gpu/context.hpp"
#include "gpu/program.hpp"
#include "gpu/snap_runner.hpp"
#include "layout/hooks.hpp"

namespace orbel::gpu {

// The solver's kernels, in the order they are built.
enum class SolverKernel : std::uint8_t {
  ScanLocal,
  ScanAdd,
  RsCount,
  RsScatter,
  BboxPartial,
  BboxFinal,
  Morton,
  Gather,
  LvlInit,
  LvlFlag,
  LvlAssign,
  LvlCount,
  LvlChildren,
  Aggregate,
  Repulse,
  Attract,
  Segments,
  HubReduce,
  Integrate,
  StepUpdate,
};
inline constexpr std::size_t kSolverKernelCount = 20;

struct SolverKernelSpec {
  std::string_view module;  // the module label; "scan" serves two entry points
  std::string_view entry;   // the kernel's label
  std::uint32_t workgroup;  // local_size_x its source declares
  bool level_prelude;       // built from the level prelude, a newline and the body
};
std::span<SolverKernelSpec const, kSolverKernelCount> solver_kernel_specs();

// The GLSL text each kernel is compiled from, in kernel order.
std::vector<std::string> solver_kernel_sources();

// Buffers that must outlive the submitted GPU work that reads them (uniform
// records, scan block sums). GL defers deleting a buffer still in use, so
// clearing after the work was submitted is safe; clearing after a read-back
// keeps the arena small.
// A deque, so that references to kept buffers stay valid as it grows.
struct ScratchArena {
  std::deque<Buffer> held;
  Buffer& keep(Buffer b) {
    held.push_back(std::move(b));
    return held.back();
  }
  void clear() { held.clear(); }
};

// One storage binding: a whole buffer or the range [offset, offset + size).
struct StorageRange {
  StorageRange(Buffer const& b) : buffer(&b) {}  // NOLINT(google-explicit-constructor)
  StorageRange(Buffer const& b, std::uint64_t off, std::uint64_t len) : buffer(&b), offset(off), size(len) {}
  Buffer const* buffer;
  std::uint64_t offset = 0;
  std::optional<std::uint64_t> size;
};

// The adaptive-step record kept in the "state" buffer; changed only by the
// GPU after it is written.
struct State {
  float step = 0;
  float energy0 = 0;
  std::uint32_t progress = 0;
  std::uint32_t iter = 0;
  float cooling = 0;
  float tol_step = 0;
  std::uint32_t converged = 0;
  float energy = 0;
};
static_assert(sizeof(State) == 32);

// The uniform record of the integration passes; `extra` is use_pins for
// "integrate" and nparts for "step_update".
struct IP {
  std::uint32_t n = 0;
  std::uint32_t stride = 0;
  std::uint32_t gx = 0;
  std::uint32_t extra = 0;
};
static_assert(sizeof(IP) == 16);

// What the GPU work of one build or call cost: dispatches and read-backs.
struct GpuWorkCounts {
  std::uint64_t dispatches = 0;
  std::uint64_t read_backs = 0;
};

// One level the solver laid out, for benchmarks: the iterations it issued
// (idle ones past convergence included), the GPU work, the host seconds.
struct GpuSolveStats {
  std::uint64_t nodes = 0;
  std::uint32_t iterations = 0;
  GpuWorkCounts work;
  double seconds = 0;
};

// The log target of the solver's decisions about levels.
inline constexpr std::string_view kGpuLayoutLogTarget = "orbel_gpu::layout";

// What a level of n nodes and E CSR entries needs: the largest buffer
// max(4·E, 8·n, 32·n′), the largest storage binding max(8·n, 32·n′) and
// 160·n + 8·E + 32 MiB of GPU memory (n′ = max(n, 1)).
GpuFitRequest level_fit_request(std::uint64_t n, std::uint64_t entries);

class GpuBarnesHutSolver final : public layout::GpuForceSolver {
 public:
  static constexpr std::uint32_t kSplit = 256;     // longest row the attraction kernel sums alone
  static constexpr std::uint32_t kChunk = 262144;  // query points per repulsion dispatch

  // Compiles every kernel on the calling thread's context; the first that
  // does not build fails the call with "GPU kernel `{entry}` did not
  // compile: {log}". Without `limits` the granted limits are used.
  static core::Result<GpuBarnesHutSolver> create(GpuThreadContext const& tc, std::uint64_t min_nodes,
                                                 std::optional<ComputeLimits> limits = std::nullopt);
  // The same from the given texts, one per kernel in kernel order.
  static core::Result<GpuBarnesHutSolver> create_from_sources(GpuThreadContext const& tc, std::uint64_t min_nodes,
                                                              std::span<std::string const> sources,
                                                              std::optional<ComputeLimits> limits = std::nullopt);

  GpuThreadContext const& thread_context() const { return *tc_; }
  ComputeKernel const& kernel(SolverKernel k) const { return kernels_[static_cast<std::size_t>(k)]; }
  std::span<ComputeKernel const> kernels() const { return kernels_; }
  ComputeLimits const& limits() const { return limits_; }
  std::uint64_t min_nodes() const { return min_nodes_; }
  std::uint32_t split() const { return split_; }
  std::uint32_t chunk() const { return chunk_; }

  void set_pause_flag(std::shared_ptr<PauseFlag> flag) { pause_ = std::move(flag); }
  std::shared_ptr<PauseFlag> const& pause_flag() const { return pause_; }
  // The budget the host-side plans reserve from; the process default at first.
  void set_memory_budget(core::MemoryBudget budget) { budget_ = std::move(budget); }
  core::MemoryBudget const& memory_budget() const { return budget_; }

  // The grid for `count` items at `workgroup` invocations, within the limits.
  std::pair<std::uint32_t, std::uint32_t> grid(std::uint64_t count, std::uint32_t workgroup) const {
    return dispatch_dims(count, workgroup, limits_.max_groups);
  }
  // The grid for `groups` workgroups.
  std::pair<std::uint32_t, std::uint32_t> grid_of_groups(std::uint64_t groups) const {
    return dispatch_dims(groups, 1, limits_.max_groups);
  }

  // Creates the uniform record (kept in `arena`), binds it at 0 and the
  // storage ranges at 1, 2 … in order, and dispatches.
  template <class Record>
  core::Status run(SolverKernel k, Record const& record, std::string_view uniform_label,
                   std::initializer_list<StorageRange> storage, std::pair<std::uint32_t, std::uint32_t> grid,
                   ScratchArena& arena) const {
    ORBEL_TRY(Buffer uniform, Buffer::create_from<Record>(*tc_, BufferUsage::Uniform, std::span(&record, 1),
                                                          uniform_label));
    return run_kernel(k, arena.keep(std::move(uniform)), storage, grid);
  }
  // The same with a uniform buffer made by the caller.
  core::Status run_kernel(SolverKernel k, Buffer const& uniform, std::initializer_list<StorageRange> storage,
                          std::pair<std::uint32_t, std::uint32_t> grid) const;

  // Lays out one level on the GPU. Not applicable (none) for fewer than
  // `min_nodes` nodes, a level without entries, a repulsion rule other than
  // "unit", a level beyond the buffer or binding limits or the GPU memory
  // budget, and a tree that outgrows the storage binding; each decline past
  // the first three logs why at info level. Otherwise iterates until the
  // GPU-side step falls below tol × the natural spring length or the budget
  // is spent, reading the step state back every 8 iterations and after the
  // last. The positions are replaced on success only: every error (cancelled,
  // "GPU solver produced non-finite coordinates", the GPU's own failures)
  // and every decline leaves them as passed.
  core::Result<std::optional<layout::SolverReport>> solve(layout::LayoutGraph const& level,
                                                          std::span<layout::Point> positions,
                                                          store::ForceParams const& params, std::uint32_t iterations,
                                                          float initial_step, core::CancelFlag const* cancel) override;

  // The largest single buffer admission allows: the granted one unless a
  // test lowered it.
  std::uint64_t max_buffer() const { return max_buffer_; }
  void set_max_buffer(std::uint64_t bytes) { max_buffer_ = bytes; }

  // Every level laid out since the last clear, in order.
  std::vector<GpuSolveStats> const& solve_stats() const { return solve_stats_; }
  void clear_solve_stats() { solve_stats_.clear(); }

  // After which iterations the last solve read the step state back.
  std::vector<std::uint32_t> const& state_read_iterations() const { return state_reads_; }

  // Counts of the GPU work issued through this solver since the last reset.
  GpuWorkCounts const& counts() const { return counts_; }
  void reset_counts() { counts_ = {}; }
  void count_read_back() const { ++counts_.read_backs; }

 private:
  GpuBarnesHutSolver(GpuThreadContext const& tc, std::vector<ComputeKernel> kernels, ComputeLimits limits,
                     std::uint64_t min_nodes);
  // `solve` from the upload on, for an admitted level.
  core::Result<std::optional<layout::SolverReport>> solve_admitted(layout::LayoutGraph const& level,
                                                                   std::span<layout::Point> positions,
                                                                   store::ForceParams const& params,
                                                                   std::uint32_t iterations, float initial_step,
                                                                   core::CancelFlag const* cancel);

  GpuThreadContext const* tc_;
  std::vector<ComputeKernel> kernels_;
  ComputeLimits limits_;
  std::shared_ptr<PauseFlag> pause_;
  std::uint64_t min_nodes_;
  std::uint32_t split_ = kSplit;
  std::uint32_t chunk_ = kChunk;
  core::MemoryBudget budget_;
  std::uint64_t max_buffer_ = 0;
  std::vector<std::uint32_t> state_reads_;
  std::vector<GpuSolveStats> solve_stats_;
  mutable GpuWorkCounts counts_;
};

// The cell capacity a buffer set starts with for n points.
inline std::uint64_t initial_cell_capacity(std::uint64_t n) { return n / 2 + 4096; }

// The buffers of one level solve. n′ = max(n, 1); every storage buffer but
// "pinned" is at least 16 bytes.
struct SolverBuffers {
  std::array<Buffer, 2> pos;  // "pos0", "pos1": positions ping-pong
  Buffer force;
  std::array<Buffer, 2> keys;  // "keys0", "keys1"
  std::array<Buffer, 2> vals;  // "vals0", "vals1"; "vals0" holds the sorted order
  Buffer hist;
  Buffer spos;
  Buffer smass;
  std::array<Buffer, 2> cell_of;  // "cell_of0", "cell_of1"
  Buffer flags;
  Buffer cell_a;  // centre x, y, mass, width per cell
  Buffer cell_b;  // first point, count, first child, child count per cell
  Buffer cell_o;  // origin x, y per cell
  Buffer bb_parts;
  Buffer bb;
  Buffer eparts;
  Buffer state;
  Buffer pinned;
  Buffer small;
  std::uint32_t n = 0;
  std::uint32_t capacity = 0;  // C, cells

  // `positions` holds an x and a y per node (empty: none, "pos0" is 16
  // bytes); `pins` one byte per node, non-zero = pinned (empty: none).
  // Validation error for positions or pins that do not match n, or n at or
  // past 2^32.
  static core::Result<SolverBuffers> create(GpuThreadContext const& tc, std::uint64_t n,
                                            std::span<float const> positions, std::span<std::uint8_t const> pins,
                                            State const& state);

  // Re-creates "cell_a", "cell_b" and "cell_o" for `capacity` cells.
  core::Status resize_cells(GpuThreadContext const& tc, std::uint32_t capacity);
};

}  // namespace orbel::gpu
