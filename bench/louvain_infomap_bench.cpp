// Louvain and Infomap beside python3-igraph's community_multilevel and
// community_infomap(trials=1), in one run on one graph: a bundle imported
// from a stochastic block model "u v" edge list (bench/gen_sbm_graph.py) and
// the edge list itself, which the peer reads (bench/peers/
// louvain_infomap_peers.py, its own process). Ours runs through the
// analyses' run adapters on the shared pool.
//
//   louvain_infomap_bench louvain BUNDLE EDGE_LIST
//   louvain_infomap_bench infomap BUNDLE EDGE_LIST NODES BLOCKS
//
// louvain prints seconds, modularity (γ = 1) and communities of both, then
// our time as a multiple of the peer's and the modularity difference.
// infomap prints seconds, the NMI to the planted blocks (NODES nodes in
// BLOCKS equal blocks, as the generator made them) and modules of both, our
// time as a multiple of the peer's, and how far our search overshoots a
// short budget (ORBEL_BENCH_INFOMAP_BUDGET seconds, default 1).
// ORBEL_BENCH_PEERS=0 skips the peer.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "analysis/community_helpers.hpp"
#include "analysis/group_runs.hpp"
#include "analysis/infomap.hpp"
#include "analysis/partition_nmi.hpp"
#include "core/budget.hpp"
#include "core/job.hpp"
#include "store/dataset.hpp"
#include "store/ids.hpp"
#include "peer_metrics.hpp"

