// The "louvain" analysis: parameters, the kernel and its result.

#include "analysis/group_runs.hpp"
#include "analysis/partition_quality.hpp"
#include "analysis/symmetric.hpp"
#include "analysis/leiden_runs.hpp"
#include "analysis/louvain.hpp"
#include "core/progress.hpp"
#include "core/try.hpp"

namespace orbel::analysis {

// Reads the parameters, runs the kernel and packs its outcome into statistics, a size table, a
// summary and a node column. The pass and level limits and the share of moved nodes stay at the
// LouvainConfig defaults.
core::Result<AnalysisResult> run_louvain_analysis(RunContext const& ctx) {
  LouvainConfig config;
  ORBEL_TRY(config.resolution, community_resolution(ctx.params));
  // Without a seed parameter the seed is 0, not the 1 that LouvainConfig starts with.
  config.seed = param_u64(ctx.params, "seed").value_or(0);
  config.weighted = param_bool(ctx.params, "weighted");
  ORBEL_TRY_VOID(check_community_weights(ctx.view, config.weighted));

  auto const& cell = ctx.job.progress;
  ORBEL_TRY(auto outcome, run_louvain(ctx.view, config, ctx.job.cancel.get(),
                                      [&](std::string const& text) { core::set_progress_message(cell, text); }));

  auto const communities = static_cast<std::uint64_t>(outcome.sizes.size());
  auto result = new_analysis_result("louvain", "louvain-modularity",
                                    config.weighted ? "symmetric projection (summed tie strengths, loops dropped)"
                                                    : "symmetric projection (edge multiplicity as weight, loops dropped)");
  result = with_stat(std::move(result), "communities", static_cast<double>(communities));
  result = with_stat(std::move(result), "modularity", outcome.modularity);
  add_result_table(result, group_sizes_table(outcome.sizes, "group"));
  json::Value summary;
  json_object_insert(summary, "levels", json_value_list_of_counts(outcome.levels));
  result.meta.summary = std::move(summary);
  // At resolution 1 the modularity stored above is already the value at one, so the extra work is
  // skipped.
  if (config.resolution != 1.0) {
    // The projection is built again because run_louvain does not hand back its level graph.
    auto const graph = community_graph_from_csr(build_symmetric_csr(ctx.view), config.weighted);
    result = add_modularity_at_one(std::move(result), graph, outcome.labels, false, config.resolution, "");
  }
  // Has to come after the modularity step, since it moves the labels out of the outcome.
  add_result_column(result, "community", ColumnEntity::Node, column_kind::Partition{communities, 0},
                    "community, numbered by decreasing size", ColumnValues(std::move(outcome.labels)));
  return result;
}

}  // namespace orbel::analysis
