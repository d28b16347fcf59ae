// pick_at under the pointer on a large scene (default 10^7 nodes, one local
// edge per node) with the visible packet the frame would draw, timed per
// pointer position for p50 and p99, beside the brute-force answer: the
// nearest of every node in view, scanned for each pointer position.
//
// ORBEL_PICK_NODES sets the node count (e.g. 20000 for a quick check);
// ORBEL_BENCH_DIR the folder that keeps the built bundle between runs.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/state/app_state.hpp"
#include "app/state/picking.hpp"
#include "app_exports_rows.hpp"
#include "core/pool.hpp"
#include "core/random.hpp"
#include "latency_stats.hpp"
#include "plain_bundle.hpp"
#include "render/columns.hpp"
#include "render/scene.hpp"
#include "render/spatial.hpp"
#include "render/visible_packet.hpp"
#include "store/dataset.hpp"

namespace {

namespace fs = std::filesystem;
namespace app = orbel::app;
namespace render = orbel::render;
namespace store = orbel::store;
using orbel::core::item_seed;
using orbel::core::Xoshiro256;

constexpr std::size_t kPiece = std::size_t{1} << 20;
constexpr double kWorld = 1000.0;
constexpr std::array<float, 2> kCanvas{1920.0f, 1080.0f};
constexpr double kViewWidth = 250.0;  // layout units across the canvas
constexpr std::size_t kPicks = 4000;
constexpr std::size_t kScans = 200;

// A fifth of the nodes in 50 tight clusters, the rest uniform, so the pick
// meets both dense and sparse cells.
render::Positions scattered(std::size_t n, std::uint64_t seed) {
  render::Positions p(n);
  orbel::core::parallel_pieces(n, (n + kPiece - 1) / kPiece, [&](std::size_t piece, std::size_t lo, std::size_t hi) {
    Xoshiro256 rng(item_seed(seed, piece));
    for (std::size_t i = lo; i < hi; ++i) {
      if (i % 5 == 0) {
        Xoshiro256 centre(item_seed(seed + 1, i / 5 % 50));
        p[i] = {static_cast<float>(centre.unit() * kWorld + rng.unit() * 8),
                static_cast<float>(centre.unit() * kWorld + rng.unit() * 8)};
      } else {
        p[i] = {static_cast<float>(rng.unit() * kWorld), static_cast<float>(rng.unit() * kWorld)};
      }
    }
  });
  return p;
}

// Each node joins the next one along the quadtree's order, so that edges are
// short as in a laid-out graph.
store::DatasetHandle bundle(fs::path const& root, render::Positions const& positions) {
  std::size_t const n = positions.size();
  render::SpatialIndex const nodes_only = render::build_spatial_index(positions, {}, {});
  std::vector<std::uint32_t> src(n - 1), dst(n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    src[i] = nodes_only.order[i];
    dst[i] = nodes_only.order[i + 1];
  }
  return orbel::bench::cached_plain_bundle(root, "pick-bench", n, src, dst);
}

// The nearest node of `visible` to the layout point, later ones on ties.
std::optional<std::uint32_t> nearest_by_scan(std::vector<std::uint32_t> const& visible,
                                             render::Positions const& positions, double x, double y) {
  std::optional<std::uint32_t> best;
  double best_d2 = std::numeric_limits<double>::infinity();
  for (std::uint32_t const v : visible) {
    double const dx = positions[v][0] - x, dy = positions[v][1] - y;
    double const d2 = dx * dx + dy * dy;
    if (d2 <= best_d2) {
      best_d2 = d2;
      best = v;
    }
  }
  return best;
}

}  // namespace

