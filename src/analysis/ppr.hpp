#pragma once
// Personalised PageRank from seed nodes by local push: the pushes stay in
// the neighbourhood the walks from the seeds reach.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "analysis/graph_view.hpp"
#include "core/error.hpp"
#include "core/job.hpp"

namespace orbel::analysis {

struct PprConfig {
  bool forward = true;
  std::uint64_t hub_cap = 100000;
  double damping = 0.85;
  double epsilon = 1e-7;
  // The run stops (Partial) after this many edge visits; the bound below
  // holds in exact arithmetic, so only rounding could reach it.
  double max_edge_visits = 1e15;
};

// The edge visits the local push can make: every push of w moves at least
// (1 − damping)·ε·deg(w) of the unit mass into the estimates, so the visits
// (the degrees of the pushed nodes) sum to at most 1/(ε·(1 − damping)).
// +infinity when that overflows a double or the inputs give no bound.
double ppr_edge_visit_bound(double epsilon, double damping);

struct PprOutcome {
  std::vector<double> scores;  // the push estimate, one per dataset node
  std::uint64_t pushes = 0;
  double absorbed_by_hubs = 0;  // residual mass kept by non-seed hubs
  std::uint64_t edge_visits = 0;
  bool stopped_at_bound = false;  // max_edge_visits reached with residuals left
};

// (neighbour, tie strength or 1) of the visible edges the walk yields, in row order.
std::vector<std::pair<std::uint32_t, double>> weighted_neighbours(NeighbourIter walk,
                                                                  std::optional<std::vector<double>> const& weights);

// Seeds in the given order, repetitions counting twice. Validation errors,
// before any push, for the inputs under which the push loop need not end:
// "`epsilon` must be above 0" and "`damping` must be below 1" (NaN
// included), and, as PageRank, "edge row {}: PageRank weights must be finite
// and non-negative" for the lowest such row of `weights`. Cancelled when the
// flag is found set, read every 65,536 pushes.
core::Result<PprOutcome> ppr_local_push(GraphView const& view, std::span<const std::uint32_t> seeds,
                                        PprConfig const& config, std::optional<std::vector<double>> const& weights,
                                        core::CancelFlag const* cancel);

}  // namespace orbel::analysis
