// Community overlays beside their peers in one run, on the same arrays:
// - build_meta_graph on a planted partition (NODES nodes in COMMUNITIES
//   communities of skewed sizes, EDGES edges, 90 % of them inside a
//   community) against numpy's unique groupby of the (label[src], label[dst])
//   pairs, and against python3-igraph's Graph.contract_vertices by the same
//   labels followed by simplify(combine_edges="sum") on the first
//   IGRAPH_EDGES edges (our meta-graph measured on that prefix too);
// - region sampling of the first REGION_NODES nodes into a 400 x 400 grid
//   (sample_region_grid and the whole build_community_regions) against
//   numpy's cell keys and their unique counts;
// - reverse_cuthill_mckee_order of one RCM_MEMBERS-member community (a
//   random geometric graph, about 16 neighbours a member) against
//   scipy.sparse.csgraph.reverse_cuthill_mckee of the same adjacency.
//
//   community_bench [DIR] [benchmark flags]
//
// DIR receives the raw arrays the peer reads (default: the temporary folder).
// Sizes come from ORBEL_BENCH_COMMUNITY_NODES (10000000), _EDGES (100000000),
// _COMMUNITIES (10000), _IGRAPH_EDGES (10000000), _REGION_NODES (2000000) and
// _RCM_MEMBERS (3000); ORBEL_BENCH_COMMUNITY_THREADS sets the thread counts
// ("1" and all cores), ORBEL_BENCH_COMMUNITY_PEERS=0 skips the peers. The peer
// (bench/peers/community_peers.py) runs under Debian's /usr/bin/python3 and
// reports the fastest of three runs of each operation.
//
// Printed: the benchmark table, then ours as a multiple of each peer's time.
// Aims at all threads: meta-graph <= 0.1 x igraph's contraction and <= 0.33 x
// numpy's pair groupby; region sampling <= 0.33 x numpy's key count; RCM <= 1 x
// scipy.

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/durable.hpp"
#include "core/pool.hpp"
#include "core/random.hpp"
#include "peer_metrics.hpp"
#include "ratio_reporter.hpp"
#include "render/community.hpp"
#include "thread_counts.hpp"

namespace {

using orbel::render::Point;

std::uint64_t size_of(char const* variable, std::uint64_t fallback) {
  auto const list = orbel::bench::thread_counts(variable, std::to_string(fallback));
  return list.empty() ? fallback : list.front();
}

struct Planted {
  std::vector<Point> positions;
  std::vector<std::uint32_t> labels, src, dst;
};

// Community c holds a run of consecutive nodes with a size drawn from a
// heavy-tailed law; its members sit around a random centre.
Planted planted_partition(std::uint64_t n, std::uint64_t m, std::uint64_t communities) {
  Planted g;
  orbel::core::Xoshiro256 rng(20261217);
  std::vector<double> weight(communities);
  double total = 0;
  for (auto& w : weight) total += w = 1.0 / std::pow(1.0 - rng.unit() * 0.999, 0.8);
  std::vector<std::uint64_t> start(communities + 1, 0);
  for (std::uint64_t c = 0; c < communities; ++c)
    start[c + 1] = c + 1 == communities ? n : std::min<std::uint64_t>(n, start[c] + std::max<std::uint64_t>(1, static_cast<std::uint64_t>(weight[c] / total * static_cast<double>(n))));
  g.labels.resize(n);
  g.positions.resize(n);
  std::vector<Point> centre(communities);
  for (auto& p : centre) p = {static_cast<float>(rng.unit() * 1000), static_cast<float>(rng.unit() * 1000)};
  orbel::core::parallel_pieces(communities, 64, [&](std::size_t, std::size_t lo, std::size_t hi) {
    for (std::size_t c = lo; c < hi; ++c) {
      orbel::core::Xoshiro256 r(orbel::core::item_seed(7, c));
      double const spread = 2 + 8 * r.unit();
      for (std::uint64_t i = start[c]; i < start[c + 1]; ++i) {
        g.labels[i] = static_cast<std::uint32_t>(c);
        g.positions[i] = {centre[c][0] + static_cast<float>((r.unit() - 0.5) * spread),
                          centre[c][1] + static_cast<float>((r.unit() - 0.5) * spread)};
      }
    }
  });
  g.src.resize(m);
  g.dst.resize(m);
  std::size_t const pieces = std::max<std::size_t>(1, m >> 20);
  orbel::core::parallel_pieces(m, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    orbel::core::Xoshiro256 r(orbel::core::item_seed(11, p));
    for (std::size_t e = lo; e < hi; ++e) {
      std::uint64_t const s = r.below(n);
      g.src[e] = static_cast<std::uint32_t>(s);
      if (r.unit() < 0.9) {
        std::uint32_t const c = g.labels[s];
        g.dst[e] = static_cast<std::uint32_t>(start[c] + r.below(start[c + 1] - start[c]));
      } else {
        g.dst[e] = static_cast<std::uint32_t>(r.below(n));
      }
    }
  });
  return g;
}

