// Graph views and queries. The edge mask and the masked symmetric projection
// on 100 M edges (ORBEL_BENCH_EDGES overrides) are printed as multiples of a
// plain parallel pass over the same arrays, measured in the same run, so the
// figures say how close they come to memory bandwidth. The graph queries run
// at the caps the application passes them; their latencies are printed as
// they are.

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "ratio_reporter.hpp"
#include <fmt/format.h>

#include "analysis/graph_view.hpp"
#include "analysis/interest.hpp"
#include "analysis/link_candidates.hpp"
#include "analysis/neighbour_rows.hpp"
#include "analysis/neighbourhood.hpp"
#include "analysis/shortest_path.hpp"
#include "analysis/symmetric.hpp"
#include "core/pool.hpp"

namespace {

using namespace orbel::analysis;

std::uint64_t edge_count() {
  if (const char* v = std::getenv("ORBEL_BENCH_EDGES"); v && *v) return std::strtoull(v, nullptr, 10);
  return 100'000'000;
}

// A random directed multigraph with average degree 16 and all three roles,
// held in plain vectors; the stored projection is made by the masked build
// with every edge kept.
struct BenchGraph {
  std::uint64_t n = 0, m = 0;
  std::vector<std::uint32_t> src, dst, out_nbr, out_eid, in_nbr, in_eid;
  std::vector<std::uint64_t> out_off, in_off;
  std::vector<float> weight;
  std::vector<std::int64_t> t0;
  std::vector<std::uint16_t> etype;
  std::vector<std::string> names{"a", "b", "c", "d"};
  std::optional<SymmetricCsr> sym;
  // Holds spans into the vectors above and into sym, so those must not be resized once the
  // constructor has bound them, and a copied BenchGraph would still refer to the original's
  // storage.
  GraphArrays arrays;

  BenchGraph() {
    m = edge_count();
    // 100 M edges give 6,250,000 nodes. The minimum of 2 makes sure that node 1, where the queries
    // start, exists even for a tiny edge count.
    n = std::max<std::uint64_t>(m / 16, 2);
    src.resize(m);
    dst.resize(m);
    weight.resize(m);
    t0.resize(m);
    etype.resize(m);
    // An edge's values depend on its index alone, so the graph is the same for any thread count or
    // split of the range.
    orbel::core::parallel_for(0, m, 1 << 16, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t e = lo; e < hi; ++e) {
        // The shifts and multiplications spread the index over 64 bits. They would map 0 to 0, so
        // adding 1 keeps edge 0 from getting zero in all its fields.
        std::uint64_t x = (e + 1) * 0x9E3779B97F4A7C15ull;
        x ^= x >> 31;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 29;
        src[e] = static_cast<std::uint32_t>(x % n);
        // The target uses the upper half of x, so that it does not simply repeat the source.
        // Self-loops and parallel edges can still occur.
        dst[e] = static_cast<std::uint32_t>((x >> 32) % n);
        // The remainder of x by 1,000,000 settles the next three values together: 250,500 gives
        // weight 5.0, time 250,500 and type 0, the first of names.
        weight[e] = static_cast<float>(x % 1000) / 100.0f;
        t0[e] = static_cast<std::int64_t>(x % 1'000'000);
        etype[e] = static_cast<std::uint16_t>(x % 4);
      }
    });
    rows(src, dst, out_off, out_nbr, out_eid);
    // The same routine with the endpoints swapped gives the incoming rows.
    rows(dst, src, in_off, in_nbr, in_eid);
    arrays.node_count = n;
    arrays.edge_count = m;
    // The spans are bound only now, after the vectors have reached their final size, since a later
    // resize could move the storage.
    arrays.src = src;
    arrays.dst = dst;
    arrays.out_rows = {out_off, out_nbr, out_eid};
    arrays.in_rows = {in_off, in_nbr, in_eid};
    arrays.weight = std::span<const float>(weight);
    arrays.t0 = std::span<const std::int64_t>(t0);
    arrays.etype = std::span<const std::uint16_t>(etype);
    arrays.type_names = std::span<const std::string>(names);
    auto view = *build_full_view(arrays, {});
    view.edge_mask = bitset_with_len(m);
    for (auto& w : view.edge_mask->words) w = ~std::uint64_t{0};
    // Clears the bits past the final edge: with m = 130 the last word keeps 2 bits and becomes 3.
    // Without the test, a multiple of 64 would give (1 << 0) - 1 = 0 and drop 64 real edges.
    if (m % 64) view.edge_mask->words.back() = (std::uint64_t{1} << (m % 64)) - 1;
    // Needs the rows and the full mask in place. Its result is stored in sym first, because the
    // spans set on the next line point into it.
    sym.emplace(build_symmetric_csr(view));
    arrays.sym = {sym->off, sym->nbr, sym->mult, sym->w};
  }

  // A counting sort of the edges by key. Keys {1, 0, 1} with n = 2 give offsets {0, 1, 3} and edge
  // IDs {1, 0, 2}: row 0 holds edge 1, and row 1 holds edges 0 and 2.
  void rows(std::vector<std::uint32_t> const& key, std::vector<std::uint32_t> const& other,
            std::vector<std::uint64_t>& off, std::vector<std::uint32_t>& nbr, std::vector<std::uint32_t>& eid) {
    off.assign(n + 1, 0);
    // Counting one place to the right lets the running sum below turn the counts into row starts,
    // with m in the last entry.
    for (auto k : key) off[k + 1]++;
    for (std::uint64_t i = 0; i < n; ++i) off[i + 1] += off[i];
    nbr.resize(m);
    eid.resize(m);
    // A separate set of write positions, because placing an edge advances its row's position while
    // off must keep the starts.
    std::vector<std::uint64_t> cur(off.begin(), off.end() - 1);
    // Ascending order leaves the edges of a row sorted by ID. The IDs are 32 bits wide, so m must
    // stay below 2^32.
    for (std::uint32_t e = 0; e < m; ++e) {
      auto p = cur[key[e]]++;
      nbr[p] = other[e];
      eid[p] = e;
    }
  }
};

