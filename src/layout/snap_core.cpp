/*
 * Turns one component's graph into scaled float positions. Start positions come from a random
 * draw, PivotMDS or an anchor and live in `pos`, which the epochs then work on in double precision
 * before one common factor scales it for output. The graph serves the start and the building of
 * the entries, and is dropped before the epochs, which read only entries. `allow_gpu` decides
 * whether a call may use the GPU or parallel CPU epochs, and whether it reserves memory, shows
 * progress and fills the report. The dataset overload projects the graph first and then takes the
 * same path.
 */
#include "layout/snap_core.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/random.hpp"
#include "core/try.hpp"
#include "layout/pivot_mds.hpp"

namespace orbel::layout {

namespace {
// Directed entries needed before the CPU epochs go parallel; with fewer, even an exclusive call
// runs them sequentially.
constexpr std::size_t kParallelEntries = 65536;
// Negative samples graph-NE may draw per epoch on top of the requested ones
// (about a second of sequential epochs at the automatic 1000 epochs).
constexpr std::uint64_t kSmallGraphSampleBudget = 100000;
}  // namespace

// The smaller of two limits wins, and only if it exceeds the request. With n = 1000, 4000 entries
// and 5 requested, the limits are 500 and 100000 / 4000 = 25, so 25 is returned; with 30000
// entries the budget allows 3 and the request of 5 stands.
std::uint32_t graph_ne_negatives(std::uint32_t requested, std::size_t n, std::size_t entries) {
  if (n < 2 || entries == 0) return requested;
  std::uint64_t const every_pair = std::uint64_t(n) / 2;  // ⌈(n − 1) / 2⌉
  std::uint64_t const affordable = kSmallGraphSampleBudget / entries;
  std::uint64_t const wanted = std::min(every_pair, affordable);
  // The narrowing cast loses nothing, since `affordable` is at most 100000.
  return wanted > requested ? static_cast<std::uint32_t>(wanted) : requested;
}

std::uint64_t component_seed(std::uint64_t seed, std::uint64_t component) { return core::item_seed(seed, component); }

std::uint64_t pmds_pivot_count(std::optional<std::uint64_t> requested, std::size_t n) {
  if (requested) return *requested;
  return n <= 1000000 ? 128 : 50;
}

core::Result<SnapCoreOutput> run_snap_core(LayoutGraph graph, SnapCoreInput input, LayoutHooks const& hooks) {
  std::size_t const n = graph.node_count();
  SnapCoreOutput out;
  // This returns before the parameters are checked, so the report stays null here even for an
  // exclusive call.
  if (n <= 2) {
    // Nothing to lay out: fixed positions, whatever the seed or the anchor.
    if (n == 1) out.positions = {{0.0f, 0.0f}};
    if (n == 2) out.positions = {{-0.5f, 0.0f}, {0.5f, 0.0f}};
    return out;
  }
  store::SnapParams& p = input.params;
  ORBEL_TRY_VOID(check_snap_params(p));
  bool const exclusive = input.allow_gpu;
  // Later progress steps test this pointer, which keeps non-exclusive calls silent.
  core::ProgressCell const* progress = exclusive ? hooks.progress : nullptr;
  if (progress) core::set_progress_stage(*progress, "project graph (unweighted)");

  // Declared outside the block so that it lasts until the function returns. The amount is 32 bytes
  // per node plus 8 per entry: 1000 nodes and 4000 entries reserve 64000 bytes.
  core::MemoryReservation reservation;
  if (exclusive) {
    ORBEL_TRY(auto bytes, core::checked_array_bytes(n, 32, "SNAP-tFDP entries and positions"));
    ORBEL_TRY(auto entry_bytes, core::checked_array_bytes(graph.entry_count(), 8, "SNAP-tFDP entries and positions"));
    ORBEL_TRY(reservation, core::reserve_memory(hooks.budget, bytes + entry_bytes, "SNAP-tFDP entries and positions"));
  }

  double const sigma = std::sqrt(double(n));
  json::Object init;
  init.set("kind", json::Value("random"));
  init.set("sigma", json::Value(sigma));
  std::vector<DPoint> pos;
  if (p.init.kind == store::SnapInit::Kind::Pmds && n >= kPivotMdsMinNodes) {
    std::uint64_t const pivots = pmds_pivot_count(p.init.pivots, n);
    if (progress) core::set_progress_stage(*progress, fmt::format("PivotMDS initialisation ({} pivots)", pivots));
    ORBEL_TRY(auto outcome, pivot_mds(graph, pivots, input.seed, hooks.cancel, hooks.budget));
    // An empty outcome is not an error: `pos` stays empty, the random start below fills it, and
    // `init` keeps its kind "random" with a note added.
    if (outcome) {
      pos = std::move(outcome->positions);
      init = json::Object{};
      init.set("kind", json::Value("pmds"));
      init.set("report", write_pmds_report(outcome->report));
    } else {
      init.set("note", json::Value("PivotMDS degenerate; random initialisation used"));
    }
  }
  if (pos.empty()) pos = random_initial_positions(n, input.seed, sigma);

  if (input.anchor) {
    auto const& a = input.anchor->positions;
    // The size test comes first, so an anchor shorter than the component counts its missing nodes
    // as unanchored.
    auto anchored = [&](std::size_t v) { return v < a.size() && std::isfinite(a[v][0]) && std::isfinite(a[v][1]); };
    std::size_t count = 0;
    for (std::size_t v = 0; v < n; ++v) count += anchored(v);
    // At least half of the nodes must be anchored (3 of 5); otherwise the start above and the
    // initial step stay as they are.
    if (2 * count >= n) {
      std::vector<DPoint> start = pos;
      for (std::size_t v = 0; v < n; ++v) {
        if (anchored(v)) {
          start[v] = a[v];
          continue;
        }
        // An unanchored node starts at the mean of its anchored neighbours: (0, 0) and (4, 2) give
        // (2, 1). Reading from `a` and not from `start` keeps the result independent of node
        // order. Without such neighbours the node keeps its earlier start.
        double sx = 0, sy = 0;
        std::size_t k = 0;
        auto [b, e] = graph.row(v);
        for (auto j = b; j < e; ++j) {
          std::uint32_t const u = graph.targets[j];
          if (!anchored(u)) continue;
          sx += a[u][0];
          sy += a[u][1];
          ++k;
        }
        if (k > 0) start[v] = {sx / double(k), sy / double(k)};
      }
      pos = std::move(start);
      double const w = input.anchor->weight;
      // A NaN strength anchors with none of the cooling (initial step 1).
      double const clamped = std::isnan(w) ? 0.0 : std::clamp(w, 0.0, 1.0);
      // A stronger anchor means a smaller first step: weight 0 gives 1, 0.5 gives 0.55 and 1 gives
      // 0.1.
      p.initial_step = 1.0 - 0.9 * clamped;
      init = json::Object{};
      init.set("kind", json::Value("anchored"));
      init.set("weight", json::Value(w));
    }
  }

  std::vector<std::uint64_t> entries = build_snap_entries(graph, input.seed);
  graph = LayoutGraph{};  // released: only the entries are needed from here
  std::uint32_t const requested_negatives = p.negatives;
  if (p.ne) p.negatives = graph_ne_negatives(p.negatives, n, entries.size());

  if (progress) core::set_progress_stage(*progress, p.ne ? "graph-NE epochs" : "SNAP-tFDP epochs", p.epochs, "epochs");
  json::Value run_report;
  bool done = false;
  GpuSnapRunner* runner = (exclusive && hooks.gpu) ? hooks.gpu->snap_runner() : nullptr;
  if (runner && n >= p.gpu_min_nodes && !p.deterministic) {
    ORBEL_TRY(GpuSnapOutcome outcome, runner->run_epochs(n, entries, pos, p, input.seed, hooks.cancel, progress));
    // Any other outcome leaves `done` false, and the CPU epochs below run instead.
    if (auto* d = std::get_if<GpuSnapDone>(&outcome)) {
      json::Object r;
      r.set("backend", json::Value(d->backend));
      r.set("entries", json::Value(std::uint64_t(entries.size())));
      r.set("final_step", json::Value(d->final_step));
      r.set("seconds", json::Value(d->seconds));
      run_report = json::Value(std::move(r));
      out.gpu_used = true;
      done = true;
    }
  }
  if (!done) {
    SnapRun run;
    run.parallel = exclusive && !p.deterministic && entries.size() >= kParallelEntries;
    run.cancel = hooks.cancel;
    run.progress = progress;
    ORBEL_TRY(SnapReport report, run_snap_epochs(n, entries, pos, p, input.seed, run));
    run_report = snap_report_value(report);
    out.parallel = run.parallel;
  }

  // `pos` itself stays unscaled, which is why the median edge length below is multiplied by
  // `scale`.
  double const scale = snap_output_scale(pos);
  out.positions.resize(n);
  for (std::size_t v = 0; v < n; ++v) {
    out.positions[v] = {static_cast<float>(pos[v][0] * scale), static_cast<float>(pos[v][1] * scale)};
  }
  if (exclusive) {
    json::Object r;
    r.set("init", json::Value(std::move(init)));
    r.set("median_edge_length", json::Value(scale * sampled_median_edge_length(entries, pos)));
    if (p.negatives != requested_negatives) r.set("negatives", json::Value(std::uint64_t(p.negatives)));
    r.set("nodes", json::Value(std::uint64_t(n)));
    r.set("run", std::move(run_report));
    r.set("scale", json::Value(scale));
    out.report = json::Value(std::move(r));
  }
  return out;
}

core::Result<SnapCoreOutput> run_snap_core(store::Dataset const& dataset, NodeSelection const& component,
                                           SnapCoreInput input, LayoutHooks const& hooks) {
  // The stage is set before the projection because building the graph is the work it names.
  if (input.allow_gpu && hooks.progress) core::set_progress_stage(*hooks.progress, "project graph (unweighted)");
  ORBEL_TRY(LayoutGraph graph, build_unweighted_graph(dataset, component));
  return run_snap_core(std::move(graph), std::move(input), hooks);
}

}  // namespace orbel::layout
