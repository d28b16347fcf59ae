#pragma once
// How the links of a view run between the groups of a grouping: counts of
// ordered group pairs against their degree-corrected expectation, Newman's
// assortativity coefficient, and a local assortativity per node (raw and
// averaged over the node's neighbours).

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "analysis/graph_view.hpp"

namespace orbel::analysis {

struct GroupPairCounts {
  // Key source group × 2^32 + target group.
  std::unordered_map<std::uint64_t, double> pairs;
  std::vector<double> out;  // per group: counted pairs it is the source of
  std::vector<double> in;   // per group: counted pairs it is the target of
  double total = 0;         // m
};

// Every visible out-edge between two grouped nodes gives the pair (source
// group, target group), and on an undirected dataset the reverse pair too;
// loops and parallel edges count like any other edge. Ids must be below
// `group_count` or kNoGroup.
GroupPairCounts count_group_pairs(GraphView const& view, std::span<const std::uint32_t> groups,
                                  std::size_t group_count);

// (e − s) / (1 − s) with e the share of pairs inside a group and s the share
// expected from the groups' totals; 0 when s ≥ 1 or there are no groups.
double group_assortativity(GroupPairCounts const& counts);

// Group indices by row total + column total descending (IEEE total order),
// equal sums by `tie_rank` ascending where given (one per group), then in
// ascending index order.
std::vector<std::uint32_t> order_mixing_groups(std::span<const double> row_totals, std::span<const double> column_totals,
                                               std::span<const std::uint32_t> tie_rank = {});

// Per node: (own-group share of its counted links − q[g]) / (1 − q[g]), over
// its visible out- then in-edges whose other end is another grouped node;
// NaN without a group, without counted links or when q[g] ≥ 1.
std::vector<double> local_assortativity(GraphView const& view, std::span<const std::uint32_t> groups,
                                        std::span<const double> end_shares);

// Per node: the mean of its own value and those of the other ends of its
// visible out- and in-edges (NaN values left out); NaN where its own is NaN.
std::vector<double> smoothed_local_assortativity(GraphView const& view, std::span<const double> local);

// The memory of the matrix and its table for `groups` groups of which the
// `top` largest are kept (the rest merged into one more): K² cells for
// K = min(top, groups), plus one where groups are merged; saturated.
std::uint64_t mixing_matrix_bytes(std::uint64_t groups, std::uint64_t top);

}  // namespace orbel::analysis
