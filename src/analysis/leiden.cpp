// The Leiden driver: iterations of passes of local moving, refinement and
// aggregation by the refined communities, recording the local-moving
// partition of every pass, split into connected pieces. Each iteration after
// the first starts from the previous one's final partition, as a second
// search from a good partition finds moves the first one's aggregation hid;
// the last recorded partition is the final one and the distinct earlier
// ones of the first iteration the levels. The objective's total strength is
// that of the input graph throughout.

#include <exception>
#include <numeric>

#include <fmt/format.h>

#include "analysis/community_graph.hpp"
#include "analysis/community_helpers.hpp"
#include "analysis/leiden.hpp"
#include "core/pool.hpp"
#include "core/random.hpp"
#include "core/try.hpp"

namespace orbel::analysis {
namespace {

constexpr std::uint64_t kRefineSeedMask = 0xa5a5;
constexpr std::size_t kNodeGrain = 16'384;

// Nodes outside the view become kNoCommunity, then the labels are numbered
// by decreasing size.
SizedLabels finish_partition(std::vector<std::uint32_t> labels, NodeFilter const& in_view) {
  if (in_view) {
    for (std::size_t v = 0; v < labels.size(); ++v)
      if (!in_view(static_cast<std::uint32_t>(v))) labels[v] = kNoCommunity;
  }
  return number_by_decreasing_size(labels);
}

// The start partition of the level-0 nodes: every node alone, or the given
// labels with unassigned nodes in communities of their own (S + v, formed in
// 64 bits so that large stored labels cannot wrap onto real communities),
// renumbered.
std::vector<std::uint32_t> start_partition(std::size_t n, std::optional<std::span<const std::uint32_t>> start) {
  std::vector<std::uint32_t> partition(n);
  if (!start) {
    std::iota(partition.begin(), partition.end(), 0u);
    return partition;
  }
  std::uint64_t S = 0;
  for (auto l : *start)
    if (l != kNoCommunity) S = std::max<std::uint64_t>(S, std::uint64_t{l} + 1);
  std::vector<std::uint64_t> wide(n);
  for (std::size_t v = 0; v < n; ++v) wide[v] = (*start)[v] != kNoCommunity ? (*start)[v] : S + v;
  return renumber_labels_u64(wide).labels;
}

struct Iteration {
  std::vector<std::vector<std::uint32_t>> recorded;  // one partition of the input nodes per pass
  std::uint32_t passes = 0;
};

// One iteration: passes of local moving, refinement and aggregation from
// `partition` (labels below n), counted on from `first_pass` for seeds and
// progress.
core::Result<Iteration> iterate(CommunityGraph const& graph, LeidenConfig const& config,
                                LeidenObjective const& objective, std::vector<std::uint32_t> partition,
                                std::uint32_t first_pass, core::CancelFlag const* cancel,
                                LeidenProgress const& progress) {
  std::size_t const n = partition.size();
  auto strengths = node_strengths(graph);
  std::vector<std::uint32_t> node_to_level(n);
  std::iota(node_to_level.begin(), node_to_level.end(), 0u);

  Iteration it;
  CommunityGraph aggregated;
  CommunityGraph const* level = &graph;
  it.passes = config.max_passes;
  for (std::uint32_t p = 0; p < config.max_passes; ++p) {
    ORBEL_TRY_VOID(core::check_cancelled(cancel));
    std::uint32_t const pass = first_pass + p;
    std::size_t const level_n = partition.size();
    std::vector<std::uint32_t> moved_labels = partition;
    ORBEL_TRY(std::uint64_t const moved, leiden_local_moving(*level, strengths, moved_labels, objective, config,
                                                               core::item_seed(config.seed, pass), cancel));
    auto L = renumber_labels(moved_labels);
    std::vector<std::uint32_t> recorded(n);
    core::parallel_for(0, n, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t i = lo; i < hi; ++i) recorded[i] = L.labels[node_to_level[i]];
    });
    it.recorded.push_back(std::move(recorded));
    if (progress)
      progress(fmt::format("pass {}: {} nodes, {} moved, {} communities", pass + 1, level_n, moved, L.count));
    if (p > 0 && moved == 0 && L.count == level_n) {
      it.passes = p + 1;
      break;
    }
    auto R = renumber_labels(leiden_refine(*level, strengths, L.labels, objective,
                                           core::item_seed(config.seed ^ kRefineSeedMask, pass)));
    if (R.count == level_n) {
      it.passes = p + 1;
      break;
    }
    std::vector<std::uint32_t> next(R.count, 0);
    for (std::size_t v = 0; v < level_n; ++v) next[R.labels[v]] = L.labels[v];
    ORBEL_TRY(auto contracted, aggregate_graph(*level, R.labels, R.count));
    aggregated = std::move(contracted);
    level = &aggregated;
    strengths = node_strengths(aggregated);
    core::parallel_for(0, n, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t i = lo; i < hi; ++i) node_to_level[i] = R.labels[node_to_level[i]];
    });
    partition = renumber_labels(next).labels;
  }
  for (auto& r : it.recorded) r = split_disconnected_communities(graph, r);
  return it;
}

