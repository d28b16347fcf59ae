// Degree and degree-distribution runs.

#include <optional>
#include <string>

#include <fmt/format.h>

#include "analysis/degree.hpp"
#include "analysis/structure_runs.hpp"
#include "analysis/tail_fit.hpp"
#include "analysis/tie_strengths.hpp"
#include "core/progress.hpp"
#include "core/try.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"

namespace orbel::analysis {
namespace {

// Builds the results of two runs from the degree functions: one with per-node columns, one with
// distribution tables and tail fits. Both first ask strengths_refused whether the weights are
// usable, and carry on with the degrees alone when they are not. The refusal text ends up as a
// note in the result's summary, so a bad weight does not fail the run.
std::string_view direction_text(GraphView const& view) { return view.arrays.directed ? "directed" : "undirected"; }

// The strengths are left out, with the reason as the result's note, when a
// weight of the view's edges is missing, infinite or negative (the rule of
// every run that reads weights); the degrees do not depend on them.
std::optional<std::string> strengths_refused(GraphView const& view) {
  // No weight array also gives nullopt, so an empty answer does not promise that strengths exist;
  // callers still have to test for the weights.
  if (!view.arrays.weight) return std::nullopt;
  auto checked = check_tie_strengths(view, *view.arrays.weight);
  if (checked) return std::nullopt;
  return fmt::format("strengths left out: {}", checked.error().text());
}

// Writes into the summary object in place, so a caller that assigns a whole new summary must do
// that first.
void set_note(AnalysisResult& result, std::string note) {
  json_object_insert(result.meta.summary, "note", json::Value(std::move(note)));
}

}  // namespace

// Computes both directions whatever the dataset's kind, then either publishes them as two columns
// or adds them into one. The strength columns follow the same split.
core::Result<AnalysisResult> run_degree(RunContext const& ctx) {
  auto const& view = ctx.view;
  auto out = out_degrees(view);
  auto in = in_degrees(view);
  auto result = new_analysis_result("degree", "csr-row-length", direction_text(view));
  if (view.arrays.directed) {
    add_result_column(result, "out", ColumnEntity::Node, column_kind::Numeric{}, "outgoing edges",
                      ColumnValues(std::move(out)));
    add_result_column(result, "in", ColumnEntity::Node, column_kind::Numeric{}, "incoming edges",
                      ColumnValues(std::move(in)));
  } else {
    // Sums into `out` to save a third vector. An edge is seen from one end as outgoing and from
    // the other as incoming, so the sum counts the edges at a node.
    for (std::size_t v = 0; v < out.size(); ++v) out[v] += in[v];
    add_result_column(result, "degree", ColumnEntity::Node, column_kind::Numeric{},
                      "incident edges (a loop counts twice)", ColumnValues(std::move(out)));
  }
  // Strengths need the declared role's name and kind for their descriptions.
  auto const refused = strengths_refused(view);
  if (refused) set_note(result, *refused);
  // The manifest supplies the wording and the view supplies the numbers, so both must be present
  // before a strength column is made.
  if (!refused && view.dataset && view.dataset->manifest().edge_semantics.weight && view.arrays.weight) {
    auto const& info = *view.dataset->manifest().edge_semantics.weight;
    std::string const text = fmt::format("sum of `{}` ({})", info.field, weight_kind_title(info.kind));
    auto sout = out_strengths(view);
    auto sin = in_strengths(view);
    if (view.arrays.directed) {
      add_result_column(result, "out_strength", ColumnEntity::Node, column_kind::Numeric{}, "outgoing " + text,
                        ColumnValues(std::move(sout)));
      add_result_column(result, "in_strength", ColumnEntity::Node, column_kind::Numeric{}, "incoming " + text,
                        ColumnValues(std::move(sin)));
    } else {
      for (std::size_t v = 0; v < sout.size(); ++v) sout[v] += sin[v];
      add_result_column(result, "strength", ColumnEntity::Node, column_kind::Numeric{}, text,
                        ColumnValues(std::move(sout)));
    }
  }
  return result;
}

// Handles the series one by one: CCDF table first, then the tail fit, whose figures go to the
// stats, the summary and one row of the shared fits table.
core::Result<AnalysisResult> run_dist(RunContext const& ctx) {
  // Any value but a non-negative integer counts as 0 (no candidate, no fit).
  std::uint64_t const candidates = param_u64(ctx.params, "xmin_candidates").value_or(0);
  auto const refused = strengths_refused(ctx.view);
  // A refusal switches off the strength series here, before any bad weight can be summed into a
  // distribution.
  auto series = dist_series(ctx.view, !refused);
  auto result = new_analysis_result("dist", "continuous MLE on the tail; KS-chosen xmin; Vuong likelihood ratios",
                                    direction_text(ctx.view));
  Table fits{"fits",
             {"series", "n", "xmin", "tail_n", "alpha", "ks", "lognormal_mu", "lognormal_sigma", "cutoff_alpha",
              "cutoff_lambda", "pl_vs_lognormal_R", "pl_vs_lognormal_p", "cutoff_vs_pl_LR", "cutoff_vs_pl_p",
              "verdict"},
             {}};
  json::Object summary;
  for (auto const& s : series) {
    // Checked once per series, so a cancel that arrives during a fit takes effect before the next
    // one.
    ORBEL_TRY_VOID(core::check_cancelled(ctx.job.cancel.get()));
    core::set_progress_message(ctx.job.progress, fmt::format("fit {}", s.name));
    Table ccdf{"ccdf_" + s.name, {"x", "p"}, {}};
    for (auto const& p : ccdf_points(s.points)) ccdf.rows.push_back({json::Value(p.x), json::Value(p.p)});
    // Added before the fit is tried, so a series that cannot be fitted still has its curve.
    add_result_table(result, std::move(ccdf));
    auto fit = fit_tail(s.points, candidates);
    if (!fit) {
      summary.set(s.name, json::Value("too few distinct values to fit"));
      continue;
    }
    result = with_stat(std::move(result), s.name + "_alpha", fit->alpha);
    result = with_stat(std::move(result), s.name + "_xmin", fit->xmin);
    // Share of the observations that lie in the fitted tail: tail_n 25 out of n 100 gives 0.25.
    result = with_stat(std::move(result), s.name + "_tail_share",
                       static_cast<double>(fit->tail_n) / static_cast<double>(fit->n));
    summary.set(s.name, json::Value(fit->verdict));
    // The cells are matched to the column names by position, so this list and the header list
    // above must change together.
    fits.rows.push_back({json::Value(s.name), json::Value(fit->n), json::Value(fit->xmin), json::Value(fit->tail_n),
                         json::Value(fit->alpha), json::Value(fit->ks), json::Value(fit->lognormal_mu),
                         json::Value(fit->lognormal_sigma), json::Value(fit->cutoff_alpha),
                         json::Value(fit->cutoff_lambda), json::Value(fit->pl_vs_lognormal_R),
                         json::Value(fit->pl_vs_lognormal_p), json::Value(fit->cutoff_vs_pl_LR),
                         json::Value(fit->cutoff_vs_pl_p), json::Value(fit->verdict)});
  }
  add_result_table(result, std::move(fits));
  result.meta.summary = json::Value(std::move(summary));
  // Must follow the assignment of the summary, which would otherwise overwrite the note.
  if (refused) set_note(result, *refused);
  return result;
}

}  // namespace orbel::analysis
