// Katz centrality: x = β ∘ (1 + α·Mx), M the view's adjacency read along
// in-edges (both ways when undirected), iterated from x = β. α is a share of
// 1/λmax, with λmax estimated first by at most 60 power-iteration products.
// Products are in pull form (each node sums over its own rows); sums are
// chunked in a fixed order, so scores do not depend on the thread count.

#include <cmath>
#include <limits>

#include "analysis/rank_helpers.hpp"
#include "analysis/rank_runs.hpp"
#include "analysis/spectral_numerics.hpp"
#include "analysis/tie_strengths.hpp"
#include "analysis/top_nodes.hpp"
#include "core/pool.hpp"
#include "core/progress.hpp"
#include "core/try.hpp"

namespace orbel::analysis {
namespace {

constexpr int kLambdaProducts = 60;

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

core::Result<AnalysisResult> run_katz(RunContext const& ctx) {
  auto const& view = ctx.view;
  ORBEL_TRY(auto weights, load_tie_strengths(view, param_bool(ctx.params, "weighted")));
  if (weights) ORBEL_TRY_VOID(check_tie_strengths(view, *weights));
  auto const beta = active_node_indicator(view);
  auto const pieces = edge_balanced_pieces(view.arrays, true, !view.arrays.directed);

  core::set_progress_stage(ctx.job.progress, "estimate λmax");
  double lambda_max = 0;
  {
    std::vector<double> z = beta;
    double previous = 0;
    for (int k = 1; k <= kLambdaProducts; ++k) {
      ORBEL_TRY_VOID(core::check_cancelled(ctx.job));
      auto y = per_node(pieces, [&](std::uint32_t v) { return katz_spectral_step(view, weights, z, v); });
      double const d = vector_sum(z), c = vector_sum(y);
      if (d == 0 || c == 0) {
        lambda_max = 0;
        break;
      }
      double const lambda = c / d;
      for (auto& e : y) e /= c;
      z = std::move(y);
      lambda_max = lambda;
      if (std::fabs(lambda - previous) < 1e-6 * std::max(lambda, 1.0)) break;
      previous = lambda;
    }
  }
  double const alpha = param_f64(ctx.params, "alpha_share") / std::max(lambda_max, 1.0);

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
    x = std::move(y);
    if (tolerance * scale > change) {
      status = result_status::Completed{};
      break;
    }
    if (t == max_iterations) status = result_status::NotConverged{change / scale, t};
  }

  auto result = new_analysis_result("katz", "power-series iteration",
                                    view.arrays.directed ? "directed (walks arriving at the node)" : "undirected");
  result = with_stat(std::move(result), "lambda_max", lambda_max);
  result = with_stat(std::move(result), "alpha", alpha);
  add_result_table(result, top_nodes_table(view, "top", x, 100));
  add_result_column(result, "katz", ColumnEntity::Node, column_kind::Numeric{},
                    "1 + damped count of walks arriving at the node", ColumnValues(std::move(x)));
  result.meta.status = status;
  return result;
}

}  // namespace orbel::analysis
