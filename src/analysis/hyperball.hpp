#pragma once
// Ball sizes around every node: harmonic centrality, h-hop and total reach,
// and the view's distance distribution. Exact by a breadth-first search from
// every node, or estimated by HyperBall: one HyperLogLog counter per node,
// all balls grown one hop per round by register-wise maxima over neighbours.
// Direction Out grows a ball through outgoing edges (what v reaches), In
// through incoming ones (what reaches v), Both either way.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "analysis/bfs.hpp"
#include "analysis/graph_view.hpp"
#include "core/budget.hpp"
#include "core/error.hpp"
#include "core/job.hpp"
#include "core/progress.hpp"

namespace orbel::analysis {

// α·m² of the estimate for m registers.
double hll_alpha_m2(std::uint32_t m);
// The estimate of every node of [lo, hi) from its m registers (node v owns
// registers[v·m, v·m + m)): α·m² / Σ 2^−M, or m·ln(m / V) when that is at
// most 2.5·m and V > 0 registers are zero; 0 for nodes outside the view.
std::vector<double> hll_estimate(GraphView const& view, std::span<const std::uint8_t> registers, std::uint32_t m,
                                 double alpha_m2, std::uint32_t lo, std::uint32_t hi);

struct BallCounts {
  std::vector<double> harmonic;   // per dataset node, Σ 1/d
  std::vector<double> reach;      // nodes within any distance, the node included
  std::vector<double> hop_reach;  // nodes within h hops, the node included
  // N(0), N(1), …: (node, node within t hops) pairs, N(0) the node count.
  std::vector<double> neighbourhood;
  std::uint64_t rounds = 0;  // HyperBall rounds run
};

// Called after every round with the round (from 1) and the counters that grew.
using BallRoundReport = std::function<void(std::uint64_t, std::uint64_t)>;

// HyperBall with m registers per node (a power of two, 16 to 256), hashing
// nodes under `seed`. Reserves node count × (2m + 40) bytes under
// "HyperBall counters"; cancelled when the flag is set before a round. Stops
// when no counter grew (that round counts) or after `max_rounds`.
core::Result<BallCounts> hyperball_counters(GraphView const& view, Direction direction, std::uint32_t m,
                                            std::uint64_t h, std::uint64_t seed, std::uint64_t max_rounds,
                                            core::MemoryBudget const& budget, core::CancelFlag const* cancel,
                                            BallRoundReport const& report);

// Exact balls by a search from every id of `active` over `adj` (chunks of
// 8,192, cancel read before each, `done(ids so far)` after each).
core::Result<BallCounts> balls_from_every_node(BfsAdjacency const& adj, std::span<const std::uint32_t> active,
                                               std::uint64_t h, core::CancelFlag const* cancel,
                                               std::function<void(std::uint64_t)> const& done);

struct DistanceStats {
  double connected_pairs = 0;
  double mean_distance = 0;
  double effective_diameter = 0;
};
DistanceStats distance_stats(std::span<const double> neighbourhood);

// Progress of the exact searches: the done count.
void report_bfs_done(core::ProgressCell const& cell, std::uint64_t count);
// Progress of a HyperBall round: stage "round {}: {} counters grew".
void report_ball_round(core::ProgressCell const& cell, std::uint64_t round, std::uint64_t grown);

}  // namespace orbel::analysis
