// Each sample owns its generator (derived from the seed and the sample's
// index), its two side maps and frontiers; samples share only the count
// array, which they increment atomically. The outcome is therefore the same
// whatever the number of threads or the order in which samples finish.
// Sampling runs on the view renumbered in node-ID order, rows by neighbour
// ID: the pairs drawn, the searches' visiting order and the paths picked
// are then the same however the file numbered the nodes or oriented the
// edges of an undirected graph.

#include "analysis/betweenness.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <tbb/parallel_reduce.h>

#include "analysis/bfs.hpp"
#include "analysis/distance_runs.hpp"
#include "analysis/id_order.hpp"
#include "analysis/maglap.hpp"
#include "analysis/params.hpp"
#include "analysis/top_nodes.hpp"
#include "core/numeric.hpp"
#include "core/pool.hpp"
#include "core/try.hpp"

namespace orbel::analysis {
namespace {

// Batches have a fixed size, so the stopping test falls at the same sample counts whatever the
// number of threads. A cap of 2500 gives batches of 1024, 1024 and 452.
constexpr std::uint64_t kBatch = 1024;
constexpr std::size_t kTopRows = 100;
constexpr std::size_t kNodeGrain = 1 << 14;

// The source side follows edges forwards and the target side backwards. In an undirected view both
// lists are walked, because an edge may be held in either orientation. A neighbour joined by
// parallel edges is passed to f once per edge, so path counts include them.
template <class F>
void side_neighbours(GraphView const& view, std::uint32_t v, SearchSide side, F&& f) {
  auto walk = [&](NeighbourIter it) {
    while (auto step = it.next()) f(step->node);
  };
  if (!view.arrays.directed || side == SearchSide::Source) walk(view_out_neighbours(view, v));
  if (!view.arrays.directed || side == SearchSide::Target) walk(view_in_neighbours(view, v));
}

std::uint64_t side_degree(GraphView const& view, std::uint32_t v, SearchSide side) {
  if (!view.arrays.directed) return view_out_degree(view, v) + view_in_degree(view, v);
  return side == SearchSide::Source ? view_out_degree(view, v) : view_in_degree(view, v);
}

SearchSide opposite(SearchSide side) { return side == SearchSide::Source ? SearchSide::Target : SearchSide::Source; }

// An edge where the two searches touch. source_node is in the source map and target_node in the
// target map, whichever side was being expanded. The weight is the product of their path counts,
// which is the number of shortest paths that cross this edge.
struct Meeting {
  std::uint32_t source_node;
  std::uint32_t target_node;
  double weight;
};

}  // namespace

// Walks from start towards the root of one side's map, drawing one shortest path uniformly. The
// result begins with start and leaves out the root, so a start that is itself the root gives an
// empty path. The map must come from a search on the same view and side.
std::vector<std::uint32_t> sample_path_back(GraphView const& view, SideMap const& map, std::uint32_t start,
                                            SearchSide side, core::Xoshiro256& rng) {
  std::vector<std::uint32_t> path;
  std::vector<std::pair<std::uint32_t, double>> preds;
  std::uint32_t a = start;
  for (;;) {
    auto const* entry = map.find(a);
    if (entry == nullptr || entry->distance == 0) break;  // a missing entry cannot happen by construction
    path.push_back(a);
    preds.clear();
    // Predecessors lie against the direction of the search, hence the opposite side. The distance
    // test drops neighbours on the same or a deeper level, including those of a level that was
    // only partly expanded when the searches met.
    side_neighbours(view, a, opposite(side), [&](std::uint32_t p) {
      auto const* e = map.find(p);
      if (e != nullptr && e->distance + 1 == entry->distance) preds.emplace_back(p, e->sigma);
    });
    if (preds.empty()) break;
    // Each predecessor is picked in proportion to its path count. With counts 1 and 2 the entry's
    // sigma is 3; a draw of 0.5 gives x = 1.5, the first leaves 0.5 and the second takes it below
    // zero, so the second is chosen. The last one is the fallback if rounding leaves x above zero.
    double x = rng.unit() * entry->sigma;
    std::uint32_t next = preds.back().first;
    for (auto const& [p, sigma] : preds) {
      x -= sigma;
      if (x <= 0) {
        next = p;
        break;
      }
    }
    a = next;
  }
  return path;
}

// Searches from both ends at once and returns the inner nodes of one uniformly drawn shortest
// path. An empty vector means that s equals t or that an edge joins them directly; nullopt means
// that t cannot be reached from s.
std::optional<std::vector<std::uint32_t>> sample_shortest_path(GraphView const& view, std::uint32_t s,
                                                               std::uint32_t t, core::Xoshiro256& rng) {
  if (s == t) return std::vector<std::uint32_t>{};
  SideMap maps[2];
  maps[0].try_emplace(s, {0, 1.0});
  maps[1].try_emplace(t, {0, 1.0});
  std::vector<std::uint32_t> frontier[2] = {{s}, {t}};
  std::uint32_t level[2] = {0, 0};
  std::vector<std::uint32_t> next;
  std::vector<Meeting> meetings;
  constexpr SearchSide kSides[2] = {SearchSide::Source, SearchSide::Target};
  while (!frontier[0].empty() && !frontier[1].empty()) {
    // The side whose frontier has fewer edges to scan is expanded, and a tie goes to the source.
    // Costs of 10 and 4 expand the target side.
    std::uint64_t cost[2] = {0, 0};
    for (int i = 0; i < 2; ++i)
      for (std::uint32_t v : frontier[i]) cost[i] += side_degree(view, v, kSides[i]);
    int const x = cost[1] < cost[0] ? 1 : 0;
    int const other = 1 - x;
    std::uint32_t const level_next = level[x] + 1;
    std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
    next.clear();
    meetings.clear();
    for (std::uint32_t v : frontier[x]) {
      double const sigma_v = maps[x].find(v)->sigma;
      side_neighbours(view, v, kSides[x], [&](std::uint32_t w) {
        // A node the other side already holds is a meeting and is not entered in this side's map.
        // The scan still goes on to the end of the frontier, since the draw below needs every
        // shortest crossing, not just the first.
        if (auto const* o = maps[other].find(w)) {
          std::uint64_t const length = std::uint64_t{level_next} + o->distance;
          if (length > best) return;
          if (length < best) {
            meetings.clear();
            best = length;
          }
          double const weight = sigma_v * o->sigma;
          meetings.push_back(x == 0 ? Meeting{v, w, weight} : Meeting{w, v, weight});
          return;
        }
        // The first visit sets the level and the path count, and further visits from the same
        // frontier add theirs. A node found on an earlier level is left alone, because a path
        // through v to it would not be shortest.
        auto [entry, inserted] = maps[x].try_emplace(w, {level_next, sigma_v});
        if (inserted) {
          next.push_back(w);
        } else if (entry->distance == level_next) {
          entry->sigma += sigma_v;
        }
      });
    }
    if (!meetings.empty()) {
      double total = 0;
      for (auto const& m : meetings) total += m.weight;
      // Crossings are drawn by weight, so every shortest path is equally likely. With weights 2
      // and 1, a draw of 0.8 gives 2.4, which passes the first and lands on the second.
      double pick = rng.unit() * total;
      Meeting chosen = meetings.back();
      for (auto const& m : meetings) {
        pick -= m.weight;
        if (pick <= 0) {
          chosen = m;
          break;
        }
      }
      // Each half runs from the crossing towards its own end, so the joined list is not in path
      // order, which is enough for counting. For s-a-t with the crossing between a and t, the
      // source half gives a and the target half nothing.
      auto path = sample_path_back(view, maps[0], chosen.source_node, SearchSide::Source, rng);
      auto back = sample_path_back(view, maps[1], chosen.target_node, SearchSide::Target, rng);
      path.insert(path.end(), back.begin(), back.end());
      return path;
    }
    // An empty new frontier ends the loop: this side has nothing left to reach and the two never
    // met.
    frontier[x].swap(next);
    level[x] = level_next;
  }
  return std::nullopt;
}

// The larger of the lower and upper error bounds for one node's estimate count / samples. samples
// must be above zero and delta_v between 0 and 1. With count 0, samples and omega both 1000 and
// log(1 / delta_v) = 1, the lower bound is 0 and the upper about 0.0027. An infinite omega gives
// NaN, which the caller counts as not met.
double kadabra_node_bound(std::uint64_t count, std::uint64_t samples, double delta_v, double omega) {
  double const tau = static_cast<double>(samples);
  double const b = static_cast<double>(count) / tau;
  double const l = std::log(1.0 / delta_v);
  double const lower_term = 1.0 / 3.0 - omega / tau;
  double const upper_term = 1.0 / 3.0 + omega / tau;
  double const lower = (l / tau) * (lower_term + std::sqrt(lower_term * lower_term + 2.0 * b * omega / l));
  double const upper = (l / tau) * (upper_term + std::sqrt(upper_term * upper_term + 2.0 * b * omega / l));
  if (std::isnan(upper)) return lower;
  return std::max(lower, upper);
}

void report_samples(core::ProgressCell const& cell, std::uint64_t samples, double worst) {
  core::set_progress_stage(cell, fmt::format("{} samples, worst bound {:.4f}", samples, worst));
}

// Rows keep the order of pairs, so the caller must have sorted them. The view must use the same
// node numbering as pairs, and a score that is not finite becomes null.
std::vector<std::vector<json::Value>> collect_betweenness_rows(GraphView const& view,
                                                               std::span<const ScoredNode> pairs, std::size_t n) {
  std::vector<std::vector<json::Value>> rows;
  n = std::min(n, pairs.size());
  rows.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    double const score = pairs[i].score;
    rows.push_back({json::Value(view_node_id_text(view, pairs[i].node)),
                    std::isfinite(score) ? json::Value(score) : json::Value(nullptr)});
  }
  return rows;
}

