// Katz centrality: x = β ∘ (1 + α·Mx), M the view's adjacency read along
// in-edges (both ways when undirected), iterated from x = β. α is a share of
// 1/λmax, with λmax bracketed first (spectral_radius.hpp) and α taken from
// the upper bound, so that α·ρ < 1 whatever the weights' spread.
// Products are in pull form (each node sums over its own rows); sums are
// chunked in a fixed order, so scores do not depend on the thread count.

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "analysis/rank_helpers.hpp"
#include "analysis/rank_runs.hpp"
#include "analysis/spectral_numerics.hpp"
#include "analysis/spectral_radius.hpp"
#include "analysis/tie_strengths.hpp"
#include "analysis/top_nodes.hpp"
#include "core/pool.hpp"
#include "core/progress.hpp"
#include "core/try.hpp"

namespace orbel::analysis {
namespace {

// (Mz)(v): z over v's visible in-edges, and out-edges when undirected.
double katz_spectral_step(GraphView const& view, std::optional<std::vector<double>> const& weights,
                          std::span<const double> z, std::uint32_t v) {
  double sum = 0;
  if (!view.edge_mask && !view.node_mask) {
    // Every edge is visible: the rows read directly, the same terms in the
    // same order as the walks below.
    auto gather = [&](store::CompressedRows const& rows) {
      if (weights) {
        for (auto k = rows.off[v]; k < rows.off[v + 1]; ++k) sum += z[rows.nbr[k]] * (*weights)[rows.eid[k]];
      } else {
        for (auto k = rows.off[v]; k < rows.off[v + 1]; ++k) sum += z[rows.nbr[k]];
      }
    };
    gather(view.arrays.in_rows);
    if (!view.arrays.directed) gather(view.arrays.out_rows);
    return sum;
  }
  for (auto walk = view_in_neighbours(view, v); auto step = walk.next();) sum += z[step->node] * edge_weight(weights, step->edge);
  if (!view.arrays.directed) {
    for (auto walk = view_out_neighbours(view, v); auto step = walk.next();) {
      sum += z[step->node] * edge_weight(weights, step->edge);
    }
  }
  return sum;
}

// f(v) for every node, over pieces of about equal edge counts.
template <class F>
std::vector<double> per_node(std::span<const std::size_t> pieces, F&& f) {
  std::vector<double> out(pieces.back());
  core::parallel_for(0, pieces.size() - 1, 1, [&](std::size_t first, std::size_t last) {
    for (std::size_t v = pieces[first]; v < pieces[last]; ++v) out[v] = f(static_cast<std::uint32_t>(v));
  });
  return out;
}

double vector_sum(std::span<const double> z) {
  return chunked_sum(z.size(), [&](std::size_t i) { return z[i]; });
}

}  // namespace

double katz_step_bound(std::uint64_t max_iterations, std::uint64_t nodes, std::uint64_t edges) {
  double const sweep = 4 * static_cast<double>(edges) + 2 * static_cast<double>(nodes);
  return (static_cast<double>(kSpectralRadiusProducts) + 1 + static_cast<double>(max_iterations)) * sweep;
}

core::Result<AnalysisResult> run_katz(RunContext const& ctx) {
  auto const& view = ctx.view;
  ORBEL_TRY(auto weights, load_tie_strengths(view, param_bool(ctx.params, "weighted")));
  if (weights) ORBEL_TRY_VOID(check_tie_strengths(view, *weights));
  auto const beta = active_node_indicator(view);
  auto const pieces = edge_balanced_pieces(view.arrays, true, !view.arrays.directed);

  core::set_progress_stage(ctx.job.progress, "bracket λmax");
  ORBEL_TRY(auto const radius, spectral_radius(view, weights, kSpectralRadiusTolerance, kSpectralRadiusProducts,
                                               ctx.job.cancel.get()));
  // The upper bound holds converged or not, widened past the rounding of its
  // last product, so that α·ρ stays below alpha_share < 1 by construction.
  double const lambda_bound = radius.upper * (1 + 1e-12);
  double const alpha = param_f64(ctx.params, "alpha_share") / std::max(lambda_bound, 1.0);

  core::set_progress_stage(ctx.job.progress, "Katz iteration");
  auto const max_iterations = param_iteration_cap(ctx.params, "max_iterations");
  double const tolerance = param_f64(ctx.params, "tolerance");
  std::vector<double> x = beta;
  ResultStatus status = result_status::NotConverged{std::numeric_limits<double>::infinity(), 0};
  for (std::uint32_t t = 1; t <= max_iterations; ++t) {
    ORBEL_TRY_VOID(core::check_cancelled(ctx.job));
    auto y = per_node(pieces, [&](std::uint32_t v) {
      return beta[v] == 0 ? 0.0 : beta[v] * (1 + alpha * katz_spectral_step(view, weights, x, v));
    });
    double const change = l1_distance(y, x);
    double const scale = std::max(vector_sum(y), 1.0);
    // With α·ρ < 1 the series converges; only weights near the largest
    // double overflow it, and such scores are no numbers to store.
    if (!std::isfinite(change) || !std::isfinite(scale))
      return std::unexpected(core::CoreError::validation(fmt::format(
          "Katz scores overflow a double at iteration {} (λmax up to {:.6g}): rescale the weight role", t,
          radius.upper)));
    x = std::move(y);
    if (tolerance * scale > change) {
      status = result_status::Completed{};
      break;
    }
    if (t == max_iterations) status = result_status::NotConverged{change / scale, t};
  }

  auto result = new_analysis_result("katz", "power-series iteration",
                                    view.arrays.directed ? "directed (walks arriving at the node)" : "undirected");
  // λmax is stated only where its bracket is as narrow as the tolerance says.
  if (radius.resolved) {
    result = with_stat(std::move(result), "lambda_max", radius.upper);
  } else {
    result = with_stat(std::move(result), "lambda_max_lower", radius.lower);
    result = with_stat(std::move(result), "lambda_max_upper", radius.upper);
    add_summary_note(result.meta.summary,
                     fmt::format("λmax lies in [{:.10g}, {:.10g}], not resolved to a relative {} within {} products; "
                                 "α uses the upper bound, so the series still converges",
                                 radius.lower, radius.upper, kSpectralRadiusTolerance, radius.products));
  }
  result = with_stat(std::move(result), "alpha", alpha);
  add_result_table(result, top_nodes_table(view, "top", x, 100));
  add_result_column(result, "katz", ColumnEntity::Node, column_kind::Numeric{},
                    "1 + damped count of walks arriving at the node", ColumnValues(std::move(x)));
  result.meta.status = status;
  return result;
}

}  // namespace orbel::analysis
