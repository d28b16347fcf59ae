#pragma once
// Leaf placement of a layout. Leaves are the nodes with exactly one neighbour
// in the symmetric projection. A sampled leaf is occluded when another node
// is drawn strictly within the occlusion radius (a factor of the drawing's
// typical spacing); its reach is its distance to its hub over
// sqrt(leaves of that hub) x spacing, so a fan of leaves around a hub is
// measured against the ring it needs.
//
// Spacing: sqrt(max(bounding-box area, 1e-12) / max(n, 1)), in single
// precision like the rest of the leaf arithmetic.

#include <cstdint>
#include <span>

#include "analysis/graph_arrays.hpp"
#include "core/budget.hpp"
#include "core/error.hpp"
#include "layout/kernels.hpp"
#include "layout/quality/grid.hpp"

namespace orbel::layout {

struct LeavesReport {
  std::uint64_t leaves = 0;
  double occlusion = 0.0;  // share of the sampled leaves
  float radius = 0.0f;     // the radius factor, not the absolute radius
  double reach_median = 0.0;
  double reach_p90 = 0.0;  // both NaN without a sampled leaf
};

float layout_spacing(std::span<Point const> positions, std::uint64_t node_count);

bool leaf_occluded(LayoutGrid const& grid, std::uint32_t leaf, float radius);
// `leaf` must have exactly one neighbour in the projection.
float leaf_reach(analysis::GraphArrays const& graph, std::span<Point const> positions, std::uint32_t leaf,
                 float spacing);

// Over up to c sampled leaves (50 c draws at most), radius factor f.
core::Result<LeavesReport> leaf_quality(analysis::GraphArrays const& graph, std::span<Point const> positions,
                                        std::uint64_t c, std::uint64_t seed, float f,
                                        core::MemoryBudget const& budget);

}  // namespace orbel::layout
