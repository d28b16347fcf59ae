// The "triads" run: the exact census up to `exact-limit` links, else the
// sampled one; with `null` replicas, z-scores of the exact census against
// degree-preserving replicas, run on a private pool as many at once as the
// memory budget admits.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "analysis/id_order.hpp"
#include "analysis/leiden_runs.hpp"
#include "analysis/null_model.hpp"
#include "analysis/triads.hpp"
#include "analysis/triangle_runs.hpp"
#include "core/numeric.hpp"
#include "core/pool.hpp"
#include "core/progress.hpp"
#include "core/try.hpp"

namespace orbel::analysis {
namespace {

// A replica's pairs with their edge set (40 bytes per pair as in the null
// model) and its out-, in- and merged rows; 24 bytes per node for the rows'
// offsets.
constexpr std::uint64_t kReplicaBytesPerPair = 80;
constexpr std::uint64_t kReplicaBytesPerNode = 24;
// One replica's census while collected and read back per class.
constexpr std::uint64_t kCensusBytes = 2 * sizeof(TriadCensus) + 16 * sizeof(double);

// An undirected dataset's projection serves as both out- and in-rows, so
// every linked pair is mutual, as in its replicas.
DistinctAdjacencyPair triad_rows(GraphView const& view) {
  if (view.arrays.directed) return distinct_adjacency_pair(view);
  auto const csr = build_symmetric_csr(view);
  DistinctAdjacency rows{{csr.off.begin(), csr.off.end()}, {csr.nbr.begin(), csr.nbr.end()}};
  return DistinctAdjacencyPair{rows, rows};
}

}  // namespace

core::Status check_triads_mode(ParamValues const& params, GraphView const& view) {
  if (param_u64(params, "null").value_or(0) == 0) return {};
  auto const exact_limit = param_u64(params, "exact-limit").value_or(0);
  // Distinct links never outnumber the edges, so most views need no count.
  if (view.arrays.edge_count <= exact_limit) return {};
  auto const graph = triad_graph(triad_rows(view));
  auto const links = view.arrays.directed ? graph.out.nbr.size() : graph.out.nbr.size() / 2;
  if (links <= exact_limit) return {};
  return std::unexpected(core::CoreError::validation(
      fmt::format("`triads` --param null={}: null z-scores need the exact census, and this view has {} links above "
                  "`exact-limit` {}: raise it or scope the view",
                  param_u64(params, "null").value_or(0), links, exact_limit)));
}

core::Result<AnalysisResult> run_triads(RunContext const& ctx) {
  auto const& view = ctx.view;
  auto const& cell = ctx.job.progress;
  auto const* cancel = ctx.job.cancel.get();
  auto const exact_limit = param_u64(ctx.params, "exact-limit").value_or(0);
  auto const samples = param_u64(ctx.params, "samples").value_or(0);
  auto const replicas = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(param_u64(ctx.params, "null").value_or(0), std::numeric_limits<std::uint32_t>::max()));
  auto const seed = param_u64(ctx.params, "seed").value_or(0);

  core::set_progress_stage(cell, "distinct neighbours");
  auto const graph = triad_graph(triad_rows(view));
  auto const n = view.arrays.node_count;
  std::vector<std::uint8_t> active(n);
  for (std::uint64_t v = 0; v < n; ++v) active[v] = view_node_in_scope(view, static_cast<std::uint32_t>(v)) ? 1 : 0;
  auto const links = view.arrays.directed ? graph.out.nbr.size() : graph.out.nbr.size() / 2;
  bool const exact = links <= exact_limit;
  // Refused before the census, which can run for hours.
  if (!exact && replicas > 0) {
    return std::unexpected(core::CoreError::validation(
        "null z-scores need the exact census: scope the view below `exact-limit` edges"));
  }

  TriadCensus census;
  if (exact) {
    core::set_progress_stage(cell, "exact census");
    ORBEL_TRY(census, exact_triad_census(graph, active, cancel));
  } else {
    core::set_progress_stage(cell, "wedge sampling");
    auto const csr = build_symmetric_csr(view);
    ORBEL_TRY(census, sampled_triad_census(graph, csr, active, samples, seed, cancel));
  }

  std::optional<std::array<NullSummary, kTriadClasses>> nulls;
  if (replicas > 0) {
    // Replicas drawn on the list in node-ID order, so they do not follow the file's numbering.
    auto const order = node_id_order(view);
    auto const list = simple_edge_list_in_id_order(build_simple_edge_list(view), order);
    auto const placed_active = to_id_order(std::span<const std::uint8_t>(active), order);
    std::uint64_t const bytes_each = kReplicaBytesPerPair * list.pairs.size() + kReplicaBytesPerNode * n;
    // Every replica's census is kept until the z-scores are taken; a huge
    // replica count is refused here instead of exhausting memory.
    ORBEL_TRY(auto const census_reservation,
              core::reserve_memory(ctx.budget, core::saturating_mul<std::uint64_t>(replicas, kCensusBytes),
                                   "triad census replica counts"));
    auto const concurrent = concurrent_replicas(ctx.budget, core::thread_count(), replicas, bytes_each);
    ORBEL_TRY(auto const reservation,
              core::reserve_memory(ctx.budget, core::saturating_mul(concurrent, bytes_each), "triad census replicas"));
    core::set_progress_stage(cell, "null replicas", replicas, "replicas");
    std::atomic<std::uint32_t> finished{0};
    ORBEL_TRY(auto const outcomes,
              run_replicas_on_private_pool<TriadCensus>(concurrent, replicas, [&](std::uint32_t r) {
                auto census = replica_triad_census(list, placed_active, seed, r, cancel);
                core::set_progress_done(cell, finished.fetch_add(1, std::memory_order_relaxed) + 1);
                return census;
              }));
    nulls.emplace();
    for (std::size_t k = 0; k < kTriadClasses; ++k) {
      std::vector<double> values(replicas);
      for (std::uint32_t r = 0; r < replicas; ++r) values[r] = outcomes[r].counts[k];
      (*nulls)[k] = null_summary("degree-preserving swaps", census.counts[k], values);
    }
  }

  auto result = new_analysis_result(
      "triads", exact ? "Batagelj–Mrvar exact census" : "wedge-sampled census (connected classes), exact one-pair classes",
      "directed edges (distinct, loop-free)");
  Table table{"census", {"class", "count", "std_error", "null_z"}, {}};
  for (std::size_t k = 0; k < kTriadClasses; ++k) {
    Stat stat{census.counts[k], std::nullopt};
    if (nulls) stat.null = (*nulls)[k];
    result = with_stat_record(std::move(result), fmt::format("t{}", kTriadClassNames[k]), stat);
    table.rows.push_back({json::Value(kTriadClassNames[k]), json::Value(std::round(census.counts[k])),
                          json::Value(census.std_errors[k]), nulls ? json::Value((*nulls)[k].z) : json::Value()});
  }
  result = with_stat(std::move(result), "exact", exact ? 1.0 : 0.0);
  add_result_table(result, std::move(table));
  return result;
}

}  // namespace orbel::analysis
