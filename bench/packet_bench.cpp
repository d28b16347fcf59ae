// Edge aggregates and the visible packet beside their peers in one run.
//
// The graph is geometric: n nodes, 80 % uniform in a 1000 x 1000 square and
// 20 % in 50 tight clusters, and every edge joins a node to one of its 64
// successors along the Z-order curve (a spatial neighbour), so that most
// edges are short and fall inside cells, as in a laid-out graph.
//
//   packet_bench [DIR] [benchmark flags]
//
// Aggregates over E edges (ORBEL_BENCH_PACKET_EDGES, 10^8 by default, on
// E / 10 nodes): the build at each depth 4 ... 10, and the depth-10 build
// with its coarsening down to depth 0, beside
//   - python3-numpy's unique(keys, return_counts=True) of the same depth-10
//     pair keys, written once to a .npy file in DIR;
//   - a oneTBB parallel sort of those keys (the floor: every build sorts them);
// and over E' edges (ORBEL_BENCH_PACKET_IGRAPH_EDGES, 10^7) the depth-8 build
// beside python3-igraph contracting the same graph by the depth-8 cells
// (contract_vertices, then simplify(combine_edges="sum")).
//
// The visible packet on N nodes and 2N edges (ORBEL_BENCH_PACKET_NODES,
// 10^7; a bundle built once in DIR): its median build time per view over a
// zoom and pan sweep at the application's budgets, p50 and p90 over the
// views, beside count_visible_nodes of the same regions (the walk every
// packet starts with; no peer builds packets). Missing aggregates are built
// before a view is timed.
//
// ORBEL_BENCH_PACKET_THREADS sets the thread counts of the aggregate builds
// (all cores by default), ORBEL_BENCH_PACKET_PEERS=0 skips the peers.
//
// Aims (all threads): the depth-10 build with its coarsening at most 1/5 of
// numpy's unique, the depth-8 build at most 1/10 of igraph's contraction.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/budget.hpp"
#include "core/pool.hpp"
#include "core/random.hpp"
#include "npy_file.hpp"
#include "peer_metrics.hpp"
#include "plain_bundle.hpp"
#include "ratio_reporter.hpp"
#include "render/columns.hpp"
#include "render/edge_aggregate.hpp"
#include "render/scene.hpp"
#include "render/visible_packet.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"
#include "thread_counts.hpp"

namespace {

using orbel::bench::size_from;

namespace fs = std::filesystem;
namespace render = orbel::render;
namespace store = orbel::store;
using orbel::core::item_seed;
using orbel::core::Xoshiro256;

constexpr std::uint32_t kNeighbours = 64;
constexpr std::size_t kPiece = std::size_t{1} << 20;

struct Graph {
  render::Positions positions;
  std::vector<std::uint32_t> src, dst;
};

Graph geometric_graph(std::size_t n, std::size_t edges, std::uint64_t seed) {
  Graph g;
  g.positions.resize(n);
  std::size_t const pieces = (n + kPiece - 1) / kPiece;
  orbel::core::parallel_pieces(n, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    Xoshiro256 rng(item_seed(seed, p));
    for (std::size_t i = lo; i < hi; ++i) {
      if (i % 5 == 0) {
        Xoshiro256 centre(item_seed(seed + 1, i / 5 % 50));
        g.positions[i] = {static_cast<float>(centre.unit() * 1000 + rng.unit() * 8),
                          static_cast<float>(centre.unit() * 1000 + rng.unit() * 8)};
      } else {
        g.positions[i] = {static_cast<float>(rng.unit() * 1000), static_cast<float>(rng.unit() * 1000)};
      }
    }
  });
  render::SpatialIndex const nodes_only = render::build_spatial_index(g.positions, {}, {});
  g.src.resize(edges);
  g.dst.resize(edges);
  orbel::core::parallel_pieces(edges, (edges + kPiece - 1) / kPiece, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    Xoshiro256 rng(item_seed(seed + 2, p));
    for (std::size_t e = lo; e < hi; ++e) {
      std::size_t const i = e % n;
      std::size_t const step = 1 + rng.below(kNeighbours);
      std::size_t const j = i + step < n ? i + step : (i >= step ? i - step : 0);
      std::uint32_t a = nodes_only.order[i], b = nodes_only.order[j];
      if (e % 2) std::swap(a, b);
      g.src[e] = a;
      g.dst[e] = b;
    }
  });
  return g;
}

