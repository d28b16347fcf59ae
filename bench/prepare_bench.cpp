// Scene preparation and offline instance building on a generated bundle.
//
// prepare_scene runs on a bundle with filters (in-degree at least 1), a mark
// of 1,000 nodes, mapped colours and sizes and the parallel edges of small
// communities, on 1 thread and all threads; each run reports the seconds of
// its stages, the budget's peak and the process's peak resident memory. The
// two sorts inside it (the draw order and the lane records) run on the same
// keys beside std::stable_sort and std::sort on one thread and beside
// numpy's argsort(kind="stable") (bench/peers/prepare_numpy.py, python3-numpy).
// The instance batch builder turns 10^6 edges and nodes of one tile into
// records.
//
//   prepare_bench [folder]   the bundle and key files are kept in folder
//                            (the temporary folder otherwise) and reused
//   ORBEL_BENCH_PREPARE_NODES    node count (10000000 by default)
//   ORBEL_BENCH_PREPARE_EDGES    edge count (100000000 by default)
//   ORBEL_BENCH_PREPARE_THREADS  thread counts ("1,<all>" by default)
//   ORBEL_BENCH_PREPARE_PEERS=0  skips numpy
//
// Printed: the table (stage seconds and memory as counters), then ratios.
// Aims on 8 cores: the sorts at all threads at most 1/6 of the single-thread
// std sorts and at most 1/3 of numpy's; edge_batch at 50 M edges per second
// or more (its items_per_second counter).

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "compose_bundle.hpp"
#include "compose/fingerprints.hpp"
#include "compose/instances.hpp"
#include "compose/prepare.hpp"
#include "compose/scope.hpp"
#include "core/pool.hpp"
#include "core/random.hpp"
#include "gen/bundle.hpp"
#include "gen/params.hpp"
#include "npy_file.hpp"
#include "peer_metrics.hpp"
#include "ratio_reporter.hpp"
#include "store/dataset.hpp"
#include "store/ids.hpp"
#include "store/layout/slots.hpp"
#include "store/manifest.hpp"
#include "thread_counts.hpp"

namespace {

namespace fs = std::filesystem;
using orbel::compose::Composition;
using orbel::compose::LaneKey;
using Clock = std::chrono::steady_clock;
using orbel::bench::bench_bundle;
using orbel::bench::die;

std::uint64_t setting(char const* variable, std::uint64_t fallback) {
  auto v = orbel::bench::thread_counts(variable, std::to_string(fallback));
  return v.empty() ? fallback : v.front();
}

std::uint64_t peak_rss_bytes() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  return static_cast<std::uint64_t>(ru.ru_maxrss) * 1024;
}

Composition bench_composition(orbel::store::Dataset const& ds) {
  Composition c;
  c.schema = 1;
  c.name = "bench";
  c.dataset_id = ds.manifest().dataset_id;
  c.layout = "main";
  c.style = orbel::render::default_style();
  c.style.color.source = orbel::render::MappingSource::out_degree();
  c.style.size.source = orbel::render::MappingSource::in_degree();
  std::vector<std::string> ids;
  const std::uint64_t n = ds.node_count(), step = std::max<std::uint64_t>(1, n / 1000);
  for (std::uint64_t v = 0; v < n && ids.size() < 1000; v += step)
    ids.push_back(orbel::store::id_text(orbel::store::external_id_at(ds.node_id_column(), v)));
  orbel::render::Mark mark;
  mark.name = "bench";
  mark.size = 1.5f;
  mark.nodes = orbel::render::make_members(std::move(ids));
  c.style.marks = {mark};
  c.style.dim_unmarked = 0.5f;
  // Built member by member: GCC 12 at -O3 warns (wrongly) that a braced
  // predicate's field name may be used uninitialised.
  c.scope.filters.resize(1);
  c.scope.filters[0].field.kind = orbel::render::Field::Kind::InDegree;
  c.scope.filters[0].op = orbel::render::PredicateOp::Ge;
  c.scope.filters[0].value = "1";
  orbel::compose::refresh_fingerprints(c, ds);
  return c;
}

