/*
 * Measures how well degree-one nodes are drawn: leaf_quality samples them, then tests each one on
 * the pool for another node drawn too close and for its distance to its hub. Spacing is computed
 * once from the whole drawing and scales both measures, so they do not depend on the drawing's
 * units. Workers share the grid read-only and write only the slots of their own index range, so no
 * lock is needed; counting and sorting follow on the calling thread.
 */
#include "layout/quality/leaves.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <vector>

#include "core/numeric.hpp"
#include "core/pool.hpp"
#include "core/try.hpp"
#include "layout/quality/sampling.hpp"

namespace orbel::layout {

namespace {

std::uint64_t sym_degree(analysis::GraphArrays const& graph, std::uint32_t v) {
  return graph.sym.off[v + 1] - graph.sym.off[v];
}

}  // namespace

// A 20 x 5 box with 100 nodes gives sqrt(100 / 100) = 1. Nodes on one horizontal or vertical line
// have zero area and take the floor, so leaf_reach still divides by a positive spacing.
float layout_spacing(std::span<Point const> positions, std::uint64_t node_count) {
  auto const b = point_bounds(positions);
  float const area = (b[2] - b[0]) * (b[3] - b[1]);
  // Written so that a NaN area also takes the floor.
  float const floor_area = area > 1e-12f ? area : 1e-12f;
  return std::sqrt(floor_area / static_cast<float>(std::max<std::uint64_t>(node_count, 1)));
}

bool leaf_occluded(LayoutGrid const& grid, std::uint32_t leaf, float radius) {
  float const x = grid.positions[leaf][0], y = grid.positions[leaf][1];
  float const r2 = radius * radius;
  // A node closer than the radius is less than the radius away on each axis, so this many cells
  // each way cover it: radius 2.5 over cell 1 gives 3.
  std::int64_t const h = core::saturating_cast<std::int64_t>(std::ceil(radius / grid.cell));
  std::int64_t const cx = grid.column_of(x), cy = grid.row_of(y);
  std::int64_t const columns = grid.columns, rows = grid.rows;
  // Clamped before the sums, which cannot then overflow.
  std::int64_t const reach = std::clamp<std::int64_t>(h, 0, std::max(columns, rows));
  for (std::int64_t row = std::max<std::int64_t>(cy - reach, 0); row <= std::min(cy + reach, rows - 1); ++row) {
    for (std::int64_t column = std::max<std::int64_t>(cx - reach, 0); column <= std::min(cx + reach, columns - 1);
         ++column) {
      std::size_t const c = static_cast<std::size_t>(column + columns * row);
      for (std::uint32_t at = grid.cell_start[c]; at < grid.cell_start[c + 1]; ++at) {
        std::uint32_t const u = grid.cell_nodes[at];
        if (u == leaf) continue;
        float const dx = grid.positions[u][0] - x;
        float const dy = grid.positions[u][1] - y;
        // Strict, so a zero radius finds nothing, not even a node at the same point; a NaN
        // distance also compares false.
        if (dx * dx + dy * dy < r2) return true;
      }
    }
  }
  return false;
}

float leaf_reach(analysis::GraphArrays const& graph, std::span<Point const> positions, std::uint32_t leaf,
                 float spacing) {
  std::uint32_t const hub = graph.sym.nbr[graph.sym.off[leaf]];
  std::uint64_t hub_leaves = 0;
  // The leaf itself is in its hub's row and is counted. With 4 leaves, distance 6 and spacing 1.5
  // the reach is 6 / (2 x 1.5) = 2.
  for (std::uint64_t at = graph.sym.off[hub]; at < graph.sym.off[hub + 1]; ++at)
    hub_leaves += sym_degree(graph, graph.sym.nbr[at]) == 1 ? 1 : 0;
  float const dx = positions[leaf][0] - positions[hub][0];
  float const dy = positions[leaf][1] - positions[hub][1];
  float const fan = std::sqrt(static_cast<float>(std::max<std::uint64_t>(hub_leaves, 1)));
  return std::sqrt(dx * dx + dy * dy) / (fan * spacing);
}

core::Result<LeavesReport> leaf_quality(analysis::GraphArrays const& graph, std::span<Point const> positions,
                                        std::uint64_t c, std::uint64_t seed, float f,
                                        core::MemoryBudget const& budget) {
  // Must come first: the grid and the leaf measures index positions by node id.
  ORBEL_TRY_VOID(check_position_count(positions, graph.node_count));
  auto const leaves = sample_nodes(
      seed, graph.node_count, c, [&](std::uint32_t v) { return sym_degree(graph, v) == 1; }, sample_attempt_limit(c, graph.node_count));
  ORBEL_TRY(LayoutGrid grid, build_layout_grid(positions, budget));
  float const spacing = layout_spacing(positions, graph.node_count);
  float const radius = spacing * f;

  // Bytes rather than vector<bool>, whose packed bits would make workers on neighbouring leaves
  // write the same byte.
  std::vector<std::uint8_t> occluded(leaves.size());
  std::vector<float> reach(leaves.size());
  core::parallel_for(0, leaves.size(), 256, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      occluded[i] = leaf_occluded(grid, leaves[i], radius) ? 1 : 0;
      reach[i] = leaf_reach(graph, positions, leaves[i], spacing);
    }
  });
  std::uint64_t occluded_count = 0;
  for (std::uint8_t o : occluded) occluded_count += o;
  // The total order keeps the sort valid when a reach is NaN, which plain < would not.
  std::sort(reach.begin(), reach.end(), [](float a, float b) { return std::strong_order(a, b) < 0; });

  std::uint64_t const count = leaves.size();
  auto at_index = [&](std::uint64_t i) {
    return i < count ? static_cast<double>(reach[i]) : std::numeric_limits<double>::quiet_NaN();
  };
  LeavesReport report;
  report.leaves = count;
  report.occlusion = static_cast<double>(occluded_count) / static_cast<double>(std::max<std::uint64_t>(count, 1));
  report.radius = f;
  // floor(0.5 N) and floor(0.9 N), exactly.
  report.reach_median = at_index(count / 2);
  // Integer arithmetic: 25 leaves give 225 / 10 = index 22, and the median index 12.
  report.reach_p90 = at_index(count * 9 / 10);
  return report;
}

}  // namespace orbel::layout
