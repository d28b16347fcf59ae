// Exact closeness walks the requested rows from every active node. Sampled
// closeness searches from each pivot along the reversed rows, so a pivot p
// reaching w at distance d is one source at distance d from w in the
// requested direction; every node then averages over the pivots it is
// reached by, its own search excluded when it is a pivot itself.

#include "analysis/closeness.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "analysis/distance_runs.hpp"
#include "analysis/id_order.hpp"
#include "analysis/maglap.hpp"
#include "analysis/params.hpp"
#include "core/progress.hpp"
#include "core/random.hpp"

namespace orbel::analysis {
namespace {

// Scores every node in view by its distances to other nodes, taken from one search per node or
// from searches of a few drawn pivots. closeness_centrality builds the adjacency, settles the
// route from its size and the method asked for, and hands bfs_from_sources two callbacks: one
// turns a finished search into a result, the other folds a chunk of results into shared vectors.
// The sampled route needs a second, reversed adjacency and a last pass that turns tallies into
// scores. run_closeness reads the parameters and wraps the outcome as a result column with a
// summary.
constexpr std::size_t kSourceChunk = 8192;
// Far smaller than kSourceChunk because a pivot's result is a list with an entry for each node it
// reached, while an exact source yields one double.
constexpr std::size_t kPivotChunk = 64;

struct Reached {
  std::uint32_t node;
  std::uint32_t distance;
};

// Both is its own reverse, so only the two one-way directions swap.
BfsDirection reversed(BfsDirection d) {
  if (d == BfsDirection::Out) return BfsDirection::In;
  if (d == BfsDirection::In) return BfsDirection::Out;
  return BfsDirection::Both;
}

}  // namespace

double closeness_from_node(BfsAdjacency const& adj, BfsScratch& scratch, std::uint32_t v, std::uint64_t n) {
  scratch.search(adj, v);
  std::uint64_t reached = 0, total = 0;
  for (std::size_t d = 0; d < scratch.level_counts.size(); ++d) {
    reached += scratch.level_counts[d];
    // Index 0 holds the nodes one step away, hence d + 1. Counts {1, 1} give reached 2 and total
    // 3, so with n = 3 the result is 2/3 × 2/2 ≈ 0.667.
    total += (d + 1) * scratch.level_counts[d];
  }
  // Must come before n - 1 is used: n is unsigned, so 0 would wrap around and 1 would divide by
  // zero.
  if (n <= 1 || total == 0) return 0.0;
  auto const r = static_cast<double>(reached);
  return (r / static_cast<double>(total)) * (r / static_cast<double>(n - 1));
}

std::vector<std::uint32_t> choose_pivots(std::span<const std::uint32_t> active, std::uint64_t k, std::uint64_t seed,
                                         std::span<const std::uint32_t> rank) {
  std::vector<std::uint32_t> pool(active.begin(), active.end());
  if (!rank.empty()) std::sort(pool.begin(), pool.end(), [&](auto a, auto b) { return rank[a] < rank[b]; });
  // Keeps pool.size() - j at 1 or more in the loop, so there is always an entry left to draw.
  k = std::min<std::uint64_t>(k, pool.size());
  core::Xoshiro256 rng(seed);
  for (std::uint64_t j = 0; j < k; ++j) {
    // Draws among the entries not yet fixed, j included: with 5 entries and j = 2, below(3) gives
    // 0 to 2 and i is 2 to 4. No node is picked twice.
    auto const i = j + rng.below(pool.size() - j);
    std::swap(pool[j], pool[i]);
  }
  pool.resize(k);
  // Back to ascending node number, which the binary_search in closeness_centrality depends on.
  std::sort(pool.begin(), pool.end());
  return pool;
}

core::Result<ClosenessOutcome> closeness_centrality(GraphView const& view, BfsDirection direction,
                                                    ClosenessMethod method, std::uint64_t pivots, std::uint64_t seed,
                                                    core::JobHandle const& job) {
  auto const& cell = job.progress;
  auto const active = active_node_ids(view);
  std::uint64_t const n = active.size();
  core::set_progress_stage(cell, "adjacency");
  // Built before the method is known, since the cost that decides Auto needs the link count.
  auto adj = bfs_adjacency(view, direction);

  ClosenessOutcome out;
  out.cost = exact_search_cost(n, adj.links());
  out.exact = method == ClosenessMethod::Exact ||
              (method == ClosenessMethod::Auto && out.cost <= kExactSearchCostLimit);
  out.values.assign(view.arrays.node_count, std::numeric_limits<double>::quiet_NaN());

  if (out.exact) {
    core::set_progress_stage(cell, "breadth-first search from every node", n, "nodes");
    ORBEL_TRY_VOID(bfs_from_sources<double>(
        adj, active, kSourceChunk, job.cancel.get(),
        [&](BfsScratch& s, std::uint32_t v) { return closeness_from_node(adj, s, v, n); },
        [&](std::size_t first, std::span<double> values) {
          // Results arrive in the order of `active`, so `first + i` finds the node; nodes outside
          // the view keep their NaN.
          for (std::size_t i = 0; i < values.size(); ++i) out.values[active[first + i]] = values[i];
          core::set_progress_done(cell, first + values.size());
        }));
    return out;
  }

  if (n == 0) return std::unexpected(core::CoreError::validation("no nodes in view"));
  std::uint64_t const k = pivots == 0 ? 1 : std::min(pivots, n);
  // The pivots are drawn in node-ID order, directed or not, so that another
  // file order of the same graph draws the same pivots.
  auto const chosen =
      choose_pivots(active, k, seed, view.arrays.directed ? node_id_order(view).rank : undirected_id_ranks(view));
  // Drops the forward adjacency before the reversed one is built, so the two are not held in
  // memory together.
  adj = {};
  auto const back = bfs_adjacency(view, reversed(direction));
  out.pivots = k;
  std::vector<std::uint32_t> reached(view.arrays.node_count, 0);
  std::vector<std::uint64_t> sums(view.arrays.node_count, 0);
  core::set_progress_stage(cell, "breadth-first search from pivots", k, "pivots");
  ORBEL_TRY_VOID(bfs_from_sources<std::vector<Reached>>(
      back, chosen, kPivotChunk, job.cancel.get(),
      [&](BfsScratch& s, std::uint32_t p) {
        s.search(back, p);
        std::vector<Reached> list;
        list.reserve(s.queue.size() - 1);
        // Entry 0 of the queue is the pivot itself. Skipping it means a pivot never counts its own
        // search.
        for (std::size_t i = 1; i < s.queue.size(); ++i)
          list.push_back({s.queue[i], static_cast<std::uint32_t>(s.dist[s.queue[i]])});
        return list;
      },
      [&](std::size_t first, std::span<std::vector<Reached>> lists) {
        for (auto const& list : lists) {
          for (auto [w, d] : list) {
            // Plain increments on vectors shared by all pivots, so this merge must not run at the
            // same time as itself.
            ++reached[w];
            sums[w] += d;
          }
        }
        core::set_progress_done(cell, first + lists.size());
      }));
  for (std::uint32_t v : active) {
    bool const is_pivot = std::binary_search(chosen.begin(), chosen.end(), v);
    // A pivot can be reached by only k - 1 searches; with k = 1 the divisor stays 1 to avoid a
    // division by zero. With k = 4, a non-pivot reached at distances 1, 2 and 3 scores 3/4 × 3/6 =
    // 0.375, a pivot 3/3 × 3/6 = 0.5.
    auto const p = static_cast<double>(is_pivot && k > 1 ? k - 1 : k);
    auto const r = static_cast<double>(reached[v]);
    out.values[v] = sums[v] == 0 ? 0.0 : (r / p) * (r / static_cast<double>(sums[v]));
  }
  return out;
}

core::Result<AnalysisResult> run_closeness(RunContext const& ctx) {
  auto const direction_text = param_text(ctx.params, "direction").value_or("in");
  auto const method_text = param_text(ctx.params, "method").value_or("auto");
  // Any text other than "out" or "both" falls through to In, just as an unknown method below
  // becomes Auto.
  BfsDirection const direction = direction_text == "out"    ? BfsDirection::Out
                                 : direction_text == "both" ? BfsDirection::Both
                                                            : BfsDirection::In;
  ClosenessMethod const method = method_text == "exact"     ? ClosenessMethod::Exact
                                 : method_text == "sampled" ? ClosenessMethod::Sampled
                                                            : ClosenessMethod::Auto;
  auto const pivots = param_u64(ctx.params, "pivots").value_or(0);
  auto const seed = param_u64(ctx.params, "seed").value_or(0);
  ORBEL_TRY(auto outcome, closeness_centrality(ctx.view, direction, method, pivots, seed, ctx.job));

  std::string_view direction_field = "undirected";
  if (ctx.view.arrays.directed) {
    direction_field = direction == BfsDirection::Out  ? "directed: distances from this node to others (outgoing)"
                      : direction == BfsDirection::In ? "directed: distances from other nodes to this one (incoming)"
                                                      : "directed, direction ignored";
  }
  auto result = new_analysis_result("closeness",
                                    outcome.exact ? "exact breadth-first search from every node"
                                                  : "pivot-sampled breadth-first search (Eppstein–Wang)",
                                    direction_field);
  // Moves the scores out of `outcome`; only its other fields may be read from here on.
  add_result_column(result, "closeness", ColumnEntity::Node, column_kind::Numeric{},
                    outcome.exact ? "closeness centrality (Wasserman–Faust corrected)"
                                  : "closeness centrality (Wasserman–Faust corrected, estimated from pivots)",
                    ColumnValues(std::move(outcome.values)));
  result = with_stat(std::move(result), "exact", outcome.exact ? 1.0 : 0.0);
  if (!outcome.exact) result = with_stat(std::move(result), "pivots", static_cast<double>(outcome.pivots));
  json::Object summary;
  summary.set("method", json::Value(outcome.exact ? "exact" : "sampled"));
  summary.set("why", json::Value(exact_search_why(method_text, outcome.cost, outcome.exact)));
  // Here r includes the node itself, so r−1 is what closeness_from_node calls `reached`.
  summary.set("correction", json::Value("Wasserman–Faust: (r−1)/Σd × (r−1)/(N−1), r = nodes reached"));
  // Has to be stored before add_summary_note, which extends the summary in place.
  result.meta.summary = json::Value(std::move(summary));
  // A count the user chose that is cut to the nodes is said.
  if (!outcome.exact && pivots > outcome.pivots && pivots != kClosenessDefaultPivots)
    add_summary_note(result.meta.summary,
                     fmt::format("`pivots={}` is more than the {} nodes in view: every node was a pivot", pivots,
                                 outcome.pivots));
  return result;
}

}  // namespace orbel::analysis
