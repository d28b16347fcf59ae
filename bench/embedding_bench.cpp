// FastRP, the similarity index and the exact similar-node scan beside their
// peers (bench/peers/embedding_peers.py, its own process) on one graph in one
// run: a bundle imported from a "u v" edge list (bench/gen_pareto_graph.py)
// and the list itself.
//
//   embedding_bench BUNDLE EDGE_LIST
//
// 1. FastRP (dim 64, hops 3) through its run adapter, which stores the
//    embedding in the bundle: seconds, N x dim per second and the peak RSS
//    against the run's reservation; beside python3-scipy sparse products from
//    a python3-sklearn SparseRandomProjection start.
// 2. The index over the stored rows (M 16, ef_construction 200): build
//    seconds, query latency (k 10, ef 64) and recall@10 against our exact
//    scan; beside python3-hnswlib over the same rows with the same M and ef.
// 3. The exact scan in rows per second beside python3-numpy E @ q with
//    argpartition on the same matrix.
// ORBEL_BENCH_QUERIES (default 200) queries are drawn from the indexed rows.
// ORBEL_BENCH_PEERS=0 skips the peers.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include "analysis/embedding_runs.hpp"
#include "analysis/embedding_store.hpp"
#include "analysis/similar_nodes.hpp"
#include "analysis/similarity_index.hpp"
#include "core/budget.hpp"
#include "core/job.hpp"
#include "core/pool.hpp"
#include "core/random.hpp"
#include "store/dataset.hpp"
#include "peer_metrics.hpp"

namespace {

using namespace orbel;

constexpr std::uint32_t kDim = 64, kHops = 3;
constexpr std::size_t kM = 16, kEf = 200, kK = 10, kSearchEf = 64;

using bench::seconds_of;

double peak_rss_gib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0 / (1ull << 30);
}

std::optional<std::map<std::string, std::string>> peer(std::vector<std::string> args) {
  if (!bench::peers_wanted()) return std::nullopt;
  auto metrics = bench::run_peer_metrics("embedding_peers.py", args);
  if (!metrics) fmt::print("  peer `{}` did not run (scripts/install-peers.sh)\n", args.front());
  return metrics;
}

}  // namespace

