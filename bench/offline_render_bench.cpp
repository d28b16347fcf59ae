// Offline stills of a generated layout on the GPU (llvmpipe in CI) into a
// discarding sink, in the four qualities at 1920 × 1080 and 7680 × 4320,
// beside graph-tool's graph_draw (cairo) writing a 1920 × 1080 PNG of the
// same positions (bench/peers/render_graph_draw.py, python3-graph-tool,
// benchmark only).
//
//   offline_render_bench [folder]   the bundle is kept in folder and reused
//   ORBEL_BENCH_RENDER_NODES    node count (100000 by default)
//   ORBEL_BENCH_RENDER_EDGES    edge count (1000000 by default)
//   ORBEL_BENCH_RENDER_LARGE=0  skips 7680 × 4320
//   ORBEL_BENCH_RENDER_PEERS=0  skips graph_draw
//
// Counters: render_ms, tiles, batches, peak_rss_mb (the process's peak
// resident memory after the run). Aims: "standard" at 1920 × 1080 below
// graph_draw's time; peak memory at 7680 × 4320 within 1.2 × that at
// 1920 × 1080 (run each size in its own process, --benchmark_filter, to
// read the peaks apart).

#include <sys/resource.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "compose/offline_frame.hpp"
#include "compose/prepare.hpp"
#include "compose_bundle.hpp"
#include "gpu/context.hpp"
#include "npy_file.hpp"
#include "peer_metrics.hpp"
#include "ratio_reporter.hpp"
#include "store/manifest.hpp"
#include "thread_counts.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orbel;

using bench::peak_rss_mb;
using bench::setting;

// State shared by the stills. The renderer is built from the thread context and that from the GPU
// context; members are destroyed in reverse order, so the renderer goes first and the GPU context
// last. Keep this declaration order.
struct Setup {
  std::optional<gpu::GpuContext> ctx;
  std::optional<gpu::GpuThreadContext> tc;
  std::unique_ptr<compose::OfflineRenderer> renderer;
  compose::PreparedSceneHandle scene;
  compose::SampledFrame frame;
};

// Benchmarks receive just a quality and a size, so they reach the renderer and scene through this
// function-local static. main fills it before running them, and it is destroyed after main
// returns.
Setup& setup() {
  static Setup s;
  return s;
}

void BM_Still(benchmark::State& state, viewmodel::Quality quality, std::uint32_t width, std::uint32_t height) {
  Setup& s = setup();
  viewmodel::Output out;
  out.width = width;
  out.height = height;
  out.quality = quality;
  compose::RenderSettings const settings = compose::render_settings_for(out);
  // Works on a copy, so the zoom fitted to this output size does not carry over into the next
  // benchmark.
  compose::SampledFrame frame = s.frame;
  render::Rect const& b = s.scene->bounds;
  frame.zoom = compose::fit_zoom(out, {{b[0], b[1]}, {b[2], b[3]}});
  frame.reference_zoom = frame.zoom;
  compose::RenderStats stats;
  for (auto _ : state) {
    auto r = compose::render_offline_frame(*s.renderer, *s.scene, frame, settings, {},
                                           [](compose::RenderedTile const& t) -> compose::Status {
                                             // The sink drops the tile after touching its pixel
                                             // pointer, so the measured time holds no image
                                             // encoding or file writing. The empty Status reports
                                             // success.
                                             benchmark::DoNotOptimize(t.pixels.data());
                                             return {};
                                           });
    if (!r) {
      state.SkipWithError(r.error().display().c_str());
      return;
    }
    // Overwritten on each pass, so the counters below describe the last render; main registers one
    // iteration per benchmark.
    stats = *r;
  }
  state.counters["render_ms"] = stats.render_ms;
  state.counters["tiles"] = stats.tiles;
  state.counters["batches"] = stats.batches;
  // The peak never falls within a process. With the large size on, draft at 7680x4320 runs before
  // standard at 1920x1080, so the latter's figure already includes the former's peak.
  state.counters["peak_rss_mb"] = peak_rss_mb();
}

}  // namespace

