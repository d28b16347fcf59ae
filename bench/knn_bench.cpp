// The knn command's table-to-tables step (without import and layout) beside
// its peers on the same clustered Float32 vectors in one run.
//
//   node bench/gen_knn_vectors.cjs ROWS DIM DIR
//   knn_bench DIR ROWS DIM [K]
//
// DIR holds vectors.arrow (read by us) and vectors.f32 (the same rows, raw,
// read by the peers). K defaults to 10; ORBEL_KNN_METRIC=euclidean switches
// the metric (cosine otherwise).
//
// 1. Ours: knn_graph from vectors.arrow into a tables folder, with the time
//    of each stage (read table, build index, search neighbours, write tables)
//    taken from its progress cell, and the peak RSS.
// 2. recall@10 of our neighbour lists (a second build on the raw rows)
//    against an exact scan of 1,000 sampled rows.
// 3. python3-hnswlib building and searching the same rows with the same M,
//    ef_construction, breadth and thread count (bench/peers/knn_peers.py);
//    python3-sklearn's brute-force NearestNeighbors(n_jobs=-1) as the exact
//    baseline when ROWS is at most 200,000.
// ORBEL_BENCH_PEERS=0 skips the peers.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include "core/hnsw_spaces.hpp"
#include "core/pool.hpp"
#include "core/progress.hpp"
#include "core/random.hpp"
#include "import/knn.hpp"
#include "peer_metrics.hpp"

namespace {

using namespace orbel;
namespace fs = std::filesystem;

double peak_rss_gib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0 / (1ull << 30);
}

// Seconds spent in each stage of a cell, watched every millisecond.
class StageClock {
 public:
  explicit StageClock(core::ProgressCell cell) : cell_(std::move(cell)), thread_([this] { watch(); }) {}
  ~StageClock() { stop(); }
  void stop() {
    if (!thread_.joinable()) return;
    done_ = true;
    thread_.join();
    close(std::chrono::steady_clock::now());
  }
  std::map<std::string, double> const& seconds() const { return seconds_; }