// Samples random pairs until every node's bound is below epsilon or the cap is reached. Work is
// done in node-ID numbering, but the scores returned are indexed by the numbering of dataset_view.
core::Result<KadabraOutcome> kadabra_betweenness(GraphView const& dataset_view, std::uint64_t seed,
                                                 std::uint64_t max_samples, double epsilon, double delta,
                                                 core::CancelFlag const* cancel, SampleReport const& report) {
  auto const order = node_id_order(dataset_view);
  IdOrderedView const ordered(dataset_view, order);
  auto const& view = ordered.view();
  auto const n = view.arrays.node_count;
  KadabraOutcome out;
  out.scores.assign(n, 0.0);
  auto const candidates = active_node_ids(view);
  std::uint64_t const k = candidates.size();
  // Without two candidates there is no pair to draw, and below(k - 1) would have no range. The
  // scores are already zeros of full length.
  if (k <= 1) {
    out.bound_met = true;
    return out;
  }

  std::uint32_t start = candidates.front();
  std::uint64_t start_degree = 0;
  for (std::uint32_t v : candidates) {
    auto const d = view_out_degree(view, v) + view_in_degree(view, v);
    // With >= the last candidate of the highest degree wins a tie, which is repeatable because
    // candidates come from the renumbered view.
    if (d >= start_degree) {
      start = v;
      start_degree = d;
    }
  }
  ORBEL_TRY(auto const dist, multi_source_bfs(view, std::span(&start, 1), BfsDirection::Both, nullptr));
  std::int32_t ecc = 0;
  for (auto d : dist) ecc = std::max(ecc, d);
  // Two nodes reached from start are joined through it by at most 2 * ecc edges, so 2 * ecc + 1
  // nodes: ecc 4 gives 9. The floor of 3 keeps the logarithm's argument below at 1 or more.
  out.vertex_diameter_bound = std::max<std::uint32_t>(2 * static_cast<std::uint32_t>(ecc) + 1, 3);
  // For a diameter bound of 9, epsilon 0.01 and delta 0.1 this is 5000 * (2 + 1 + 2.996), about
  // 29979 samples.
  out.omega = (0.5 / (epsilon * epsilon)) *
              (std::floor(std::log2(static_cast<double>(out.vertex_diameter_bound - 2))) + 1 + std::log(2.0 / delta));
  std::uint64_t const cap = std::min(max_samples, core::saturating_cast<std::uint64_t>(std::ceil(out.omega)));
  // The allowed failure chance is shared among the candidates and the two bounds of each: delta
  // 0.1 over 1000 candidates gives 0.00005.
  double const delta_v = delta / (2.0 * static_cast<double>(k));

  std::vector<std::uint64_t> counts(n, 0);
  std::uint64_t tau = 0;
  bool stopped_by_bound = false;
  while (tau < cap) {
    ORBEL_TRY_VOID(core::check_cancelled(cancel));
    std::uint64_t const batch = std::min(cap - tau, kBatch);
    core::parallel_for(0, batch, 1, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t b = lo; b < hi; ++b) {
        // The seed uses the sample's index in the whole run, not in its batch, so no two batches
        // repeat the same indices.
        core::Xoshiro256 rng(core::item_seed(seed, tau + b));
        std::uint64_t const first = rng.below(k);
        // Draws a different second node without retrying. With k = 5 and first = 2, the draws 0,
        // 1, 2, 3 become 0, 1, 3, 4.
        std::uint64_t second = rng.below(k - 1);
        if (second >= first) ++second;
        auto const path = sample_shortest_path(view, candidates[first], candidates[second], rng);
        // An unreachable pair adds no counts but stays in tau, so it lowers the scores as a pair
        // with no path through any node.
        if (!path) continue;
        for (std::uint32_t v : *path) std::atomic_ref<std::uint64_t>(counts[v]).fetch_add(1, std::memory_order_relaxed);
      }
    });
    tau += batch;
    core::init_global_pool();
    double const worst = tbb::parallel_reduce(
        tbb::blocked_range<std::size_t>(0, n, kNodeGrain), -std::numeric_limits<double>::infinity(),
        [&](tbb::blocked_range<std::size_t> const& r, double acc) {
          for (std::size_t v = r.begin(); v < r.end(); ++v) {
            double const bound = kadabra_node_bound(counts[v], tau, delta_v, out.omega);
            // A bound that cannot be computed is not met.
            if (std::isnan(bound)) return std::numeric_limits<double>::infinity();
            if (bound > acc) acc = bound;
          }
          return acc;
        },
        [](double a, double b) { return b > a ? b : a; });
    if (report) report(tau, worst);
    if (worst < epsilon) {
      stopped_by_bound = true;
      break;
    }
  }
  out.samples = tau;
  double const divisor = static_cast<double>(std::max<std::uint64_t>(tau, 1));
  // counts follow the renumbered view, so rank turns each dataset node into its place there. The
  // divisor is at least 1 because max_samples may be 0.
  for (std::uint64_t v = 0; v < n; ++v) out.scores[v] = static_cast<double>(counts[order.rank[v]]) / divisor;
  // Taking omega samples meets the guarantee even if the adaptive test never passed. A run cut
  // short by max_samples meets it only through that test.
  out.bound_met = stopped_by_bound || (std::isfinite(out.omega) && out.omega <= static_cast<double>(tau));
  return out;
}

