// The render workspace's preview key, computed every frame the stage is
// shown, on a composition with a 1,000-line script and 200 filters; beside
// FNV-1a over the same bytes alone (the floor: the key is one hash over the
// compact JSON) and python3's json.dumps of the same composition (a peer
// that only writes the text; benchmark-only, measured in the same run).
//
//   build-bench/bench/app_render_keys_bench
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/render/workspace.hpp"
#include "compose/composition_io.hpp"
#include "compose/video_job.hpp"
#include "core/process.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace orbel;

viewmodel::Composition big_composition() {
  viewmodel::Composition c;
  c.schema = 1;
  c.name = "Composition";
  c.dataset_id = "0f3c2a9e-bench";
  c.layout = "main";
  c.mode = viewmodel::Mode::Video;
  c.animation.duration = 100;
  std::string script;
  for (int i = 0; i < 1000; ++i) {
    if (i % 3 == 0) script += fmt::format("at {:.1f}s look {} {} {:.2f} ease in-out\n", i * 0.1, i % 17, -(i % 11), 1 + i % 5 * 0.1);
    else script += fmt::format("at {:.1f}s node-glow {:.2f}\n", i * 0.1, (i % 40) * 0.05);
  }
  c.animation.script = std::move(script);
  for (int i = 0; i < 200; ++i) {
    render::Predicate p;
    p.field.name = fmt::format("property_{}", i % 23);
    p.op = render::PredicateOp::Gt;
    p.value = fmt::format("{}", i * 1.5);
    c.scope.filters.push_back(std::move(p));
  }
  c.fingerprints["derived/layout/main/positions.f32"] = "8f2e0c1d9b7a6453";
  return c;
}

struct Fixture {
  viewmodel::Composition composition = big_composition();
  app::render::RenderTabState tab;
  std::string hashed;  // the bytes the key hashes
  Fixture() {
    tab.current = composition;
    viewmodel::Composition copy = composition;
    copy.name.clear();
    copy.output.destination.reset();
    copy.output.quality = viewmodel::Quality::Draft;
    hashed = compose::composition_to_compact_json(copy).value() + "none" +
             fmt::format("{}", compose::fnv1a64(composition.animation.script));
  }
};

Fixture const& fixture() {
  static Fixture const f;
  return f;
}

void BM_PreviewKey(benchmark::State& state) {
  auto const& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(app::render::preview_key(f.tab, f.composition));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.hashed.size()));
}
BENCHMARK(BM_PreviewKey)->Unit(benchmark::kMicrosecond);

void BM_FnvSameBytes(benchmark::State& state) {
  auto const& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(compose::fnv1a64(f.hashed));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.hashed.size()));
}
BENCHMARK(BM_FnvSameBytes)->Unit(benchmark::kMicrosecond);

// python3's json.dumps of the same composition (loaded from our compact
// text), compact separators, the fastest of 200 runs; none when python3
// cannot run it.
bool python_json_dumps() {
  auto const dir = std::filesystem::temp_directory_path() / fmt::format("orbel-render-keys-bench-{}", ::getpid());
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "composition.json") << compose::composition_to_compact_json(fixture().composition).value();
  std::array<std::string, 3> const args{
      "-c",
      "import json, sys, time\n"
      "doc = json.load(open(sys.argv[1], encoding='utf-8'))\n"
      "best = 1e9\n"
      "for _ in range(200):\n"
      "  t = time.perf_counter(); json.dumps(doc, separators=(',', ':'), ensure_ascii=False)\n"
      "  best = min(best, time.perf_counter() - t)\n"
      "print(best)\n",
      (dir / "composition.json").string()};
  auto run = core::run_program_io("/usr/bin/python3", args);
  std::filesystem::remove_all(dir);
  if (!run || !run->exit.success()) {
    fmt::print("python3 json.dumps could not run: no peer figure\n");
    return false;
  }
  // Registered in microseconds, the unit of the rows it is set beside.
  double const seconds = std::stod(run->out);
  benchmark::RegisterBenchmark("python_json_dumps", [seconds](benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(seconds);
  })
      ->Unit(benchmark::kMicrosecond)
      ->UseManualTime()
      ->Iterations(1);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  python_json_dumps();
  orbel::bench::RatioReporter reporter(
      {{"BM_PreviewKey", "BM_FnvSameBytes"}, {"python_json_dumps", "BM_PreviewKey"}}, [] {
        fmt::print("preview key over {} bytes (aims: at most 3 x the bare hash, python's json.dumps at least 5 x "
                   "the key, under 50 us per key)\n",
                   fixture().hashed.size());
      });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
