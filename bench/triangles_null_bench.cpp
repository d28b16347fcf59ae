// Per-node triangle counting, degree-preserving edge swaps and the exact
// triad census, beside their python3 peers in one run, on one graph: a
// bundle imported from a "u v" edge list and the edge list itself, which the
// peers read.
//
//   orbel-graph import pareto.txt --out pareto.bundle --directed --no-header
//   triangles_null_bench pareto.bundle pareto.txt
//
// The input is bench/gen_pareto_graph.py's heavy-tailed graph (1 M nodes,
// 10 M edges by default). Kernels and peers:
// - triangles per node of the undirected projection (`node_triangle_counts`)
//   on 1 and 8 threads (ORBEL_BENCH_TRIANGLES_THREADS, "1,8"), beside
//   python3-igraph transitivity_local_undirected;
// - swap attempts per second per thread on the directed simple graph, one
//   replica alone and one replica per thread at once, with
//   ORBEL_BENCH_SWEEPS (default 1) attempts per pair, beside python3-graph-tool
//   random_rewire(model="configuration") (sequential);
// - the exact triad census of the directed graph of the first
//   ORBEL_BENCH_TRIAD_EDGES (default 1,000,000) edge rows, on the same
//   thread counts, beside python3-igraph Graph.triad_census.
// Peers run in their own processes (bench/peers/triangles_null_peers.py),
// which report their load time apart; ORBEL_BENCH_TRIANGLES_PEERS=0 skips
// them. Printed: seconds (or attempts per second) per kernel, checks that
// must agree with the peers', and ours as a multiple of the peer.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include "analysis/edge_swaps.hpp"
#include "analysis/triangle_runs.hpp"
#include "analysis/triangles.hpp"
#include "core/job.hpp"
#include "core/pool.hpp"
#include "core/random.hpp"
#include "peer_metrics.hpp"
#include "store/dataset.hpp"
#include "thread_counts.hpp"

namespace {

using namespace orbel;
using bench::seconds_of;

std::uint64_t env_count(char const* variable, std::uint64_t fallback) {
  char const* env = std::getenv(variable);
  return env && *env ? std::strtoull(env, nullptr, 10) : fallback;
}

using PeerResult = bench::TimedPeer;

std::optional<PeerResult> peer(std::vector<std::string> const& args) {
  return bench::run_timed_peer("triangles_null_peers.py", args);
}

}  // namespace

