// PageRank by power iteration in pull form: every node gathers the mass of
// the nodes that point to it (and, on an undirected dataset, of those it
// points to), so each parallel pass writes only its own slots and needs no
// atomics or transposed copy. Dangling mass (nodes without outgoing
// strength) is spread evenly over the view with the teleport term, so the
// view's scores keep summing to 1. Reductions are chunked in a fixed order,
// which makes the scores identical for any thread count.
//
// Each iteration first turns the scores into what every node sends along
// one unit of strength (score / out-strength), so the gather reads one
// value per edge instead of two and a multiply. Rows are split into pieces
// of about equal edge counts, not node counts, because a few hubs can hold
// a large share of the edges. Over a view without edge or node masks the
// gather reads the rows directly, without a visibility test per edge; the
// additions happen in the same order either way, so the scores are the
// same bits.

#include "analysis/pagerank.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "analysis/exponent_text.hpp"
#include "analysis/rank_helpers.hpp"
#include "analysis/rank_runs.hpp"
#include "analysis/spectral_numerics.hpp"
#include "analysis/tie_strengths.hpp"
#include "core/pool.hpp"
#include "core/progress.hpp"
#include "core/try.hpp"

namespace orbel::analysis {
namespace {

constexpr std::size_t kNodeGrain = 1 << 12;
// How many row entries ahead the gather asks for a neighbour's share: the
// shares are read in neighbour order, all over a vector larger than the
// core's cache, and the rows are too short for the processor to look that
// far ahead on its own.
constexpr std::uint64_t kAhead = 32;

// 1 / (strength of v's visible out-edges, and in-edges when undirected), or
// 0 when that strength is not above 0 (a dangling node).
std::vector<double> inverse_out_strength(GraphView const& view, std::optional<std::vector<double>> const& weights,
                                         bool undirected) {
  std::vector<double> inv(view.arrays.node_count, 0.0);
  core::parallel_for(0, inv.size(), kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      auto const v = static_cast<std::uint32_t>(i);
      double s = 0;
      for (auto walk = view_out_neighbours(view, v); auto step = walk.next();) s += edge_weight(weights, step->edge);
      if (undirected) {
        for (auto walk = view_in_neighbours(view, v); auto step = walk.next();) s += edge_weight(weights, step->edge);
      }
      inv[i] = s > 0 ? 1.0 / s : 0.0;
    }
  });
  return inv;
}

}  // namespace

