// The camera-path benchmark of bench-view on a laid-out bundle, beside cairo
// drawing the same packets into an image surface of the same size, in one run.
//
//   camera_path_bench BUNDLE [benchmark flags]
//
// BUNDLE is a bundle with an active layout, for example written by
//   orbel-graph generate --nodes 1000000 --edges 10000000 --out data/view-1m
//   orbel-graph layout data/view-1m
// The path is flown once exactly as `orbel-graph bench-view` flies it (64
// views on a 2560 × 1440 canvas); its packet build p50/p95/p99 and the largest
// aggregate index build are set beside the 16.7 ms frame budget, its offscreen
// frames and GPU-complete draws are recorded. The packets are then built again
// in the same order (they are a pure function of the request) and cairo's
// image surface (libcairo2-dev) draws each one's individual nodes as 4-pixel
// discs, its original edges and its aggregate connections as 1-pixel lines at
// opacity 0.2 (groups are left out), timed per view.
//
// Aims: packet p95 under 16.7 ms at 10^6 nodes on 8 cores; every offscreen
// frame no slower than cairo drawing the same packet (the views where it is
// slower are counted).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#if ORBEL_HAVE_CAIRO
#include <cairo.h>
#endif

#include "cli/bench/bench_view.hpp"
#include "cli/bench/camera_path.hpp"
#include "gpu/context.hpp"
#include "peer_metrics.hpp"
#include "ratio_reporter.hpp"
#include "render/columns.hpp"
#include "render/edge_aggregate.hpp"
#include "render/palette.hpp"
#include "render/scene.hpp"
#include "render/style.hpp"
#include "render/visible_packet.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"

namespace {

namespace fs = std::filesystem;
namespace render = orbel::render;
namespace cb = orbel::cli::bench;

constexpr std::uint32_t kW = cb::kBenchCanvasWidth, kH = cb::kBenchCanvasHeight;
constexpr double kFrameBudgetMs = 1000.0 / 60.0;

#if ORBEL_HAVE_CAIRO
// Milliseconds for cairo to draw the packet seen from `stop` into a new
// image surface.
double cairo_draw_ms(render::Scene const& scene, render::StyleMapping const& mapping,
                     render::VisiblePacket const& packet, cb::CameraStop const& stop) {
  auto const& pos = *scene.positions;
  auto const src = scene.dataset->src(), dst = scene.dataset->dst();
  auto px = [&](float x, float y) {
    return std::array<double, 2>{(x - stop.x) * stop.zoom + 0.5 * kW, 0.5 * kH - (y - stop.y) * stop.zoom};
  };
  auto set = [](cairo_t* cr, std::uint32_t c, double alpha) {
    cairo_set_source_rgba(cr, (c & 255) / 255.0, ((c >> 8) & 255) / 255.0, ((c >> 16) & 255) / 255.0, alpha);
  };
  auto colour = [&](std::uint32_t v) { return render::pack_color_rgba8(render::node_color_at(mapping, v)); };
  auto const start = std::chrono::steady_clock::now();
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(kW), static_cast<int>(kH));
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  cairo_set_line_width(cr, 1.0);
  for (std::uint32_t e : packet.edge_ids) {
    auto const a = px(pos[src[e]][0], pos[src[e]][1]), b = px(pos[dst[e]][0], pos[dst[e]][1]);
    set(cr, colour(src[e]), 0.2);
    cairo_move_to(cr, a[0], a[1]);
    cairo_line_to(cr, b[0], b[1]);
    cairo_stroke(cr);
  }
  for (render::AggregateConnection const& c : packet.aggs) {
    auto const a = px(c.ax, c.ay), b = px(c.bx, c.by);
    set(cr, c.color_a, 0.2);
    cairo_move_to(cr, a[0], a[1]);
    cairo_line_to(cr, b[0], b[1]);
    cairo_stroke(cr);
  }
  for (std::uint32_t v : packet.node_ids) {
    auto const p = px(pos[v][0], pos[v][1]);
    set(cr, colour(v), 1.0);
    cairo_arc(cr, p[0], p[1], cb::kBenchNodePx / 2, 0, 2 * M_PI);
    cairo_fill(cr);
  }
  cairo_surface_flush(surface);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}
#endif

