#pragma once
// Time-respecting reachability over time-stamped edges: going forward, the
// earliest arrival time at every node reachable from the seeds by paths whose
// edges are used in time order; going backward, the latest departure time of
// every node that can reach the seeds that way.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "analysis/graph_arrays.hpp"
#include "core/error.hpp"

namespace orbel::analysis {

struct ReachedNode {
  std::int64_t time;       // earliest arrival (forward) or latest departure (backward)
  std::uint32_t node;
  std::uint32_t via_edge;  // the edge that last improved the time; 0xFFFFFFFF for a seed
  bool operator==(ReachedNode const&) const = default;
};

struct TemporalReach {
  std::vector<ReachedNode> reached;  // forward: time ascending; backward: descending; ties by node
  // The dataset's edge times are not event times (observations, intervals or
  // unknown), so the answer is an upper bound on what is truly reachable.
  bool upper_bound = false;
};

// `bound` is the start time going forward and the end time going backward.
// Fails with "this dataset declares no time role" without a time role.
// Whether edge a comes before edge b.
using EdgeLess = std::function<bool(std::uint32_t, std::uint32_t)>;

// Edges of equal time are taken in `tie` order, else by edge row; the edge a
// node's time is reached by (`via_edge`) is the first of them that reaches it.
core::Result<TemporalReach> temporal_reach(GraphArrays const& graph, std::span<const std::uint32_t> seeds,
                                           std::int64_t bound, bool forward, EdgeLess const& tie = {});
// Undirected, edges of equal time go by their ends' IDs and nodes of equal
// time by their IDs, so the answer does not follow the file's order.
core::Result<TemporalReach> temporal_reach(store::Dataset const& dataset, std::span<const std::uint32_t> seeds,
                                           std::int64_t bound, bool forward);

}  // namespace orbel::analysis
