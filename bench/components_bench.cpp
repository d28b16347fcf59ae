// Weak and strong components on a random directed multigraph of 100 M edges
// (ORBEL_BENCH_EDGES overrides), average degree 16. Printed as multiples of
// baselines measured in the same run: a plain parallel pass over the edge
// endpoints (the memory-bandwidth floor of the union-find), a textbook
// one-thread breadth-first labelling over the symmetric rows (what the
// union-find replaces), and the union-find itself on one thread.

#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "ratio_reporter.hpp"
#include <fmt/format.h>

#include "analysis/components.hpp"
#include "analysis/graph_view.hpp"
#include "core/pool.hpp"

namespace {

using namespace orbel::analysis;

// Times weak and strong component labelling against three baselines on one shared random graph.
// The edge count sizes BenchGraph, which generates the endpoints and sorts them into out- and
// in-rows; graph() builds it on first use, and view() wraps its arrays for the library calls. The
// benchmark functions fetch the graph or view before their timing loops, so construction is not
// measured. main pairs the measured names so that the reporter can print ratios.
std::uint64_t edge_count() {
  if (const char* v = std::getenv("ORBEL_BENCH_EDGES"); v && *v) return std::strtoull(v, nullptr, 10);
  return 100'000'000;
}

struct BenchGraph {
  std::uint64_t n = 0, m = 0;
  std::vector<std::uint32_t> src, dst, out_nbr, out_eid, in_nbr, in_eid;
  std::vector<std::uint64_t> out_off, in_off;
  GraphArrays arrays;

  BenchGraph() {
    m = edge_count();
    // 100,000,000 edges give 6,250,000 nodes. The floor of 2 keeps the modulo below defined when
    // there are fewer than 16 edges.
    n = std::max<std::uint64_t>(m / 16, 2);
    src.resize(m);
    dst.resize(m);
    orbel::core::parallel_for(0, m, 1 << 16, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t e = lo; e < hi; ++e) {
        // The endpoints depend only on the edge index, so the graph comes out the same however the
        // pieces are split among threads. The + 1 matters because 0 would stay 0 through the
        // multiplications and shifts.
        std::uint64_t x = (e + 1) * 0x9E3779B97F4A7C15ull;
        x ^= x >> 31;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 29;
        src[e] = static_cast<std::uint32_t>(x % n);
        dst[e] = static_cast<std::uint32_t>((x >> 32) % n);
      }
    });
    rows(src, dst, out_off, out_nbr, out_eid);
    // Swapping the two arrays keys the rows by target. Edge ids mean the same in both directions,
    // since they index src and dst.
    rows(dst, src, in_off, in_nbr, in_eid);
    arrays.node_count = n;
    arrays.edge_count = m;
    arrays.src = src;
    arrays.dst = dst;
    arrays.out_rows = {out_off, out_nbr, out_eid};
    arrays.in_rows = {in_off, in_nbr, in_eid};
  }

  // Counting sort into offset rows: row k spans off[k] to off[k + 1]. With n = 3 and keys 2, 0, 2
  // the counts are 0, 1, 0, 2 and the sums 0, 1, 1, 3, so row 2 holds edges 0 and 2, in edge
  // order.
  void rows(std::vector<std::uint32_t> const& key, std::vector<std::uint32_t> const& other,
            std::vector<std::uint64_t>& off, std::vector<std::uint32_t>& nbr, std::vector<std::uint32_t>& eid) {
    off.assign(n + 1, 0);
    for (auto k : key) off[k + 1]++;
    for (std::uint64_t i = 0; i < n; ++i) off[i + 1] += off[i];
    nbr.resize(m);
    eid.resize(m);
    // The write cursors are a copy because off must keep the row starts; its last entry is only an
    // end and needs no cursor.
    std::vector<std::uint64_t> cur(off.begin(), off.end() - 1);
    for (std::uint32_t e = 0; e < m; ++e) {
      auto p = cur[key[e]]++;
      nbr[p] = other[e];
      eid[p] = e;
    }
  }
};

BenchGraph& graph() {
  static BenchGraph g;
  return g;
}

GraphView view() { return *build_full_view(graph().arrays, {}); }

void BM_PlainPassEndpoints(benchmark::State& state) {
  auto& g = graph();
  for (auto _ : state) {
    std::vector<std::uint64_t> sums(orbel::core::thread_count() * 8 + 1);
    orbel::core::parallel_pieces(g.m, sums.size(), [&](std::size_t p, std::size_t lo, std::size_t hi) {
      // Summing locally and storing once per piece keeps threads from contending for neighbouring
      // slots of sums.
      std::uint64_t acc = 0;
      for (std::size_t e = lo; e < hi; ++e) acc += g.src[e] ^ g.dst[e];
      sums[p] = acc;
    });
    benchmark::DoNotOptimize(sums.data());
  }
}

// Labels weak components by a queue over out- and in-rows, one thread.
void BM_TextbookBfsLabels(benchmark::State& state) {
  auto& g = graph();
  for (auto _ : state) {
    std::vector<std::uint32_t> label(g.n, kNoComponent);
    std::vector<std::uint32_t> queue;
    queue.reserve(g.n);
    for (std::uint32_t s = 0; s < g.n; ++s) {
      if (label[s] != kNoComponent) continue;
      // Labels are set when a node is queued, so none enters twice and the reserved capacity
      // suffices. Starts ascend, so a component's label is its smallest node.
      label[s] = s;
      queue.assign(1, s);
      for (std::size_t i = 0; i < queue.size(); ++i) {
        std::uint32_t u = queue[i];
        // Following both directions is what makes the components weak: a node that only points at
        // u is found through u's in-row.
        for (auto const* rows : {&g.out_off, &g.in_off}) {
          auto const& nbr = rows == &g.out_off ? g.out_nbr : g.in_nbr;
          for (std::uint64_t k = (*rows)[u]; k < (*rows)[u + 1]; ++k) {
            if (label[nbr[k]] == kNoComponent) {
              label[nbr[k]] = s;
              queue.push_back(nbr[k]);
            }
          }
        }
      }
    }
    benchmark::DoNotOptimize(label.data());
  }
}

void BM_WeakComponents(benchmark::State& state) {
  auto v = view();
  for (auto _ : state) benchmark::DoNotOptimize(weak_components(v, nullptr));
}

void BM_WeakComponentsOneThread(benchmark::State& state) {
  auto v = view();
  // Created outside the loop so that starting the pool is not timed.
  orbel::core::PrivatePool pool(1);
  for (auto _ : state) pool.run([&] { benchmark::DoNotOptimize(weak_components(v, nullptr)); });
}

void BM_StrongComponents(benchmark::State& state) {
  auto v = view();
  for (auto _ : state) benchmark::DoNotOptimize(strong_components(v, nullptr));
}

// Fixed iteration counts stop the library from choosing its own.
BENCHMARK(BM_PlainPassEndpoints)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TextbookBfsLabels)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_WeakComponents)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WeakComponentsOneThread)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_StrongComponents)->Unit(benchmark::kMillisecond)->Iterations(2);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  orbel::bench::RatioReporter reporter(
      {{"BM_WeakComponents", "BM_PlainPassEndpoints"},
       {"BM_WeakComponents", "BM_TextbookBfsLabels"},
       {"BM_WeakComponents", "BM_WeakComponentsOneThread"},
       {"BM_StrongComponents", "BM_TextbookBfsLabels"}},
      [] { fmt::print("{} edges, {} nodes, {} threads\n", graph().m, graph().n, orbel::core::thread_count()); });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
