// Building a frozen scope's counts: the edge-type mask, the node popcount and
// the one pass over all edges that counts those kept with both endpoints in
// scope, on random endpoints with half the nodes in scope, at one thread and
// at all threads; beside
//   - python3-numpy counting the same edges as
//     np.count_nonzero(node_set[src] & node_set[dst] & edge_mask) on the same
//     arrays (written once to .npy files in DIR);
//   - one pass over the endpoint arrays (their sum), the memory bound.
//
//   scope_bench [DIR] [benchmark flags]
//
// ORBEL_SCOPE_BENCH_EDGES lists the edge counts (default
// "10000000,100000000"); ORBEL_BENCH_PEERS=0 skips numpy. Aim: all threads
// at most 1/3 of numpy's time, one thread no slower than numpy.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <tbb/task_arena.h>

#include "analysis/graph_arrays.hpp"
#include "analysis/graph_view.hpp"
#include "control/scope.hpp"
#include "core/pool.hpp"
#include "npy_file.hpp"
#include "peer_metrics.hpp"
#include "ratio_reporter.hpp"

namespace {

namespace fs = std::filesystem;
using orbel::analysis::BitSet;

// Owns all arrays of one edge count. The selector keeps types "a" and "c", which are codes 0 and 2
// in type_names; the mask prepared for numpy in main repeats these two codes by hand, so both
// places must change together.
struct Input {
  std::uint64_t nodes = 0;
  std::vector<std::uint32_t> src, dst;
  std::vector<std::uint16_t> etype;
  std::vector<std::string> type_names{"a", "b", "c", "d"};
  BitSet node_set;
  orbel::analysis::EdgeSelector selector{std::vector<std::string>{"a", "c"}, std::nullopt, std::nullopt};

  // The spans point into this object's vectors, so the result must not outlive the Input or a
  // resize of them.
  orbel::analysis::GraphArrays arrays() const {
    orbel::analysis::GraphArrays g;
    g.node_count = nodes;
    g.edge_count = src.size();
    g.src = src;
    g.dst = dst;
    g.etype = std::span<const std::uint16_t>(etype);
    g.type_names = std::span<const std::string>(type_names);
    return g;
  }
};

// Gives each node eight outgoing edges on average: 10,000,000 edges make 1,250,000 nodes. Seeding
// with the edge count makes the input repeatable.
Input make_input(std::uint64_t edges) {
  Input in;
  // The lower bound of 1 keeps the modulo below from dividing by zero when there are fewer than
  // eight edges.
  in.nodes = std::max<std::uint64_t>(edges / 8, 1);
  std::mt19937_64 rng(edges);
  in.src.resize(edges);
  in.dst.resize(edges);
  in.etype.resize(edges);
  for (std::uint64_t e = 0; e < edges; ++e) {
    // One 64-bit draw supplies both endpoints, the low half for src and the high half for dst.
    // Loops and repeated edges can occur.
    std::uint64_t const r = rng();
    in.src[e] = static_cast<std::uint32_t>((r & 0xffffffff) % in.nodes);
    in.dst[e] = static_cast<std::uint32_t>((r >> 32) % in.nodes);
    in.etype[e] = static_cast<std::uint16_t>(rng() & 3);
  }
  in.node_set = orbel::analysis::bitset_with_len(in.nodes);
  for (std::uint64_t v = 0; v < in.nodes; ++v) {
    // Half of the nodes are in scope, so about a quarter of the edges have both endpoints there,
    // and half of those have a kept type. Roughly one edge in eight is counted.
    if (rng() & 1) orbel::analysis::bitset_insert(in.node_set, v);
  }
  return in;
}

// What build_scope spends beyond copying: mask, popcount, edge pass.
std::uint64_t scope_counts(Input const& in) {
  auto mask = orbel::analysis::build_edge_mask(in.selector, in.arrays());
  // Stops the program on an error or when no mask came back, as the edge pass below dereferences
  // it and the time would mean nothing.
  if (!mask || !*mask) std::abort();
  std::uint64_t const nodes = orbel::analysis::bitset_count(in.node_set);
  // Adding nodes to edges has no meaning of its own; it makes both counts part of the result, so
  // neither can be optimized away.
  return nodes + orbel::control::count_scope_edges(in.src, in.dst, &in.node_set, &**mask);
}

// Reads both endpoint arrays once with next to no arithmetic, as a floor for any pass over the
// edges. Each piece sums into a local and stores it once in its own slot, so the threads need no
// lock.
std::uint64_t endpoint_pass(Input const& in) {
  std::size_t const pieces = orbel::core::thread_count() * 4;
  std::vector<std::uint64_t> partial(pieces, 0);
  orbel::core::parallel_pieces(in.src.size(), pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    std::uint64_t s = 0;
    // The two IDs are added in 32 bits before widening. With 100,000,000 edges they stay below
    // 12,500,000, so the sum does not wrap.
    for (std::size_t e = lo; e < hi; ++e) s += in.src[e] + in.dst[e];
    partial[p] = s;
  });
  return std::accumulate(partial.begin(), partial.end(), std::uint64_t{0});
}