// The inputs of the two sorts as prepare_scene hands them over.
struct SortInputs {
  std::vector<std::uint32_t> nodes;  // in scope, ascending
  std::vector<LaneKey> lanes;        // in edge order
};

SortInputs sort_inputs(orbel::compose::PreparedScene const& scene) {
  SortInputs in;
  in.nodes = scene.draw_order;
  std::sort(in.nodes.begin(), in.nodes.end());
  for (std::uint32_t e : scene.edges)
    if (auto k = orbel::compose::lane_key(e, *scene.dataset)) in.lanes.push_back(*k);
  return in;
}

bool lane_less(LaneKey const& a, LaneKey const& b) {
  return std::tie(a.key, a.forward, a.edge) < std::tie(b.key, b.forward, b.edge);
}

template <class T, class Sort>
void register_sort(std::string const& name, std::vector<T> const& input, std::size_t threads, Sort sort) {
  benchmark::RegisterBenchmark(name.c_str(), [&input, threads, sort](benchmark::State& state) {
    orbel::core::PrivatePool pool(threads);
    std::vector<T> work;
    for (auto _ : state) {
      state.PauseTiming();
      work = input;
      state.ResumeTiming();
      pool.run([&] { sort(work); });
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
  })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

// One tile's batch of `ids` built over and over; items are ids per second.
template <class T, class Build>
void register_batch(std::string const& name, std::size_t threads, std::vector<std::uint32_t> const& ids,
                    Build build) {
  benchmark::RegisterBenchmark(name.c_str(), [&ids, threads, build](benchmark::State& state) {
    orbel::core::PrivatePool pool(threads);
    std::vector<T> out;
    for (auto _ : state) pool.run([&] { build(std::span<const std::uint32_t>(ids), out); });
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ids.size()));
    state.counters["drawn"] = static_cast<double>(out.size());
  })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

// A tile of 4096 x 4096 internal pixels over the whole layout.
orbel::compose::FrameInputs whole_layout_tile(orbel::compose::PreparedScene const& scene) {
  orbel::compose::FrameInputs f;
  auto const& b = scene.bounds;
  f.cx = (b[0] + b[2]) / 2.0;
  f.cy = (b[1] + b[3]) / 2.0;
  f.k = 4096.0 / std::max(1e-9, static_cast<double>(std::max(b[2] - b[0], b[3] - b[1])));
  f.ax = f.ay = 2048;
  f.iw = f.ih = 4096;
  f.radius_scale = 0.5;
  f.loop_min = 3;
  f.curvature = 0.15;
  f.half_width = 0.45f;
  f.pulse_width = 2;
  f.frame_seed = orbel::compose::frame_hash(7);
  f.pulses = true;
  f.pulse_threshold = 1ull << 30;
  f.node_glow = true;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = orbel::bench::take_folder_argument(argc, argv);
  benchmark::Initialize(&argc, argv);
  orbel::core::init_global_pool();
  const std::size_t all = orbel::core::thread_count();
  const auto threads = orbel::bench::thread_counts("ORBEL_BENCH_PREPARE_THREADS", fmt::format("1,{}", all));
  const std::size_t most = *std::max_element(threads.begin(), threads.end());
  const bool peers = orbel::bench::peers_enabled("ORBEL_BENCH_PREPARE_PEERS");
  const std::uint64_t n = setting("ORBEL_BENCH_PREPARE_NODES", 10'000'000);
  const std::uint64_t m = setting("ORBEL_BENCH_PREPARE_EDGES", 100'000'000);

  const auto dataset = bench_bundle(dir, "prepare-bench", n, m);
  const auto composition = std::make_shared<Composition>(bench_composition(*dataset));
  std::vector<std::pair<std::string, std::string>> pairs;

  for (std::size_t t : threads) {
    benchmark::RegisterBenchmark(fmt::format("prepare_scene/t{}", t).c_str(), [=](benchmark::State& state) {
      orbel::core::PrivatePool pool(t);
      orbel::core::MemoryBudget budget(orbel::core::default_memory_limit_bytes());
      std::map<std::string, double> stage_seconds;
      std::size_t lanes = 0, nodes = 0, edges = 0;
      for (auto _ : state) {
        std::string stage;
        auto mark = Clock::now();
        auto sink = [&](std::string_view next) {
          const auto now = Clock::now();
          if (!stage.empty()) stage_seconds[stage] = std::chrono::duration<double>(now - mark).count();
          stage = next;
          mark = now;
        };
        auto r = pool.run([&] { return orbel::compose::prepare_scene(dataset, *composition, nullptr, sink, budget); });
        stage_seconds[stage] = std::chrono::duration<double>(Clock::now() - mark).count();
        if (!r) {
          state.SkipWithError(r.error().display().c_str());
          return;
        }
        lanes = (*r)->lanes.size();
        nodes = (*r)->draw_order.size();
        edges = (*r)->edges.size();
      }
      for (auto const& [name, seconds] : stage_seconds) state.counters[name + " s"] = seconds;
      state.counters["budget_peak_GiB"] = static_cast<double>(budget.peak()) / (1ull << 30);
      state.counters["maxrss_GiB"] = static_cast<double>(peak_rss_bytes()) / (1ull << 30);
      state.counters["nodes_in_scope"] = static_cast<double>(nodes);
      state.counters["edges_in_scope"] = static_cast<double>(edges);
      state.counters["laned_edges"] = static_cast<double>(lanes);
    })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
  }

  // One prepared scene for the sort and instance rows.
  auto prepared = orbel::compose::prepare_scene(dataset, *composition, nullptr, {});
  if (!prepared) die("prepare: " + prepared.error().display());
  const orbel::compose::PreparedSceneHandle scene = *prepared;
  static const SortInputs in = sort_inputs(*scene);
  std::span<const std::uint8_t> marks;
  if (scene->marks) marks = *scene->marks;
  std::span<const float> sizes = scene->node_sizes;
  auto draw_key = [marks, sizes](std::uint32_t v) {
    return std::tuple(v < marks.size() && marks[v] != 0, orbel::compose::total_order_key(sizes[v]), v);
  };
  auto draw_less = [draw_key](std::uint32_t a, std::uint32_t b) { return draw_key(a) < draw_key(b); };

  for (std::size_t t : threads)
    register_sort(fmt::format("draw_order/ours/t{}", t), in.nodes, t,
                  [marks, sizes](auto& v) { orbel::compose::sort_draw_order(v, marks, sizes); });
  register_sort("draw_order/std_stable_sort/t1", in.nodes, 1,
                [draw_less](auto& v) { std::stable_sort(v.begin(), v.end(), draw_less); });
  register_sort("draw_order/std_sort/t1", in.nodes, 1, [draw_less](auto& v) { std::sort(v.begin(), v.end(), draw_less); });
  for (std::size_t t : threads)
    register_sort(fmt::format("lane_sort/ours/t{}", t), in.lanes, t,
                  [](auto& v) { orbel::compose::sort_lane_records(v); });
  register_sort("lane_sort/std_stable_sort/t1", in.lanes, 1,
                [](auto& v) { std::stable_sort(v.begin(), v.end(), lane_less); });
  register_sort("lane_sort/std_sort/t1", in.lanes, 1, [](auto& v) { std::sort(v.begin(), v.end(), lane_less); });
  for (auto const* what : {"draw_order", "lane_sort"}) {
    pairs.emplace_back(fmt::format("{}/ours/t{}", what, most), fmt::format("{}/std_stable_sort/t1", what));
    pairs.emplace_back(fmt::format("{}/ours/t{}", what, most), fmt::format("{}/std_sort/t1", what));
  }

  if (peers) {
    std::vector<std::uint64_t> draw_keys(in.nodes.size()), lane_keys(in.lanes.size());
    std::vector<std::uint8_t> draw_marked(in.nodes.size()), lane_forward(in.lanes.size());
    for (std::size_t i = 0; i < in.nodes.size(); ++i) {
      auto [marked, size_key, v] = draw_key(in.nodes[i]);
      draw_keys[i] = std::uint64_t{size_key} << 32 | v;
      draw_marked[i] = marked ? 1 : 0;
    }
    for (std::size_t i = 0; i < in.lanes.size(); ++i) lane_keys[i] = in.lanes[i].key, lane_forward[i] = in.lanes[i].forward;
    const std::string stem = fmt::format("prepare-bench-{}-{}-", n, m);
    const fs::path files[] = {dir / (stem + "draw-keys.npy"), dir / (stem + "draw-marked.npy"),
                              dir / (stem + "lane-keys.npy"), dir / (stem + "lane-forward.npy")};
    orbel::bench::write_npy(files[0], draw_keys, "<u8");
    orbel::bench::write_npy(files[1], draw_marked, "|u1");
    orbel::bench::write_npy(files[2], lane_keys, "<u8");
    orbel::bench::write_npy(files[3], lane_forward, "|u1");
    const auto script = orbel::bench::peer_script_path("prepare_numpy.py");
    auto run = orbel::bench::run_metric_command(fmt::format("/usr/bin/python3 '{}' '{}' '{}' '{}' '{}' 3 2>/dev/null",
                                                            script.string(), files[0].string(), files[1].string(),
                                                            files[2].string(), files[3].string()));
    for (auto const& f : files) fs::remove(f);
    if (!run.exit_ok || !run.metrics.contains("draw_order_s") || !run.metrics.contains("lane_sort_s")) {
      fmt::print("numpy peer did not run (python3-numpy: scripts/install-deps.sh)\n");
    } else {
      orbel::bench::register_measured("draw_order/numpy_argsort_stable", run.metrics["draw_order_s"]);
      orbel::bench::register_measured("lane_sort/numpy_argsort_stable", run.metrics["lane_sort_s"]);
      pairs.emplace_back(fmt::format("draw_order/ours/t{}", most), "draw_order/numpy_argsort_stable");
      pairs.emplace_back(fmt::format("lane_sort/ours/t{}", most), "lane_sort/numpy_argsort_stable");
    }
  }

  // 10^6 edges and nodes of one tile over the whole layout.
  const auto frame = whole_layout_tile(*scene);
  static const std::vector<std::uint32_t> tile_edges(scene->edges.begin(),
                                                     scene->edges.begin() +
                                                         static_cast<std::ptrdiff_t>(std::min<std::size_t>(
                                                             scene->edges.size(), 1'000'000)));
  static const std::vector<std::uint32_t> tile_nodes(
      scene->draw_order.begin(),
      scene->draw_order.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(scene->draw_order.size(), 1'000'000)));
  for (std::size_t t : threads) {
    register_batch<orbel::compose::Edge>(fmt::format("edge_batch/t{}", t), t, tile_edges, [=](auto ids, auto& out) {
      orbel::compose::build_edge_batch(*scene, frame, ids, out);
    });
    register_batch<orbel::compose::Node>(fmt::format("node_batch/t{}", t), t, tile_nodes, [=](auto ids, auto& out) {
      orbel::compose::build_node_batch(*scene, frame, ids, out);
    });
  }

  orbel::bench::RatioReporter reporter(std::move(pairs), [] {
    fmt::print("\nours / baseline (aims on 8 cores: draw_order and lane_sort at all threads <= 0.17 x the t1 std "
               "sorts and <= 0.33 x numpy; edge_batch items_per_second >= 50 M/s)\n");
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
