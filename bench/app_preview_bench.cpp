// The render stage's preview path on Mesa's software GPU (a surfaceless
// context, so no X server is needed):
// - latency from a look change to the live frame taken onto the stage (the
//   request, the worker thread, the result channel, the poller and the
//   texture upload), beside the offline renderer drawing the same scene at
//   the same size directly on this thread;
// - frames skipped while a film plays for a while at 60 frames a second;
// - the upload of a 1920 × 1080 frame into its texture, beside memcpy of the
//   same bytes;
// - autosave writes per second during a continuous slider drag released
//   every 0.1 s (the test clock, so no waiting).
//
//   app_preview_bench [folder]        the bundle is kept in folder and reused
//   ORBEL_BENCH_PREVIEW_NODES         node count (20000 by default)
//   ORBEL_BENCH_PREVIEW_EDGES         edge count (100000 by default)
//   ORBEL_BENCH_PREVIEW_WIDTH/HEIGHT  stage pixels (960 × 540 by default)
//   ORBEL_BENCH_PREVIEW_ROUNDS        look changes timed (12 by default)
//   ORBEL_BENCH_PREVIEW_SECONDS       playback and drag length (10 by default)
//
// Aims: the worker and hand-over add at most 10 % plus one frame interval
// (16.7 ms) to the direct render; the upload within 3 × memcpy; at most 2.5
// autosaves a second.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/render/compositions.hpp"
#include "app/render/launch.hpp"
#include "app/render/preview_worker.hpp"
#include "app/render/stage.hpp"
#include "app/render/workspace.hpp"
#include "app/state/app_state.hpp"
#include "app/state/layers.hpp"
#include "compose/frame_renderer.hpp"
#include "compose/offline_frame.hpp"
#include "compose_bundle.hpp"
#include "gpu/context.hpp"
#include "peer_metrics.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orbel;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Polls the result channel until the live frame of the last request is on
// the stage; false after `limit_ms`.
bool wait_for_live_frame(app::AppState& state, double limit_ms) {
  auto& tab = state.render_tab;
  auto const t0 = Clock::now();
  while (tab.live_request.pending) {
    app::poll_job_results(state);
    app::render::take_preview_frames(tab, state.make_gui_texture, state.gui_texture_limit);
    if (!tab.live_request.pending) break;
    if (ms_since(t0) > limit_ms) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path const dir = bench::take_folder_argument(argc, argv);
  std::uint64_t const n = bench::setting("ORBEL_BENCH_PREVIEW_NODES", 20'000);
  std::uint64_t const m = bench::setting("ORBEL_BENCH_PREVIEW_EDGES", 100'000);
  auto const width = static_cast<std::uint32_t>(bench::setting("ORBEL_BENCH_PREVIEW_WIDTH", 960));
  auto const height = static_cast<std::uint32_t>(bench::setting("ORBEL_BENCH_PREVIEW_HEIGHT", 540));
  std::uint64_t const rounds = std::max<std::uint64_t>(bench::setting("ORBEL_BENCH_PREVIEW_ROUNDS", 12), 1);
  double const seconds = static_cast<double>(std::max<std::uint64_t>(bench::setting("ORBEL_BENCH_PREVIEW_SECONDS", 10), 1));

  fs::create_directories(dir / "home");
  ::setenv("HOME", (dir / "home").c_str(), 1);
  auto dataset = bench::bench_bundle(dir, "preview-bench", n, m);
  viewmodel::Composition composition;
  compose::PreparedSceneHandle scene = bench::default_prepared_scene(dataset, composition);
  composition.output.width = width;
  composition.output.height = height;

  auto ctx = gpu::create_headless_gpu_context();
  if (!ctx) bench::die("GPU: " + ctx.error().display());
  auto tc = gpu::GpuThreadContext::make(*ctx);
  if (!tc) bench::die("GPU: " + tc.error().display());

  auto clock = std::make_shared<app::ManualClock>();
  app::AppStateOptions options;
  options.clock = clock;
  options.gpu_layout = *ctx;
  options.program = fs::path("/nonexistent/bin/Orbel");
  app::AppState state(std::move(options));
  state.gpu_layout = *ctx;
  app::Workspace ws;
  ws.epoch = app::next_workspace_epoch();
  ws.dataset = dataset;
  ws.layout_slot = "main";
  state.workspace = std::move(ws);
  state.make_gui_texture = app::gl_texture_maker(*tc);
  app::render::install_composition(state, composition);
  auto& tab = state.render_tab;
  if (!tab.current) bench::die("no composition");
  tab.prepared = app::render::PreparedEntry{app::render::scene_key(*tab.current), scene};
  std::array<std::uint32_t, 2> const stage{width, height};

  // The direct render: this thread's own offline renderer, the live
  // preview's settings and the same sampled frame.
  auto renderer = compose::create_offline_renderer(*tc, app::render::kPreviewBatchCapacity);
  if (!renderer) bench::die("renderer: " + renderer.error().display());
  std::vector<double> direct, through_worker;
  for (std::uint64_t i = 0; i < rounds + 1; ++i) {
    tab.current->look.node_scale = 1.0f + 0.01f * static_cast<float>(i);
    auto frame = app::render::sample_current_frame(tab);
    if (!frame) bench::die("no sampled frame");
    compose::RenderSettings const settings = app::render::live_preview_settings(width, height, *scene);
    auto const t0 = Clock::now();
    auto image = compose::render_offline_image(**renderer, *scene, *frame, settings, {});
    if (!image) bench::die("render: " + image.error().display());
    if (i > 0) direct.push_back(ms_since(t0));  // the first warms the caches
  }
  for (std::uint64_t i = 0; i < rounds + 1; ++i) {
    tab.current->look.node_scale = 2.0f + 0.01f * static_cast<float>(i);
    auto const t0 = Clock::now();
    app::render::request_live_preview(state, stage);
    if (!wait_for_live_frame(state, 120'000)) bench::die("no live frame within 2 minutes");
    if (i > 0) through_worker.push_back(ms_since(t0));
  }
  double const d = median(direct), w = median(through_worker);
  fmt::print("live preview {}×{} of {} nodes, {} edges ({} rounds, medians)\n", width, height, n, m, rounds);
  fmt::print("  direct render_offline_image      {:9.2f} ms\n", d);
  fmt::print("  look change to frame on stage    {:9.2f} ms\n", w);
  fmt::print("  ratio                            {:9.3f} x direct (aim: overhead {:.2f} ms <= {:.2f} ms)\n",
             d > 0 ? w / d : 0.0, w - d, 0.1 * d + 1000.0 / 60.0);

  // Playback: one request per 60 Hz frame; the worker renders the newest.
  tab.current->animation.duration = seconds;
  std::uint64_t requests = 0, shown = 0;
  std::uint64_t last_seq = tab.live_request.seq;
  auto const start = Clock::now();
  auto next = start;
  while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
    tab.current->time = std::chrono::duration<double>(Clock::now() - start).count();
    app::render::request_live_preview(state, stage);
    if (tab.live_request.seq != last_seq) ++requests;
    last_seq = tab.live_request.seq;
    app::poll_job_results(state);
    shown += tab.incoming_frames.size();
    app::render::take_preview_frames(tab, state.make_gui_texture, state.gui_texture_limit);
    next += std::chrono::microseconds(16'667);
    std::this_thread::sleep_until(next);
  }
  wait_for_live_frame(state, 120'000);
  fmt::print("playback {:.0f} s at 60 Hz: {} requests, {} frames shown, {} skipped ({:.1f} %)\n", seconds, requests,
             shown, requests - std::min(shown, requests),
             requests ? 100.0 * static_cast<double>(requests - std::min(shown, requests)) / requests : 0.0);

  // Upload of a 1920 × 1080 frame beside memcpy.
  std::vector<std::uint8_t> pixels(std::size_t{1920} * 1080 * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 31);
  std::vector<std::uint8_t> copy(pixels.size());
  std::vector<double> upload, memcpy_ms;
  for (int i = 0; i < 21; ++i) {
    auto t0 = Clock::now();
    auto texture = state.make_gui_texture(pixels, 1920, 1080, "bench-upload");
    double const u = ms_since(t0);
    if (!texture) bench::die("texture upload refused");
    t0 = Clock::now();
    std::memcpy(copy.data(), pixels.data(), pixels.size());
    double const c = ms_since(t0);
    if (copy[12345] != pixels[12345]) bench::die("memcpy");
    if (i > 0) {
      upload.push_back(u);
      memcpy_ms.push_back(c);
    }
  }
  double const up = median(upload), mc = median(memcpy_ms);
  fmt::print("upload 1920×1080 RGBA8: {:.3f} ms, memcpy {:.3f} ms, ratio {:.2f} x memcpy (aim <= 3)\n", up, mc,
             mc > 0 ? up / mc : 0.0);

  // Autosave during a drag: the pointer is held except for one frame every
  // 0.1 s, the look changes every frame.
  std::uint64_t saves = 0;
  auto last_save = tab.last_save;
  auto const frames = static_cast<std::uint64_t>(seconds * 60.0);
  for (std::uint64_t f = 0; f < frames; ++f) {
    clock->advance(std::chrono::microseconds(16'667));
    tab.current->look.node_scale = 3.0f + 0.001f * static_cast<float>(f);
    bool const held = (f % 6) != 5;
    app::render::autosave_composition(state, held);
    if (tab.last_save != last_save) ++saves;
    last_save = tab.last_save;
  }
  fmt::print("autosave during a {:.0f}-s drag released every 0.1 s: {} writes, {:.2f} per second (aim <= 2.5)\n",
             seconds, saves, static_cast<double>(saves) / seconds);
  return 0;
}
