#pragma once
// Neighbourhood preservation of a layout: for each sampled node, the Jaccard
// index of its r-hop graph neighbourhood (edges followed both ways) and as
// many of its nearest drawn nodes (NP at radius r), averaged over the sample;
// and the coefficient of variation of the drawn edge lengths.
//
// The per-node values run on the pool and are summed in sample order, so a
// report depends only on the graph, the positions and the options, not on the
// thread count (apart from its seconds).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "analysis/graph_arrays.hpp"
#include "core/budget.hpp"
#include "core/error.hpp"
#include "core/job.hpp"
#include "layout/kernels.hpp"
#include "layout/quality/grid.hpp"

namespace orbel::layout {

struct NpStats {
  std::uint32_t r = 0;
  double mean = 0.0;  // NaN when no node was evaluated
  std::uint64_t evaluated = 0;
  std::uint64_t skipped_isolated = 0;
  std::uint64_t skipped_over_cap = 0;
};

struct LayoutQualityReport {
  std::vector<NpStats> np;  // one per requested radius, in request order
  std::uint64_t sample = 0;
  std::uint64_t seed = 0;
  std::uint64_t neighbourhood_cap = 0;
  double edge_length_cv = 0.0;  // NaN without a positive mean length
  double seconds = 0.0;
};

enum class NpOutcome : std::uint8_t { Evaluated, Isolated, OverCap };
struct NpOfNode {
  NpOutcome outcome = NpOutcome::Evaluated;
  double value = 0.0;  // set when evaluated
};

// NP of node v at radius r: skipped as over cap as soon as more than `cap`
// other nodes are within r hops, as isolated when none is.
NpOfNode np_of_node(analysis::GraphArrays const& graph, LayoutGrid const& grid, std::uint32_t v, std::uint32_t r,
                    std::uint64_t cap);

// The edges the length spread examines: 0, step, 2 step, ... below m, with
// step = max(floor(m / 200000), 1).
std::uint64_t edge_length_stride(std::uint64_t edge_count);
// Population standard deviation over mean of the lengths of the strided edges
// that are not self-loops (coordinate differences in f32, the rest in f64).
double edge_length_cv(analysis::GraphArrays const& graph, std::span<Point const> positions);

// NP at every radius over a sample of `sample` nodes (every node when the
// graph has no more), then the edge-length spread. Fails with "cancelled"
// when `cancel` is raised before a radius, with the budget's refusal when the
// grid does not fit, and when positions and nodes differ in number.
core::Result<LayoutQualityReport> measure_layout_quality(analysis::GraphArrays const& graph,
                                                         std::span<Point const> positions,
                                                         std::span<std::uint32_t const> radii, std::uint64_t sample,
                                                         std::uint64_t seed, std::uint64_t cap,
                                                         core::CancelFlag const* cancel,
                                                         core::MemoryBudget const& budget);

}  // namespace orbel::layout
