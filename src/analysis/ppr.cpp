// Personalised PageRank by the local push of Andersen, Chung and Lang. Each
// node holds an estimate p and a residual r; pushing a node keeps the
// teleport share of its residual and spreads the rest over its neighbours in
// the walk's direction. A node is queued only while its residual is at least
// epsilon per unit of degree, so the work stays near the seeds. The loop is
// sequential (a FIFO queue); only the final count and table use the pool.

#include "analysis/ppr.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <limits>

#include <fmt/format.h>

#include "analysis/id_order.hpp"
#include "analysis/rank_runs.hpp"
#include "analysis/tie_strengths.hpp"
#include "analysis/top_nodes.hpp"
#include "core/pool.hpp"
#include "core/try.hpp"

namespace orbel::analysis {
namespace {

constexpr std::uint64_t kCancelEveryPushes = 65'536;

// Visible edges of v in the walk's direction (both rows when undirected).
std::uint64_t walk_degree(GraphView const& view, std::uint32_t v, bool forward) {
  if (!view.arrays.directed) return view_out_degree(view, v) + view_in_degree(view, v);
  return forward ? view_out_degree(view, v) : view_in_degree(view, v);
}

}  // namespace

double ppr_edge_visit_bound(double epsilon, double damping) {
  if (!(epsilon > 0) || !(damping < 1)) return std::numeric_limits<double>::infinity();
  double const bound = 1.0 / (epsilon * (1.0 - std::max(damping, 0.0)));
  return std::isfinite(bound) ? bound : std::numeric_limits<double>::infinity();
}

std::vector<std::pair<std::uint32_t, double>> weighted_neighbours(NeighbourIter walk,
                                                                  std::optional<std::vector<double>> const& weights) {
  std::vector<std::pair<std::uint32_t, double>> out;
  while (auto step = walk.next()) out.emplace_back(step->node, weights ? (*weights)[step->edge] : 1.0);
  return out;
}

core::Result<PprOutcome> ppr_local_push(GraphView const& view, std::span<const std::uint32_t> seeds,
                                        PprConfig const& config, std::optional<std::vector<double>> const& weights,
                                        core::CancelFlag const* cancel) {
  // Without these the queue need not empty: a threshold of 0 re-queues every
  // neighbour forever, and a damping of 1 or more never absorbs mass.
  if (!(config.epsilon > 0)) return std::unexpected(core::CoreError::validation("`epsilon` must be above 0"));
  if (!(config.damping < 1)) return std::unexpected(core::CoreError::validation("`damping` must be below 1"));
  // The walk spreads mass in proportion to the weights: a negative or
  // non-finite one makes the scores no probabilities at all.
  if (weights) ORBEL_TRY_VOID(check_tie_strengths(view, *weights));

  std::size_t const big_n = view.arrays.node_count;
  double const eps = config.epsilon, damping = config.damping;
  PprOutcome out;
  out.scores.assign(big_n, 0.0);
  std::vector<double> residual(big_n, 0.0);
  std::vector<std::uint8_t> queued(big_n, 0), is_seed(big_n, 0);
  std::deque<std::uint32_t> queue;
  double const share = 1.0 / static_cast<double>(seeds.size());
  for (auto s : seeds) {
    residual[s] += share;
    if (!queued[s]) {
      queued[s] = 1;
      queue.push_back(s);
    }
  }
  for (auto s : seeds) is_seed[s] = 1;

  bool const undirected = !view.arrays.directed;
  auto const id = node_id_order(view);
  while (!queue.empty()) {
    std::uint32_t const w = queue.front();
    queue.pop_front();
    queued[w] = 0;
    double const rho = residual[w];
    std::uint64_t const d = walk_degree(view, w, config.forward);
    bool const hub = d > config.hub_cap && !is_seed[w];
    if (hub || d == 0) {
      out.scores[w] += rho;
      if (d > config.hub_cap) out.absorbed_by_hubs += rho;
      residual[w] = 0;
      continue;
    }
    if (static_cast<double>(d) * eps > rho) continue;
    if (static_cast<double>(out.edge_visits) + static_cast<double>(d) > config.max_edge_visits) {
      out.stopped_at_bound = true;
      break;
    }
    if (++out.pushes % kCancelEveryPushes == 0) ORBEL_TRY_VOID(core::check_cancelled(cancel));
    out.edge_visits += d;
    out.scores[w] += (1 - damping) * rho;
    residual[w] = 0;

    auto list = config.forward ? weighted_neighbours(view_out_neighbours(view, w), weights)
                               : weighted_neighbours(view_in_neighbours(view, w), weights);
    if (undirected) {
      auto more = config.forward ? weighted_neighbours(view_in_neighbours(view, w), weights)
                                 : weighted_neighbours(view_out_neighbours(view, w), weights);
      list.insert(list.end(), more.begin(), more.end());
    }
    // In node-ID order of the neighbours, so that the queue (and the
    // estimates, which depend on the push order) depend neither on which
    // column held which end of an edge nor on the file's order of edges and
    // nodes, directed or not.
    std::sort(list.begin(), list.end(), [&](auto const& a, auto const& b) {
      return id.rank[a.first] != id.rank[b.first] ? id.rank[a.first] < id.rank[b.first] : a.second < b.second;
    });
    double total = 0;
    for (auto const& [v, weight] : list) total += weight;
    if (total <= 0) {
      out.scores[w] += damping * rho;
      continue;
    }
    double const f = rho * damping / total;
    for (auto const& [v, weight] : list) {
      residual[v] += weight * f;
      if (!queued[v] &&
          residual[v] >= static_cast<double>(std::max<std::uint64_t>(1, walk_degree(view, v, config.forward))) * eps) {
        queued[v] = 1;
        queue.push_back(v);
      }
    }
  }
  return out;
}

core::Result<std::vector<std::uint32_t>> ppr_seeds(ParamValues const& params, store::Dataset const& dataset) {
  ORBEL_TRY(auto seeds, param_node_ids(params, dataset, "seeds"));
  if (seeds.empty()) return std::unexpected(core::CoreError::validation("ppr needs at least one seed"));
  return seeds;
}

core::Status check_ppr_inputs(ParamValues const& params, store::Dataset const& dataset) {
  ORBEL_TRY_VOID(ppr_seeds(params, dataset));
  return {};
}

core::Result<AnalysisResult> run_ppr(RunContext const& ctx) {
  auto const& view = ctx.view;
  // Seeds are external IDs; a view over bare arrays has none to name.
  if (!view.dataset) return std::unexpected(core::CoreError::validation("ppr needs at least one seed"));
  ORBEL_TRY(auto const seeds, ppr_seeds(ctx.params, *view.dataset));
  PprConfig config;
  bool const undirected = !view.arrays.directed;
  // Undirected edges are walked both ways; `direction` has nothing to choose.
  config.forward = undirected || param_text(ctx.params, "direction").value_or("") == "forward";
  ORBEL_TRY(auto weights, load_tie_strengths(view, param_bool(ctx.params, "weighted")));
  config.damping = param_f64(ctx.params, "damping");
  config.epsilon = param_f64(ctx.params, "epsilon");
  config.hub_cap = param_u64(ctx.params, "hub_cap").value_or(0);
  config.max_edge_visits = ppr_edge_visit_bound(config.epsilon, config.damping);
  ORBEL_TRY(auto outcome, ppr_local_push(view, seeds, config, weights, ctx.job.cancel.get()));

  std::atomic<std::uint64_t> touched{0};
  core::parallel_for(0, outcome.scores.size(), 1 << 14, [&](std::size_t lo, std::size_t hi) {
    std::uint64_t k = 0;
    for (std::size_t v = lo; v < hi; ++v) k += outcome.scores[v] > 0;
    touched.fetch_add(k, std::memory_order_relaxed);
  });

  auto result = new_analysis_result("ppr", "local push (Andersen–Chung–Lang)",
                                    undirected       ? "undirected (both ways)"
                                    : config.forward ? "forward (along edges)"
                                                     : "reverse (against edges)");
  result = with_stat(std::move(result), "pushes", static_cast<double>(outcome.pushes));
  result = with_stat(std::move(result), "touched", static_cast<double>(touched.load()));
  result = with_stat(std::move(result), "absorbed_by_hubs", outcome.absorbed_by_hubs);
  result = with_stat(std::move(result), "edge_visits", static_cast<double>(outcome.edge_visits));
  if (outcome.stopped_at_bound)
    result.meta.status = result_status::Partial{fmt::format(
        "the push stopped at its bound of {:.3g} edge visits (1/(ε·(1 − damping))) with residuals left",
        config.max_edge_visits)};
  add_result_table(result, top_nodes_table(view, "top", outcome.scores, 200));
  add_result_column(result, "ppr", ColumnEntity::Node, column_kind::Numeric{},
                    config.forward ? "probability that a walk from the seeds ends here"
                                   : "personalised PageRank walking edges backwards from the seeds: how strongly this "
                                     "node feeds them",
                    ColumnValues(std::move(outcome.scores)));
  std::vector<std::string> ids;
  ids.reserve(seeds.size());
  for (auto s : seeds) ids.push_back(view_node_id_text(view, s));
  json::Value summary;
  json_object_insert(summary, "seeds", json_value_list_of_texts(ids));
  if (undirected)
    json_object_insert(summary, "note", json::Value("undirected data: edges are walked both ways, `direction` is ignored"));
  result.meta.summary = std::move(summary);
  return result;
}

}  // namespace orbel::analysis
