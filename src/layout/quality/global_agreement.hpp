#pragma once
// Global distance agreement of a layout: breadth-first searches from sampled
// pivots give (hop distance, drawn distance) pairs, a reservoir of d per
// pivot; the report holds their Spearman rank correlation and the normalised
// stress after the best uniform scaling of the drawing.
//
// A pivot search visits its whole component, so the metric costs about one
// traversal per pivot; each worker reuses one distance array of the graph's
// size, reserved from the budget (fewer pivots run at once when the budget
// allows fewer arrays than the pool has threads). Pairs are concatenated in
// pivot order and summed sequentially: identical for any thread count.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "analysis/graph_arrays.hpp"
#include "core/budget.hpp"
#include "core/error.hpp"
#include "core/job.hpp"
#include "layout/kernels.hpp"

namespace orbel::layout {

struct GlobalReport {
  std::uint64_t pairs = 0;
  double spearman = 0.0;
  double normalized_stress = 0.0;
};

// The working data of one pivot search: a hop per node (-1 unvisited, reset
// after every search) and the nodes touched, in discovery order.
struct PivotScratch {
  std::vector<std::int32_t> hop;
  std::vector<std::uint32_t> touched;
  explicit PivotScratch(std::uint64_t node_count) : hop(node_count, -1) {}
};

// Up to d (hop, drawn distance) pairs of pivot p: a reservoir sample of the
// nodes its search over the symmetric projection discovers at hop 1 and
// beyond, drawn with the generator of item p under `seed`. Empty when the
// cancellation flag is raised.
std::vector<std::pair<double, double>> pivot_pairs(analysis::GraphArrays const& graph,
                                                   std::span<Point const> positions, std::uint32_t pivot,
                                                   std::uint64_t d, std::uint64_t seed, PivotScratch& scratch,
                                                   core::CancelFlag const* cancel = nullptr);

// Ranks from 1 by the IEEE total order; equal values share the mean of their
// positions (5, 1, 5 ranks 2.5, 1, 2.5).
std::vector<double> fractional_ranks(std::span<double const> values);
// Pearson correlation of the fractional ranks; 0 for empty lists and when
// either list is constant.
double spearman_correlation(std::span<double const> a, std::span<double const> b);

// P pivots among the nodes with a neighbour, d pairs per pivot.
core::Result<GlobalReport> global_distance_agreement(analysis::GraphArrays const& graph,
                                                     std::span<Point const> positions, std::uint64_t pivots,
                                                     std::uint64_t d, std::uint64_t seed,
                                                     core::CancelFlag const* cancel,
                                                     core::MemoryBudget const& budget);

}  // namespace orbel::layout
