/*
 * Builds the force solver's kernels and runs whole layout levels with them. Creation assembles one
 * shader text per kernel and compiles them in enum order; solve then decides whether a level is
 * admitted, and solve_admitted uploads it, loops over tree build, force passes, integration and
 * step update, and copies the result back. Two position buffers swap roles after each iteration,
 * while the step state stays on the GPU and is read only now and then. An empty optional means the
 * level was declined and is distinct from an error; in both cases the caller's positions are left
 * alone.
 */
#include "gpu/force_solver.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "core/log.hpp"
#include "gpu/binding.hpp"
#include "gpu/error_sink.hpp"
#include "gpu/force_passes.hpp"
#include "gpu/layout_csr.hpp"
#include "gpu/quadtree.hpp"
#include "gpu/shaders/aggregate.hpp"
#include "gpu/shaders/attract.hpp"
#include "gpu/shaders/bbox_final.hpp"
#include "gpu/shaders/gather.hpp"
#include "gpu/shaders/hubs.hpp"
#include "gpu/shaders/integrate.hpp"
#include "gpu/shaders/lvl_assign.hpp"
#include "gpu/shaders/lvl_children.hpp"
#include "gpu/shaders/lvl_count.hpp"
#include "gpu/shaders/lvl_flag.hpp"
#include "gpu/shaders/lvl_init.hpp"
#include "gpu/shaders/lvl_prelude.hpp"
#include "gpu/shaders/morton.hpp"
#include "gpu/shaders/prep.hpp"
#include "gpu/shaders/repulse.hpp"
#include "gpu/shaders/scan.hpp"
#include "gpu/shaders/scatter.hpp"
#include "gpu/shaders/segments.hpp"
#include "gpu/shaders/sort.hpp"
#include "gpu/shaders/step.hpp"