// Members in the unit square joined to every member within a radius that
// gives about 16 neighbours each.
std::vector<std::vector<std::uint64_t>> geometric_community(std::uint64_t n,
                                                            std::vector<std::uint32_t>& edges_out) {
  orbel::core::Xoshiro256 rng(31);
  std::vector<Point> p(n);
  for (auto& q : p) q = {static_cast<float>(rng.unit()), static_cast<float>(rng.unit())};
  double const radius = std::sqrt(16.0 / (3.14159265 * static_cast<double>(std::max<std::uint64_t>(n, 1))));
  std::vector<std::vector<std::uint64_t>> adjacency(n);
  for (std::uint64_t i = 0; i < n; ++i)
    for (std::uint64_t j = i + 1; j < n; ++j) {
      double const dx = p[i][0] - p[j][0], dy = p[i][1] - p[j][1];
      if (dx * dx + dy * dy < radius * radius) {
        adjacency[i].push_back(j);
        adjacency[j].push_back(i);
        edges_out.push_back(static_cast<std::uint32_t>(i));
        edges_out.push_back(static_cast<std::uint32_t>(j));
      }
    }
  return adjacency;
}

template <class T>
void write_raw(std::filesystem::path const& file, std::vector<T> const& v) {
  auto const status = orbel::core::write_file_durable(
      file, std::span<std::byte const>(reinterpret_cast<std::byte const*>(v.data()), v.size() * sizeof(T)));
  if (!status) fmt::print("could not write {}: {}\n", file.string(), status.error().display());
}

std::optional<std::map<std::string, double>> run_peers(std::string const& args) {
  auto const script = orbel::bench::peer_script_path("community_peers.py");
  auto run = orbel::bench::run_metric_command(fmt::format("/usr/bin/python3 '{}' {} 2>&1", script.string(), args), true);
  if (!run.exit_ok && run.metrics.empty()) return std::nullopt;
  return run.metrics;
}

}  // namespace

