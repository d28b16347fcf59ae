#pragma once
// Vectors and reads shared by the walk and spectral rankings (PageRank,
// HITS, Katz, eigenvector centrality): the view's node count and indicator
// vectors, the per-group L2 normalisation of HITS, L1 distances and the
// iteration cap parameter.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "analysis/graph_view.hpp"
#include "analysis/params.hpp"

namespace orbel::analysis {

// Nodes in the view: the node mask's set bits, or every node without one.
std::uint64_t view_node_count(GraphView const& view);

// One value per dataset node: 1/n for the view's nodes, 0 for the others.
std::vector<double> uniform_start_vector(GraphView const& view, double n);
// One value per dataset node: 1 for the view's nodes, 0 for the others.
std::vector<double> active_node_indicator(GraphView const& view);

// In place: every node of group g (labels[v] = g, below max(group_count, 1))
// is divided by the L2 norm of its group's values; nodes without a group
// (4294967295) and groups whose sum of squares is exactly 0 end at 0. The
// sums are gathered in node order, one pass.
void normalize_per_group(std::uint64_t group_count, std::span<const std::uint32_t> labels, std::span<double> scores);

// Σ |a[i] − b[i]| in fixed chunks (identical for any thread count).
double l1_distance(std::span<const double> a, std::span<const double> b);

// An iteration cap: a non-negative integer, saturated at 4294967295; any
// other value is 0.
std::uint32_t param_iteration_cap(ParamValues const& values, std::string_view name);

// Node bounds 0 = b₀ < b₁ < … < b_k = node_count (k ≥ 1; [0, 0] without
// nodes) cutting the nodes into
// about 16 pieces per thread of about equal work, where a node's work is the
// length of the rows named (in-rows, out-rows or both) plus one: a
// parallel loop over pieces then stays balanced when a few hubs hold a
// large share of the edges. Only the split depends on the thread count.
std::vector<std::size_t> edge_balanced_pieces(GraphArrays const& arrays, bool in_rows, bool out_rows);

// The tie strength of edge row e, or 1 without tie strengths.
inline double edge_weight(std::optional<std::vector<double>> const& weights, std::uint32_t e) {
  return weights ? (*weights)[e] : 1.0;
}

}  // namespace orbel::analysis
