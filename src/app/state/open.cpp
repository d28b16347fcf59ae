/*
 * Starts the job that opens a dataset and installs the result as the new workspace. The GPU check
 * comes first and can refuse the dataset while the old workspace is still untouched; after it the
 * derived data are prepared in locals, the session and side state are reset, and the workspace is
 * swapped. When the window draws a map, the open job is given a latch, and the report after each
 * frame releases the awaited one once the map is drawn or will not come.
 */
#include "app/state/open.hpp"

#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include <bit>
#include <system_error>

#include "app/charts/chart_job.hpp"
#include "app/jobs/dataset_jobs.hpp"
#include "app/kit/numbers.hpp"
#include "app/lists/state_lists.hpp"
#include "app/state/layouts.hpp"
#include "app/state/saved_views.hpp"
#include "render/source.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"
#include "store/failure_words.hpp"

namespace orbel::app {
namespace {

constexpr std::uint64_t kCanvasBaseBytes = 192ull << 20;

// The smallest power of two not below max(x, 16); saturates at 2^63.
std::uint64_t fit_power(std::uint64_t x) {
  x = std::max<std::uint64_t>(x, 16);
  // std::bit_ceil is undefined when its result does not fit the type, which would happen above
  // 2^63.
  if (x > (1ull << 63)) return 1ull << 63;
  return std::bit_ceil(x);
}

// A wrapped product would look like a small need and could pass the GPU check; the largest value
// cannot be mistaken for one.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? ~0ull : out;
}

}  // namespace

// For 1,000,000 nodes, 25,000,000 rounds up to 2^25 (32 MiB), so the need is 2 · 32 + 192 = 256
// MiB; 8,000,000 rounds up to 2^23, a buffer of 8 MiB.
gpu::GpuFitRequest open_fit_request(std::uint64_t node_count) {
  gpu::GpuFitRequest r;
  std::uint64_t const total = fit_power(saturating_mul(25, node_count));
  // Tests for overflow before computing, by solving 2 · total + base for total.
  r.need = total > (~0ull - kCanvasBaseBytes) / 2 ? ~0ull : 2 * total + kCanvasBaseBytes;
  r.buffer = r.binding = fit_power(saturating_mul(8, node_count));
  return r;
}

core::JobHandle request_open_dataset(AppState& state, std::filesystem::path path) {
  state.open_refusal.reset();
  return start_open_dataset_job(state.job_list, std::move(path),
                                state.draws_map ? std::make_shared<MapDrawnLatch>() : nullptr);
}

void note_map_frame(AppState& state, bool map_drawn) {
  if (!state.map_awaited) return;
  Workspace const* ws = state.workspace ? &*state.workspace : nullptr;
  // A different epoch, or no workspace, means the awaited one is gone, and the latch is released
  // without waiting for a map.
  bool const same = ws && ws->epoch == state.map_awaited->epoch;
  // The open ends with its map, or with the words why it cannot be shown.
  if (same && !map_drawn && !ws->auto_layout_pending && !ws->map_failure) return;
  state.map_awaited->latch->release();
  state.map_awaited.reset();
}

void apply_dataset_opened(AppState& state, store::DatasetHandle dataset) {
  apply_dataset_opened(state, std::move(dataset), state.gpu_layout ? &state.gpu_layout->info() : nullptr);
}

void apply_dataset_opened(AppState& state, store::DatasetHandle dataset, gpu::GpuInfo const* gpu) {
  if (!dataset) return;
  store::Dataset const& d = *dataset;
  std::string const& name = d.manifest().name;
  if (gpu) {
    // Three outcomes: an error refuses the dataset, a value holding a notice opens it with that
    // notice, and an empty value opens it silently.
    auto fit = gpu::check_gpu_fit(*gpu, "Drawing this graph", open_fit_request(d.node_count()));
    if (!fit) {
      push_notice(state,
                  fmt::format("can't open {}: {}. The command-line tool (orbel-graph) can still analyse and lay it out.",
                              name, fit.error().display()),
                  true);
      return;
    }
    if (*fit) push_notice(state, std::move(**fit), true);
  }

  auto degrees = std::make_shared<std::vector<float> const>(lists::node_total_degrees(d.out_rows().off, d.in_rows().off));

  render::Style style;
  if (auto source = render::default_community_source(d)) style.color.source = std::move(*source);
  style.label_field = d.manifest().nodes.label_field;
  std::shared_ptr<render::EdgeActivityHistogram const> histogram;
  if (auto h = render::edge_activity_histogram(d, kTimeHistogramBins))
    histogram = std::make_shared<render::EdgeActivityHistogram const>(std::move(*h));

  push_notice(state,
              fmt::format("opened {} ({}, {})", name, format_count(d.node_count(), "node", "nodes"),
                          format_count(d.edge_count(), "edge", "edges")),
              false);
  // A bundle the window cannot write to opens for reading; the person hears
  // it now, not from the first analysis or saved view that fails.
  if (int const err = ::access(d.root().c_str(), W_OK) == 0 ? 0 : errno; err == EROFS || err == EACCES || err == EPERM)
    push_notice(state,
                fmt::format("{} is open for reading only: it {}; analyses, layouts and views cannot be saved in it",
                            name, store::system_words(err).what),
                true);
  history_reset(state.history);
  if (state.prefs.record_sessions) start_session(state.history, d);

  std::error_code ec;
  // Queued at the front so the default view runs before commands already waiting. The error-code
  // form returns false instead of throwing when the file cannot be examined.
  if (std::filesystem::is_regular_file(d.root() / "views" / "default.json", ec))
    state.script_queue.push_front(script::LoadViewCommand{"default"});

  remember_recent(state.prefs, d.root());
  save_prefs(state.prefs);
  state.export_flag = true;
  state.pending_snapshot.reset();

  // The side views hold node indices of the old dataset.
  state.charts.pending_keys.clear();
  state.charts.chart_data = {};
  charts::forget_failed_charts(state);

  Workspace ws;
  ws.epoch = next_workspace_epoch();
  // Copied, not moved: `d` refers to the object behind this handle and is used to the end.
  ws.dataset = dataset;
  ws.style = std::move(style);
  ws.layout_slots = store::list_layout_slots(d).readable;
  ws.layout_request = store::layout_params_for_algorithm(store::AlgorithmId::GraphNe);
  refresh_stored_results(ws);
  ws.degrees = std::move(degrees);
  ws.time_histogram = std::move(histogram);
  ws.fit_on_layout = true;
  ws.camera_fitted = false;
  ws.packet_dirty = true;
  ws.labels_dirty = true;
  // Saved now because `ws` is moved from before the message below needs the epoch.
  Epoch const epoch = ws.epoch;
  state.workspace.reset();
  state.workspace.emplace(std::move(ws));

  // Comes after the swap, since showing a slot works on the workspace in `state`.
  if (auto slot = store::read_active_slot(d)) {
    show_layout_slot(state, std::move(*slot), true);
  } else {
    state.result_tx.send(msg::LayoutMissing{epoch});
  }
}

void open_start_path(AppState& state, std::filesystem::path const& path) {
  std::error_code ec;
  // A missing path or a failed lookup also yields false here, so both end in the notice below.
  if (std::filesystem::is_directory(path, ec)) {
    request_open_dataset(state, path);
    return;
  }
  push_notice(state, fmt::format("can't open {}: not a dataset folder", path.string()), true);
}

}  // namespace orbel::app