core::Result<AnalysisResult> run_betweenness(RunContext const& ctx) {
  double const epsilon = param_f64(ctx.params, "epsilon");
  double const delta = param_f64(ctx.params, "delta");
  auto const& cell = ctx.job.progress;
  core::set_progress_stage(cell, "sample shortest paths", std::nullopt, "samples");
  auto const seed = param_u64(ctx.params, "seed").value_or(0);
  auto const max_samples = param_u64(ctx.params, "max-samples").value_or(0);
  ORBEL_TRY(auto outcome,
            kadabra_betweenness(ctx.view, seed, max_samples, epsilon, delta, ctx.job.cancel.get(),
                                [&](std::uint64_t samples, double worst) { report_samples(cell, samples, worst); }));

  // Scores are counts over one divisor, so ties are common: they go by node ID.
  std::vector<ScoredNode> positive;
  // Walking in ID order and then sorting stably is what settles the ties. This list must be built
  // before the scores are moved into the result column.
  for (auto const v : node_id_order(ctx.view).node)
    if (v < outcome.scores.size() && outcome.scores[v] > 0) positive.push_back({v, outcome.scores[v]});
  std::ranges::stable_sort(positive, [](ScoredNode const& a, ScoredNode const& b) { return a.score > b.score; });

  auto result = new_analysis_result("betweenness", "KADABRA adaptive sampling (balanced bidirectional BFS)",
                                    ctx.view.arrays.directed ? "directed shortest paths" : "undirected shortest paths");
  add_result_column(result, "betweenness", ColumnEntity::Node, column_kind::Numeric{},
                    "share of shortest paths between random pairs passing through the node (estimate, ±ε)",
                    ColumnValues(std::move(outcome.scores)));
  result = with_stat(std::move(result), "samples", static_cast<double>(outcome.samples));
  result = with_stat(std::move(result), "omega", outcome.omega);
  result = with_stat(std::move(result), "epsilon", epsilon);
  result = with_stat(std::move(result), "delta", delta);
  result = with_stat(std::move(result), "vertex_diameter_bound", static_cast<double>(outcome.vertex_diameter_bound));
  result = with_stat(std::move(result), "bound_met", outcome.bound_met ? 1.0 : 0.0);
  if (!outcome.bound_met)
    add_summary_note(result.meta.summary,
                     fmt::format("stopped at max-samples={} short of its bound (ω = {:.4g} samples for epsilon={} "
                                 "and delta={}): the scores may be off by more than epsilon; raise max-samples or "
                                 "epsilon",
                                 outcome.samples, outcome.omega, epsilon, delta));
  add_result_table(result, Table{"top", {"node", "betweenness"}, collect_betweenness_rows(ctx.view, positive, kTopRows)});
  return result;
}

}  // namespace orbel::analysis
