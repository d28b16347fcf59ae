// The "oddball" run: egonet columns, scores and the fitted law's stats.

#include "analysis/leiden_runs.hpp"
#include "analysis/oddball.hpp"
#include "analysis/triangle_runs.hpp"
#include "core/progress.hpp"

namespace orbel::analysis {

// Runs the egonet scoring on the symmetric projection of the view and packs the outcome as a
// result with three node columns and three stats. The node filter comes from the same view as the
// projection, so both describe the same nodes.
core::Result<AnalysisResult> run_oddball(RunContext const& ctx) {
  auto const csr = build_symmetric_csr(ctx.view);
  core::set_progress_stage(ctx.job.progress, "triangles per node");
  auto scores = oddball_scores(csr, view_node_filter(ctx.view));

  auto result = new_analysis_result("oddball", "OddBall egonet power law (EDPL)", "symmetric projection");
  add_result_column(result, "ego_nodes", ColumnEntity::Node, column_kind::Numeric{},
                    "nodes in the egonet (the node and its neighbours)", ColumnValues(std::move(scores.ego_nodes)));
  add_result_column(result, "ego_edges", ColumnEntity::Node, column_kind::Numeric{},
                    "edges in the egonet (its own and those among its neighbours)",
                    ColumnValues(std::move(scores.ego_edges)));
  add_result_column(result, "oddball", ColumnEntity::Node, column_kind::Numeric{},
                    "departure from the fitted law (higher: more anomalous)", ColumnValues(std::move(scores.score)));
  // The columns above moved the vectors out of `scores`; the plain numbers read from here on are
  // untouched by those moves. Stats are doubles, hence the cast of the node count.
  result = with_stat(std::move(result), "beta", scores.beta);
  result = with_stat(std::move(result), "log_c", scores.log_c);
  result = with_stat(std::move(result), "fitted_nodes", static_cast<double>(scores.fitted_nodes));
  return result;
}

}  // namespace orbel::analysis