void report_pick_rows() {
  std::size_t const n = std::max<std::size_t>(orbel::bench::env_size("ORBEL_PICK_NODES", 10'000'000), 2);
  char const* bench_dir = std::getenv("ORBEL_BENCH_DIR");
  fs::path const dir = bench_dir && *bench_dir ? fs::path(bench_dir) : fs::temp_directory_path();
  auto positions = std::make_shared<render::Positions const>(scattered(n, 17));
  auto const ds = bundle(dir / fmt::format("orbel-pick-bench-{}", n), *positions);
  if (!ds) return;
  auto scene = render::build_scene(ds, positions, 1);
  if (!scene) {
    fmt::print("scene: {}\n", scene.error().display());
    return;
  }

  app::AppStateOptions options;
  options.program = fs::path("/nonexistent/bin/Orbel");
  app::AppState state(std::move(options));
  state.canvas_size = kCanvas;
  app::Workspace ws;
  ws.epoch = app::next_workspace_epoch();
  ws.dataset = ds;
  ws.scene = std::make_shared<render::Scene const>(std::move(*scene));
  double const zoom = kCanvas[0] / kViewWidth;
  ws.camera = {{kWorld / 2, kWorld / 2}, zoom};

  // The packet the frame would ask for at this camera.
  render::PacketRequest request;
  request.center = ws.camera.center;
  request.zoom = zoom;
  request.viewport = kCanvas;
  request.node_budget = request.edge_budget = request.agg_budget = 1'000'000;
  request.edge_fill = 60.0;
  request.node_px = ws.style.base_node_px;
  request.show_edges = true;
  render::StyleMapping const mapping;
  auto packet =
      std::make_shared<render::VisiblePacket const>(render::build_visible_packet(*ws.scene, mapping, request));
  ws.packet = packet;
  state.workspace = std::move(ws);
  app::Workspace const& w = *state.workspace;

  // Every node in view, for the brute-force scan.
  double const half_w = kCanvas[0] * 0.5 / zoom, half_h = kCanvas[1] * 0.5 / zoom;
  auto const [cx, cy] = w.camera.center;
  render::Rect const view{static_cast<float>(cx - half_w), static_cast<float>(cy - half_h),
                          static_cast<float>(cx + half_w), static_cast<float>(cy + half_h)};
  std::vector<std::uint32_t> visible;
  render::collect_nodes_in_rect(*w.scene->spatial, view, *positions, visible);

  Xoshiro256 rng(item_seed(5, 0));
  std::vector<std::array<float, 2>> points(kPicks);
  for (auto& p : points) p = {static_cast<float>(rng.unit() * kCanvas[0]), static_cast<float>(rng.unit() * kCanvas[1])};

  std::vector<double> pick_us;
  pick_us.reserve(kPicks);
  std::size_t hits = 0;
  for (auto const& p : points) {
    auto const start = std::chrono::steady_clock::now();
    auto const picked = app::pick_at(state, p);
    pick_us.push_back(orbel::bench::micros_since(start));
    hits += picked.has_value();
  }
  std::vector<double> scan_us;
  std::size_t found = 0;
  for (std::size_t i = 0; i < std::min(kScans, points.size()); ++i) {
    double const x = w.camera.center[0] + (points[i][0] - kCanvas[0] * 0.5) / zoom;
    double const y = w.camera.center[1] - (points[i][1] - kCanvas[1] * 0.5) / zoom;
    auto const start = std::chrono::steady_clock::now();
    auto const nearest = nearest_by_scan(visible, *positions, x, y);
    scan_us.push_back(orbel::bench::micros_since(start));
    found += nearest.has_value();
  }
  auto const ours = orbel::bench::percentiles(pick_us);
  auto const scan = orbel::bench::percentiles(scan_us);
  fmt::print("\npick_at on {} nodes ({} in view, {} drawn, {} groups; {} of {} pointer positions hit)\n", n,
             visible.size(), packet->node_ids.size(), packet->groups.size(), hits, kPicks);
  fmt::print("{:<34} p50 {:>9.1f} us   p99 {:>9.1f} us   (aim: p99 under 1000 us)\n", "pick_at", ours.p50, ours.p99);
  fmt::print("{:<34} p50 {:>9.1f} us   p99 {:>9.1f} us   ({} scans)\n", "brute-force nearest of visible", scan.p50,
             scan.p99, found);
  if (ours.p50 > 0 && ours.p99 > 0)
    fmt::print("{:<34} p50 {:>9.2f} x   p99 {:>9.2f} x   brute-force nearest of visible\n", "pick_at / brute force",
               ours.p50 / scan.p50, ours.p99 / scan.p99);
}
