// The desktop application's per-node columns and its one parallel order,
// beside python3-numpy in the same run: the degree array and the inverse
// out-degree column on 10^7 and 10^8 nodes against numpy.diff of the same
// offset arrays, and "Members by degree" on 10^7 nodes against numpy.lexsort
// of the same keys (bench/peers/app_lists_numpy.py, under /usr/bin/python3).
//
//   app_lists_bench [FOLDER] [benchmark flags]
//
// FOLDER keeps the offset arrays as .npy files between runs (the temporary
// folder otherwise). ORBEL_BENCH_APP_LISTS_SIZES sets the node counts
// ("10000000,100000000"), ORBEL_BENCH_APP_LISTS_SORT_LIMIT the largest count
// that is also sorted (10000000), ORBEL_BENCH_APP_LISTS_THREADS the thread
// counts ("1,<all>"); ORBEL_BENCH_APP_LISTS_PEERS=0 skips numpy.
// Printed: the table, then ours as a multiple of numpy's time (aim at 8
// threads: at most 1/3).

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/lists/panel_orders.hpp"
#include "app/lists/state_lists.hpp"
#include "core/pool.hpp"
#include "core/random.hpp"
#include "peer_metrics.hpp"
#include "ratio_reporter.hpp"
#include "render/columns.hpp"
#include "thread_counts.hpp"

namespace {

// .npy version 1.0 header for n uint64 values, padded to 128 bytes.
std::string npy_header(std::size_t n) {
  std::string dict = fmt::format("{{'descr': '<u8', 'fortran_order': False, 'shape': ({},), }}", n);
  // The header has 6 magic bytes, 2 version bytes and a 2-byte length before the dictionary, so
  // padding the dictionary to 117 characters and adding the newline makes 10 + 118 = 128.
  dict.resize(128 - 10 - 1, ' ');
  dict += '\n';
  // The length 8 is given because the literal ends in a zero byte, which would otherwise be left
  // out of the string.
  std::string out("\x93NUMPY\x01\x00", 8);
  out += static_cast<char>(dict.size() & 0xff);
  out += static_cast<char>(dict.size() >> 8);
  return out + dict;
}

// n + 1 offsets of rows 0..15 long, the same for every run of one seed.
std::vector<std::uint64_t> offsets(std::size_t n, std::uint64_t seed) {
  std::vector<std::uint64_t> lengths(n + 1, 0);
  // The piece count depends on n alone, rounded up (10,000,000 gives 10), and each piece seeds its
  // own generator from its index, so the lengths do not change with the thread count.
  std::size_t const pieces = (n + (1 << 20) - 1) >> 20;
  orbel::core::parallel_pieces(n, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    orbel::core::Xoshiro256 rng(orbel::core::item_seed(seed, p));
    for (std::size_t i = lo; i < hi; ++i) lengths[i + 1] = rng.next() & 15;
  });
  // Each length sits one place after its row, behind a leading 0, so the running sum turns them
  // into offsets in place: lengths 3, 0, 7 become 0, 3, 3, 10.
  std::partial_sum(lengths.begin(), lengths.end(), lengths.begin());
  return lengths;
}

bool write_npy(std::filesystem::path const& file, std::vector<std::uint64_t> const& values) {
  // The array gets its final name only after a complete write, so a failed write leaves nothing
  // new under that name.
  auto const tmp = file.string() + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  std::string const header = npy_header(values.size());
  bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size() &&
            std::fwrite(values.data(), sizeof(std::uint64_t), values.size(), f) == values.size();
  // fclose comes first in the condition so that the file is closed even after a failed write, and
  // its own failure, such as a last flush that does not fit, counts too.
  ok = std::fclose(f) == 0 && ok;
  if (ok) std::filesystem::rename(tmp, file);
  return ok;
}

// Input for one node count: out and in each hold n + 1 offsets, and members stays empty above the
// sort limit.
struct Graph {
  std::vector<std::uint64_t> out, in;
  std::vector<std::uint32_t> members;
};

}  // namespace