template <class F>
void run_at(benchmark::State& state, int threads, F&& f) {
  // A count of 0 leaves the number of threads to TBB. The arena is created before the loop, so its
  // setup is not timed.
  tbb::task_arena arena(threads > 0 ? threads : tbb::task_arena::automatic);
  for (auto _ : state) arena.execute([&] { benchmark::DoNotOptimize(f()); });
}

// Empty items are skipped, so "10,,20" gives 10 and 20, while an item that does not start with a
// number makes stoull throw.
std::vector<std::uint64_t> sizes() {
  char const* env = std::getenv("ORBEL_SCOPE_BENCH_EDGES");
  std::string text = env ? env : "10000000,100000000";
  std::vector<std::uint64_t> out;
  std::stringstream ss(text);
  for (std::string item; std::getline(ss, item, ',');) {
    if (!item.empty()) out.push_back(std::stoull(item));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path const dir = orbel::bench::take_folder_argument(argc, argv);
  std::vector<std::pair<std::string, std::string>> pairs;
  // The benchmarks hold references to the inputs and run only after this loop. When the vector
  // grows it moves the pointers and not the Inputs, so those references stay valid.
  static std::vector<std::unique_ptr<Input>> inputs;
  for (std::uint64_t edges : sizes()) {
    inputs.push_back(std::make_unique<Input>(make_input(edges)));
    Input const& in = *inputs.back();
    std::string const tag = fmt::format("{}", edges);
    for (int threads : {1, 0}) {
      std::string const t = threads ? "t1" : "all";
      benchmark::RegisterBenchmark(fmt::format("scope_counts/{}/{}", tag, t).c_str(),
                                   [&in, threads](benchmark::State& s) { run_at(s, threads, [&] { return scope_counts(in); }); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(fmt::format("endpoint_pass/{}/{}", tag, t).c_str(),
                                   [&in, threads](benchmark::State& s) { run_at(s, threads, [&] { return endpoint_pass(in); }); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      // These names lack the suffix the library adds to a full benchmark name, such as /real_time.
      // They still match because the reporter also files each time under the function name.
      pairs.emplace_back(fmt::format("scope_counts/{}/{}", tag, t), fmt::format("numpy_count/{}", tag));
      pairs.emplace_back(fmt::format("scope_counts/{}/{}", tag, t), fmt::format("endpoint_pass/{}/{}", tag, t));
    }
    if (!orbel::bench::peers_wanted()) continue;
    std::vector<std::uint8_t> node_bytes(in.nodes), mask_bytes(in.src.size());
    // Unpacks the bit set to one byte per node, the layout of numpy's bool type. numpy gets its
    // edge mask ready-made, whereas scope_counts builds one and counts the nodes within its time.
    for (std::uint64_t v = 0; v < in.nodes; ++v) node_bytes[v] = orbel::analysis::bitset_contains(in.node_set, v);
    for (std::size_t e = 0; e < mask_bytes.size(); ++e) mask_bytes[e] = in.etype[e] == 0 || in.etype[e] == 2;
    auto const file = [&](char const* what) { return (dir / fmt::format("scope-bench-{}-{}.npy", what, tag)).string(); };
    orbel::bench::write_npy(file("src"), in.src, "<u4");
    orbel::bench::write_npy(file("dst"), in.dst, "<u4");
    orbel::bench::write_npy(file("nodes"), node_bytes, "|b1");
    orbel::bench::write_npy(file("mask"), mask_bytes, "|b1");
    auto peer = orbel::bench::run_peer_metrics("scope_numpy.py", {file("src"), file("dst"), file("nodes"), file("mask"), "3"});
    if (peer) {
      auto mask = orbel::analysis::build_edge_mask(in.selector, in.arrays());
      // Counted once more outside the timing, so that our edge count can be printed beside numpy's
      // for comparison.
      auto const ours = orbel::control::count_scope_edges(in.src, in.dst, &in.node_set, &**mask);
      fmt::print("edges {}: ours {} numpy {}\n", tag, ours, peer->at("edges"));
      // Makes numpy's time a row of its own, which the pairs above use as baseline. Without it the
      // reporter skips those ratios.
      orbel::bench::register_measured(fmt::format("numpy_count/{}", tag), std::stod(peer->at("algorithm_s")));
    } else {
      fmt::print("numpy peer did not run (python3-numpy: scripts/install-peers.sh)\n");
    }
    // Removes the files whether or not the peer ran. At 100,000,000 edges src and dst alone take
    // 400 MB each.
    for (char const* what : {"src", "dst", "nodes", "mask"}) fs::remove(file(what));
  }
  benchmark::Initialize(&argc, argv);
  orbel::bench::RatioReporter reporter(std::move(pairs), [] {
    fmt::print("\nours / baseline (aims: scope_counts all <= 0.33 x numpy_count, t1 <= 1 x numpy_count)\n");
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