 private:
  void close(std::chrono::steady_clock::time_point now) {
    if (!stage_.empty()) seconds_[stage_] += std::chrono::duration<double>(now - since_).count();
  }
  void watch() {
    while (!done_) {
      auto const stage = core::progress_snapshot(cell_).stage;
      auto const now = std::chrono::steady_clock::now();
      if (stage != stage_) {
        close(now);
        stage_ = stage;
        since_ = now;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  core::ProgressCell cell_;
  std::atomic<bool> done_{false};
  std::string stage_;
  std::chrono::steady_clock::time_point since_;
  std::map<std::string, double> seconds_;
  std::thread thread_;
};

std::optional<std::map<std::string, std::string>> peer(std::vector<std::string> const& args) {
  if (!bench::peers_wanted()) return std::nullopt;
  auto metrics = bench::run_peer_metrics("knn_peers.py", args);
  if (!metrics) fmt::print("  peer `{}` did not run (python3-hnswlib, python3-sklearn: scripts/install-peers.sh)\n",
                           args.front());
  return metrics;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    fmt::print(stderr, "usage: knn_bench DIR ROWS DIM [K]  (inputs: node bench/gen_knn_vectors.cjs ROWS DIM DIR)\n");
    return 2;
  }
  fs::path const dir = argv[1];
  std::uint64_t const n = std::strtoull(argv[2], nullptr, 10), dim = std::strtoull(argv[3], nullptr, 10);
  std::uint64_t const k = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 10;
  char const* metric_env = std::getenv("ORBEL_KNN_METRIC");
  bool const euclidean = metric_env && std::string_view(metric_env) == "euclidean";
  auto const metric = euclidean ? import::KnnMetric::Euclidean : import::KnnMetric::Cosine;
  std::string const space = euclidean ? "euclidean" : "cosine";
  fmt::print("{} rows x {} dims, k {}, {}, {} threads\n", n, dim, k, space, core::thread_count());

  // 1. Ours, table to tables.
  import::KnnRequest request;
  request.input = dir / "vectors.arrow";
  request.vector_column = "embedding";
  request.id_column = "doc_id";
  request.k = k;
  request.metric = metric;
  request.tables_dir = dir / fmt::format("bench-{}.knn-tables", ::getpid());
  request.budget = core::MemoryBudget(std::uint64_t{1} << 40);
  core::ProgressCell cell("knn");
  request.progress = cell;
  std::optional<core::Result<import::KnnTables>> written;
  StageClock clock(cell);
  double const total_s = bench::seconds_of([&] { written = import::knn_graph(request); });
  clock.stop();
  if (!*written) {
    fmt::print(stderr, "knn: {}\n", written->error().display());
    return 1;
  }
  auto const& stages = clock.seconds();
  auto stage_s = [&](std::string const& s) { return stages.contains(s) ? stages.at(s) : 0.0; };
  double const build_s = stage_s("build index"), search_s = stage_s("search neighbours");
  fmt::print("  ours   read {:.3f} s  build {:.3f} s  search {:.3f} s  write {:.3f} s  total {:.3f} s  "
             "({} edges, peak RSS {:.2f} GiB)\n",
             stage_s("read table"), build_s, search_s, stage_s("write tables"), total_s, (*written)->edges,
             peak_rss_gib());
  fs::remove_all(request.tables_dir);

  // 2. Recall@10 on the raw rows.
  std::vector<float> rows(n * dim);
  std::ifstream(dir / "vectors.f32", std::ios::binary)
      .read(reinterpret_cast<char*>(rows.data()), static_cast<std::streamsize>(rows.size() * sizeof(float)));
  auto lists = import::knn_neighbours(rows, n, dim, k, metric, request.budget);
  if (!lists) {
    fmt::print(stderr, "knn: {}\n", lists.error().display());
    return 1;
  }
  std::size_t const samples = std::min<std::uint64_t>(1000, n), want = std::min<std::uint64_t>(10, lists->k);
  core::Xoshiro256 rng(7);
  std::vector<std::uint64_t> picks(samples);
  for (auto& p : picks) p = rng.below(n);
  std::atomic<std::uint64_t> found{0};
  core::parallel_for(0, samples, 1, [&](std::size_t lo, std::size_t hi) {
    std::vector<std::pair<float, std::uint32_t>> d(n);
    for (std::size_t s = lo; s < hi; ++s) {
      auto const i = picks[s];
      std::span<const float> const all(rows);
      for (std::uint64_t j = 0; j < n; ++j) {
        auto const a = all.subspan(i * dim, dim), b = all.subspan(j * dim, dim);
        d[j] = {j == i ? std::numeric_limits<float>::infinity()
                       : euclidean ? core::euclidean_distance(a, b) : core::cosine_distance(a, b),
                static_cast<std::uint32_t>(j)};
      }
      std::partial_sort(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(want), d.end());
      std::uint64_t hits = 0;
      for (std::size_t t = 0; t < want; ++t)
        for (std::uint32_t e = 0; e < std::min<std::uint32_t>(lists->count[i], static_cast<std::uint32_t>(want)); ++e)
          hits += lists->target[i * lists->k + e] == d[t].second;
      found += hits;
    }
  });
  double const recall = double(found) / double(samples * want);
  fmt::print("  ours   recall@10 {:.4f} over {} sampled rows (aim: at least 0.95)\n", recall, samples);

  // 3. Peers.
  std::string const raw = (dir / "vectors.f32").string();
  if (auto p = peer({"hnsw", raw, std::to_string(n), std::to_string(dim), std::to_string(k), space,
                     std::to_string(core::thread_count())})) {
    double const peer_s = std::stod(p->at("algorithm_s"));
    fmt::print("  hnswlib build {} s  search {} s  total {:.3f} s\n", p->at("build_s"), p->at("search_s"), peer_s);
    fmt::print("  ours / hnswlib  build + search {:>6.3f} x   (aim: at most 1.1 x)\n", (build_s + search_s) / peer_s);
    fmt::print("  ours / hnswlib  table to tables {:>6.3f} x   (aim: at most 1.5 x)\n", total_s / peer_s);
  }
  if (n <= 200'000) {
    if (auto p = peer({"brute", raw, std::to_string(n), std::to_string(dim), std::to_string(k), space})) {
      double const brute_s = std::stod(p->at("algorithm_s"));
      fmt::print("  sklearn brute force {:.3f} s\n", brute_s);
      fmt::print("  sklearn / ours  {:>8.2f} x faster   (aim: at least 20 x)\n", brute_s / total_s);
    }
  }
  return 0;
}