void measured_ms(std::string const& name, double ms) { orbel::bench::register_measured(name, ms / 1000.0); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') {
    fmt::print("usage: camera_path_bench BUNDLE [benchmark flags] (a bundle with an active layout)\n");
    return 2;
  }
  fs::path const root = argv[1];
  argv[1] = argv[0];
  ++argv;
  --argc;
  benchmark::Initialize(&argc, argv);

  auto ctx = orbel::gpu::create_headless_gpu_context();
  if (!ctx) {
    fmt::print("no GPU context: {}\n", ctx.error().display());
    return 1;
  }
  auto tc = orbel::gpu::GpuThreadContext::make(*ctx);
  if (!tc) {
    fmt::print("no GPU thread context: {}\n", tc.error().display());
    return 1;
  }
  auto ds = orbel::store::open_dataset(root);
  if (!ds) {
    fmt::print("{}\n", ds.error().display());
    return 1;
  }
  auto slot_name = orbel::store::read_active_slot(**ds);
  if (!slot_name) {
    fmt::print("{}: no active layout (run orbel-graph layout first)\n", root.string());
    return 1;
  }
  auto slot = orbel::store::load_layout_slot(**ds, *slot_name);
  if (!slot) {
    fmt::print("{}\n", slot.error().display());
    return 1;
  }
  auto positions = std::make_shared<render::Positions const>(std::move(slot->positions));
  std::optional<render::Scene> scene;
  double const scene_s = orbel::bench::seconds_of([&] {
    auto built = render::build_scene(*ds, positions, 1);
    if (built) scene.emplace(std::move(*built));
    else fmt::print("{}\n", built.error().display());
  });
  if (!scene) return 1;
  auto mapping = render::map_style(*scene, 1, render::default_style());
  if (!mapping) {
    fmt::print("{}\n", mapping.error().display());
    return 1;
  }
  fmt::print("GPU: {}; {} nodes, {} edges; scene with spatial index {:.2f} s\n", ctx->info().adapter_name,
             (*ds)->node_count(), (*ds)->edge_count(), scene_s);

  auto path = cb::run_camera_path(*tc, **ds, *scene, *mapping, kW, kH);
  if (!path) {
    fmt::print("camera path: {}\n", path.error().text());
    return 1;
  }
  std::vector<double> packet, frame, draw;
  double aggregate_max_s = 0, aggregate_total_s = 0;
  for (auto const& v : path->steps) {
    packet.push_back(v.packet_ms);
    frame.push_back(v.frame_incl_readback_ms);
    draw.push_back(v.draw_ms);
    aggregate_max_s = std::max(aggregate_max_s, v.aggregate_build_s);
    aggregate_total_s += v.aggregate_build_s;
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  measured_ms("frame_budget", kFrameBudgetMs);
  for (auto [q, tag] : {std::pair{0.50, "p50"}, std::pair{0.95, "p95"}, std::pair{0.99, "p99"}}) {
    measured_ms(fmt::format("packet/{}", tag), cb::path_percentile(packet, q));
    measured_ms(fmt::format("frame_incl_readback/{}", tag), cb::path_percentile(frame, q));
    measured_ms(fmt::format("draw_gpu_complete/{}", tag), cb::path_percentile(draw, q));
    pairs.emplace_back(fmt::format("packet/{}", tag), "frame_budget");
  }
  measured_ms("aggregate_build/max", aggregate_max_s * 1000);
  pairs.emplace_back("aggregate_build/max", "frame_budget");
  std::vector<std::string> notes{fmt::format("path {:.2f} s; aggregate index builds {:.3f} s in all", path->seconds,
                                             aggregate_total_s)};

#if ORBEL_HAVE_CAIRO
  auto stops = cb::camera_path_stops(scene->bounds,
                                     (*positions)[cb::camera_path_hub((*ds)->in_rows().off)], kW, kH);
  if (!stops) return 1;
  std::vector<double> cairo;
  std::size_t slower = 0;
  double worst = 0;
  render::EdgeRepresentation previous;
  for (std::size_t i = 0; i < stops->size(); ++i) {
    auto const request = cb::camera_packet_request((*stops)[i], kW, kH, previous);
    render::VisiblePacket p = render::build_visible_packet(*scene, *mapping, request);
    if (p.stats.agg_edges_pending) {
      render::cached_edge_aggregate(*scene, p.stats.agg_depth_wanted, nullptr);
      p = render::build_visible_packet(*scene, *mapping, request);
    }
    previous = p.edges;
    double const ms = cairo_draw_ms(*scene, *mapping, p, (*stops)[i]);
    cairo.push_back(ms);
    double const ours = path->steps[i].frame_incl_readback_ms;
    if (ours > ms) ++slower;
    worst = std::max(worst, ours / std::max(ms, 1e-9));
  }
  for (auto [q, tag] : {std::pair{0.50, "p50"}, std::pair{0.95, "p95"}, std::pair{0.99, "p99"}}) {
    measured_ms(fmt::format("cairo/{}", tag), cb::path_percentile(cairo, q));
    pairs.emplace_back(fmt::format("frame_incl_readback/{}", tag), fmt::format("cairo/{}", tag));
    pairs.emplace_back(fmt::format("draw_gpu_complete/{}", tag), fmt::format("cairo/{}", tag));
  }
  notes.push_back(fmt::format("views whose offscreen frame is slower than cairo's drawing of the same packet: {} of "
                              "{} (worst {:.2f} x)",
                              slower, cairo.size(), worst));
#else
  notes.push_back("cairo baseline not built (libcairo2-dev: scripts/install-deps.sh)");
#endif

  orbel::bench::RatioReporter reporter(std::move(pairs), [&] {
    fmt::print("\n");
    for (auto const& line : notes) fmt::print("{}\n", line);
    fmt::print("\nratios (aims: packet/p95 < 1 x frame_budget at 10^6 nodes on 8 cores; "
               "every frame no slower than cairo)\n");
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
