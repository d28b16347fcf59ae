#pragma once
// Time-respecting reachability over time-stamped edges: going forward, the
// earliest arrival time at every node reachable from the seeds by paths whose
// edges are used in time order; going backward, the latest departure time of
// every node that can reach the seeds that way.

#include <cstdint>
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
core::Result<TemporalReach> temporal_reach(GraphArrays const& graph, std::span<const std::uint32_t> seeds,
                                           std::int64_t bound, bool forward);
core::Result<TemporalReach> temporal_reach(store::Dataset const& dataset, std::span<const std::uint32_t> seeds,
                                           std::int64_t bound, bool forward);

}  // namespace orbel::analysis