core::Result<PageRankOutcome> pagerank_iterate(GraphView const& view, std::optional<std::vector<double>> const& weights,
                                               PageRankConfig const& config, core::JobHandle const& job) {
  std::size_t const big_n = view.arrays.node_count;
  std::uint64_t const n = view_node_count(view);
  PageRankOutcome out;
  if (n == 0) {
    out.scores.assign(big_n, 0.0);
    out.status = result_status::Completed{};
    return out;
  }
  // The walk spreads mass in proportion to the weights: a negative or
  // non-finite one makes the scores no probabilities at all.
  if (weights) ORBEL_TRY_VOID(check_tie_strengths(view, *weights));
  bool const undirected = !view.arrays.directed;
  auto const inv = inverse_out_strength(view, weights, undirected);
  double const nf = static_cast<double>(n);
  auto x = uniform_start_vector(view, nf);
  if (config.max_iterations == 0) {
    out.scores = std::move(x);
    out.status = result_status::NotConverged{std::numeric_limits<double>::infinity(), 0};
    return out;
  }
  std::vector<double> y(big_n, 0.0), sent(big_n, 0.0);
  double const damping = config.damping;
  bool const unmasked = !view.edge_mask && !view.node_mask;
  auto const pieces = edge_balanced_pieces(view.arrays, true, undirected);
  // Σ over v's rows of sent[u] · weight: the same terms in the same order
  // whether the rows are read directly or through the view's walks.
  auto pull = [&](std::uint32_t v) {
    double pulled = 0;
    if (unmasked) {
      auto gather = [&](store::CompressedRows const& rows) {
        auto const lo = rows.off[v], hi = rows.off[v + 1];
        if (weights) {
          for (auto k = lo; k < hi; ++k) pulled += sent[rows.nbr[k]] * (*weights)[rows.eid[k]];
        } else {
          std::uint64_t const end = rows.nbr.size();
          for (auto k = lo; k < hi; ++k) {
            if (k + kAhead < end) __builtin_prefetch(&sent[rows.nbr[k + kAhead]]);
            pulled += sent[rows.nbr[k]];
          }
        }
      };
      gather(view.arrays.in_rows);
      if (undirected) gather(view.arrays.out_rows);
      return pulled;
    }
    for (auto walk = view_in_neighbours(view, v); auto step = walk.next();) {
      pulled += sent[step->node] * edge_weight(weights, step->edge);
    }
    if (undirected) {
      for (auto walk = view_out_neighbours(view, v); auto step = walk.next();) {
        pulled += sent[step->node] * edge_weight(weights, step->edge);
      }
    }
    return pulled;
  };
  core::set_progress_stage(job.progress, "power iteration", config.max_iterations, "iterations");
  for (std::uint32_t r = 1;; ++r) {
    ORBEL_TRY_VOID(core::check_cancelled(job));
    core::parallel_for(0, big_n, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t v = lo; v < hi; ++v) sent[v] = x[v] * inv[v];
    });
    double const dangling = chunked_sum(big_n, [&](std::size_t v) {
      return inv[v] == 0 && view_node_in_scope(view, static_cast<std::uint32_t>(v)) ? x[v] : 0.0;
    });
    double const base = damping * dangling / nf + (1 - damping) / nf;
    core::parallel_for(0, pieces.size() - 1, 1, [&](std::size_t first, std::size_t last) {
      for (std::size_t i = pieces[first]; i < pieces[last]; ++i) {
        auto const v = static_cast<std::uint32_t>(i);
        y[i] = view_node_in_scope(view, v) ? damping * pull(v) + base : 0.0;
      }
    });
    double const change = l1_distance(y, x);
    std::swap(x, y);
    out.residuals.push_back(change);
    core::set_progress_done(job.progress, r);
    core::set_progress_message(job.progress, fmt::format("iteration {}, L1 residual {}", r, exponent_text(change, 3)));
    if (config.tolerance > change) {
      out.status = result_status::Completed{};
      break;
    }
    if (r == config.max_iterations) {
      out.status = result_status::NotConverged{change, r};
      break;
    }
  }
  out.scores = std::move(x);
  return out;
}

core::Result<AnalysisResult> run_pagerank(RunContext const& ctx) {
  PageRankConfig const config{param_f64(ctx.params, "damping"), param_f64(ctx.params, "tolerance"),
                              param_iteration_cap(ctx.params, "max_iterations")};
  bool const weighted = param_bool(ctx.params, "weighted");
  ORBEL_TRY(auto weights, load_tie_strengths(ctx.view, weighted));
  ORBEL_TRY(auto outcome, pagerank_iterate(ctx.view, weights, config, ctx.job));
  auto result = new_analysis_result("pagerank", "pull-power-iteration",
                                    ctx.view.arrays.directed ? "directed (incoming CSR)" : "undirected (both directions)");
  add_result_column(result, "pagerank", ColumnEntity::Node, column_kind::Numeric{},
                    "visit probability (sums to 1 over the nodes in view)", ColumnValues(std::move(outcome.scores)));
  result.meta.status = outcome.status;
  json::Value summary;
  json_object_insert(summary, "residuals", json_value_list_of_numbers(outcome.residuals));
  json_object_insert(summary, "weights", json::Value(std::string_view(weights ? "weight role (tie strength)" : "unit")));
  result.meta.summary = std::move(summary);
  return result;
}

}  // namespace orbel::analysis
