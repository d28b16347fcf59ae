// What agents cost the window, each beside a baseline of the same run:
// - the host's reads on a generated bundle (ORBEL_BENCH_AGENT_NODES nodes,
//   default 10,000,000, twice as many edges) with an edge mask and a node set:
//   view_state, display_nodes and selection_nodes, beside python3-numpy's
//   count_nonzero over an edge mask and copy of a node mask of the same sizes
//   (aims: view_state under 20 ms, the copies within 2x of numpy);
// - a 1280-pixel preview on the headless GPU context (Mesa llvmpipe here),
//   split into packet, render and encode, beside render_offscreen_image alone
//   and python3-PIL encoding the same pixels at the same compression level
//   (aim: the preview within 1.3x of render plus PIL's encode).
// The bundle is kept in the folder given as the first argument ($TMPDIR
// otherwise), one per node count. ORBEL_BENCH_PEERS=0 skips the peers. Every
// row is in milliseconds, as the ratios compare rows of one unit.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "analysis/bitset.hpp"
#include "app/agent/host.hpp"
#include "app/agent/previews.hpp"
#include "app/state/app_state.hpp"
#include "core/png_writer.hpp"
#include "core/random.hpp"
#include "gen/bundle.hpp"
#include "gpu/context.hpp"
#include "peer_metrics.hpp"
#include "ratio_reporter.hpp"
#include "render/canvas.hpp"
#include "render/columns.hpp"
#include "render/filter.hpp"
#include "render/offscreen.hpp"
#include "render/palette.hpp"
#include "render/visible_packet.hpp"
#include "store/dataset.hpp"

namespace {

using namespace orbel;
namespace fs = std::filesystem;

std::uint64_t bench_nodes() {
  if (char const* v = std::getenv("ORBEL_BENCH_AGENT_NODES"); v && *v)
    return std::max<std::uint64_t>(std::strtoull(v, nullptr, 10), 1000);
  return 10'000'000;
}

std::shared_ptr<analysis::BitSet const> random_bits(std::uint64_t len, core::Xoshiro256& rng) {
  auto bits = analysis::bitset_with_len(len);
  for (auto& w : bits.words) w = rng.next();
  if (len % 64 != 0 && !bits.words.empty()) bits.words.back() &= (std::uint64_t{1} << (len % 64)) - 1;
  return std::make_shared<analysis::BitSet const>(std::move(bits));
}

store::DatasetHandle bundle(fs::path const& dir) {
  fs::path const root = dir / fmt::format("orbel-agent-bench-{}.orbel", bench_nodes());
  if (auto opened = store::open_dataset(root)) return *opened;
  fs::remove_all(root);
  gen::GeneratorParams p;
  p.nodes = bench_nodes();
  p.edges = 2 * p.nodes;
  p.seed = 5;
  fmt::print(stderr, "building {} ...\n", root.string());
  auto built = gen::write_generated_bundle(p, root, core::MemoryBudget(core::default_memory_limit_bytes()));
  if (!built) throw std::runtime_error(built.error().display());
  auto opened = store::open_dataset(root);
  if (!opened) throw std::runtime_error(opened.error().display());
  return *opened;
}

// The bundle shown at random positions on a 1280 x 720 canvas, filtered (a
// node mask and an edge mask over half of each), with a node set.
void install(app::AppState& state, store::DatasetHandle ds) {
  auto const n = ds->node_count();
  core::Xoshiro256 rng(9);
  auto positions = std::make_shared<render::Positions>(n);
  for (auto& p : *positions) p = {static_cast<float>(rng.unit() * 1000), static_cast<float>(rng.unit() * 1000)};
  auto scene = render::build_scene(ds, positions, 1);
  if (!scene) throw std::runtime_error(scene.error().display());
  render::StyleMapping mapping;
  auto const ramp = render::build_palette_ramp(render::Palette::Viridis);
  mapping.palette.assign(ramp.begin(), ramp.end());
  std::vector<float> colour(n);
  for (auto& c : colour) c = static_cast<float>(rng.unit());
  mapping.color_t = std::make_shared<const std::vector<float>>(std::move(colour));
  mapping.size_t = std::make_shared<const std::vector<float>>(n, std::numeric_limits<float>::quiet_NaN());
  mapping.mark_of = std::make_shared<const std::vector<std::uint8_t>>(n, 0);
  mapping.marked_nodes = std::make_shared<const std::vector<std::uint32_t>>();
  mapping.scene_generation = 1;

  app::Workspace ws;
  ws.epoch = app::next_workspace_epoch();
  ws.dataset = ds;
  ws.scene = std::make_shared<render::Scene const>(std::move(*scene));
  ws.style_columns = std::make_shared<render::StyleMapping const>(std::move(mapping));
  ws.camera = {{500, 500}, 0.7};
  ws.camera_fitted = true;
  ws.predicates = {render::Predicate{render::Field{render::Field::Kind::InDegree, ""}, render::PredicateOp::Ge, "1"}};
  ws.filter_generation = 1;
  render::DisplayMasks masks;
  masks.node_mask = random_bits(n, rng);
  masks.shown = analysis::bitset_count(*masks.node_mask);
  masks.edge_selection = random_bits(ds->edge_count(), rng);
  masks.generation = 1;
  ws.display_filter = std::make_shared<render::DisplayMasks const>(std::move(masks));
  ws.node_set = random_bits(n, rng);
  ws.node_set_count = analysis::bitset_count(*ws.node_set);
  state.workspace = std::move(ws);
  state.canvas_size = {1280, 720};
  state.window_size = {1280, 720};
}

}  // namespace