// Built on the first call and shared from then on. The benchmarks call it ahead of their timed
// loops, so the build is not counted.
BenchGraph& graph() {
  static BenchGraph g;
  return g;
}

// By the way the columns are generated, about 0.5 x 0.8 x 0.8 = 32% of the edges have type a or c,
// a time inside the window and a weight of at least 2.
EdgeSelector selection() {
  EdgeSelector s;
  s.types = std::vector<std::string>{"a", "c"};
  s.window = {{100'000, 900'000}};
  s.min_weight = 2.0f;
  return s;
}

// Reads the three role arrays the mask reads, with the same pool and grain.
void BM_PlainPassRoleArrays(benchmark::State& state) {
  auto& g = graph();
  for (auto _ : state) {
    std::vector<std::uint64_t> words((g.m + 63) / 64);
    // A grain of 1024 words covers 65,536 edges. A word belongs to a single piece, so threads do
    // not write to the same one.
    orbel::core::parallel_for(0, words.size(), 1024, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t w = lo; w < hi; ++w) {
        std::uint64_t acc = 0;
        // The minimum stops the last word at the final edge: with m = 130, word 2 reads only edges
        // 128 and 129.
        for (std::size_t e = w * 64; e < std::min<std::size_t>(g.m, w * 64 + 64); ++e) {
          acc += g.etype[e] + static_cast<std::uint64_t>(g.t0[e]) + static_cast<std::uint64_t>(g.weight[e]);
        }
        words[w] = acc;
      }
    });
    benchmark::DoNotOptimize(words.data());
  }
}

void BM_EdgeMask(benchmark::State& state) {
  auto& g = graph();
  auto sel = selection();
  for (auto _ : state) {
    auto mask = build_edge_mask(sel, g.arrays);
    benchmark::DoNotOptimize(mask);
  }
}