int main(int argc, char** argv) {
  fs::path const dir = bench::take_folder_argument(argc, argv);
  std::uint64_t const n = setting("ORBEL_BENCH_RENDER_NODES", 100'000);
  std::uint64_t const m = setting("ORBEL_BENCH_RENDER_EDGES", 1'000'000);
  char const* large_env = std::getenv("ORBEL_BENCH_RENDER_LARGE");
  // Just the exact text "0" turns the large size off; an unset or empty variable leaves it on.
  bool const large = large_env == nullptr || std::string(large_env) != "0";
  Setup& s = setup();
  auto dataset = bench::bench_bundle(dir, "render-bench", n, m);
  viewmodel::Composition c;
  s.scene = bench::default_prepared_scene(dataset, c);
  s.frame.look = c.look;
  s.frame.look.glow_radius = 24;
  s.frame.look.bloom = 0.5f;
  // Midpoint of the bounds that BM_Still fits the zoom to: x from 0 to 1000 and y from 0 to 600
  // give (500, 300).
  s.frame.center = {(s.scene->bounds[0] + s.scene->bounds[2]) / 2.0, (s.scene->bounds[1] + s.scene->bounds[3]) / 2.0};
  s.frame.seed = 1;

  auto ctx = gpu::create_headless_gpu_context();
  // die must not return, since the next line dereferences the result; the two checks below rely on
  // the same.
  if (!ctx) bench::die("GPU: " + ctx.error().display());
  // Moved into the static before the thread context is made from it, so anything that keeps a
  // reference refers to the long-lived object and not to a local.
  s.ctx.emplace(std::move(*ctx));
  auto tc = gpu::GpuThreadContext::make(*s.ctx);
  if (!tc) bench::die("GPU: " + tc.error().display());
  s.tc.emplace(std::move(*tc));
  auto renderer = compose::create_offline_renderer(*s.tc, 1'048'576);
  if (!renderer) bench::die("renderer: " + renderer.error().display());
  s.renderer = std::move(*renderer);

  using viewmodel::Quality;
  std::pair<Quality, char const*> const qualities[] = {
      {Quality::Draft, "draft"}, {Quality::Standard, "standard"}, {Quality::High, "high"}, {Quality::Ultra, "ultra"}};
  for (auto [q, name] : qualities) {
    benchmark::RegisterBenchmark(fmt::format("still/{}/1920x1080", name).c_str(), BM_Still, q, 1920u, 1080u)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    if (large)
      benchmark::RegisterBenchmark(fmt::format("still/{}/7680x4320", name).c_str(), BM_Still, q, 7680u, 4320u)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
  }

  std::vector<std::pair<std::string, std::string>> pairs;
  if (bench::peers_enabled("ORBEL_BENCH_RENDER_PEERS")) {
    std::vector<float> positions;
    positions.reserve(2 * n);
    // Flattened to x0, y0, x1, y1, ...: node i sits at 2i and 2i + 1. write_npy gives a
    // one-dimensional shape, so 100000 nodes arrive as (200000,) and the script has to pair them
    // again.
    for (auto const& p : *s.scene->positions) positions.insert(positions.end(), {p[0], p[1]});
    std::vector<std::uint32_t> edges;
    edges.reserve(2 * m);
    auto const src = dataset->src(), dst = dataset->dst();
    // Same layout: edge e is at 2e and 2e + 1. The loop follows the dataset's own edge count; m
    // merely sizes the reservation.
    for (std::uint64_t e = 0; e < src.size(); ++e) edges.insert(edges.end(), {src[e], dst[e]});
    fs::path const pos_file = dir / "render-bench-positions.npy", edge_file = dir / "render-bench-edges.npy",
                   png = dir / "render-bench-graph-draw.png";
    bench::write_npy(pos_file, positions, "<f4");
    bench::write_npy(edge_file, edges, "<u4");
    // stderr is discarded, so a failed script shows up just through its exit status or a missing
    // metric, reported below.
    auto run = bench::run_metric_command(fmt::format("/usr/bin/python3 '{}' '{}' '{}' 1920 1080 '{}' 2>/dev/null",
                                                     bench::peer_script_path("render_graph_draw.py").string(),
                                                     pos_file.string(), edge_file.string(), png.string()));
    fs::remove(pos_file);
    fs::remove(edge_file);
    // Removing a file that does not exist is no error, so this also holds when the script wrote no
    // PNG.
    fs::remove(png);
    // The contains test matters because operator[] below would insert a missing draw_s as 0 and
    // register it as a time.
    if (!run.exit_ok || !run.metrics.contains("draw_s")) {
      fmt::print("graph_draw peer did not run (python3-graph-tool: scripts/install-peers.sh)\n");
    } else {
      bench::register_measured("graph_draw/1920x1080", run.metrics["draw_s"]);
      pairs.emplace_back("still/standard/1920x1080", "graph_draw/1920x1080");
    }
  }
  // Flags are parsed this late, so --benchmark_filter selects among the registered benchmarks but
  // does not spare the bundle, the GPU setup or the graph_draw run above.
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter(pairs);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