core::Result<LeidenOutcome> drive(CommunityGraph const& graph, LeidenConfig const& config,
                                  std::optional<std::span<const std::uint32_t>> start, NodeFilter const& in_view,
                                  core::CancelFlag const* cancel, LeidenProgress const& progress) {
  std::size_t const n = graph.offsets.empty() ? 0 : graph.offsets.size() - 1;
  LeidenObjective const objective{config.resolution, leiden_total_strength(node_strengths(graph)), config.cpm};

  // Iterations after the first start from the previous one's final
  // partition and pass seeds counted on; they stop early once an iteration
  // leaves its start unchanged. The levels are the earlier passes of the
  // first iteration (the hierarchy found from the start); later iterations
  // only improve the final partition.
  std::vector<std::uint32_t> partition = start_partition(n, start);
  std::vector<std::vector<std::uint32_t>> recorded;
  std::vector<std::uint32_t> final_labels;
  std::uint32_t passes = 0;
  std::uint32_t const iterations = std::max<std::uint32_t>(config.iterations, 1);
  for (std::uint32_t i = 0; i < iterations; ++i) {
    ORBEL_TRY(auto it, iterate(graph, config, objective, partition, passes, cancel, progress));
    passes += it.passes;
    if (it.recorded.empty()) break;
    final_labels = std::move(it.recorded.back());
    it.recorded.pop_back();
    if (i == 0) recorded = std::move(it.recorded);
    auto next = renumber_labels(final_labels).labels;
    if (next == renumber_labels(partition).labels) break;
    partition = std::move(next);
  }

  // Earlier levels are kept when they differ from the level kept before
  // them and from the final partition.
  LeidenOutcome out;
  out.passes = passes;
  std::vector<std::vector<std::uint32_t>> kept;
  for (auto& r : recorded) {
    if ((!kept.empty() && r == kept.back()) || r == final_labels) continue;
    kept.push_back(std::move(r));
  }
  auto numbered = finish_partition(std::move(final_labels), in_view);
  out.labels = std::move(numbered.labels);
  out.sizes = std::move(numbered.sizes);
  for (auto& k : kept) out.levels.push_back(finish_partition(std::move(k), in_view).labels);
  return out;
}

}  // namespace

core::Result<LeidenOutcome> run_leiden(CommunityGraph const& graph, LeidenConfig const& config,
                                       std::optional<std::span<const std::uint32_t>> start,
                                       NodeFilter const& in_view, core::CancelFlag const* cancel,
                                       LeidenProgress const& progress) {
  std::size_t const n = graph.offsets.empty() ? 0 : graph.offsets.size() - 1;
  if (start && start->size() != n) {
    return std::unexpected(
        core::CoreError::validation(fmt::format("a start partition of {} labels for {} nodes", start->size(), n)));
  }
  if (!config.deterministic) return drive(graph, config, start, in_view, cancel, progress);
  std::optional<core::PrivatePool> pool;
  try {
    pool.emplace(1);
  } catch (std::exception const& e) {
    return std::unexpected(core::CoreError::message(fmt::format("cannot build a one-thread pool: {}", e.what())));
  }
  return pool->run([&] { return drive(graph, config, start, in_view, cancel, progress); });
}

core::Result<LeidenOutcome> run_leiden_in_id_order(CommunityGraph const& graph, NodeIdOrder const& order,
                                                   LeidenConfig const& config,
                                                   std::optional<std::span<const std::uint32_t>> start,
                                                   NodeFilter const& in_view, core::CancelFlag const* cancel,
                                                   LeidenProgress const& progress) {
  std::size_t const n = graph.offsets.empty() ? 0 : graph.offsets.size() - 1;
  if (order.size() != n || (start && start->size() != n)) return run_leiden(graph, config, start, in_view, cancel, progress);
  auto const renumbered = community_graph_in_id_order(graph, order);
  std::optional<std::vector<std::uint32_t>> moved;
  std::optional<std::span<const std::uint32_t>> moved_span;
  if (start) {
    moved = to_id_order(*start, order);
    moved_span = std::span<const std::uint32_t>(*moved);
  }
  NodeFilter filter;
  if (in_view) filter = [&](std::uint32_t p) { return in_view(order.node[p]); };
  ORBEL_TRY(auto out, run_leiden(renumbered, config, moved_span, filter, cancel, progress));
  out.labels = from_id_order(std::span<const std::uint32_t>(out.labels), order);
  for (auto& level : out.levels) level = from_id_order(std::span<const std::uint32_t>(level), order);
  return out;
}

}  // namespace orbel::analysis