int main(int argc, char** argv) {
  auto input = bench::open_peer_bench_input(argc, argv, "embedding_bench");
  if (!input) return 2;
  char const* queries_env = std::getenv("ORBEL_BENCH_QUERIES");
  std::size_t const queries = queries_env && *queries_env ? std::strtoull(queries_env, nullptr, 10) : 200;
  store::Dataset const& ds = *input->dataset;
  auto const* view = &input->view;
  std::uint64_t const n = view->arrays.node_count;
  fmt::print("{} threads, {} queries\n", core::thread_count(), queries);

  // 1. FastRP.
  auto params = analysis::resolve_params_from_texts(*analysis::registry_find("fastrp"),
                                                    std::vector<analysis::ParamText>{{"dim", std::to_string(kDim)},
                                                                                     {"hops", std::to_string(kHops)}})
                    .value();
  auto const job = core::new_job_handle("bench");
  core::MemoryBudget const budget(std::uint64_t{1} << 40);
  double const rss_before = peak_rss_gib();
  std::optional<core::Result<analysis::AnalysisResult>> ran;
  double const fastrp_s = seconds_of([&] { ran = analysis::run_fastrp({*view, params, job, budget}); });
  if (!*ran) {
    fmt::print(stderr, "fastrp: {}\n", ran->error().display());
    return 1;
  }
  double const reserved_gib = static_cast<double>((6ull * kDim + 192) * n) / (1ull << 30);
  fmt::print("  ours   fastrp          {:>9.3f} s  {:>12.0f} values/s  peak RSS {:.2f} GiB (was {:.2f}; reserved {:.2f})\n",
             fastrp_s, double(n) * kDim / fastrp_s, peak_rss_gib(), rss_before, reserved_gib);
  if (auto p = peer({"fastrp", input->edge_list, std::to_string(n), std::to_string(kDim), std::to_string(kHops)})) {
    double const peer_s = std::stod(p->at("algorithm_s"));
    fmt::print("  scipy  fastrp          {:>9.3f} s  {:>12.0f} values/s\n", peer_s, double(n) * kDim / peer_s);
    fmt::print("  ours / scipy   time {:>6.3f} x   (aim: at most 0.5 x)\n", fastrp_s / peer_s);
  }

  // The stored rows, as the peers read them.
  auto embedding = analysis::load_embedding(ds, "fastrp").value();
  std::vector<float> rows(n * kDim);
  core::parallel_for(0, n, 4096, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i)
      analysis::embedding_row_f32(embedding, static_cast<std::uint32_t>(i), std::span(rows).subspan(i * kDim, kDim));
  });
  auto const rows_file = std::filesystem::temp_directory_path() / fmt::format("orbel-embedding-{}.f32", ::getpid());
  std::ofstream(rows_file, std::ios::binary)
      .write(reinterpret_cast<char const*>(rows.data()), static_cast<std::streamsize>(rows.size() * sizeof(float)));
  std::vector<std::uint32_t> ids;
  for (std::uint32_t i = 0; i < n; ++i)
    if (std::any_of(rows.begin() + i * kDim, rows.begin() + (i + 1) * kDim, [](float v) { return v != 0; }))
      ids.push_back(i);
  if (ids.empty() || queries == 0) {
    fmt::print("  no non-zero rows or no queries: index and scan skipped\n");
    std::filesystem::remove(rows_file);
    return 0;
  }
  std::vector<float> points(ids.size() * kDim);
  for (std::size_t p = 0; p < ids.size(); ++p)
    std::copy_n(rows.begin() + ids[p] * kDim, kDim, points.begin() + p * kDim);
  core::Xoshiro256 rng(1);
  std::vector<std::uint32_t> picks(queries);
  for (auto& q : picks) q = ids[rng.next() % ids.size()];

  // 2. The index.
  std::optional<core::Result<analysis::SimilarityIndex>> index;
  double const build_s = seconds_of([&] { index = analysis::build_index_in_memory(points, ids, kDim, kM, kEf); });
  points = {};
  if (!*index) {
    fmt::print(stderr, "index: {}\n", index->error().display());
    return 1;
  }
  std::size_t found = 0;
  double query_s = 0, scan_s = 0;
  for (auto q : picks) {
    auto const query = std::span<const float>(rows).subspan(std::size_t{q} * kDim, kDim);
    std::vector<std::pair<std::uint32_t, float>> hits;
    query_s += seconds_of([&] { hits = (*index)->search(query, kK, kSearchEf); });
    std::vector<analysis::ScoredSimilar> exact;
    scan_s += seconds_of([&] { exact = analysis::exact_similar_scan(embedding, query, std::nullopt, kK); });
    for (auto const& e : exact)
      found += std::any_of(hits.begin(), hits.end(), [&](auto const& h) { return h.first == e.node; });
  }
  double const recall = double(found) / double(kK * queries);
  fmt::print("  ours   index build     {:>9.3f} s  query {:.4f} ms  recall@10 {:.4f}  ({} points)\n", build_s,
             query_s / queries * 1000, recall, ids.size());
  if (auto p = peer({"hnsw", rows_file.string(), std::to_string(n), std::to_string(kDim), std::to_string(kM),
                     std::to_string(kEf), std::to_string(queries)})) {
    double const peer_s = std::stod(p->at("algorithm_s"));
    fmt::print("  hnswlib index build   {:>9.3f} s  query {} ms  recall@10 {}\n", peer_s, p->at("query_ms"),
               p->at("recall10"));
    fmt::print("  ours / hnswlib build {:>6.3f} x   (aim: at most 1.1 x, recall@10 >= 0.95, queries under 1 ms)\n",
               build_s / peer_s);
  }

  // 3. The exact scan.
  double const rows_per_s = double(n) * double(queries) / scan_s;
  fmt::print("  ours   exact scan      {:>9.3f} s  {:>14.0f} rows/s\n", scan_s, rows_per_s);
  if (auto p = peer({"scan", rows_file.string(), std::to_string(n), std::to_string(kDim), std::to_string(queries)})) {
    double const peer_s = std::stod(p->at("algorithm_s"));
    fmt::print("  numpy  exact scan      {:>9.3f} s  {:>14} rows/s\n", peer_s, p->at("rows_per_s"));
    fmt::print("  ours / numpy   time {:>6.3f} x   (aim: at most 0.5 x)\n", scan_s / peer_s);
  }
  std::filesystem::remove(rows_file);
  return 0;
}
