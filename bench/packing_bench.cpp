// The "pack components" stage of the layout entry against the layout run
// it belongs to: a 20,000-node power-law giant beside 300 small components
// (trees and paths of 3 to 60 nodes), under multilevel, SNAP-tFDP and
// graph-NE (community-first packs its pieces through the same stage but
// needs a stored partition first), and with
// ORBEL_BENCH_LARGE=1 the generator's default graph (1,000,000 nodes, about
// 710,000 components) under graph-NE. The stage is timed from the entry's
// own progress stages, read by a thread that polls the run's progress cell
// every half millisecond; the baseline is the run itself, and the figure to
// read is the pack stage's share of it (the packing must never cost more
// than the layout it packs).

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/progress.hpp"
#include "gen/bundle.hpp"
#include "gen/params.hpp"
#include "layout/entry.hpp"
#include "plain_bundle.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"

namespace {

namespace fs = std::filesystem;

struct Edges {
  std::vector<std::uint32_t> src, dst;
  std::uint32_t nodes = 0;
  void add(std::uint32_t u, std::uint32_t v) { src.push_back(u), dst.push_back(v); }
};

struct Lcg {
  std::uint64_t s;
  std::uint32_t next(std::uint32_t bound) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>((s >> 33) % bound);
  }
};

// Preferential attachment, three edges per new node: a hub-heavy giant whose
// layouts draw edges many times longer than its nodes stand apart.
Edges giant_beside_small(std::uint32_t giant, std::uint32_t small) {
  Edges e;
  Lcg rng{17};
  std::vector<std::uint32_t> ends;
  for (std::uint32_t v = 1; v < giant; ++v) {
    std::uint32_t const links = v < 3 ? 1 : 3;
    for (std::uint32_t k = 0; k < links; ++k) {
      std::uint32_t const t = ends.empty() ? 0 : ends[rng.next(static_cast<std::uint32_t>(ends.size()))];
      if (t == v) continue;
      e.add(v, t), ends.push_back(v), ends.push_back(t);
    }
  }
  e.nodes = giant;
  for (std::uint32_t c = 0; c < small; ++c) {
    std::uint32_t const n = 3 + rng.next(58), b = e.nodes;
    bool const path = c % 3 == 0;
    for (std::uint32_t v = 1; v < n; ++v) e.add(b + (path ? v - 1 : rng.next(v)), b + v);
    e.nodes += n;
  }
  return e;
}

orbel::store::DatasetHandle build(fs::path const& dest, Edges const& e) {
  return orbel::bench::integer_id_bundle(dest, e.nodes, e.src, e.dst, false);
}

fs::path scratch() {
  fs::path dir = fs::temp_directory_path() / fmt::format("orbel-packing-bench-{}", ::getpid());
  fs::create_directories(dir);
  return dir;
}

// One layout run, with the seconds it spent in "pack components".
struct Timed {
  double run = 0, pack = 0;
};

Timed timed_run(orbel::store::Dataset const& ds, orbel::store::AlgorithmId id) {
  auto params = orbel::store::layout_params_for_algorithm(id);
  orbel::core::ProgressCell const cell("layout");
  orbel::layout::LayoutHooks hooks;
  hooks.progress = &cell;
  std::atomic<bool> done{false};
  using Clock = std::chrono::steady_clock;
  Clock::time_point pack_start{}, pack_end{};
  std::thread watch([&] {
    bool in_pack = false;
    while (!done.load()) {
      bool const now = orbel::core::progress_snapshot(cell).stage == "pack components";
      if (now && !in_pack) pack_start = Clock::now();
      if (!now && in_pack) pack_end = Clock::now();
      in_pack = now;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (in_pack) pack_end = Clock::now();
  });
  auto const t0 = Clock::now();
  auto r = orbel::layout::run_layout(ds, params, hooks);
  auto const t1 = Clock::now();
  done.store(true);
  watch.join();
  if (!r) throw std::runtime_error(r.error().display());
  Timed t;
  t.run = std::chrono::duration<double>(t1 - t0).count();
  if (pack_end > pack_start) t.pack = std::chrono::duration<double>(pack_end - pack_start).count();
  return t;
}

void report(benchmark::State& state, Timed const& t) {
  state.counters["run_s"] = t.run;
  state.counters["pack_s"] = t.pack;
  // The baseline: the rest of the run, the layout the stage packs.
  state.counters["pack_over_layout"] = t.run > t.pack ? t.pack / (t.run - t.pack) : 0.0;
}

orbel::store::Dataset const& giant_300() {
  static fs::path const dir = scratch();
  static orbel::store::DatasetHandle const ds = build(dir / "giant-300", giant_beside_small(20000, 300));
  return *ds;
}

void BM_PackBesideLayout(benchmark::State& state, orbel::store::AlgorithmId id) {
  auto const& ds = giant_300();
  Timed t;
  for (auto _ : state) t = timed_run(ds, id);
  report(state, t);
}

void BM_PackGenerated1M(benchmark::State& state) {
  char const* large = std::getenv("ORBEL_BENCH_LARGE");
  if (large == nullptr || std::string(large) != "1") {
    state.SkipWithError("set ORBEL_BENCH_LARGE=1 for the generator's 1,000,000-node graph");
    for (auto _ : state) {
    }
    return;
  }
  static fs::path const dir = scratch();
  // As `orbel-graph generate` makes it by default.
  orbel::gen::GeneratorParams params;
  params.nodes = 1000000, params.edges = 3000000, params.mixing = orbel::gen::kCommandLineMixing;
  auto root = orbel::gen::write_generated_bundle(params, dir / "generated-1m");
  if (!root) {
    state.SkipWithError(root.error().display().c_str());
    return;
  }
  auto ds = orbel::store::open_dataset(*root);
  if (!ds) {
    state.SkipWithError(ds.error().display().c_str());
    return;
  }
  Timed t;
  for (auto _ : state) t = timed_run(**ds, orbel::store::AlgorithmId::GraphNe);
  report(state, t);
}

BENCHMARK_CAPTURE(BM_PackBesideLayout, graph_ne, orbel::store::AlgorithmId::GraphNe)
    ->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_PackBesideLayout, multilevel, orbel::store::AlgorithmId::Multilevel)
    ->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_PackBesideLayout, snap_tfdp, orbel::store::AlgorithmId::SnapTfdp)
    ->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_PackGenerated1M)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
