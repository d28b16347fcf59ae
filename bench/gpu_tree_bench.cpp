// GPU Barnes-Hut building blocks on the machine's GL driver (llvmpipe when
// there is no GPU), each beside its CPU counterpart on the same data in the
// same run: the radix sort of (key, value) pairs against oneTBB's parallel
// sort, the prefix sum against std::exclusive_scan, and the tree build
// against the CPU quadtree build. The tree rows also report the dispatches
// and read-backs per build, which dominate small levels on llvmpipe.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/pool.hpp"
#include "core/random.hpp"
#include "gpu/buffer.hpp"
#include "gpu/compute.hpp"
#include "gpu/context.hpp"
#include "gpu/fence.hpp"
#include "gpu/force_solver.hpp"
#include "gpu/quadtree.hpp"
#include "gpu/scan_sort.hpp"
#include "layout/quadtree.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace orbel;

// Holds the one GL context, its thread context and the solver that the GPU rows share, so that
// creating them is not part of any timing. The solver is destroyed first, being declared last,
// while the tc it refers to still exists.
struct Gpu {
  gpu::GpuContext ctx;
  gpu::GpuThreadContext tc;
  std::optional<gpu::GpuBarnesHutSolver> solver;  // refers to tc, so made in place
};

// Made on the benchmark thread (benchmarks run on the main thread); none when
// this machine has no usable GL driver.
Gpu* gpu_once() {
  // The static's initialiser runs once, and its result is kept even when it is null. On a machine
  // without a usable driver each GPU row therefore gets null at once and skips itself, while the
  // CPU rows still run.
  static std::unique_ptr<Gpu> g = []() -> std::unique_ptr<Gpu> {
    auto ctx = gpu::create_headless_gpu_context();
    if (!ctx) return nullptr;
    auto tc = gpu::GpuThreadContext::make(*ctx);
    if (!tc) return nullptr;
    // The object goes to the heap before the solver is made, so tc already has its final address.
    // Returning the unique_ptr moves only the pointer, and the solver's reference stays valid.
    auto made = std::unique_ptr<Gpu>(new Gpu{std::move(*ctx), std::move(*tc), std::nullopt});
    auto solver = gpu::GpuBarnesHutSolver::create(made->tc, 1);
    if (!solver) return nullptr;
    made->solver.emplace(std::move(*solver));
    return made;
  }();
  return g.get();
}

// A fixed seed gives the same words on every call, so a GPU row and its CPU counterpart work on
// equal data: both sort rows pass seed 1, both scan rows seed 2. The cast keeps the low 32 bits of
// each draw.
std::vector<std::uint32_t> random_words(std::size_t n, std::uint64_t seed) {
  core::Xoshiro256 g(seed);
  std::vector<std::uint32_t> out(n);
  for (auto& v : out) v = static_cast<std::uint32_t>(g.next());
  return out;
}

// Points on a grid of step 0.001 between 0 and 1048.575 on both axes, since below(1u << 20) yields
// at most 1,048,575. The seed is fixed, so both tree rows build from the same points.
std::vector<layout::Point> random_points(std::size_t n) {
  core::Xoshiro256 g(17);
  std::vector<layout::Point> out(n);
  for (auto& p : out) p = {static_cast<float>(g.below(1u << 20)) * 1e-3f, static_cast<float>(g.below(1u << 20)) * 1e-3f};
  return out;
}