int main(int argc, char** argv) {
  auto const dir = orbel::bench::take_folder_argument(argc, argv);
  benchmark::Initialize(&argc, argv);
  orbel::core::init_global_pool();
  std::size_t const all = orbel::core::thread_count();
  auto const threads = orbel::bench::thread_counts("ORBEL_BENCH_COMMUNITY_THREADS", fmt::format("1,{}", all));
  bool const peers = orbel::bench::peers_enabled("ORBEL_BENCH_COMMUNITY_PEERS");

  std::uint64_t const n = size_of("ORBEL_BENCH_COMMUNITY_NODES", 10000000);
  std::uint64_t const m = size_of("ORBEL_BENCH_COMMUNITY_EDGES", 100000000);
  std::uint64_t const communities = size_of("ORBEL_BENCH_COMMUNITY_COMMUNITIES", 10000);
  std::uint64_t const igraph_m = std::min(m, size_of("ORBEL_BENCH_COMMUNITY_IGRAPH_EDGES", 10000000));
  std::uint64_t const region_n = std::min(n, size_of("ORBEL_BENCH_COMMUNITY_REGION_NODES", 2000000));
  std::uint64_t const rcm_n = size_of("ORBEL_BENCH_COMMUNITY_RCM_MEMBERS", 3000);
  std::uint64_t const min_members = std::max<std::uint64_t>(2, n / 200000);

  fmt::print("planted partition: {} nodes, {} edges, {} communities ...\n", n, m, communities);
  auto const g = std::make_shared<Planted>(planted_partition(n, m, communities));
  std::span<const Point> const region_pos(g->positions.data(), region_n);
  std::span<const std::uint32_t> const region_labels(g->labels.data(), region_n);
  auto const index = std::make_shared<orbel::render::SpatialIndex>(orbel::render::build_spatial_index(region_pos, {}, {}));
  orbel::render::Rect const view = orbel::render::position_bounds(region_pos);
  std::vector<std::uint32_t> rcm_edges;
  auto const adjacency = std::make_shared<std::vector<std::vector<std::uint64_t>>>(geometric_community(rcm_n, rcm_edges));
  orbel::render::LabelColourFn const colour = [](std::uint32_t label) {
    return orbel::render::Rgba{static_cast<float>(label % 7) / 6, static_cast<float>(label % 5) / 4,
                               static_cast<float>(label % 3) / 2, 1};
  };

  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::size_t t : threads) {
    auto add = [&](std::string const& name, std::function<void()> work) {
      benchmark::RegisterBenchmark(name.c_str(), [t, work](benchmark::State& state) {
        orbel::core::PrivatePool pool(t);
        for (auto _ : state) pool.run(work);
      })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    };
    add(fmt::format("meta_graph/t{}", t), [g, m, min_members] {
      benchmark::DoNotOptimize(orbel::render::build_meta_graph(g->src, g->dst, m, g->positions, g->labels,
                                                               min_members, 5000));
    });
    add(fmt::format("meta_graph_igraph_edges/t{}", t), [g, igraph_m, min_members] {
      std::span<const std::uint32_t> const s(g->src.data(), igraph_m), d(g->dst.data(), igraph_m);
      benchmark::DoNotOptimize(
          orbel::render::build_meta_graph(s, d, igraph_m, g->positions, g->labels, min_members, 5000));
    });
    add(fmt::format("region_grid/t{}", t), [g, index, region_pos, region_labels, view, colour] {
      benchmark::DoNotOptimize(orbel::render::sample_region_grid(*index, region_pos, region_labels, view, 400, 400,
                                                                 2000000, colour));
    });
    add(fmt::format("community_regions/t{}", t), [g, index, region_pos, region_labels, view, colour] {
      benchmark::DoNotOptimize(orbel::render::build_community_regions(*index, region_pos, region_labels, view, 400,
                                                                      400, 2000000, colour, 24, 12));
    });
    pairs.emplace_back(fmt::format("meta_graph/t{}", t), "numpy_pairs");
    pairs.emplace_back(fmt::format("meta_graph_igraph_edges/t{}", t), "igraph_contract");
    pairs.emplace_back(fmt::format("region_grid/t{}", t), "numpy_cells");
    pairs.emplace_back(fmt::format("community_regions/t{}", t), "numpy_cells");
  }
  benchmark::RegisterBenchmark("rcm", [adjacency](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(orbel::render::reverse_cuthill_mckee_order(*adjacency));
  })->Unit(benchmark::kMillisecond);
  pairs.emplace_back("rcm", "scipy_rcm");

  if (peers) {
    fmt::print("writing the peer's arrays to {} ...\n", dir.string());
    write_raw(dir / "community-labels.u32", g->labels);
    write_raw(dir / "community-src.u32", g->src);
    write_raw(dir / "community-dst.u32", g->dst);
    write_raw(dir / "community-positions.f32", g->positions);
    write_raw(dir / "community-rcm-edges.u32", rcm_edges);
    auto const metrics = run_peers(fmt::format("'{}' 3 {} {} {:.9g} {:.9g} {:.9g} {:.9g} {}", dir.string(), igraph_m, region_n,
                                               view[0], view[1], view[2], view[3], rcm_n));
    if (!metrics) {
      fmt::print("peers did not run (python3-numpy, python3-scipy, python3-igraph: scripts/install-deps.sh, "
                 "scripts/install-peers.sh)\n");
    } else {
      for (auto const& [key, seconds] : *metrics) orbel::bench::register_measured(key.substr(0, key.size() - 2), seconds);
    }
    for (char const* f : {"community-labels.u32", "community-src.u32", "community-dst.u32",
                          "community-positions.f32", "community-rcm-edges.u32"})
      std::filesystem::remove(dir / f);
  }
  orbel::bench::RatioReporter reporter(std::move(pairs), [] {
    fmt::print("\nours / peer (aims at all threads: meta_graph_igraph_edges / igraph_contract <= 0.1, "
               "meta_graph / numpy_pairs <= 0.33, region_grid / numpy_cells <= 0.33, rcm / scipy_rcm <= 1)\n");
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
