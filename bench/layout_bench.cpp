// Layout kernels. One CPU force-solver iteration (quadtree repulsion,
// attraction, energy and move) at 10^4, 10^5 and 10^6 nodes, printed per
// n·log2(n) and as a multiple of a plain parallel pass over the same
// positions measured in the same run, so the growth shows as n log n. SNAP
// epochs per second, sequential and lock-free parallel, with their ratio.

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/pool.hpp"
#include "core/random.hpp"
#include "layout/force.hpp"
#include "layout/kernels.hpp"
#include "layout/snap.hpp"
#include "layout/start.hpp"

namespace {

using namespace orbel::layout;

// A ring with three random chords per node: connected, average degree ~8.
LayoutGraph bench_graph(std::size_t n) {
  // Each edge goes into the lists of both ends, so a node has 2 ring edges, 3 chords of its own
  // and about 3 drawn by others. The fixed seed repeats the same draws in every run.
  std::vector<NeighbourList> lists(n);
  orbel::core::Xoshiro256 g(42);
  auto add = [&](std::uint32_t a, std::uint32_t b) {
    // A chord can land on its own node and is dropped; one that repeats an edge is left for
    // sort_and_merge.
    if (a == b) return;
    lists[a].push_back({b, 1.0f});
    lists[b].push_back({a, 1.0f});
  };
  for (std::uint32_t i = 0; i < n; ++i) {
    add(i, static_cast<std::uint32_t>((i + 1) % n));
    for (int k = 0; k < 3; ++k) add(i, static_cast<std::uint32_t>(g.below(n)));
  }
  // Filling writes to two lists per edge and so stays on one thread; here each list belongs to one
  // chunk.
  orbel::core::parallel_for(0, n, 1024, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) sort_and_merge(lists[i]);
  });
  return graph_from_lists(lists, std::vector<float>(n, 1.0f));
}

struct Fixture {
  LayoutGraph graph;
  std::vector<Point> positions;
};

Fixture& fixture(std::size_t n) {
  // Built once per size and kept until exit. std::map keeps references valid when later sizes are
  // inserted. The benchmarks fetch it before their timing loop, which keeps the build out of the
  // results.
  static std::map<std::size_t, Fixture> cache;
  auto it = cache.find(n);
  if (it == cache.end()) {
    Fixture f;
    f.graph = bench_graph(n);
    f.positions = coarsest_start_positions(0, n, 7, 2.0f * std::sqrt(float(n)));
    it = cache.emplace(n, std::move(f)).first;
  }
  return it->second;
}

void BM_PlainPass(benchmark::State& state) {
  auto& f = fixture(std::size_t(state.range(0)));
  double sink = 0;
  for (auto _ : state) {
    sink += force_energy(f.positions);
    benchmark::DoNotOptimize(sink);
  }
}

void BM_SolverIteration(benchmark::State& state) {
  auto& f = fixture(std::size_t(state.range(0)));
  for (auto _ : state) {
    // A fresh copy lets every iteration start from the same positions and leaves the shared
    // fixture as it was; its cost is part of the measured time.
    std::vector<Point> pos = f.positions;
    auto r = cpu_force_solve(f.graph, pos, ForceParams{}, 1, 1.0f, {}, nullptr);
    benchmark::DoNotOptimize(r);
  }
}

void BM_SnapEpochs(benchmark::State& state) {
  std::size_t const n = 100000;
  auto& f = fixture(n);
  // The argument is a switch here, not a size: 0 runs sequential, 1 parallel.
  bool const parallel = state.range(0) != 0;
  orbel::store::SnapParams p;
  p.epochs = 5;
  auto entries = build_snap_entries(f.graph, 3);
  auto start = random_initial_positions(n, 3, std::sqrt(double(n)));
  for (auto _ : state) {
    auto pos = start;
    SnapRun run;
    run.parallel = parallel;
    auto r = run_snap_epochs(n, entries, pos, p, 3, run);
    benchmark::DoNotOptimize(r);
  }
  // kIsRate divides by the elapsed time: 2 iterations of 5 epochs in 4 s show as 2.5 epochs/s.
  state.counters["epochs/s"] = benchmark::Counter(double(p.epochs) * double(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

BENCHMARK(BM_PlainPass)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
// Iterations(3) and UseRealTime become part of the reported name, which main looks up as text, so
// a change here must be repeated there or the ratio lines vanish.
BENCHMARK(BM_SolverIteration)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SnapEpochs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Collects the mean real time of every run for the ratio lines.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(std::vector<Run> const& runs) override {
    // In milliseconds, from the Unit set above; a name reported again overwrites its earlier time.
    for (auto const& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  for (std::size_t n : {10000u, 100000u, 1000000u}) {
    auto solver = collector.times.find(fmt::format("BM_SolverIteration/{}/iterations:3/real_time", n));
    auto plain = collector.times.find(fmt::format("BM_PlainPass/{}/real_time", n));
    // A size left out by a benchmark filter has no entry and gets no line.
    if (solver == collector.times.end() || plain == collector.times.end()) continue;
    // The factor 1e6 turns milliseconds into nanoseconds: 10 ms at n = 10,000 is 1e7 / 132,877,
    // about 75 ns. Growth as n log n keeps this figure level across the sizes.
    double const nlogn = double(n) * std::log2(double(n));
    fmt::print("solver iteration n={:>8}: {:>8.2f} x plain pass, {:>6.2f} ns per n*log2(n)\n", n,
               solver->second / plain->second, solver->second * 1e6 / nlogn);
  }
  auto seq = collector.times.find("BM_SnapEpochs/0/iterations:2/real_time");
  auto par = collector.times.find("BM_SnapEpochs/1/iterations:2/real_time");
  if (seq != collector.times.end() && par != collector.times.end()) {
    fmt::print("SNAP epochs at 10^5 nodes: parallel {:.2f} x faster than sequential on {} threads\n",
               seq->second / par->second, orbel::core::thread_count());
  }
  benchmark::Shutdown();
  return 0;
}
