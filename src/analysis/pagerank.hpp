#pragma once
// PageRank: the stationary visit probability of a random walk that follows a
// visible edge with probability `damping` and otherwise jumps to a uniformly
// chosen node of the view.

#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/graph_view.hpp"
#include "analysis/result.hpp"
#include "core/error.hpp"
#include "core/job.hpp"

namespace orbel::analysis {

struct PageRankConfig {
  double damping = 0.85;
  double tolerance = 1e-8;
  std::uint32_t max_iterations = 100;
};

struct PageRankOutcome {
  std::vector<double> scores;     // one per dataset node; 0 outside the view
  std::vector<double> residuals;  // the L1 change of each iteration, in order
  ResultStatus status;
};

// Validation error "edge row {}: PageRank weights must be finite and
// non-negative" (the lowest such row of `weights`, inside the view or not;
// −0.0 passes); cancelled when the job's flag is set at an iteration start.
// An empty view gives zeros at once, whatever the weights.
core::Result<PageRankOutcome> pagerank_iterate(GraphView const& view, std::optional<std::vector<double>> const& weights,
                                               PageRankConfig const& config, core::JobHandle const& job);

}  // namespace orbel::analysis
