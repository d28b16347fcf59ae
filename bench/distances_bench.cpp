// Sampled betweenness, exact closeness, HyperBall and local clustering,
// beside their python3 peers in one run, on one graph: a bundle imported from
// a "u v" edge list and the edge list itself, which the peers read.
//
//   /usr/bin/python3 bench/peers/distances_peers.py generate ba50k.txt 50000 5
//   orbel-graph import ba50k.txt --out ba50k.bundle --undirected --no-header
//   distances_bench ba50k.bundle ba50k.txt
//
// ORBEL_BENCH_DISTANCES picks the kernels (comma-separated, default
// "betweenness,closeness,hyperball,clustering"):
// - betweenness: the analysis with its defaults (ε 0.005, δ 0.1) beside the
//   exact betweenness of python3-graph-tool (parallel) and python3-igraph;
//   time ratios and the overlap of the top-100 lists;
// - closeness: method=exact beside python3-graph-tool closeness;
// - hyperball: HyperBall rounds per second at 16, 64 and 256 registers, and
//   the exact mode beside python3-graph-tool closeness(harmonic=True);
// - clustering: beside python3-graph-tool local_clustering and python3-igraph
//   transitivity_local_undirected.
// ORBEL_BENCH_DISTANCES_PEERS lists the peers to run ("graph-tool,igraph" by
// default; "none" skips them). Ours runs on ORBEL_BENCH_DISTANCES_THREADS
// threads ("8"). Peers run in their own processes and report their load time
// apart.

#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "analysis/distance_runs.hpp"
#include "analysis/hyperball.hpp"
#include "analysis/params.hpp"
#include "analysis/registry.hpp"
#include "core/job.hpp"
#include "core/pool.hpp"
#include "peer_metrics.hpp"
#include "thread_counts.hpp"

namespace {

using namespace orbel;
using bench::seconds_of;

std::set<std::string> env_list(char const* variable, std::string const& fallback) {
  char const* env = std::getenv(variable);
  std::string text = env && *env ? env : fallback;
  std::set<std::string> out;
  std::istringstream in(text);
  for (std::string item; std::getline(in, item, ',');) out.insert(item);
  return out;
}

using PeerResult = bench::TimedPeer;

std::optional<PeerResult> peer(std::vector<std::string> const& args) {
  return bench::run_timed_peer("distances_peers.py", args);
}

analysis::ParamValues params_of(std::string_view name, std::vector<analysis::ParamText> const& texts) {
  return analysis::resolve_params_from_texts(*analysis::registry_find(name), texts).value();
}

double overlap(std::vector<std::string> const& ours, std::string const& peer_list) {
  std::set<std::string> theirs;
  std::istringstream in(peer_list);
  for (std::string item; std::getline(in, item, ',');) theirs.insert(item);
  std::size_t common = 0;
  for (auto const& id : ours) common += theirs.contains(id) ? 1 : 0;
  return theirs.empty() ? 0.0 : static_cast<double>(common) / static_cast<double>(theirs.size());
}

}  // namespace

int main(int argc, char** argv) {
  auto input = bench::open_peer_bench_input(argc, argv, "distances_bench");
  if (!input) return argc != 3 ? 2 : 1;
  auto const& view = input->view;
  std::string const file = input->edge_list;
  std::string const directed = view.arrays.directed ? "1" : "0";
  auto const kernels = env_list("ORBEL_BENCH_DISTANCES", "betweenness,closeness,hyperball,clustering");
  auto const peers = env_list("ORBEL_BENCH_DISTANCES_PEERS", "graph-tool,igraph");
  auto const threads = bench::thread_counts("ORBEL_BENCH_DISTANCES_THREADS", "8").back();
  core::PrivatePool pool(threads);
  auto const job = core::new_job_handle("bench");
  core::MemoryBudget const budget(std::uint64_t{1} << 40);
  std::vector<std::string> ratios;

  auto run = [&](analysis::AnalysisRunFn fn, analysis::ParamValues const& params, analysis::AnalysisResult& out) {
    return pool.run([&] { return seconds_of([&] { out = fn({view, params, job, budget}).value(); }); });
  };
  auto ratio_line = [&](std::string const& what, double ours, std::optional<PeerResult> const& p) {
    if (p) ratios.push_back(fmt::format("  {:<44} {:>8.3f} x", what, ours / p->kernel));
  };

  if (kernels.contains("betweenness")) {
    fmt::print("\nbetweenness (KADABRA defaults) on {} threads\n", threads);
    analysis::AnalysisResult r;
    double const s = run(&analysis::run_betweenness, params_of("betweenness", {}), r);
    std::vector<std::string> top;
    for (auto const& row : r.tables.at(0).rows) top.push_back(*row.at(0).as_string());
    fmt::print("  ours {:>9.3f} s  samples {}  bound_met {}\n", s, r.meta.stats.at("samples").value,
               r.meta.stats.at("bound_met").value);
    for (std::string name : {"graph-tool", "igraph"}) {
      if (!peers.contains(name)) continue;
      auto p = peer({"betweenness-" + name, file, directed});
      ratio_line("betweenness / exact " + name + " (aim <= 0.1)", s, p);
      if (p) ratios.push_back(fmt::format("  top-100 overlap with {:<23} {:>8.3f}   (aim >= 0.9)", name, overlap(top, p->metrics.at("top100"))));
    }
  }
  if (kernels.contains("closeness")) {
    fmt::print("\nexact closeness on {} threads\n", threads);
    analysis::AnalysisResult r;
    double const s = run(&analysis::run_closeness, params_of("closeness", {{"method", "exact"}}), r);
    fmt::print("  ours {:>9.3f} s\n", s);
    if (peers.contains("graph-tool"))
      ratio_line("exact closeness / graph-tool (aim <= 0.5)", s, peer({"closeness-graph-tool", file, directed}));
  }
  if (kernels.contains("hyperball")) {
    fmt::print("\nHyperBall on {} threads\n", threads);
    for (std::uint32_t m : {16u, 64u, 256u}) {
      analysis::BallCounts counts;
      double const s = pool.run([&] {
        return seconds_of([&] {
          counts = analysis::hyperball_counters(view, analysis::Direction::Both, m, 2, 1, 1000, budget, nullptr, {})
                       .value();
        });
      });
      fmt::print("  {:>3} registers: {} rounds in {:.3f} s, {:.2f} rounds/s\n", m, counts.rounds, s,
                 static_cast<double>(counts.rounds) / s);
    }
    analysis::AnalysisResult r;
    double const s = run(&analysis::run_hyperball, params_of("hyperball", {{"method", "exact"}}), r);
    fmt::print("  exact mode {:>9.3f} s\n", s);
    if (peers.contains("graph-tool"))
      ratio_line("exact harmonic / graph-tool", s, peer({"harmonic-graph-tool", file, directed}));
  }
  if (kernels.contains("clustering")) {
    fmt::print("\nclustering on {} threads\n", threads);
    analysis::AnalysisResult r;
    double const s = run(&analysis::run_clustering, params_of("clustering", {}), r);
    fmt::print("  ours {:>9.3f} s  average {:.6g}\n", s, r.meta.stats.at("average_clustering").value);
    for (std::string name : {"graph-tool", "igraph"}) {
      if (peers.contains(name)) ratio_line("clustering / " + name + " (aim <= 0.5 x faster)", s, peer({"clustering-" + name, file}));
    }
  }
  fmt::print("\nratios (ours / peer, the peer's load time excluded)\n");
  for (auto const& line : ratios) fmt::print("{}\n", line);
  return 0;
}
