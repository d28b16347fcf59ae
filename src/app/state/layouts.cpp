/*
 * Turns layout requests into a shown scene. Starting a layout or showing a slot raises the
 * workspace's layout generation and the shared ticket counter; the result comes back later as an
 * outcome carrying that generation, and is applied only if no newer request has raised it since. A
 * cached slot takes the same road through the job channel, so one procedure replaces the scene,
 * slot list, cache and camera. Each automatic fit is remembered with the canvas size and controls
 * corner it was made for, which lets the fit be redone until the camera moves.
 */
#include "app/state/layouts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "app/state/saved_views.hpp"
#include "control/view_origins.hpp"
#include "core/try.hpp"
#include "store/dataset.hpp"
#include "store/layout/params_json.hpp"
#include "store/layout/slots.hpp"

namespace orbel::app {
namespace {

// The counter's new value is the ticket, so a job still holding a smaller one can see it was
// superseded. show_layout_slot draws a ticket and drops it, just to move the counter on.
std::uint64_t next_layout_ticket(AppState& state) {
  return state.layout_latest->fetch_add(1, std::memory_order_acq_rel) + 1;
}

// The canvas the window draws on, as the packing of components takes it;
// none before the canvas has a size of its own (the 1 × 1 it starts at),
// which leaves the packing's default shape.
std::optional<store::PackCanvas> window_pack_canvas(std::array<float, 2> canvas_size) {
  constexpr double kLargest = 65536;
  auto side = [&](float v) -> std::optional<std::uint32_t> {
    // Written as a negation so that NaN is refused too; infinity passes the first test and is
    // caught by the second.
    if (!(v >= 2.0f) || !std::isfinite(v)) return std::nullopt;
    // Capped before the cast, which keeps the value within 32 bits: 1279.6 gives 1280, 100000
    // gives 65536.
    return static_cast<std::uint32_t>(std::min(std::round(static_cast<double>(v)), kLargest));
  };
  auto const w = side(canvas_size[0]), h = side(canvas_size[1]);
  if (!w || !h) return std::nullopt;
  return store::PackCanvas{*w, *h};
}

}  // namespace

// Tries the centred fit first and shrinks it only if box and corner overlap. Box 200 x 100, canvas
// 1000 x 500, corner 200 x 50: the centred zoom is 0.92 x 5 = 4.6, whose right edge 960 passes 800
// and bottom edge 480 passes 450. Beside the corner gives 0.92 x 4 = 3.68, above it 0.92 x 4.5 =
// 4.14, so above wins.
render::Camera fit_clear_of_corner(render::Rect const& b, std::array<float, 2> canvas_size,
                                   std::array<float, 2> corner) {
  // The floor keeps a single node, or nodes all on one line, from dividing by zero.
  double const w = std::max(static_cast<double>(b[2]) - b[0], 0.001);
  double const h = std::max(static_cast<double>(b[3]) - b[1], 0.001);
  auto zoom_into = [&](double cw, double ch) {
    double const rx = cw / w, ry = ch / h;
    return 0.92 * (std::isnan(ry) ? rx : std::min(rx, ry));
  };
  double const cw = canvas_size[0], ch = canvas_size[1];
  render::Camera camera;
  camera.center = {(static_cast<double>(b[0]) + b[2]) * 0.5, (static_cast<double>(b[1]) + b[3]) * 0.5};
  camera.zoom = zoom_into(cw, ch);
  // A corner without area, fitted_camera's default, means nothing to avoid.
  if (!(corner[0] > 0.0f && corner[1] > 0.0f)) return camera;
  // The box's right and bottom edges, in pixels from the canvas's top left.
  bool const reaches = cw / 2 + w * camera.zoom / 2 > cw - corner[0] && ch / 2 + h * camera.zoom / 2 > ch - corner[1];
  if (!reaches) return camera;
  // A corner as wide or as high as the canvas leaves no room on that side; zero keeps that side
  // from winning.
  double const beside = cw > corner[0] ? zoom_into(cw - corner[0], ch) : 0.0;
  double const above = ch > corner[1] ? zoom_into(cw, ch - corner[1]) : 0.0;
  if (!(std::max(beside, above) > 0.0) || !std::isfinite(std::max(beside, above))) return camera;
  // The box's middle moves to the middle of the part of the canvas it is
  // fitted into; the world's y runs up the screen.
  if (beside >= above) {
    camera.zoom = beside;
    // Half the corner's width in pixels, divided by the zoom to give world units. Moving the
    // camera right moves the box left on the screen.
    camera.center[0] += corner[0] / 2.0 / beside;
  } else {
    camera.zoom = above;
    camera.center[1] -= corner[1] / 2.0 / above;
  }
  return camera;
}

render::Camera fitted_camera(render::Scene const& scene, std::array<float, 2> canvas_size,
                             std::array<float, 2> controls_corner) {
  return fit_clear_of_corner(scene.bounds, canvas_size, controls_corner);
}

bool follow_canvas_with_fit(AppState& state) {
  if (!state.workspace) return false;
  Workspace& ws = *state.workspace;
  if (!ws.auto_fit || !ws.scene) return false;
  // Compared exactly, so any pan or zoom ends the following until a layout is fitted again.
  if (ws.camera != ws.auto_fit->camera) {
    ws.auto_fit.reset();
    return false;
  }
  if (ws.auto_fit->canvas_size == state.canvas_size && ws.auto_fit->controls_corner == state.canvas_controls_corner)
    return false;
  render::Camera const before = ws.camera;
  ws.camera = fitted_camera(*ws.scene, state.canvas_size, state.canvas_controls_corner);
  ws.auto_fit = Workspace::AutoFit{ws.camera, state.canvas_size, state.canvas_controls_corner};
  // The new fit is the same view to the history: no step, no session line.
  History& h = state.history;
  // Entries taken at the old fit move along with it; otherwise undo or redo would bring back a fit
  // made for the earlier canvas size.
  if (h.current && h.current->camera == before) h.current->camera = ws.camera;
  for (auto* list : {&h.undo, &h.redo})
    for (Snapshot& snap : *list)
      if (snap.camera == before) snap.camera = ws.camera;
  return true;
}

void start_layout_job(AppState& state, store::LayoutParams request) {
  if (!state.workspace) return;
  Workspace& ws = *state.workspace;
  LayoutJobRequest job;
  job.epoch = ws.epoch;
  job.dataset = ws.dataset;
  if (state.use_gpu_layout) job.gpu = state.gpu_layout;
  job.interacting = state.interacting;
  ws.layout_generation += 1;
  ws.map_failure.reset();
  ws.fit_on_layout = true;
  // Scenes are numbered apart from requests: showing a cached slot raises the layout generation,
  // while its scene keeps the number it was built under.
  ws.layout_request_seq += 1;
  job.generation = ws.layout_generation;
  job.scene_generation = ws.layout_request_seq;
  job.latest = state.layout_latest;
  job.ticket = next_layout_ticket(state);
  job.held_lock = state.held_writer_lock;

  // Packed for the window's canvas, as `render` packs for its picture's, so
  // that the components fill the canvas they are shown on; a request that
  // names its canvas (a replayed command) keeps it.
  if (!request.canvas) request.canvas = window_pack_canvas(state.canvas_size);
  auto const id = request.algorithm.id();
  std::string label = fmt::format("layout: {}", store::algorithm_display_name(id));
  std::string params_json;
  try {
    // The parameters must be turned to text before the request is moved into the job below.
    params_json = store::layout_params_to_json(request);
  } catch (...) {
    params_json.clear();  // recorded as the empty text
  }
  script::ScriptCommand const command =
      script::ComputeCommand{std::string(store::algorithm_id_name(id)), {{"params", std::move(params_json)}}};
  job.params = std::move(request);
  record_on_success(state, start_layout_job_thread(state.job_list, std::move(label), std::move(job)), command);
}

void show_layout_slot(AppState& state, std::string slot, bool fit) {
  if (!state.workspace) return;
  Workspace& ws = *state.workspace;
  ws.layout_generation += 1;
  ws.map_failure.reset();
  std::uint64_t const g = ws.layout_generation;
  ws.fit_on_layout = fit;
  (void)next_layout_ticket(state);

  // A slot missing from the list has no stamp to compare with, so its cached scene is taken as it
  // is.
  auto const listed = std::find_if(ws.layout_slots.begin(), ws.layout_slots.end(),
                                   [&](store::LayoutMeta const& m) { return m.slot == slot; });
  for (auto const& entry : ws.layout_cache) {
    if (entry.slot != slot) continue;
    // A slot recomputed since it was cached has another stamp (NaN never
    // matches).
    if (listed != ws.layout_slots.end() && entry.wall_seconds != listed->wall_seconds) continue;
    auto outcome = std::make_shared<LayoutOutcome>();
    outcome->meta = entry.meta;
    outcome->scene = entry.scene;
    outcome->generation = g;
    state.result_tx.send(msg::LayoutReady{ws.epoch, std::move(outcome)});
    return;
  }
  ws.pending_slot = slot;
  ws.layout_request_seq += 1;
  LoadLayoutRequest load;
  load.epoch = ws.epoch;
  load.slot = std::move(slot);
  load.dataset = ws.dataset;
  load.scene_generation = ws.layout_request_seq;
  load.generation = g;
  start_load_layout_job(state.job_list, std::move(load));
}

void apply_layout_ready(AppState& state, LayoutOutcome const& outcome, StyleJobStarter start_style) {
  if (!state.workspace) return;
  Workspace& ws = *state.workspace;
  // Failures of superseded requests are dropped here too, so they can't replace the message of the
  // current one.
  if (outcome.generation != ws.layout_generation) return;
  // Without a scene the shown layout stays as it was.
  if (!outcome.scene) {
    if (outcome.failure) ws.map_failure = *outcome.failure;
    return;
  }
  ws.map_failure.reset();
  // The first layout is fitted even if the request did not ask for it, since the camera has not
  // been set for any scene yet.
  bool const refit = ws.fit_on_layout || !ws.camera_fitted;
  if (refit) {
    ws.camera = fitted_camera(*outcome.scene, state.canvas_size, state.canvas_controls_corner);
    ws.camera_fitted = true;
    ws.auto_fit = Workspace::AutoFit{ws.camera, state.canvas_size, state.canvas_controls_corner};
  }
  ws.pending_slot.reset();
  ws.layout_slots = store::list_layout_slots(*ws.dataset).readable;
  if (outcome.meta) {
    store::LayoutMeta const& meta = *outcome.meta;
    for (auto& [key, value] : layout_fingerprint(ws.dataset->root(), meta.slot)) {
      // A note is written for a new key or a changed value: fingerprints A, A, B in turn leave two
      // notes.
      auto [it, inserted] = ws.session_fingerprints.try_emplace(key, value);
      if (!inserted && it->second == value) continue;
      it->second = value;
      record_note(state.history, fmt::format("layout `{}` ({}) · fingerprint {}", meta.slot, meta.algorithm, value));
    }
    ws.layout_slot = meta.slot;
    ws.origins.positions = control::layout_origins(meta.lineage);
    if (refit) control::note_camera_set(ws.origins);
    // The slot's older entry goes first, so a slot is cached once at most. Newest stands in front:
    // showing a, b, then c leaves c and b.
    std::erase_if(ws.layout_cache, [&](LayoutCacheEntry const& e) { return e.slot == meta.slot; });
    ws.layout_cache.insert(ws.layout_cache.begin(), LayoutCacheEntry{meta.slot, meta.wall_seconds, outcome.scene, meta});
    if (ws.layout_cache.size() > 2) ws.layout_cache.resize(2);
  }
  // Must be worked out before the scene is replaced. A selected group is kept only when the same
  // scene arrives again, as from the cache; other kinds of selection stay.
  bool const same_scene = ws.scene && ws.scene->generation == outcome.scene->generation;
  if (ws.selection && ws.selection->kind == Selection::Kind::Group && !same_scene) ws.selection.reset();
  ws.scene = outcome.scene;
  ws.layout_meta = outcome.meta;
  ws.auto_layout_pending = false;
  ws.positions_changed = true;
  ws.packet.reset();
  ws.packet_dirty = true;
  ws.labels_dirty = true;
  if (start_style) start_style(state);
}

void apply_layout_missing(AppState& state) {
  if (state.workspace) state.workspace->auto_layout_pending = true;
  push_notice(state, "no saved layout: computing an all-node layout", false);
  start_layout_job(state, store::layout_params_for_algorithm(store::AlgorithmId::GraphNe));
}

void activate_layout_slot(AppState& state, std::string const& name) {
  if (!state.workspace) return;
  store::Dataset const& dataset = *state.workspace->dataset;
  // The lambda bounds the life of the lock, which ends before the slot is shown. If the lock or
  // the write fails, nothing is requested and the current layout stays.
  auto written = [&]() -> core::Status {
    ORBEL_TRY(auto write, bundle_writer_lock(dataset.root(), state.held_writer_lock, false));
    return store::set_active_slot(dataset, name);
  }();
  if (!written) {
    push_notice(state, "activate layout: " + written.error().display(), true);
    return;
  }
  show_layout_slot(state, name, true);
}

}  // namespace orbel::app
