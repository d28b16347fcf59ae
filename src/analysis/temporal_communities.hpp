#pragma once
// Communities of one time slice: the slice's graph over all dataset nodes
// (one entry each way per linked pair, the number of the slice's edges
// between them as weight, loops dropped), Leiden on its active nodes, the
// communities large enough to follow, and the slice's row of metrics.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "analysis/graph_arrays.hpp"
#include "analysis/id_order.hpp"
#include "analysis/symmetric.hpp"
#include "core/error.hpp"
#include "core/job.hpp"

namespace orbel::analysis {

using NodePair = std::pair<std::uint32_t, std::uint32_t>;  // (source, target)

// One endpoint pair per edge id, in the same order.
std::vector<NodePair> slice_edge_pairs(GraphArrays const& graph, std::span<const std::uint32_t> edges);
// Node weights 1, loop weights 0; rows ascending.
CommunityGraph build_slice_graph(std::uint64_t n, std::span<const NodePair> pairs);
// A node is active when its row is not empty.
std::vector<bool> slice_active_mask(CommunityGraph const& graph);
// Unassigned nodes get fresh labels above every label of `previous`, in
// ascending node order.
std::vector<std::uint32_t> warm_start_labels(std::span<const std::uint32_t> previous);

struct SliceLeidenSettings {
  std::uint64_t seed = 1;  // the run's seed; slice k uses seed + k
  bool warm_start = false;
  // The order Leiden visits and numbers the nodes in (index order when it
  // does not cover them); borrowed for the run.
  NodeIdOrder const* order = nullptr;
};

// Leiden (modularity, γ = 1) on the slice graph of `edges`, restricted to its
// active nodes (the others get kNoCommunity); started from `previous` through
// warm_start_labels when warm starts are on and a previous slice exists.
// Fails with cancelled when the flag is set on entry or during the run.
core::Result<std::vector<std::uint32_t>> slice_leiden(GraphArrays const& graph, std::span<const std::uint32_t> edges,
                                                      std::uint64_t slice, SliceLeidenSettings const& settings,
                                                      std::optional<std::span<const std::uint32_t>> previous,
                                                      core::CancelFlag const* cancel);

// Labels with at least `min_size` members, ascending, with their members
// ascending (compressed rows).
struct TrackedCommunities {
  std::vector<std::uint32_t> labels;
  std::vector<std::uint64_t> offsets;  // labels.size() + 1
  std::vector<std::uint32_t> members;

  std::size_t size() const { return labels.size(); }
  std::uint64_t member_count(std::size_t i) const { return offsets[i + 1] - offsets[i]; }
  // Position of `label`, or none when it is not tracked.
  std::optional<std::size_t> find(std::uint32_t label) const;
};
TrackedCommunities tracked_communities(std::span<const std::uint32_t> labels, std::uint64_t min_size);

// 0 for no values or a sum <= 0; else 2·Σ i·x_i / (m·S) − (m + 1)/m over the
// values sorted ascending (i from 1).
double gini_coefficient(std::vector<double> values);

struct SliceMetrics {
  std::uint64_t slice = 0;
  std::string start;
  std::uint64_t edges = 0;
  std::uint64_t active_nodes = 0;
  std::uint64_t communities = 0;
  double modularity = 0;
  double inter_share = 1;
  // The Gini coefficient of the active nodes' in-degrees in the slice on
  // directed data, of their degrees (both ends of each edge, a loop twice)
  // on undirected data, where the stored orientation means nothing.
  double gini = 0;
};

// Everything but `slice` and `start`, from the slice's edges and its labels.
SliceMetrics slice_metrics(GraphArrays const& graph, std::span<const std::uint32_t> edges,
                           std::span<const std::uint32_t> labels, std::uint64_t min_size);

}  // namespace orbel::analysis