int main(int argc, char** argv) {
  auto const dir = orbel::bench::take_folder_argument(argc, argv);
  benchmark::Initialize(&argc, argv);
  orbel::core::init_global_pool();
  std::size_t const all = orbel::core::thread_count();
  auto const threads = orbel::bench::thread_counts("ORBEL_BENCH_APP_LISTS_THREADS", fmt::format("1,{}", all));
  auto const sizes = orbel::bench::thread_counts("ORBEL_BENCH_APP_LISTS_SIZES", "10000000,100000000");
  std::size_t const sort_limit = orbel::bench::size_from("ORBEL_BENCH_APP_LISTS_SORT_LIMIT", "10000000");
  bool const peers = orbel::bench::peers_enabled("ORBEL_BENCH_APP_LISTS_PEERS");

  // The benchmark lambdas keep plain pointers to these graphs until the run at the end. Holding
  // each Graph by unique_ptr keeps its address fixed while the vector grows.
  std::vector<std::unique_ptr<Graph>> graphs;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::size_t n : sizes) {
    auto& g = *graphs.emplace_back(std::make_unique<Graph>());
    g.out = offsets(n, 11);
    g.in = offsets(n, 12);
    bool const sorted = n <= sort_limit;
    if (sorted) {
      g.members.resize(n);
      std::iota(g.members.begin(), g.members.end(), 0u);
      orbel::core::Xoshiro256 rng(13);
      // Shuffles from the back: place i - 1 swaps with one of the places 0 to i - 1. The fixed
      // seed makes the sort start from the same mixed order on each run.
      for (std::size_t i = n; i > 1; --i) std::swap(g.members[i - 1], g.members[rng.next() % i]);
    }
    Graph const* graph = &g;
    for (std::size_t t : threads) {
      // graph and t are captured by value because the loop variables are gone when the benches
      // run. The pool is built outside the timed loop, and UseRealTime reports wall time, since
      // the work is spread over the pool's threads.
      benchmark::RegisterBenchmark(fmt::format("degrees/{}/t{}", n, t).c_str(), [graph, t](benchmark::State& state) {
        orbel::core::PrivatePool pool(t);
        for (auto _ : state) pool.run([&] { benchmark::DoNotOptimize(orbel::app::lists::node_total_degrees(graph->out, graph->in)); });
      })->Unit(benchmark::kMillisecond)->UseRealTime();
      benchmark::RegisterBenchmark(fmt::format("inverse/{}/t{}", n, t).c_str(), [graph, t](benchmark::State& state) {
        orbel::core::PrivatePool pool(t);
        for (auto _ : state) pool.run([&] { benchmark::DoNotOptimize(orbel::render::inverse_out_degree_column(graph->out)); });
      })->Unit(benchmark::kMillisecond)->UseRealTime();
      if (sorted) {
        benchmark::RegisterBenchmark(fmt::format("members_by_degree/{}/t{}", n, t).c_str(),
                                     [graph, t](benchmark::State& state) {
                                       orbel::core::PrivatePool pool(t);
                                       for (auto _ : state) {
                                         // The members are ordered in place, so each iteration
                                         // needs a fresh shuffled copy; the copy is part of the
                                         // measured time.
                                         auto members = graph->members;
                                         pool.run([&] {
                                           orbel::app::lists::order_members_by_degree(members, graph->out, graph->in);
                                         });
                                         benchmark::DoNotOptimize(members.data());
                                       }
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      }
    }
    // The benches above are registered already, so leaving the loop body early drops only numpy
    // and its ratios for this size.
    if (!peers) continue;
    auto const out_file = dir / fmt::format("app-lists-out-{}.npy", n);
    auto const in_file = dir / fmt::format("app-lists-in-{}.npy", n);
    if (!write_npy(out_file, g.out) || !write_npy(in_file, g.in)) {
      fmt::print("could not write the offset arrays to {}\n", dir.string());
      continue;
    }
    auto const script = orbel::bench::peer_script_path("app_lists_numpy.py");
    auto const run = orbel::bench::run_metric_command(fmt::format("/usr/bin/python3 '{}' '{}' '{}' 3 {} 2>/dev/null",
                                                                  script.string(), out_file.string(),
                                                                  in_file.string(), sort_limit));
    // Both arrays are deleted whether or not the script succeeded; its results are already in run.
    std::filesystem::remove(out_file);
    std::filesystem::remove(in_file);
    if (!run.exit_ok || run.metrics.size() < 2) {
      fmt::print("numpy peer did not run on {} nodes (python3-numpy: scripts/install-deps.sh)\n", n);
      continue;
    }
    for (auto const& [key, seconds] : run.metrics) {
      // Drops the last two characters of the key, so degrees_s becomes numpy_degrees/10000000, the
      // form of name the pairs below use.
      orbel::bench::register_measured(fmt::format("numpy_{}/{}", key.substr(0, key.size() - 2), n), seconds);
    }
    for (std::size_t t : threads) {
      pairs.emplace_back(fmt::format("degrees/{}/t{}", n, t), fmt::format("numpy_degrees/{}", n));
      pairs.emplace_back(fmt::format("inverse/{}/t{}", n, t), fmt::format("numpy_inverse/{}", n));
      if (sorted) pairs.emplace_back(fmt::format("members_by_degree/{}/t{}", n, t), fmt::format("numpy_lexsort/{}", n));
    }
  }
  orbel::bench::RatioReporter reporter(std::move(pairs), [] {
    fmt::print("\nours / numpy (aim at 8 threads: at most 0.33 on every row)\n");
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
