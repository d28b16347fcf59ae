// The Leiden driver: passes of local moving, refinement and aggregation by
// the refined communities, recording the local-moving partition of every
// pass; then every recorded partition is split into connected pieces, the
// last becomes the final partition and the distinct earlier ones the levels.
// The objective's total strength is that of the input graph throughout.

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

core::Result<LeidenOutcome> drive(CommunityGraph const& graph, LeidenConfig const& config,
                                  std::optional<std::span<const std::uint32_t>> start, NodeFilter const& in_view,
                                  core::CancelFlag const* cancel, LeidenProgress const& progress) {
  std::size_t const n = graph.offsets.empty() ? 0 : graph.offsets.size() - 1;
  auto strengths = node_strengths(graph);
  LeidenObjective const objective{config.resolution, leiden_total_strength(strengths), config.cpm};

  std::vector<std::uint32_t> partition(n);
  if (!start) {
    std::iota(partition.begin(), partition.end(), 0u);
  } else {
    // Unassigned nodes get S + v, formed in 64 bits so that large stored
    // labels cannot wrap onto real communities.
    std::uint64_t S = 0;
    for (auto l : *start)
      if (l != kNoCommunity) S = std::max<std::uint64_t>(S, std::uint64_t{l} + 1);
    std::vector<std::uint64_t> wide(n);
    for (std::size_t v = 0; v < n; ++v) wide[v] = (*start)[v] != kNoCommunity ? (*start)[v] : S + v;
    partition = renumber_labels_u64(wide).labels;
  }
  std::vector<std::uint32_t> node_to_level(n);
  std::iota(node_to_level.begin(), node_to_level.end(), 0u);

  std::vector<std::vector<std::uint32_t>> recorded;
  CommunityGraph aggregated;
  CommunityGraph const* level = &graph;
  std::uint32_t passes = config.max_passes;
  for (std::uint32_t p = 0; p < config.max_passes; ++p) {
    ORBEL_TRY_VOID(core::check_cancelled(cancel));
    std::size_t const level_n = partition.size();
    std::vector<std::uint32_t> moved_labels = partition;
    ORBEL_TRY(std::uint64_t const moved, leiden_local_moving(*level, strengths, moved_labels, objective, config,
                                                               core::item_seed(config.seed, p), cancel));
    auto L = renumber_labels(moved_labels);
    std::vector<std::uint32_t> pass(n);
    core::parallel_for(0, n, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t i = lo; i < hi; ++i) pass[i] = L.labels[node_to_level[i]];
    });
    recorded.push_back(std::move(pass));
    if (progress) progress(fmt::format("pass {}: {} nodes, {} moved, {} communities", p + 1, level_n, moved, L.count));
    if (p > 0 && moved == 0 && L.count == level_n) {
      passes = p + 1;
      break;
    }
    auto R = renumber_labels(
        leiden_refine(*level, strengths, L.labels, objective, core::item_seed(config.seed ^ kRefineSeedMask, p)));
    if (R.count == level_n) {
      passes = p + 1;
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

  // Connected split of every recorded partition; the last is the final one,
  // earlier ones are kept when they differ from the level kept before them
  // and from the final partition.
  for (auto& r : recorded) r = split_disconnected_communities(graph, r);
  LeidenOutcome out;
  out.passes = passes;
  std::vector<std::uint32_t> final_labels;
  if (!recorded.empty()) {
    final_labels = std::move(recorded.back());
    recorded.pop_back();
  }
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

}  // namespace orbel::analysis
