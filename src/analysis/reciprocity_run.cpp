// Reciprocity run: per-node mutual counts and shares, global r, density, rho.

#include "analysis/reciprocity.hpp"
#include "analysis/structure_runs.hpp"
#include "core/try.hpp"

namespace orbel::analysis {

core::Result<AnalysisResult> run_reciprocity(RunContext const& ctx) {
  // The kernel reads out-rows as directed links without looking at the directed flag, so this
  // check has to come before it.
  ORBEL_TRY_VOID(require_directed(ctx.view, "reciprocity"));
  auto rec = reciprocity(ctx.view);
  auto result = new_analysis_result("reciprocity", "distinct directed links, sorted-row lookup",
                                    "directed (loops and parallel edges ignored)");
  // Both vectors are moved out of rec; only its scalar figures may be read after the two columns
  // are added.
  add_result_column(result, "share", ColumnEntity::Node, column_kind::Numeric{},
                    "share of this node's out-links that are returned", ColumnValues(std::move(rec.share)));
  add_result_column(result, "mutual", ColumnEntity::Node, column_kind::Numeric{}, "out-links that are returned",
                    ColumnValues(std::move(rec.mutual)));
  // Each call takes the result by value and hands it back, so moving it in avoids copying the node
  // columns per statistic.
  result = with_stat(std::move(result), "rho", rec.rho);
  result = with_stat(std::move(result), "r", rec.r);
  result = with_stat(std::move(result), "density", rec.density);
  result = with_stat(std::move(result), "links", static_cast<double>(rec.links));
  return result;
}

}  // namespace orbel::analysis
