// Composition fingerprints and timeline frames.
//
// refresh_fingerprints reads only the 64-byte headers of the layout's
// positions and of the result columns, so its time stays flat as the
// positions grow; `xxhsum -H3` hashing the positions payload is the baseline
// (the aim: at most 1/1000 of it at 1 GB). A frame of an animation parses its
// timeline script and samples it; a 1,000-line script per frame is set beside
// a 16 ms frame.
//
//   compose_bench [folder]   bundles are kept in folder (the temporary folder
//                            otherwise) and reused by later runs
//   ORBEL_BENCH_COMPOSE_POSITIONS_MB  payload sizes in MB ("64,1024" by default)
//   ORBEL_BENCH_COMPOSE_PEERS=0       skips xxhsum

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compose/composition_io.hpp"
#include "compose/fingerprints.hpp"
#include "compose/sampling.hpp"
#include "compose/timeline.hpp"
#include "gen/bundle.hpp"
#include "gen/params.hpp"
#include "peer_metrics.hpp"
#include "ratio_reporter.hpp"
#include "render/style.hpp"
#include "store/array.hpp"
#include "store/dataset.hpp"
#include "thread_counts.hpp"

namespace {

namespace fs = std::filesystem;
using orbel::viewmodel::Composition;

constexpr int kResults = 4;
constexpr int kColumnsPerResult = 5;  // 20 result columns in all

// A generated bundle with a layout slot of `mb` MB of positions and 20
// result columns; built once per folder and size.
fs::path bundle_with_inputs(fs::path const& dir, std::size_t mb) {
  const fs::path root = dir / fmt::format("compose-bench-{}mb", mb);
  const fs::path positions = root / "derived/layout/main/positions.f32";
  if (fs::exists(positions) && fs::file_size(positions) == 64 + mb * 1048576) return root;
  orbel::gen::GeneratorParams params;
  params.nodes = 1000;
  params.edges = 4000;
  params.seed = 58;
  params.community_size = 50;
  if (auto b = orbel::gen::write_generated_bundle(params, root); !b) {
    fmt::print(stderr, "bundle: {}\n", b.error().display());
    std::exit(1);
  }
  fs::create_directories(positions.parent_path());
  auto w = orbel::store::create_array_writer<float>(positions);
  if (!w) std::exit(1);
  std::vector<float> chunk(1 << 20);
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<float>(i % 9973) * 0.25f;
  for (std::size_t k = 0; k < mb / 4; ++k)
    if (!orbel::store::push_array_values(*w, chunk)) std::exit(1);
  if (!orbel::store::finish_array_writer(std::move(*w))) std::exit(1);
  std::vector<double> column(1000, 0.5);
  for (int r = 0; r < kResults; ++r)
    for (int c = 0; c < kColumnsPerResult; ++c) {
      const fs::path p = root / fmt::format("derived/analysis/r{}/c{}.f64", r, c);
      fs::create_directories(p.parent_path());
      if (!orbel::store::write_array<double>(p, column)) std::exit(1);
    }
  return root;
}

Composition reading_every_input() {
  Composition c;
  c.schema = 1;
  c.layout = "main";
  c.style = orbel::render::default_style();
  c.style.color.source = orbel::render::MappingSource::analysis("r0");
  c.style.size.source = orbel::render::MappingSource::analysis("r1/c0");
  for (int r = 2; r < kResults; ++r)
    c.scope.filters.push_back(orbel::render::Predicate{
        {orbel::render::Field::Kind::Analysis, fmt::format("r{}", r)}, orbel::render::PredicateOp::Gt, "0"});
  return c;
}

// A script of 1,000 lines over every kind of track.
std::string long_script() {
  std::string s;
  for (int i = 0; i < 1000; ++i) {
    const double t = i * 0.25;
    switch (i % 4) {
      case 0: s += fmt::format("at {}s look {} {} {} ease out\n", t, i % 17, -(i % 13), 1 + i % 5); break;
      case 1: s += fmt::format("at {}s node-glow {} # glow\n", t, i % 8); break;
      case 2: s += fmt::format("at {}s background #{:06x}\n", t, (i * 7919) % 0xffffff); break;
      default: s += fmt::format("at {}s bloom {}; at {}s exposure {}\n", t, i % 3, t, (i % 13) - 6); break;
    }
  }
  return s;
}

// Seconds of one `tail -c +65 positions.f32 | xxhsum -H3`, or a negative
// value when it did not run.
double xxhsum_seconds(fs::path const& positions) {
  const std::string cmd = fmt::format("tail -c +65 '{}' | xxhsum -H3 > /dev/null 2>&1", positions.string());
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(cmd.c_str());
  const auto end = std::chrono::steady_clock::now();
  if (status != 0) return -1.0;
  return std::chrono::duration<double>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = orbel::bench::take_folder_argument(argc, argv);
  benchmark::Initialize(&argc, argv);
  const bool peers = orbel::bench::peers_enabled("ORBEL_BENCH_COMPOSE_PEERS");
  std::vector<std::pair<std::string, std::string>> pairs;
  std::vector<orbel::store::DatasetHandle> keep;

  for (std::size_t mb : orbel::bench::thread_counts("ORBEL_BENCH_COMPOSE_POSITIONS_MB", "64,1024")) {
    const fs::path root = bundle_with_inputs(dir, mb);
    auto ds = orbel::store::open_dataset(root);
    if (!ds) {
      fmt::print(stderr, "open: {}\n", ds.error().display());
      return 1;
    }
    keep.push_back(*ds);
    const orbel::store::DatasetHandle dataset = *ds;
    const std::string ours = fmt::format("refresh_fingerprints/{}MB", mb);
    benchmark::RegisterBenchmark(ours.c_str(), [dataset](benchmark::State& state) {
      Composition c = reading_every_input();
      for (auto _ : state) {
        orbel::compose::refresh_fingerprints(c, *dataset);
        benchmark::DoNotOptimize(c.fingerprints);
      }
      if (c.fingerprints.size() != kResults + 1) state.SkipWithError("an input has no fingerprint");
    })->Unit(benchmark::kMillisecond);
    if (!peers) continue;
    const double seconds = xxhsum_seconds(root / "derived/layout/main/positions.f32");
    if (seconds < 0) {
      fmt::print("xxhsum did not run (Debian package xxhash: scripts/install-deps.sh)\n");
      continue;
    }
    const std::string base = fmt::format("xxhsum_H3/{}MB", mb);
    orbel::bench::register_measured(base, seconds);
    pairs.emplace_back(ours, base);
  }

  const std::string script = long_script();
  Composition c = reading_every_input();
  c.animation.script = script;
  benchmark::RegisterBenchmark("timeline_frame/1000_lines", [c](benchmark::State& state) {
    double t = 0.0;
    for (auto _ : state) {
      auto timeline = orbel::compose::parse_timeline_script(c.animation.script);
      if (!timeline) {
        state.SkipWithError(timeline.error().display().c_str());
        return;
      }
      auto frame = orbel::compose::sample_timeline(*timeline, c, {{0, 0}, {100, 100}}, t);
      benchmark::DoNotOptimize(frame);
      t = t > 250.0 ? 0.0 : t + 1.0 / 30.0;
    }
  })->Unit(benchmark::kMillisecond);
  orbel::bench::register_measured("frame_16ms", 0.016);
  pairs.emplace_back("timeline_frame/1000_lines", "frame_16ms");

  orbel::bench::RatioReporter reporter(std::move(pairs), [] {
    fmt::print("\nours / baseline (aims: refresh_fingerprints / xxhsum_H3 <= 0.001 at 1024 MB and flat in the size; "
               "timeline_frame / frame_16ms well below 1)\n");
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