std::vector<std::uint64_t> pair_keys(render::SpatialIndex const& index, Graph const& g, std::uint8_t depth) {
  std::vector<std::uint64_t> keys(g.src.size());
  orbel::core::parallel_for(0, keys.size(), 1 << 16, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t e = lo; e < hi; ++e)
      keys[e] = render::edge_group_key(index, static_cast<std::uint32_t>(e), depth, g.src, g.dst);
  });
  return keys;
}

// The cell holding each node at `depth` (a leaf above it where the tree stops).
std::vector<std::uint32_t> cell_labels(render::SpatialIndex const& index, std::uint8_t depth) {
  std::vector<std::uint32_t> label(index.order.size(), 0);
  for (std::uint32_t c = 0; c < index.cells.size(); ++c) {
    render::Cell const& cell = index.cells[c];
    if (cell.depth != depth && !(cell.is_leaf() && cell.depth < depth)) continue;
    for (std::uint32_t k = cell.node_start; k < cell.node_end; ++k) label[index.order[k]] = c;
  }
  return label;
}

store::DatasetHandle bundle(fs::path const& root, Graph const& g) {
  return orbel::bench::cached_plain_bundle(root, "packet-bench", g.positions.size(), g.src, g.dst);
}

double seconds_of(std::function<void()> const& work) {
  auto const start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median_of_three(std::function<void()> const& work) {
  std::array<double, 3> t{seconds_of(work), seconds_of(work), seconds_of(work)};
  std::sort(t.begin(), t.end());
  return t[1];
}

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

struct SweepTimes {
  std::vector<double> packet, count;
};

// Zoom from the whole square (1000 units on 1920 px) in by powers of two to
// 2^9 (views of about 1 unit), at five centres; the application's budgets.
SweepTimes packet_sweep(render::Scene const& scene) {
  render::StyleMapping mapping;
  mapping.revision = 1;
  mapping.scene_generation = scene.generation;
  mapping.cell_colors.assign(scene.spatial->cells.size(), 0xFF8C8C8Cu);
  SweepTimes out;
  render::EdgeRepresentation previous{};
  for (int level = 0; level <= 9; ++level)
    for (std::array<double, 2> centre : {std::array<double, 2>{500, 500}, {250, 250}, {750, 300}, {400, 800}, {100, 900}}) {
      render::PacketRequest r;
      r.center = centre;
      r.zoom = 1.92 * std::exp2(level);
      r.viewport = {1920, 1080};
      r.node_budget = r.edge_budget = r.agg_budget = 1000000;
      r.edge_fill = 60;
      r.group_width = 1;
      r.node_px = 4;
      r.previous_edges = previous;
      render::VisiblePacket p = render::build_visible_packet(scene, mapping, r);
      if (p.stats.agg_edges_pending) render::cached_edge_aggregate(scene, p.stats.agg_depth_wanted, nullptr);
      out.packet.push_back(median_of_three([&] { p = render::build_visible_packet(scene, mapping, r); }));
      previous = p.edges;
      render::Rect const region = render::packet_region(render::packet_view_rect(r));
      out.count.push_back(median_of_three([&] {
        benchmark::DoNotOptimize(render::count_visible_nodes(*scene.spatial, region, *scene.positions));
      }));
    }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  auto const dir = orbel::bench::take_folder_argument(argc, argv);
  benchmark::Initialize(&argc, argv);
  orbel::core::init_global_pool();
  std::size_t const all = orbel::core::thread_count();
  auto const threads = orbel::bench::thread_counts("ORBEL_BENCH_PACKET_THREADS", fmt::format("{}", all));
  bool const peers = orbel::bench::peers_enabled("ORBEL_BENCH_PACKET_PEERS");
  std::size_t const edges = size_from("ORBEL_BENCH_PACKET_EDGES", "100000000");
  std::size_t const small_edges = size_from("ORBEL_BENCH_PACKET_IGRAPH_EDGES", "10000000");
  std::size_t const packet_nodes = size_from("ORBEL_BENCH_PACKET_NODES", "10000000");
  std::vector<std::pair<std::string, std::string>> pairs;

  // ---- aggregates over E edges, and numpy's unique of the same keys ----
  Graph const big = geometric_graph(std::max<std::size_t>(edges / 10, kNeighbours + 1), edges, 20261217);
  auto const big_index = std::make_shared<const render::SpatialIndex>(
      render::build_spatial_index(big.positions, big.src, big.dst));
  auto const keys10 = std::make_shared<const std::vector<std::uint64_t>>(pair_keys(*big_index, big, 10));
  std::string const e_name = fmt::format("{}", edges);
  for (std::size_t t : threads) {
    for (std::uint8_t d = 4; d <= 10; ++d)
      benchmark::RegisterBenchmark(fmt::format("aggregate/d{}/{}/t{}", d, e_name, t).c_str(),
                                   [&, d, t](benchmark::State& state) {
                                     orbel::core::PrivatePool pool(t);
                                     for (auto _ : state)
                                       pool.run([&] {
                                         benchmark::DoNotOptimize(
                                             render::aggregate_edges(*big_index, d, big.src, big.dst, std::nullopt));
                                       });
                                   })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    benchmark::RegisterBenchmark(fmt::format("aggregate_d10_to_d0/{}/t{}", e_name, t).c_str(),
                                 [&, t](benchmark::State& state) {
                                   orbel::core::PrivatePool pool(t);
                                   for (auto _ : state)
                                     pool.run([&] {
                                       auto agg = render::aggregate_edges(*big_index, 10, big.src, big.dst, std::nullopt);
                                       for (int d = 9; d >= 0; --d)
                                         agg = render::coarsen_edge_aggregate(agg, *big_index, static_cast<std::uint8_t>(d));
                                       benchmark::DoNotOptimize(agg);
                                     });
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(fmt::format("sort_keys_d10/{}/t{}", e_name, t).c_str(),
                                 [&, t](benchmark::State& state) {
                                   orbel::core::PrivatePool pool(t);
                                   for (auto _ : state) {
                                     state.PauseTiming();
                                     std::vector<std::uint64_t> keys = *keys10;
                                     state.ResumeTiming();
                                     pool.run([&] { orbel::core::parallel_sort(keys.begin(), keys.end()); });
                                   }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    pairs.emplace_back(fmt::format("aggregate_d10_to_d0/{}/t{}", e_name, t), fmt::format("numpy_unique_d10/{}", e_name));
    pairs.emplace_back(fmt::format("aggregate_d10_to_d0/{}/t{}", e_name, t), fmt::format("sort_keys_d10/{}/t{}", e_name, t));
    pairs.emplace_back(fmt::format("aggregate/d10/{}/t{}", e_name, t), fmt::format("sort_keys_d10/{}/t{}", e_name, t));
  }
  if (peers) {
    auto const keys_npy = dir / fmt::format("packet-bench-keys-d10-{}.npy", edges);
    orbel::bench::write_npy(keys_npy, *keys10, "<u8");
    auto run = orbel::bench::run_metric_command(fmt::format(
        "/usr/bin/python3 '{}' unique '{}' 3 2>/dev/null", orbel::bench::peer_script_path("packet_peers.py").string(),
        keys_npy.string()));
    if (run.exit_ok && run.metrics.contains("unique_s"))
      orbel::bench::register_measured(fmt::format("numpy_unique_d10/{}", e_name), run.metrics.at("unique_s"));
    else
      fmt::print("numpy peer did not run (python3-numpy: scripts/install-peers.sh)\n");
    fs::remove(keys_npy);
  }

  // ---- the depth-8 build beside igraph's contraction at E' edges ----
  Graph const small = geometric_graph(std::max<std::size_t>(small_edges / 10, kNeighbours + 1), small_edges, 7);
  auto const small_index = std::make_shared<const render::SpatialIndex>(
      render::build_spatial_index(small.positions, small.src, small.dst));
  std::string const s_name = fmt::format("{}", small_edges);
  for (std::size_t t : threads) {
    benchmark::RegisterBenchmark(fmt::format("aggregate/d8/{}/t{}", s_name, t).c_str(),
                                 [&, t](benchmark::State& state) {
                                   orbel::core::PrivatePool pool(t);
                                   for (auto _ : state)
                                     pool.run([&] {
                                       benchmark::DoNotOptimize(
                                           render::aggregate_edges(*small_index, 8, small.src, small.dst, std::nullopt));
                                     });
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    pairs.emplace_back(fmt::format("aggregate/d8/{}/t{}", s_name, t), fmt::format("igraph_contract_d8/{}", s_name));
  }
  if (peers) {
    auto const src_npy = dir / fmt::format("packet-bench-src-{}.npy", small_edges);
    auto const dst_npy = dir / fmt::format("packet-bench-dst-{}.npy", small_edges);
    auto const labels_npy = dir / fmt::format("packet-bench-labels-d8-{}.npy", small_edges);
    orbel::bench::write_npy(src_npy, small.src, "<u4");
    orbel::bench::write_npy(dst_npy, small.dst, "<u4");
    orbel::bench::write_npy(labels_npy, cell_labels(*small_index, 8), "<u4");
    auto run = orbel::bench::run_metric_command(fmt::format(
        "/usr/bin/python3 '{}' contract '{}' '{}' '{}' 2 2>/dev/null",
        orbel::bench::peer_script_path("packet_peers.py").string(), src_npy.string(), dst_npy.string(),
        labels_npy.string()));
    if (run.exit_ok && run.metrics.contains("contract_s")) {
      orbel::bench::register_measured(fmt::format("igraph_contract_d8/{}", s_name), run.metrics.at("contract_s"));
      auto const ours = render::aggregate_edges(*small_index, 8, small.src, small.dst, std::nullopt);
      if (static_cast<double>(ours.links.size()) != run.metrics.at("links"))
        fmt::print("igraph left {} links, ours {}\n", run.metrics.at("links"), ours.links.size());
    } else {
      fmt::print("igraph peer did not run (python3-igraph: scripts/install-peers.sh)\n");
    }
    for (auto const& f : {src_npy, dst_npy, labels_npy}) fs::remove(f);
  }

  // ---- the visible packet over a sweep ----
  {
    Graph g = geometric_graph(packet_nodes, 2 * packet_nodes, 99);
    auto const ds = bundle(dir / fmt::format("packet-bench-{}", packet_nodes), g);
    if (!ds) return 1;
    auto scene = render::build_scene(ds, std::make_shared<const render::Positions>(std::move(g.positions)), 1);
    if (!scene) {
      fmt::print("scene: {}\n", scene.error().display());
      return 1;
    }
    SweepTimes const times = packet_sweep(*scene);
    std::string const n_name = fmt::format("{}", packet_nodes);
    for (double q : {0.5, 0.9}) {
      int const pct = static_cast<int>(q * 100);
      orbel::bench::register_measured(fmt::format("packet_p{}/{}", pct, n_name), percentile(times.packet, q));
      orbel::bench::register_measured(fmt::format("count_visible_nodes_p{}/{}", pct, n_name), percentile(times.count, q));
      pairs.emplace_back(fmt::format("packet_p{}/{}", pct, n_name), fmt::format("count_visible_nodes_p{}/{}", pct, n_name));
    }
  }

  orbel::bench::RatioReporter reporter(std::move(pairs), [] {
    fmt::print("\nours / baseline (aims at all threads: aggregate_d10_to_d0 <= 0.2 x numpy_unique_d10, "
               "aggregate/d8 <= 0.1 x igraph_contract_d8; sort_keys is the floor, count_visible_nodes the "
               "packet's floor)\n");
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