namespace orbel::gpu {

namespace {

// Entries stand in SolverKernel order, because kernel() uses the enum value as an index into the
// vector built from this table; inserting or moving a row requires the same change in the enum,
// and a new row also a new kSolverKernelCount.
constexpr std::array<SolverKernelSpec, kSolverKernelCount> kSpecs{{
    {"scan", "scan_local", 256, false},
    {"scan", "scan_add", 256, false},
    {"sort", "rs_count", 128, false},
    {"scatter", "rs_scatter", 128, false},
    {"prep", "bbox_partial", 256, false},
    {"bbox_final", "bbox_final", 256, false},
    {"morton", "morton", 256, false},
    {"gather", "gather", 256, false},
    {"lvl_init", "lvl_init", 256, true},
    {"lvl_flag", "lvl_flag", 256, true},
    {"lvl_assign", "lvl_assign", 256, true},
    {"lvl_count", "lvl_count", 256, true},
    {"lvl_children", "lvl_children", 256, true},
    {"aggregate", "aggregate", 256, true},
    {"repulse", "repulse", 128, false},
    {"attract", "attract", 256, false},
    {"segments", "segments", 256, false},
    {"hubs", "hub_reduce", 256, false},
    {"integrate", "integrate", 256, false},
    {"step", "step_update", 256, false},
}};

// The embedded text of each module, by module label.
std::string_view module_text(std::string_view module) {
  struct Entry {
    std::string_view label;
    std::string_view text;
  };
  static constexpr Entry kModules[] = {
      {"scan", shaders::scan},
      {"sort", shaders::sort},
      {"scatter", shaders::scatter},
      {"prep", shaders::prep},
      {"bbox_final", shaders::bbox_final},
      {"morton", shaders::morton},
      {"gather", shaders::gather},
      {"lvl_init", shaders::lvl_init},
      {"lvl_flag", shaders::lvl_flag},
      {"lvl_assign", shaders::lvl_assign},
      {"lvl_count", shaders::lvl_count},
      {"lvl_children", shaders::lvl_children},
      {"aggregate", shaders::aggregate},
      {"repulse", shaders::repulse},
      {"attract", shaders::attract},
      {"segments", shaders::segments},
      {"hubs", shaders::hubs},
      {"integrate", shaders::integrate},
      {"step", shaders::step},
  };
  for (auto const& m : kModules)
    if (m.label == module) return m.text;
  // An unlisted label yields an empty text rather than an error here, so a module named in kSpecs
  // needs its row in this table too.
  return {};
}

// A module serving several entry points is compiled once per entry point
// with ENTRY_<entry> defined right after its #version line.
std::string with_entry_macro(std::string_view text, std::string_view entry) {
  // GLSL accepts only comments and white space before #version, so the define goes after the first
  // line: for scan_add the result is the version line, "#define ENTRY_scan_add 1", then the rest.
  // A text without a newline gets one before the define.
  std::size_t const eol = text.find('\n');
  std::string out(text.substr(0, eol == std::string_view::npos ? text.size() : eol + 1));
  if (eol == std::string_view::npos) out += '\n';
  out += fmt::format("#define ENTRY_{} 1\n", entry);
  if (eol != std::string_view::npos) out += text.substr(eol + 1);
  return out;
}

std::uint64_t at_least_16(std::uint64_t bytes) { return std::max<std::uint64_t>(bytes, 16); }

core::Result<Buffer> storage(GpuThreadContext const& tc, std::uint64_t bytes, std::string_view label) {
  return Buffer::create_zeroed(tc, BufferUsage::Storage, bytes, label);
}

// Iterations between the host's reads of the step state.
constexpr std::uint32_t kStateReadInterval = 8;

void log_stays_on_cpu(std::uint64_t n, BudgetCheck const& check) {
  core::log_info(kGpuLayoutLogTarget, "layout level of {} nodes stays on the CPU: {}", n, budget_check_text(check));
}

// NaN or infinite: all exponent bits set.
bool non_finite_bits(float v) { return (std::bit_cast<std::uint32_t>(v) & 0x7F800000u) == 0x7F800000u; }

}  // namespace

std::span<SolverKernelSpec const, kSolverKernelCount> solver_kernel_specs() { return kSpecs; }

std::vector<std::string> solver_kernel_sources() {
  std::vector<std::string> out;
  out.reserve(kSpecs.size());
  for (auto const& s : kSpecs) {
    std::string_view const text = module_text(s.module);
    // Level kernels share the prelude, which is placed ahead of the body so that its declarations
    // are in scope there. Only scan needs the entry macro, as its two specs share one module text.
    if (s.level_prelude) {
      out.push_back(fmt::format("{}\n{}", shaders::lvl_prelude, text));
    } else if (s.module == "scan") {
      out.push_back(with_entry_macro(text, s.entry));
    } else {
      out.emplace_back(text);
    }
  }
  return out;
}

// Keeps a pointer to the context, which must outlive the solver. The pause flag starts as the
// solver's own, unset one, so solving works before set_pause_flag is called; split_ and chunk_
// keep their class defaults.
GpuBarnesHutSolver::GpuBarnesHutSolver(GpuThreadContext const& tc, std::vector<ComputeKernel> kernels,
                                       ComputeLimits limits, std::uint64_t min_nodes)
    : tc_(&tc),
      kernels_(std::move(kernels)),
      limits_(limits),
      pause_(std::make_shared<PauseFlag>(false)),
      min_nodes_(min_nodes),
      budget_(core::default_memory_limit_bytes()),
      max_buffer_(tc.info().granted_limits.max_buffer_size) {}

core::Result<GpuBarnesHutSolver> GpuBarnesHutSolver::create(GpuThreadContext const& tc, std::uint64_t min_nodes,
                                                            std::optional<ComputeLimits> limits) {
  std::vector<std::string> const sources = solver_kernel_sources();
  return create_from_sources(tc, min_nodes, sources, limits);
}

core::Result<GpuBarnesHutSolver> GpuBarnesHutSolver::create_from_sources(GpuThreadContext const& tc,
                                                                         std::uint64_t min_nodes,
                                                                         std::span<std::string const> sources,
                                                                         std::optional<ComputeLimits> limits) {
  if (sources.size() != kSpecs.size())
    return std::unexpected(core::CoreError::validation(
        fmt::format("the GPU force solver needs {} kernel texts, got {}", kSpecs.size(), sources.size())));
  std::vector<ComputeKernel> kernels;
  kernels.reserve(kSpecs.size());
  for (std::size_t i = 0; i < kSpecs.size(); ++i) {
    ORBEL_TRY(ComputeKernel k, create_compute_kernel(tc, kSpecs[i].entry, sources[i]));
    kernels.push_back(std::move(k));
  }
  return GpuBarnesHutSolver(tc, std::move(kernels), limits.value_or(granted_compute_limits(tc)), min_nodes);
}

core::Status GpuBarnesHutSolver::run_kernel(SolverKernel k, Buffer const& uniform,
                                            std::initializer_list<StorageRange> storage,
                                            std::pair<std::uint32_t, std::uint32_t> grid) const {
  BindingSet set;
  set.uniform(0, uniform);
  // Binding numbers come from the list order, so callers must list buffers as the kernel's source
  // declares them, from 1 upwards. A range without a size stands for the whole buffer.
  std::uint32_t index = 1;
  for (StorageRange const& r : storage) set.storage(index++, *r.buffer, r.offset, r.size);
  ORBEL_TRY_VOID(dispatch(*tc_, kernel(k), set, grid.first, grid.second));
  ++counts_.dispatches;
  return {};
}

GpuFitRequest level_fit_request(std::uint64_t n, std::uint64_t entries) {
  // For n = 1000 and 10000 entries, the binding is 32000 bytes, the largest buffer 40000 and the
  // memory 160000 + 80000 + 33554432 = 33794432. The entries count towards the buffer size but not
  // the binding, because csr_window binds them in slices.
  std::uint64_t const n1 = std::max<std::uint64_t>(n, 1);
  std::uint64_t const binding = std::max(8 * n, 32 * n1);
  return GpuFitRequest{160 * n + 8 * entries + (std::uint64_t{32} << 20), std::max(4 * entries, binding), binding};
}

core::Result<std::optional<layout::SolverReport>> GpuBarnesHutSolver::solve(layout::LayoutGraph const& level,
                                                                            std::span<layout::Point> positions,
                                                                            store::ForceParams const& params,
                                                                            std::uint32_t iterations,
                                                                            float initial_step,
                                                                            core::CancelFlag const* cancel) {
  using Clock = std::chrono::steady_clock;
  std::optional<layout::SolverReport> const declined;
  std::uint64_t const n = level.node_count();
  std::uint64_t const entries = level.entry_count();
  if (n < min_nodes_ || entries == 0 || params.repulsion != store::Repulsion::Unit) return declined;

  assert(tc_->thread() == std::this_thread::get_id() && "GPU force solver used off its thread");
  GpuThreadContext const& tc = *tc_;
  GpuLimitsSummary granted = tc.info().granted_limits;
  // Admission uses the solver's own ceilings in place of the granted ones, so set_max_buffer and
  // the limits given to create take effect here.
  granted.max_buffer_size = max_buffer_;
  granted.max_storage_buffer_binding_size = limits_.max_binding;
  BudgetCheck const admission = budget_check(level_fit_request(n, entries), granted, tc.info().memory_budget);
  if (!std::holds_alternative<BudgetFits>(admission)) {
    log_stays_on_cpu(n, admission);
    return declined;
  }
  if (positions.size() != n)
    return std::unexpected(core::CoreError::validation(
        fmt::format("GPU force solve: {} positions for {} nodes", positions.size(), n)));
  ORBEL_TRY_VOID(layout::check_force_params(params));

  auto const start = Clock::now();
  state_reads_.clear();
  GpuErrorSink const& sink = tc.sink();
  std::uint64_t const errors_at_start = sink.error_count();
  GpuWorkCounts const before = counts_;
  std::size_t const stats_before = solve_stats_.size();
  auto solved = solve_admitted(level, positions, params, iterations, initial_step, cancel);
  // A failure after the GPU reported an error is that error's doing.
  if (!solved && solved.error().kind() != core::CoreError::Kind::Cancelled)
    ORBEL_TRY_VOID(check_errors_since(sink, errors_at_start));
  if (solved && *solved) {
    double const seconds = std::chrono::duration<double>(Clock::now() - start).count();
    (*solved)->seconds = seconds;
    // Only a completed solve appends an entry, so growth shows that back() belongs to this call;
    // its work covers the dispatches and read-backs counted since before the upload.
    if (solve_stats_.size() > stats_before) {
      GpuSolveStats& st = solve_stats_.back();
      st.work = {counts_.dispatches - before.dispatches, counts_.read_backs - before.read_backs};
      st.seconds = seconds;
    }
  }
  return solved;
}

// Works on GPU copies throughout and writes to positions only after the last check, so each early
// return, whether a cancel, an error or a tree that does not fit, leaves the caller's data as it
// was.
core::Result<std::optional<layout::SolverReport>> GpuBarnesHutSolver::solve_admitted(
    layout::LayoutGraph const& level, std::span<layout::Point> positions, store::ForceParams const& params,
    std::uint32_t iterations, float initial_step, core::CancelFlag const* cancel) {
  std::optional<layout::SolverReport> const declined;
  std::uint64_t const n = level.node_count();
  GpuThreadContext const& tc = *tc_;
  GpuErrorSink const& sink = tc.sink();
  std::uint64_t const errors_at_start = sink.error_count();

  ORBEL_TRY(LayoutCsrUpload csr, upload_layout_csr(*this, level));
  // The starting energy is infinite, so any finite energy compares below it. The tolerance is
  // turned into a length: a natural spring length of 2 with tol 0.01 gives a step threshold of
  // 0.02.
  State const initial{initial_step,
                      std::numeric_limits<float>::infinity(),
                      0,
                      0,
                      params.cooling,
                      layout::natural_spring_length(level, params) * params.tol,
                      0,
                      0};
  // Views the points as x, y, x, y floats, which relies on a Point being exactly two packed
  // floats.
  auto const* flat = reinterpret_cast<float const*>(positions.data());
  ORBEL_TRY(SolverBuffers b, SolverBuffers::create(tc, n, std::span(flat, 2 * n), {}, initial));
  IP const int_record = integrate_record(*this, b.n, false);
  IP const step_rec = step_record(b.n);
  ORBEL_TRY(Buffer int_p, Buffer::create_from<IP>(tc, BufferUsage::Uniform, std::span(&int_record, 1), "int-p"));
  ORBEL_TRY(Buffer step_p, Buffer::create_from<IP>(tc, BufferUsage::Uniform, std::span(&step_rec, 1), "step-p"));

  // cur names the side holding the latest positions; it flips after each iteration, so the tree,
  // the forces and the move in one pass through the loop all read the same side.
  std::uint32_t cur = 0;
  std::uint32_t done = 0;
  std::optional<State> last;
  char const* stop = layout::kStopBudget;
  while (done < iterations) {
    ORBEL_TRY_VOID(wait_while_paused(pause_.get(), cancel));
    ORBEL_TRY(QuadtreeBuild tree, build_quadtree(*this, b, csr.mass, cur));
    // The tree is rebuilt from the moved positions each time, so an admitted level can still be
    // declined in a later iteration. No statistics entry is added then.
    if (!std::holds_alternative<BudgetFits>(tree.check)) {
      log_stays_on_cpu(n, tree.check);
      return declined;
    }
    // Holds this iteration's uniform buffers until after the commands are submitted, then releases
    // them at the end of the loop body.
    ScratchArena arena;
    ORBEL_TRY_VOID(encode_force_passes(*this, b, csr, cur, params, arena));
    ORBEL_TRY_VOID(encode_integrate(*this, b, cur, int_p));
    ORBEL_TRY_VOID(encode_step_update(*this, b, step_p));
    submit_commands(tc);
    cur = 1 - cur;
    ++done;
    // With 20 iterations the state is read after 8, 16 and 20. Convergence at iteration 11 is thus
    // noticed only at 16, and the passes in between are still issued.
    if (done == iterations || done % kStateReadInterval == 0) {
      ORBEL_TRY(std::vector<State> state, read_back_as<State>(tc, b.state, 1));
      ++counts_.read_backs;
      // The GPU error check precedes any use of the state, since values read after a failed
      // command may be meaningless.
      ORBEL_TRY_VOID(check_errors_since(sink, errors_at_start));
      state_reads_.push_back(done);
      last = state[0];
      if (last->converged != 0) {
        stop = layout::kStopConverged;
        break;
      }
    }
  }

  // After the flip cur names the side written last; with a budget of 0 iterations it is still 0
  // and the uploaded positions come back.
  ORBEL_TRY(std::vector<float> back, read_back_as<float>(tc, b.pos[cur], 2 * n));
  ++counts_.read_backs;
  ORBEL_TRY_VOID(check_errors_since(sink, errors_at_start));
  if (std::ranges::any_of(back, non_finite_bits))
    return std::unexpected(core::CoreError::message("GPU solver produced non-finite coordinates"));
  for (std::size_t v = 0; v < n; ++v) positions[v] = {back[2 * v], back[2 * v + 1]};

  // Work and seconds stay empty here; solve fills them in, since it holds the counters from before
  // the upload. The count is of iterations issued, whereas the report below takes the counter kept
  // in the GPU state.
  solve_stats_.push_back({n, done, {}, 0});
  layout::SolverReport report;
  report.stop = stop;
  report.iterations = last ? last->iter : 0;
  report.final_step = last ? last->step : initial_step;
  report.mean_displacement = report.final_step;
  report.backend = "gpu";
  return report;
}

core::Result<SolverBuffers> SolverBuffers::create(GpuThreadContext const& tc, std::uint64_t n,
                                                  std::span<float const> positions,
                                                  std::span<std::uint8_t const> pins, State const& state) {
  // Node counts become 32-bit below, so larger ones are refused before any buffer is made. The
  // capacity still fits, as n / 2 + 4096 stays well below 2^32.
  if (n > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(core::CoreError::validation(
        fmt::format("a GPU solve of {} nodes exceeds the u32 range", n)));
  if (!positions.empty() && positions.size() != 2 * n)
    return std::unexpected(core::CoreError::validation(
        fmt::format("GPU solver buffers: {} coordinates for {} nodes", positions.size(), n)));
  if (!pins.empty() && pins.size() != n)
    return std::unexpected(
        core::CoreError::validation(fmt::format("GPU solver buffers: {} pin flags for {} nodes", pins.size(), n)));
  std::uint64_t const n1 = std::max<std::uint64_t>(n, 1);
  std::uint64_t const capacity = initial_cell_capacity(n);
  std::uint64_t const parts = (n1 + 255) / 256;

  std::uint64_t const per_node4 = at_least_16(4 * n1);
  std::uint64_t const per_node8 = at_least_16(8 * n1);
  ORBEL_TRY(Buffer pos0, positions.empty() ? storage(tc, 16, "pos0")
                                           : Buffer::create_from<float>(tc, BufferUsage::Storage, positions, "pos0"));
  ORBEL_TRY(Buffer pos1, storage(tc, per_node8, "pos1"));
  ORBEL_TRY(Buffer force, storage(tc, per_node8, "force"));
  ORBEL_TRY(Buffer keys0, storage(tc, per_node4, "keys0"));
  ORBEL_TRY(Buffer keys1, storage(tc, per_node4, "keys1"));
  ORBEL_TRY(Buffer vals0, storage(tc, per_node4, "vals0"));
  ORBEL_TRY(Buffer vals1, storage(tc, per_node4, "vals1"));
  // 64 bytes per block of 128 points, the workgroup size of the sort kernels: 1000 points give 8
  // blocks and 512 bytes.
  ORBEL_TRY(Buffer hist, storage(tc, 64 * std::max<std::uint64_t>(1, (n + 127) / 128), "hist"));
  ORBEL_TRY(Buffer spos, storage(tc, per_node8, "spos"));
  ORBEL_TRY(Buffer smass, storage(tc, per_node4, "smass"));
  ORBEL_TRY(Buffer cell_of0, storage(tc, per_node4, "cell_of0"));
  ORBEL_TRY(Buffer cell_of1, storage(tc, per_node4, "cell_of1"));
  ORBEL_TRY(Buffer flags, storage(tc, per_node4, "flags"));
  // 16 bytes hold the four values per cell of cell_a and cell_b, 8 the two of cell_o; 10000 points
  // start with 9096 cells, or 145536 bytes for each of the first two.
  ORBEL_TRY(Buffer cell_a, storage(tc, at_least_16(16 * capacity), "cell_a"));
  ORBEL_TRY(Buffer cell_b, storage(tc, at_least_16(16 * capacity), "cell_b"));
  ORBEL_TRY(Buffer cell_o, storage(tc, at_least_16(8 * capacity), "cell_o"));
  ORBEL_TRY(Buffer bb_parts, storage(tc, 16 * parts, "bb-parts"));
  ORBEL_TRY(Buffer bb, storage(tc, 16, "bb"));
  ORBEL_TRY(Buffer eparts, storage(tc, at_least_16(4 * parts), "eparts"));
  ORBEL_TRY(Buffer state_buffer, Buffer::create_from<State>(tc, BufferUsage::Storage, std::span(&state, 1), "state"));
  // Widens each pin byte to a 32-bit word of 0 or 1, so a pin value of 255 becomes 1.
  std::vector<std::uint32_t> wide(pins.empty() ? 1 : pins.size(), 0);
  for (std::size_t i = 0; i < pins.size(); ++i) wide[i] = pins[i] != 0 ? 1u : 0u;
  // The one unpadded buffer: a single zero word when nothing is pinned.
  ORBEL_TRY(Buffer pinned, Buffer::create(tc, BufferUsage::Storage, std::as_bytes(std::span(wide)), "pinned"));
  ORBEL_TRY(Buffer small, storage(tc, 16, "small"));
  // Aggregate initialisation follows the declaration order of the members, and many neighbours
  // share the Buffer type, so swapping two of them would compile unnoticed.
  return SolverBuffers{{std::move(pos0), std::move(pos1)},
                       std::move(force),
                       {std::move(keys0), std::move(keys1)},
                       {std::move(vals0), std::move(vals1)},
                       std::move(hist),
                       std::move(spos),
                       std::move(smass),
                       {std::move(cell_of0), std::move(cell_of1)},
                       std::move(flags),
                       std::move(cell_a),
                       std::move(cell_b),
                       std::move(cell_o),
                       std::move(bb_parts),
                       std::move(bb),
                       std::move(eparts),
                       std::move(state_buffer),
                       std::move(pinned),
                       std::move(small),
                       static_cast<std::uint32_t>(n),
                       static_cast<std::uint32_t>(capacity)};
}

// Replaces the three buffers with zeroed ones and copies nothing over, so a tree held in them is
// lost. capacity is set last, after all three creations have succeeded. The widening to 64 bits
// matters from 2^28 cells on, where 16 · c reaches 2^32.
core::Status SolverBuffers::resize_cells(GpuThreadContext const& tc, std::uint32_t c) {
  ORBEL_TRY(cell_a, storage(tc, at_least_16(16 * std::uint64_t{c}), "cell_a"));
  ORBEL_TRY(cell_b, storage(tc, at_least_16(16 * std::uint64_t{c}), "cell_b"));
  ORBEL_TRY(cell_o, storage(tc, at_least_16(8 * std::uint64_t{c}), "cell_o"));
  capacity = c;
  return {};
}

}  // namespace orbel::gpu