int main(int argc, char** argv) {
  auto input = bench::open_peer_bench_input(argc, argv, "triangles_null_bench");
  if (!input) return argc != 3 ? 2 : 1;
  auto* const view = &input->view;
  std::string const file = input->edge_list;
  bool const peers = !(std::getenv("ORBEL_BENCH_TRIANGLES_PEERS") && std::string(std::getenv("ORBEL_BENCH_TRIANGLES_PEERS")) == "0");
  auto const threads = bench::thread_counts("ORBEL_BENCH_TRIANGLES_THREADS", "1,8");

  // ---- Triangles per node.
  fmt::print("\ntriangles per node (undirected projection)\n");
  std::map<std::size_t, double> tri_seconds;
  std::uint64_t triangles = 0;
  for (auto t : threads) {
    core::PrivatePool pool(t);
    std::vector<std::uint64_t> counts;
    tri_seconds[t] = pool.run([&] { return seconds_of([&] { counts = analysis::node_triangle_counts(*view); }); });
    triangles = std::accumulate(counts.begin(), counts.end(), std::uint64_t{0}) / 3;
    fmt::print("  ours {:>2} threads {:>9.3f} s  triangles {}\n", t, tri_seconds[t], triangles);
  }
  std::optional<PeerResult> tri_peer;
  if (peers) tri_peer = peer({"triangles", file});

  // ---- Swaps.
  std::uint64_t const sweeps = env_count("ORBEL_BENCH_SWEEPS", 1);
  auto const list = analysis::build_simple_edge_list(*view);
  std::uint64_t const attempts = sweeps * list.pairs.size();
  fmt::print("\nswaps ({} attempts per replica on {} simple directed pairs)\n", attempts, list.pairs.size());
  std::map<std::size_t, double> swap_rate;  // attempts per second per thread
  for (auto t : threads) {
    std::vector<analysis::SimpleEdgeList> copies(t, list);
    core::PrivatePool pool(t);
    double const s = pool.run([&] {
      return seconds_of([&] {
        tbb::parallel_for(std::size_t{0}, t, [&](std::size_t r) {
          analysis::randomise_edges(copies[r], attempts, core::item_seed(1, r));
        });
      });
    });
    swap_rate[t] = static_cast<double>(attempts) / s;
    fmt::print("  ours {:>2} replicas on {:>2} threads {:>9.3f} s  {:.3e} attempts/s per thread\n", t, t, s,
               swap_rate[t]);
  }
  std::optional<PeerResult> swap_peer;
  if (peers) swap_peer = peer({"rewire", file, std::to_string(sweeps)});

  // ---- Triad census of a slice.
  std::uint64_t const slice = std::min<std::uint64_t>(env_count("ORBEL_BENCH_TRIAD_EDGES", 1'000'000), view->arrays.edge_count);
  auto sliced = *view;
  sliced.edge_mask = analysis::bitset_with_len(view->arrays.edge_count);
  for (std::uint64_t e = 0; e < slice; ++e) analysis::bitset_insert(*sliced.edge_mask, e);
  fmt::print("\nexact triad census of the first {} edge rows\n", slice);
  analysis::ParamValues params;
  params["exact-limit"] = json::Value(~std::uint64_t{0});
  params["samples"] = json::Value(std::uint64_t{0});
  params["null"] = json::Value(std::uint64_t{0});
  params["seed"] = json::Value(std::uint64_t{1});
  auto const job = core::new_job_handle("bench");
  core::MemoryBudget const budget(std::uint64_t{1} << 40);
  std::map<std::size_t, double> triad_seconds;
  std::string triad_check;
  for (auto t : threads) {
    core::PrivatePool pool(t);
    std::optional<analysis::AnalysisResult> result;
    triad_seconds[t] = pool.run([&] {
      return seconds_of([&] { result = analysis::run_triads({sliced, params, job, budget}).value(); });
    });
    triad_check = fmt::format("t021C {} t030T {}", result->meta.stats.at("t021C").value,
                              result->meta.stats.at("t030T").value);
    fmt::print("  ours {:>2} threads {:>9.3f} s  {}\n", t, triad_seconds[t], triad_check);
  }
  std::optional<PeerResult> triad_peer;
  if (peers) triad_peer = peer({"triads", file, std::to_string(slice)});

  fmt::print("\nratios (aims: triangles <= 0.25 x igraph on 8 threads; swaps per thread >= 1.5 x graph-tool; "
             "triads <= 0.5 x igraph on 8 threads)\n");
  if (tri_peer) {
    for (auto const& [t, s] : tri_seconds) fmt::print("  triangles {:>2} threads / igraph      {:>7.3f} x\n", t, s / tri_peer->kernel);
    if (tri_peer->metrics.at("triangles") != std::to_string(triangles))
      fmt::print("  CHECK triangles: ours {} vs igraph {}\n", triangles, tri_peer->metrics.at("triangles"));
  }
  if (swap_peer) {
    double const peer_rate = std::stod(swap_peer->metrics.at("attempts")) / swap_peer->kernel;
    for (auto const& [t, rate] : swap_rate)
      fmt::print("  swaps/s per thread, {:>2} threads / graph-tool {:>7.3f} x\n", t, rate / peer_rate);
  }
  if (triad_peer) {
    for (auto const& [t, s] : triad_seconds) fmt::print("  triads    {:>2} threads / igraph      {:>7.3f} x\n", t, s / triad_peer->kernel);
    auto const peer_check = fmt::format("t021C {} t030T {}", triad_peer->metrics.at("t021C"), triad_peer->metrics.at("t030T"));
    if (peer_check != triad_check) fmt::print("  CHECK triads: ours {} vs igraph {}\n", triad_check, peer_check);
  }
  return 0;
}