// Reads the endpoints and the mask bit of every edge, as the two edge passes
// of the masked projection do.
void BM_PlainPassEndpoints(benchmark::State& state) {
  auto& g = graph();
  // Both layers of the result are unwrapped unchecked, which relies on this selection being
  // accepted and producing a mask.
  auto mask = **build_edge_mask(selection(), g.arrays);
  for (auto _ : state) {
    // One slot per piece, so the pieces add up without atomics; 8 threads give 65 slots.
    std::vector<std::uint64_t> sums(orbel::core::thread_count() * 8 + 1);
    orbel::core::parallel_pieces(g.m, sums.size(), [&](std::size_t p, std::size_t lo, std::size_t hi) {
      std::uint64_t acc = 0;
      for (std::size_t e = lo; e < hi; ++e) acc += bitset_contains(mask, e) ? g.src[e] + g.dst[e] : 0;
      sums[p] = acc;
    });
    benchmark::DoNotOptimize(sums.data());
  }
}

void BM_MaskedProjection(benchmark::State& state) {
  auto& g = graph();
  // The view, with its selection applied, is made once outside the loop, so the projection alone
  // is timed.
  auto view = *build_full_view(g.arrays, selection());
  for (auto _ : state) {
    auto csr = build_symmetric_csr(view);
    benchmark::DoNotOptimize(csr.nbr.data());
  }
}

void BM_ReachWithinHops(benchmark::State& state) {
  auto& g = graph();
  std::vector<std::uint32_t> seeds{1};
  for (auto _ : state) benchmark::DoNotOptimize(reach_within_hops(g.arrays, seeds, Direction::Both, 3, 20'000, 2'000'000));
}

void BM_ShortestPath(benchmark::State& state) {
  auto& g = graph();
  for (auto _ : state) {
    // Runs from node 1 to the last node, which are the same node when the graph has its minimum of
    // 2.
    benchmark::DoNotOptimize(shortest_path_bidirectional(g.arrays, 1, static_cast<std::uint32_t>(g.n - 1), 5'000'000));
  }
}

void BM_TwoHopCandidates(benchmark::State& state) {
  auto& g = graph();
  for (auto _ : state) benchmark::DoNotOptimize(two_hop_candidates(g.arrays, 1, 20, 50'000'000));
}

void BM_DegreeOfInterest(benchmark::State& state) {
  auto& g = graph();
  std::vector<std::uint32_t> seeds{1};
  // The out-degree, read as the difference of neighbouring offsets. The extra entry at the end of
  // out_off makes this valid for the last node too.
  auto interest = [&](std::uint32_t v) { return static_cast<double>(g.out_off[v + 1] - g.out_off[v]); };
  // Picks out nodes 0, 17, 34 and so on, a fixed choice that keeps runs comparable.
  auto bonus = [](std::uint32_t v) { return v % 17 == 0; };
  for (auto _ : state) {
    benchmark::DoNotOptimize(most_interesting_nearby(g.arrays, seeds, Direction::Both, 2, 300, seeds, 20, interest,
                                                     bonus, DoiWeights{}, 2'000'000, 20'000'000));
  }
}

void BM_NeighbourPage(benchmark::State& state) {
  auto& g = graph();
  for (auto _ : state) benchmark::DoNotOptimize(neighbour_page(g.arrays, 1, Direction::Both, 5, 25));
}

BENCHMARK(BM_PlainPassRoleArrays)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_EdgeMask)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainPassEndpoints)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MaskedProjection)->Unit(benchmark::kMillisecond)->Iterations(3);
// From here on no iteration count is set, so the library chooses one from how long a query takes.
BENCHMARK(BM_ReachWithinHops)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShortestPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoHopCandidates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DegreeOfInterest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NeighbourPage)->Unit(benchmark::kMicrosecond);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The names must match the registered functions. The first of a pair is divided by the second,
  // so 60 ms against a plain pass of 40 ms is 1.5.
  orbel::bench::RatioReporter reporter({{"BM_EdgeMask", "BM_PlainPassRoleArrays"}, {"BM_MaskedProjection", "BM_PlainPassEndpoints"}},
                                 [] { fmt::print("{} edges, {} nodes\n", graph().m, graph().n); });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
