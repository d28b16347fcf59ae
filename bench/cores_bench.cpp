// Core numbers and the core/fringe decomposition, with weak and strong
// components, beside their python3 peers in one run, on one graph: a bundle
// imported from a "u v" edge list and the edge list itself, which the peers
// read. Ours runs through the analyses' run adapters on 1 and 8 threads
// (ORBEL_BENCH_CORES_THREADS overrides, "1,8"); each peer runs in its own
// process (bench/peers/), which reports its load time apart from the kernel
// time. ORBEL_BENCH_CORES_PEERS=0 skips the peers.
//
//   orbel-graph import pareto.txt --out pareto.bundle --directed --no-header
//   cores_bench pareto.bundle pareto.txt
//
// The input is bench/gen_pareto_graph.py's heavy-tailed graph (1 M nodes,
// 10 M edges by default). Printed: seconds per kernel, the degeneracy and
// component counts of both sides (they must agree; ours counts the IDs that
// no edge names as isolated nodes, as the peers do), and ours as a multiple
// of the faster peer's kernel time.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "analysis/components.hpp"
#include "analysis/peeling_runs.hpp"
#include "core/pool.hpp"
#include "store/dataset.hpp"
#include "store/ids.hpp"
#include "peer_metrics.hpp"
#include "thread_counts.hpp"

namespace {

using namespace orbel;

using bench::seconds_of;

struct Row {
  std::string kernel;
  std::map<std::size_t, double> ours;  // seconds by thread count
  std::string ours_check;              // degeneracy or component count
  // (peer, kernel seconds, load seconds or NaN, its check value)
  std::vector<std::tuple<std::string, double, double, std::string>> peers;
};

}  // namespace

int main(int argc, char** argv) {
  auto input = bench::open_peer_bench_input(argc, argv, "cores_bench");
  if (!input) return argc != 3 ? 2 : 1;
  auto& ds = input->dataset;
  auto* const view = &input->view;
  std::string const file = input->edge_list;
  // The peers number vertices 0 ... largest ID, so IDs that no edge names are
  // isolated vertices there and add to their component counts.
  std::uint64_t ids = 0;
  for (std::uint64_t v = 0; v < view->arrays.node_count; ++v) {
    auto const text = store::id_text(store::external_id_at(ds->node_id_column(), v));
    std::uint64_t id = 0;
    std::from_chars(text.data(), text.data() + text.size(), id);
    ids = std::max(ids, id + 1);
  }
  std::uint64_t const unnamed = ids > view->arrays.node_count ? ids - view->arrays.node_count : 0;

  analysis::ParamValues params;
  params["connector_max_degree"] = json::Value(std::uint64_t{64});
  auto const job = core::new_job_handle("bench");
  core::MemoryBudget const budget(std::uint64_t{1} << 40);
  analysis::RunContext const ctx{*view, params, job, budget};

  Row cores{"cores"}, decompose{"decompose"}, wcc{"wcc"}, scc{"scc"};
  for (std::size_t t : bench::thread_counts("ORBEL_BENCH_CORES_THREADS", "1,8")) {
    core::PrivatePool pool(t);
    pool.run([&] {
      std::optional<analysis::AnalysisResult> result;
      cores.ours[t] = seconds_of([&] { result = analysis::run_cores(ctx).value(); });
      cores.ours_check = fmt::format("{}", result->meta.stats.at("degeneracy").value);
      decompose.ours[t] = seconds_of([&] { result = analysis::run_decompose(ctx).value(); });
      decompose.ours_check = fmt::format("{} in the 2-core", result->meta.stats.at("two_core").value);
      std::optional<analysis::Components> c;
      wcc.ours[t] = seconds_of([&] { c = analysis::weak_components(*view, nullptr).value(); });
      wcc.ours_check = fmt::format("{}", c->count() + unnamed);
      scc.ours[t] = seconds_of([&] { c = analysis::strong_components(*view, nullptr).value(); });
      scc.ours_check = fmt::format("{}", c->count() + unnamed);
    });
    for (auto const* row : {&cores, &decompose, &wcc, &scc}) {
      fmt::print("  ours {:<10} {:>2} threads {:>9.3f} s  {}\n", row->kernel, t, row->ours.at(t), row->ours_check);
    }
  }

  char const* peers_env = std::getenv("ORBEL_BENCH_CORES_PEERS");
  if (peers_env && std::string(peers_env) == "0") return 0;
  struct PeerRun {
    Row* row;
    std::string name, script, arg, check_key;
  };
  PeerRun const runs[] = {
      {&cores, "igraph coreness", "cores_peers.py", "igraph", "degeneracy"},
      {&cores, "graph-tool kcore_decomposition", "cores_peers.py", "graph-tool", "degeneracy"},
      {&wcc, "igraph connected_components(weak)", "components_igraph.py", "weak", "components"},
      {&wcc, "graph-tool label_components", "components_graph_tool.py", "weak", "components"},
      {&scc, "igraph connected_components(strong)", "components_igraph.py", "strong", "components"},
      {&scc, "graph-tool label_components", "components_graph_tool.py", "strong", "components"},
  };
  for (auto const& r : runs) {
    std::optional<std::map<std::string, std::string>> m;
    double const wall = seconds_of([&] { m = bench::run_peer_metrics(r.script, {r.arg, file}); });
    if (!m) {
      fmt::print("  {:<36} did not run (python3-igraph, python3-graph-tool: scripts/install-peers.sh)\n", r.name);
      continue;
    }
    double const kernel = std::stod(m->at("algorithm_s"));
    // Scripts without a load figure: the rest of the process's wall time.
    double const load = m->contains("load_s") ? std::stod(m->at("load_s")) : wall - kernel;
    auto const check = m->contains(r.check_key) ? m->at(r.check_key) : "?";
    fmt::print("  {:<36} {:<6} {:>9.3f} s  (load {:.3f} s)  {}\n", r.name, r.row->kernel, kernel, load, check);
    r.row->peers.emplace_back(r.name, kernel, load, check);
  }

  fmt::print("\nratios (ours / peer kernel time; checks must agree)\n");
  for (auto const* row : {&cores, &wcc, &scc}) {
    if (row->peers.empty()) continue;
    auto const fastest = *std::min_element(row->peers.begin(), row->peers.end(),
                                           [](auto const& a, auto const& b) { return std::get<1>(a) < std::get<1>(b); });
    for (auto const& [t, s] : row->ours) {
      fmt::print("  {:<5} {:>2} threads / fastest peer ({}) {:>6.2f} x\n", row->kernel, t, std::get<0>(fastest),
                 s / std::get<1>(fastest));
    }
    for (auto const& [name, kernel, load, check] : row->peers) {
      if (check != row->ours_check) fmt::print("  CHECK {}: ours {} vs {} {}\n", row->kernel, row->ours_check, name, check);
    }
  }
  for (auto const& [name, kernel, load, check] : scc.peers) {
    if (name.starts_with("igraph") && scc.ours.contains(8)) {
      fmt::print("  scc    8 threads / {} {:>6.2f} x\n", name, scc.ours.at(8) / kernel);
    }
  }
  return 0;
}