// Times the restore of the input, the radix sort and the wait for the GPU as one iteration. The
// values start as 0, 1, 2 and so on, so each one tells where its key came from.
void BM_GpuRadixSort(benchmark::State& state) {
  Gpu* g = gpu_once();
  if (!g) return state.SkipWithError("no GL driver for a headless context");
  auto const n = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint32_t> const keys = random_words(n, 1);
  std::vector<std::uint32_t> vals(n);
  std::iota(vals.begin(), vals.end(), 0u);
  auto b = gpu::SolverBuffers::create(g->tc, n, {}, {}, gpu::State{});
  // Untouched copies of the input. The sort works in the solver buffers, so without a fresh copy
  // per iteration later passes would start from the output of earlier ones.
  auto pk = gpu::Buffer::create_from<std::uint32_t>(g->tc, gpu::BufferUsage::Storage, keys, "pristine keys");
  auto pv = gpu::Buffer::create_from<std::uint32_t>(g->tc, gpu::BufferUsage::Storage, vals, "pristine values");
  if (!b || !pk || !pv) return state.SkipWithError("GPU buffers");
  for (auto _ : state) {
    // Declared inside the loop and above the encoding, so the arena lives until wait_idle has
    // returned and the GPU has finished the commands encoded with it.
    gpu::ScratchArena arena;
    (void)gpu::copy_buffer(g->tc, *pk, 0, b->keys[0], 0, 4 * n);
    (void)gpu::copy_buffer(g->tc, *pv, 0, b->vals[0], 0, 4 * n);
    if (!gpu::encode_radix_sort(*g->solver, *b, static_cast<std::uint32_t>(n), arena)) return state.SkipWithError("sort");
    // Encoding only records work for the GPU. Submitting and then waiting makes the iteration last
    // until the sort is done; without the wait the row would measure little more than the
    // recording.
    gpu::submit_commands(g->tc);
    if (!gpu::wait_idle(g->tc)) return state.SkipWithError("wait");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// CPU counterpart of the radix sort on the same keys. Pairs compare by key and then by index, so
// equal keys keep their input order: keys 5, 3, 5 become (3,1), (5,0), (5,2).
void BM_TbbSortPairs(benchmark::State& state) {
  auto const n = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint32_t> const keys = random_words(n, 1);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pristine(n), pairs;
  for (std::size_t i = 0; i < n; ++i) pristine[i] = {keys[i], static_cast<std::uint32_t>(i)};
  for (auto _ : state) {
    // Restores the unsorted input inside the timing, as the GPU row does with its buffer copies,
    // so both rows pay for the copy.
    pairs = pristine;
    core::parallel_sort(pairs.begin(), pairs.end());
    benchmark::DoNotOptimize(pairs.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// Times the prefix sum on the GPU. The scan overwrites its buffer, so the input is copied in again
// from the pristine buffer on each iteration.
void BM_GpuScan(benchmark::State& state) {
  Gpu* g = gpu_once();
  if (!g) return state.SkipWithError("no GL driver for a headless context");
  auto const n = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint32_t> data = random_words(n, 2);
  // Values are cut to 0..255 so that the total fits in 32 bits: at the largest size it is at most
  // 255 × 10,000,000 = 2.55 billion, below 2^32. The CPU row applies the same mask.
  for (auto& v : data) v &= 0xFFu;
  auto pristine = gpu::Buffer::create_from<std::uint32_t>(g->tc, gpu::BufferUsage::Storage, data, "pristine data");
  auto buf = gpu::Buffer::create_zeroed(g->tc, gpu::BufferUsage::Storage, 4 * n, "scan data");
  if (!pristine || !buf) return state.SkipWithError("GPU buffers");
  for (auto _ : state) {
    gpu::ScratchArena arena;
    (void)gpu::copy_buffer(g->tc, *pristine, 0, *buf, 0, 4 * n);
    if (!gpu::encode_exclusive_scan(*g->solver, *buf, n, arena)) return state.SkipWithError("scan");
    gpu::submit_commands(g->tc);
    if (!gpu::wait_idle(g->tc)) return state.SkipWithError("wait");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// CPU counterpart of the scan, run on the calling thread because no execution policy is given. It
// writes to a separate vector, so the input needs no restoring. Each output is the sum of the
// elements before it: 3, 1, 4 gives 0, 3, 4.
void BM_StdExclusiveScan(benchmark::State& state) {
  auto const n = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint32_t> data = random_words(n, 2);
  for (auto& v : data) v &= 0xFFu;
  std::vector<std::uint32_t> out(n);
  for (auto _ : state) {
    std::exclusive_scan(data.begin(), data.end(), out.begin(), 0u);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// Times whole tree builds on the GPU and reports how many dispatches and read-backs one build
// takes.
void BM_GpuTreeBuild(benchmark::State& state) {
  Gpu* g = gpu_once();
  if (!g) return state.SkipWithError("no GL driver for a headless context");
  auto const n = static_cast<std::size_t>(state.range(0));
  std::vector<layout::Point> const pts = random_points(n);
  std::vector<float> flat;
  flat.reserve(2 * n);
  // The buffer takes plain floats, x and y by turns, so n points become 2n values.
  for (auto const& p : pts) flat.insert(flat.end(), {p[0], p[1]});
  auto b = gpu::SolverBuffers::create(g->tc, n, flat, {}, gpu::State{});
  auto mass = gpu::Buffer::create_from<float>(g->tc, gpu::BufferUsage::Storage, std::vector<float>(n, 1.0f), "mass");
  if (!b || !mass) return state.SkipWithError("GPU buffers");
  // The solver is shared with the other GPU rows and keeps counting across them, so the counts are
  // cleared before this row's first build.
  g->solver->reset_counts();
  std::uint64_t builds = 0;
  for (auto _ : state) {
    auto built = gpu::build_quadtree(*g->solver, *b, *mass, 0);
    // A build counts only when its budget check says that it fits. Any other outcome ends the row
    // with an error, so no time is reported for it.
    if (!built || !std::holds_alternative<gpu::BudgetFits>(built->check)) return state.SkipWithError("tree build");
    if (!gpu::wait_idle(g->tc)) return state.SkipWithError("wait");
    ++builds;
  }
  // The counts run over all iterations, and dividing by the number of builds gives the figure for
  // one: 120 dispatches over 4 builds are reported as 30.
  state.counters["dispatches"] = static_cast<double>(g->solver->counts().dispatches) / static_cast<double>(builds);
  state.counters["read_backs"] = static_cast<double>(g->solver->counts().read_backs) / static_cast<double>(builds);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// CPU counterpart of the tree build on the same points, with a charge of 1 for each point to match
// the GPU row's masses. The tree is a local of the loop body, so freeing it is timed too.
void BM_CpuQuadtreeBuild(benchmark::State& state) {
  auto const n = static_cast<std::size_t>(state.range(0));
  std::vector<layout::Point> const pts = random_points(n);
  std::vector<float> const charges(n, 1.0f);
  for (auto _ : state) {
    layout::Quadtree t = layout::build_quadtree(pts, charges);
    benchmark::DoNotOptimize(t.nodes.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// 10^4 is a quick check that the rows run; the aims are read at the large sizes.
BENCHMARK(BM_GpuRadixSort)->Arg(10000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall time is used because the calling thread's CPU time would miss work done on worker threads
// or on the GPU. UseRealTime also adds /real_time to the row name, which the pairs in main spell
// out.
BENCHMARK(BM_TbbSortPairs)->Arg(10000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GpuScan)->Arg(10000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StdExclusiveScan)->Arg(10000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime();
// The tree rows stop at 10^6 where the sort and scan rows go to 10^7. Changing a size here also
// means changing the matching list in main.
BENCHMARK(BM_GpuTreeBuild)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CpuQuadtreeBuild)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Pairs each GPU row with its CPU counterpart of the same size and lets the reporter print the
// time ratios after the run.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (char const* size : {"10000", "1000000", "10000000"}) {
    // Built from the name the library gives a row: function, argument, then /real_time, as in
    // BM_GpuScan/10000/real_time. The GPU row comes first, so a ratio below 1 means that the GPU
    // was faster.
    pairs.emplace_back(fmt::format("BM_GpuRadixSort/{}/real_time", size), fmt::format("BM_TbbSortPairs/{}/real_time", size));
    pairs.emplace_back(fmt::format("BM_GpuScan/{}/real_time", size), fmt::format("BM_StdExclusiveScan/{}/real_time", size));
  }
  for (char const* size : {"10000", "100000", "1000000"})
    pairs.emplace_back(fmt::format("BM_GpuTreeBuild/{}/real_time", size), fmt::format("BM_CpuQuadtreeBuild/{}/real_time", size));
  orbel::bench::RatioReporter reporter(pairs, [] {
    std::printf("\nTime ratios (below 1: GPU faster). Aims on llvmpipe: sort at 10^7 <= 2.0 x oneTBB, tree build at 10^6 <= 3.0 x CPU.\n");
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