int main(int argc, char** argv) {
  auto const dir = bench::take_folder_argument(argc, argv);
  benchmark::Initialize(&argc, argv);
  auto ds = bundle(dir);
  app::AppStateOptions options;
  options.program = fs::path("/nonexistent/bin/Orbel");
  app::AppState state(std::move(options));
  install(state, ds);
  fmt::print("{} nodes, {} edges\n", ds->node_count(), ds->edge_count());

  std::vector<std::pair<std::string, std::string>> pairs;
  benchmark::RegisterBenchmark("host_view_state", [&](benchmark::State& s) {
    app::agent::DesktopHost host(state);
    for (auto _ : s) benchmark::DoNotOptimize(host.view_state());
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("host_display_nodes", [&](benchmark::State& s) {
    app::agent::DesktopHost host(state);
    for (auto _ : s) benchmark::DoNotOptimize(host.display_nodes());
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("host_selection_nodes", [&](benchmark::State& s) {
    app::agent::DesktopHost host(state);
    for (auto _ : s) benchmark::DoNotOptimize(host.selection_nodes());
  })->Unit(benchmark::kMillisecond);
  if (bench::peers_wanted()) {
    auto peer = bench::run_peer_metrics(
        "agent_masks_numpy.py", {std::to_string(ds->node_count()), std::to_string(ds->edge_count())});
    if (peer) {
      bench::register_measured("numpy_count_nonzero", std::stod(peer->at("count_s")));
      bench::register_measured("numpy_copy", std::stod(peer->at("copy_s")));
      pairs.push_back({"host_view_state", "numpy_count_nonzero"});
      pairs.push_back({"host_display_nodes", "numpy_copy"});
      pairs.push_back({"host_selection_nodes", "numpy_copy"});
    } else {
      fmt::print("  peer agent_masks_numpy.py did not run (python3-numpy)\n");
    }
  }

  // The preview's stages on the headless GPU context.
  auto ctx = gpu::create_headless_gpu_context();
  std::optional<gpu::GpuThreadContext> tc;
  if (ctx) {
    auto made = gpu::GpuThreadContext::make(*ctx);
    if (made) tc.emplace(std::move(*made));
  }
  std::unique_ptr<render::CanvasRenderer> canvas;
  // What the preview rows read while they run: kept here, beside the state.
  app::agent::PreviewSize size;
  render::Camera camera;
  render::PacketRequest r;
  render::CanvasLook look;
  std::vector<std::uint8_t> pixels;
  std::function<void()> draw;
  if (tc) {
    auto made = render::CanvasRenderer::create(*tc, gpu::TextureFormat::Rgba8);
    if (made) canvas = std::move(*made);
  }
  if (!canvas) {
    fmt::print("no GPU context: the preview rows are left out\n");
  } else {
    fmt::print("GPU: {}\n", ctx->info().adapter_name);
    auto& ws = *state.workspace;
    if (!canvas->upload_positions(*ws.scene->positions) || !canvas->upload_node_columns(*ws.style_columns)) {
      fmt::print("upload failed: the preview rows are left out\n");
    } else {
      size = app::agent::preview_size({1280, 720}, 1280);
      camera = render::Camera{ws.camera.center, ws.camera.zoom * size.scale};
      r.center = camera.center;
      r.zoom = camera.zoom;
      r.viewport = {static_cast<float>(size.width), static_cast<float>(size.height)};
      r.node_budget = r.edge_budget = r.agg_budget = 1'000'000;
      r.edge_fill = 60.0;
      r.display_masks = ws.display_filter;
      r.node_px = 4;
      look.node_px = 4;
      look.size_min = look.size_max = 4;
      look.edge_px = 1;
      look.edge_alpha = 0.3f;
      auto packet = render::build_visible_packet(*ws.scene, *ws.style_columns, r);
      (void)canvas->upload_visible_packet(packet, ds->src(), ds->dst(), false);
      draw = [&] {
        auto image = render::render_offscreen_image(*canvas, camera, size.width, size.height, look, look, {0, 0, 0, 1});
        if (image) pixels = std::move(*image);
      };
      draw();  // the driver compiles its shaders on first use
      benchmark::RegisterBenchmark("preview_packet", [&](benchmark::State& s) {
        for (auto _ : s) benchmark::DoNotOptimize(render::build_visible_packet(*ws.scene, *ws.style_columns, r));
      })->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark("preview_render", [&](benchmark::State& s) {
        for (auto _ : s) draw();
      })->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark("preview_encode", [&](benchmark::State& s) {
        for (auto _ : s)
          benchmark::DoNotOptimize(core::encode_png_bytes(size.width, size.height, core::PngColour::Rgba, pixels));
      })->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark("preview_whole", [&](benchmark::State& s) {
        for (auto _ : s) {
          auto p = render::build_visible_packet(*ws.scene, *ws.style_columns, r);
          (void)canvas->upload_visible_packet(p, ds->src(), ds->dst(), false);
          draw();
          benchmark::DoNotOptimize(core::encode_png_bytes(size.width, size.height, core::PngColour::Rgba, pixels));
        }
      })->Unit(benchmark::kMillisecond);
      pairs.push_back({"preview_encode", "preview_render"});
      if (bench::peers_wanted()) {
        fs::path const raw = dir / "orbel-agent-bench-preview.rgba";
        { std::ofstream(raw, std::ios::binary).write(reinterpret_cast<char const*>(pixels.data()), static_cast<std::streamsize>(pixels.size())); }
        auto peer = bench::run_peer_metrics(
            "agent_png_pil.py", {raw.string(), std::to_string(size.width), std::to_string(size.height)});
        if (peer) {
          // The baseline of the whole preview: our render plus PIL's encode,
          // measured once more here.
          double render_s = std::numeric_limits<double>::infinity();
          for (int i = 0; i < 3; ++i) render_s = std::min(render_s, bench::seconds_of(draw));
          bench::register_measured("pil_encode", std::stod(peer->at("algorithm_s")));
          bench::register_measured("render_plus_pil_encode", render_s + std::stod(peer->at("algorithm_s")));
          pairs.push_back({"preview_encode", "pil_encode"});
          pairs.push_back({"preview_whole", "render_plus_pil_encode"});
        } else {
          fmt::print("  peer agent_png_pil.py did not run (python3-pil)\n");
        }
      }
    }
  }

  bench::RatioReporter reporter(pairs, [] { fmt::print("\naims: view_state < 20 ms; copies within 2x of numpy; "
                                                       "preview within 1.3x of render + PIL encode\n"); });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
