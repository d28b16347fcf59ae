// The meta-node edge count (count_group_edges: for every edge, each pair of
// distinct groups holding its source and its target) over EDGES random edges
// of NODES nodes with GROUPS overlapping groups (each node in a group with
// probability 1/4), beside numpy: group masks from the packed bit sets, one
// bincount of the pair codes mask[src] * 256 + mask[dst], and the matrix from
// the code counts (bench/peers/meta_edges_numpy.py, Debian's /usr/bin/python3).
//
// Sizes: ORBEL_BENCH_META_EDGES (100000000), ORBEL_BENCH_META_NODES
// (10000000), ORBEL_BENCH_META_GROUPS (8, at most 8 for the peer);
// ORBEL_BENCH_META_DIR holds the peer's raw arrays (the temporary folder by
// default; removed afterwards); ORBEL_BENCH_META_PEERS=0 skips numpy.
// Printed: our best of three at 1 thread and at all threads, numpy's best of
// three, and ours as a multiple of numpy's time (aim: <= 0.33 at 8 threads).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "analysis/bitset.hpp"
#include "app/jobs/view_jobs.hpp"
#include "app_exports_rows.hpp"
#include "core/durable.hpp"
#include "core/pool.hpp"
#include "core/random.hpp"
#include "peer_metrics.hpp"

namespace {

std::uint64_t meta_size(char const* variable, std::uint64_t fallback) {
  char const* env = std::getenv(variable);
  if (!env || !*env) return fallback;
  char* end = nullptr;
  std::uint64_t const v = std::strtoull(env, &end, 10);
  return end && *end == '\0' && v > 0 ? v : fallback;
}

template <class T>
bool write_raw(std::filesystem::path const& file, std::span<T const> v) {
  auto const status = orbel::core::write_file_durable(
      file, std::span<std::byte const>(reinterpret_cast<std::byte const*>(v.data()), v.size_bytes()));
  if (!status) fmt::print("could not write {}: {}\n", file.string(), status.error().display());
  return status.has_value();
}

// Best of three, in seconds.
template <class F>
double best_of_three(F const& work) {
  double best = 1e300;
  for (int i = 0; i < 3; ++i) {
    auto const t0 = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace

void report_meta_rows() {
  using orbel::analysis::BitSet;
  std::uint64_t const m = meta_size("ORBEL_BENCH_META_EDGES", 100'000'000);
  std::uint64_t const n = std::min<std::uint64_t>(meta_size("ORBEL_BENCH_META_NODES", 10'000'000), 0xFFFFFFFFu);
  std::uint64_t const g = std::min<std::uint64_t>(meta_size("ORBEL_BENCH_META_GROUPS", 8), 64);

  // Endpoints and memberships from item seeds, so any thread count makes the same input.
  std::vector<std::uint32_t> src(m), dst(m);
  orbel::core::parallel_for(0, m, 1 << 20, [&](std::size_t lo, std::size_t hi) {
    orbel::core::Xoshiro256 rng(orbel::core::item_seed(11, lo));
    for (std::size_t e = lo; e < hi; ++e) {
      std::uint64_t const r = rng.next();
      src[e] = static_cast<std::uint32_t>((r & 0xFFFFFFFFu) % n);
      dst[e] = static_cast<std::uint32_t>((r >> 32) % n);
    }
  });
  std::vector<BitSet> groups(g, orbel::analysis::bitset_with_len(n));
  for (std::uint64_t j = 0; j < g; ++j) {
    auto& words = groups[j].words;
    orbel::core::parallel_for(0, words.size(), 4096, [&](std::size_t lo, std::size_t hi) {
      orbel::core::Xoshiro256 rng(orbel::core::item_seed(23 + j, lo));
      for (std::size_t w = lo; w < hi; ++w) words[w] = rng.next() & rng.next();  // each bit with probability 1/4
    });
    if (n % 64) words.back() &= (std::uint64_t{1} << (n % 64)) - 1;
  }
  std::vector<BitSet const*> sets;
  for (auto const& s : groups) sets.push_back(&s);

  orbel::core::init_global_pool();
  std::size_t const all = orbel::core::thread_count();
  std::uint64_t total = 0;
  auto count = [&] {
    auto const counts = orbel::app::count_group_edges(src, dst, sets);
    total = 0;
    for (auto c : counts.counts) total += c;
  };
  double const ours_one = orbel::core::PrivatePool(1).run([&] { return best_of_three(count); });
  double const ours_all = best_of_three(count);
  fmt::print("meta-node edges: {} edges, {} nodes, {} groups\n", m, n, g);
  fmt::print("{:<28} {:>10.3f} ms\n", "meta_edges/threads:1", ours_one * 1e3);
  fmt::print("{:<28} {:>10.3f} ms\n", fmt::format("meta_edges/threads:{}", all), ours_all * 1e3);

  if (!orbel::bench::peers_enabled("ORBEL_BENCH_META_PEERS") || g > 8) return;
  char const* dir_env = std::getenv("ORBEL_BENCH_META_DIR");
  std::filesystem::path const dir =
      std::filesystem::path(dir_env && *dir_env ? dir_env : std::filesystem::temp_directory_path().string()) /
      fmt::format("orbel-meta-bench-{}", ::getpid());
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::vector<std::uint64_t> packed;
  for (auto const& s : groups) packed.insert(packed.end(), s.words.begin(), s.words.end());
  bool const written = write_raw(dir / "src.u32", std::span<std::uint32_t const>(src)) &&
                       write_raw(dir / "dst.u32", std::span<std::uint32_t const>(dst)) &&
                       write_raw(dir / "groups.u64", std::span<std::uint64_t const>(packed));
  // The peer's copy is in its files; ours need not stay beside it in memory.
  std::vector<std::uint32_t>().swap(src);
  std::vector<std::uint32_t>().swap(dst);
  if (written) {
    auto const script = orbel::bench::peer_script_path("meta_edges_numpy.py");
    auto const run = orbel::bench::run_metric_command(
        fmt::format("cd '{}' && /usr/bin/python3 '{}' '{}' {} {} 3 2>&1", script.parent_path().string(),
                    script.string(), dir.string(), n, g),
        true);
    auto const s = run.metrics.find("meta_numpy_s");
    auto const t = run.metrics.find("meta_numpy_total");
    if (s == run.metrics.end() || s->second <= 0) {
      fmt::print("numpy peer did not run (python3-numpy: scripts/install-deps.sh)\n");
    } else {
      if (t != run.metrics.end() && static_cast<std::uint64_t>(t->second) != total)
        fmt::print("MISMATCH: numpy counted {} pairs, we counted {}\n", static_cast<std::uint64_t>(t->second), total);
      fmt::print("{:<28} {:>10.3f} ms\n", "numpy_bincount", s->second * 1e3);
      fmt::print("{:<28} {:>7.2f} x {}\n", "meta_edges/threads:1", ours_one / s->second, "numpy_bincount");
      fmt::print("{:<28} {:>7.2f} x {}\n", fmt::format("meta_edges/threads:{}", all), ours_all / s->second,
                 "numpy_bincount");
    }
  }
  std::filesystem::remove_all(dir, ec);
}
