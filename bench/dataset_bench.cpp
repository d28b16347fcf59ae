// Dataset build, open and structural check at scale: a graph of 10 M nodes and
// 100 M edges with integer IDs and one of 1 M nodes and 10 M edges with text
// IDs (ORBEL_BENCH_DATASET_SCALE multiplies both sizes, e.g. 0.01 for a quick
// run). Each stage is timed at 1 thread and at all threads and printed as rows
// per second and as a ratio to a memcpy of the endpoint arrays measured in the
// same run, since absolute times on shared machines are noisy. Peak memory is
// the process's resident high-water mark after each graph.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/budget.hpp"
#include "core/pool.hpp"
#include "store/array.hpp"
#include "store/builder.hpp"
#include "store/csr.hpp"
#include "store/dataset.hpp"
#include "store/ids.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orbel;
using Clock = std::chrono::steady_clock;

double scale() {
  if (const char* v = std::getenv("ORBEL_BENCH_DATASET_SCALE"); v && *v) return std::strtod(v, nullptr);
  return 1.0;
}

struct Graph {
  std::string label;
  std::uint64_t nodes = 0;
  bool text_ids = false;
  std::vector<std::uint32_t> src, dst;
};

// Skewed random endpoints (a quarter of the edges touch a few hubs), so rows
// have very different lengths as in real graphs.
Graph make_graph(std::string label, std::uint64_t nodes, std::uint64_t edges, bool text_ids) {
  Graph g{std::move(label), nodes, text_ids, std::vector<std::uint32_t>(edges), std::vector<std::uint32_t>(edges)};
  core::parallel_pieces(edges, 64, [&](std::size_t piece, std::size_t lo, std::size_t hi) {
    std::mt19937_64 rng(piece + 1);
    for (std::size_t e = lo; e < hi; ++e) {
      const std::uint64_t r = rng();
      g.src[e] = static_cast<std::uint32_t>((r & 3) == 0 ? (r >> 8) % 64 : (r >> 8) % nodes);
      g.dst[e] = static_cast<std::uint32_t>((r >> 40) % nodes);
    }
  });
  return g;
}

std::string text_id(std::uint64_t row) { return fmt::format("node-{:x}", row * 0x9e3779b97f4a7c15ull); }

double seconds_of(std::function<void()> const& f) {
  const auto t0 = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::uint64_t peak_rss_bytes() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  return static_cast<std::uint64_t>(ru.ru_maxrss) * 1024;
}

void report(std::string const& stage, std::size_t threads, std::uint64_t rows, double secs, double baseline_rate) {
  const double rate = rows / secs;
  fmt::print("{:<40} {:>3} threads  {:>10.3f} s  {:>14.0f} rows/s  {:>8.3f} x memcpy\n", stage, threads, secs, rate,
             rate / baseline_rate);
}