namespace {

using namespace orbel;

using bench::seconds_of;

// The default parameters of a registered analysis.
analysis::ParamValues defaults(std::string_view name) {
  return analysis::resolve_params_from_texts(*analysis::registry_find(name), {}).value();
}

std::vector<std::uint32_t> column_u32(analysis::AnalysisResult const& r, std::string_view name) {
  for (std::size_t i = 0; i < r.meta.columns.size(); ++i)
    if (r.meta.columns[i].name == name) return std::get<std::vector<std::uint32_t>>(r.values[i]);
  return {};
}

int bench_louvain(analysis::RunContext const& ctx, std::string const& file) {
  std::optional<analysis::AnalysisResult> result;
  double const seconds = seconds_of([&] { result = analysis::run_louvain_analysis(ctx).value(); });
  double const modularity = result->meta.stats.at("modularity").value;
  fmt::print("  ours   louvain                  {:>9.3f} s  modularity {:.5f}  {:>8} communities\n", seconds, modularity,
             result->meta.stats.at("communities").value);
  if (!bench::peers_wanted()) return 0;
  auto peer = bench::run_peer_metrics("louvain_infomap_peers.py", {"louvain", file});
  if (!peer) {
    fmt::print("  igraph community_multilevel did not run (python3-igraph: scripts/install-peers.sh)\n");
    return 0;
  }
  double const peer_seconds = std::stod(peer->at("algorithm_s"));
  double const peer_modularity = std::stod(peer->at("modularity"));
  fmt::print("  igraph community_multilevel {:>9.3f} s  modularity {:.5f}  {:>8} communities\n", peer_seconds,
             peer_modularity, peer->at("communities"));
  fmt::print("  ours / igraph   time {:>6.2f} x   modularity {:+.5f}   (aim: at most 0.8 x, at least -0.005)\n",
             seconds / peer_seconds, modularity - peer_modularity);
  return 0;
}

int bench_infomap(analysis::RunContext const& ctx, store::Dataset const& ds, std::string const& file,
                  std::uint64_t nodes, std::uint64_t blocks) {
  // Planted block of every node, from its ID (the generator's vertex number).
  std::uint64_t const size = std::max<std::uint64_t>(nodes / blocks, 1);
  std::vector<std::uint32_t> planted(ctx.view.arrays.node_count);
  for (std::uint64_t v = 0; v < planted.size(); ++v) {
    auto const text = store::id_text(store::external_id_at(ds.node_id_column(), v));
    std::uint64_t id = 0;
    std::from_chars(text.data(), text.data() + text.size(), id);
    planted[v] = static_cast<std::uint32_t>(std::min(id / size, blocks - 1));
  }
  std::optional<analysis::AnalysisResult> result;
  double const seconds = seconds_of([&] { result = analysis::run_infomap(ctx).value(); });
  double const nmi = analysis::partition_nmi(column_u32(*result, "module"), planted);
  fmt::print("  ours   infomap               {:>9.3f} s  nmi {:.4f}  {:>8} modules  budget hit {}\n", seconds, nmi,
             result->meta.stats.at("modules").value, result->meta.stats.at("budget_hit").value);

  // Overshoot of a short budget by the search alone.
  char const* budget_env = std::getenv("ORBEL_BENCH_INFOMAP_BUDGET");
  std::uint64_t const budget = budget_env && *budget_env ? std::strtoull(budget_env, nullptr, 10) : 1;
  std::vector<std::uint32_t> all(planted.size()), position(planted.size());
  for (std::uint32_t v = 0; v < all.size(); ++v) all[v] = position[v] = v;
  auto const flow = analysis::infomap_flow_graph(all.size(), analysis::view_flow_edges(ctx.view, all, position), 0.15);
  std::optional<analysis::InfomapOutcome> cut;
  double const cut_seconds = seconds_of([&] { cut = analysis::infomap_search(flow, budget, 0, nullptr).value(); });
  if (cut->budget_hit) {
    fmt::print("  ours   search with a {} s budget: {:.3f} s, overshoot {:+.3f} s\n", budget, cut_seconds,
               cut_seconds - static_cast<double>(budget));
  } else {
    fmt::print("  ours   search with a {} s budget: done in {:.3f} s (set ORBEL_BENCH_INFOMAP_BUDGET lower to measure "
               "the overshoot)\n", budget, cut_seconds);
  }

  if (!bench::peers_wanted()) return 0;
  auto peer = bench::run_peer_metrics("louvain_infomap_peers.py",
                                      {"infomap", file, std::to_string(nodes), std::to_string(blocks)});
  if (!peer) {
    fmt::print("  igraph community_infomap did not run (python3-igraph: scripts/install-peers.sh)\n");
    return 0;
  }
  double const peer_seconds = std::stod(peer->at("algorithm_s"));
  double const peer_nmi = std::stod(peer->at("nmi"));
  fmt::print("  igraph community_infomap     {:>9.3f} s  nmi {:.4f}  {:>8} modules\n", peer_seconds, peer_nmi,
             peer->at("modules"));
  fmt::print("  ours / igraph   time {:>6.3f} x   nmi {:+.4f}   (aim: at most 0.2 x, no lower)\n",
             seconds / peer_seconds, nmi - peer_nmi);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string const mode = argc > 1 ? argv[1] : "";
  if (!((mode == "louvain" && argc == 4) || (mode == "infomap" && argc == 6))) {
    fmt::print(stderr,
               "usage: louvain_infomap_bench louvain BUNDLE EDGE_LIST\n"
               "       louvain_infomap_bench infomap BUNDLE EDGE_LIST NODES BLOCKS\n");
    return 2;
  }
  auto ds = store::open_dataset(argv[2]);
  if (!ds) {
    fmt::print(stderr, "{}: {}\n", argv[2], ds.error().display());
    return 1;
  }
  auto view = analysis::build_full_view(**ds, {});
  if (!view) {
    fmt::print(stderr, "{}\n", view.error().display());
    return 1;
  }
  fmt::print("{}: {} nodes, {} edges\n", argv[2], view->arrays.node_count, view->arrays.edge_count);
  auto const params = defaults(mode);
  auto const job = core::new_job_handle("bench");
  core::MemoryBudget const budget(std::uint64_t{1} << 40);
  analysis::RunContext const ctx{*view, params, job, budget};
  if (mode == "louvain") return bench_louvain(ctx, argv[3]);
  std::uint64_t const nodes = std::strtoull(argv[4], nullptr, 10), blocks = std::strtoull(argv[5], nullptr, 10);
  if (nodes == 0 || blocks == 0) {
    fmt::print(stderr, "NODES and BLOCKS must be positive\n");
    return 2;
  }
  return bench_infomap(ctx, **ds, argv[3], nodes, blocks);
}