void run_graph(Graph const& g, std::size_t threads, double baseline_rate) {
  core::PrivatePool pool(threads);
  const std::uint64_t n = g.nodes;
  const std::uint64_t m = g.src.size();
  pool.run([&] {
    // ID sort over an in-memory column.
    std::vector<std::uint64_t> offsets{0};
    std::vector<std::uint8_t> bytes;
    std::vector<std::int64_t> ints;
    if (g.text_ids) {
      for (std::uint64_t v = 0; v < n; ++v) {
        auto s = text_id(v);
        bytes.insert(bytes.end(), s.begin(), s.end());
        offsets.push_back(bytes.size());
      }
    } else {
      ints.resize(n);
      for (std::uint64_t v = 0; v < n; ++v) ints[v] = static_cast<std::int64_t>(v * 0x9e3779b97f4a7c15ull >> 1);
    }
    const store::IdColumn column = g.text_ids ? store::text_id_column(offsets, bytes) : store::i64_id_column(ints);
    report(g.label + " ID sort", threads, n,
           seconds_of([&] { benchmark::DoNotOptimize(store::sort_id_rows(column)); }), baseline_rate);

    {
      std::vector<std::uint64_t> off(n + 1), in_off(n + 1);
      std::vector<std::uint32_t> eid(m), nbr(m), in_eid(m), in_nbr(m);
      report(g.label + " compressed rows (out)", threads, m,
             seconds_of([&] { benchmark::DoNotOptimize(store::fill_compressed_rows(g.src, g.dst, off, eid, nbr)); }),
             baseline_rate);
      report(g.label + " checksum of rows", threads, m, seconds_of([&] {
               benchmark::DoNotOptimize(store::checksum_bytes(std::as_bytes(std::span(eid))));
               benchmark::DoNotOptimize(store::checksum_bytes(std::as_bytes(std::span(nbr))));
             }),
             baseline_rate);
      // The import projects from the rows it has just written, as here.
      benchmark::DoNotOptimize(store::fill_compressed_rows(g.dst, g.src, in_off, in_eid, in_nbr));
      report(g.label + " symmetric projection of rows", threads, m, seconds_of([&] {
               benchmark::DoNotOptimize(store::project_symmetric_rows(store::CompressedRowsView{off, nbr, eid},
                                                                      store::CompressedRowsView{in_off, in_nbr, in_eid},
                                                                      std::nullopt));
             }),
             baseline_rate);
    }

    // End to end through the builder: rows, finish, commit, open, check.
    const fs::path dest = fs::temp_directory_path() / fmt::format("orbel-dataset-bench-{}-{}", ::getpid(), threads);
    core::MemoryBudget budget(core::default_memory_limit_bytes());
    bool ok = true;
    const double build = seconds_of([&] {
      auto b = store::new_dataset_builder(dest, g.label, true, store::EntitySchema{g.text_ids ? store::IdType::Utf8
                                                                                              : store::IdType::I64},
                                          store::EntitySchema{}, true);
      if (!b) {
        fmt::print("builder: {}\n", b.error().display());
        ok = false;
        return;
      }
      for (std::uint64_t v = 0; v < n && ok; ++v) {
        std::string id;
        store::IdRef ref = g.text_ids ? store::IdRef{std::string_view(id = text_id(v))} : store::IdRef{ints[v]};
        ok = push_node_row(*b, ref, {}).has_value();
      }
      for (std::uint64_t e = 0; e < m && ok; ++e) ok = push_edge_row(*b, std::nullopt, {}).has_value();
      auto done = finish_dataset_build(std::move(*b), g.src, g.dst, store::Provenance{}, budget);
      if (!done) {
        fmt::print("finish: {}\n", done.error().display());
        ok = false;
      }
    });
    if (!ok) return;
    report(g.label + " build and commit (end to end)", threads, m, build, baseline_rate);
    store::DatasetHandle ds;
    const double open = seconds_of([&] {
      auto r = store::open_dataset(dest);
      if (r) ds = *r;
    });
    fmt::print("{:<40} {:>3} threads  {:>10.6f} s\n", g.label + " open", threads, open);
    if (ds) report(g.label + " structural check", threads, n + m, seconds_of([&] {
                     benchmark::DoNotOptimize(ds->check_structure());
                   }),
                   baseline_rate);
    ds.reset();
    std::error_code ec;
    fs::remove_all(dest, ec);
  });
}

}  // namespace

int main() {
  const double k = scale();
  std::vector<Graph> graphs;
  graphs.push_back(make_graph("int IDs", static_cast<std::uint64_t>(10e6 * k), static_cast<std::uint64_t>(100e6 * k),
                              false));
  graphs.push_back(make_graph("text IDs", static_cast<std::uint64_t>(1e6 * k), static_cast<std::uint64_t>(10e6 * k),
                              true));
  for (auto const& g : graphs) {
    // Baseline: copying both endpoint arrays once, in elements per second.
    std::vector<std::uint32_t> a(g.src.size()), b(g.dst.size());
    const double copy = seconds_of([&] {
      std::memcpy(a.data(), g.src.data(), g.src.size() * 4);
      std::memcpy(b.data(), g.dst.data(), g.dst.size() * 4);
      benchmark::ClobberMemory();
    });
    const double baseline_rate = g.src.size() / std::max(copy, 1e-9);
    fmt::print("{}: {} nodes, {} edges; memcpy of the endpoints {:.0f} rows/s\n", g.label, g.nodes, g.src.size(),
               baseline_rate);
    for (std::size_t threads : {std::size_t{1}, core::thread_count()}) run_graph(g, threads, baseline_rate);
    fmt::print("{} peak resident memory {:.2f} GiB\n\n", g.label, peak_rss_bytes() / double(1ull << 30));
  }
  return 0;
}
