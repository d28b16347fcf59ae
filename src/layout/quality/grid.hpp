#pragma once
// The uniform grid over layout positions that every layout quality metric
// queries: about two nodes per square cell, at most 4097 cells a side, node
// ids grouped by cell in a counting sort. Nearest-neighbour queries walk rings
// of cells outward from the query's cell and stop once no unvisited cell can
// hold a closer node.
//
// All arithmetic on coordinates is single precision; a NaN coordinate counts
// as cell 0 on its axis, so every node has a cell.

#include <cstdint>
#include <span>
#include <vector>

#include "core/budget.hpp"
#include "core/error.hpp"
#include "layout/kernels.hpp"

namespace orbel::layout {

inline constexpr std::uint32_t kMaxGridSide = 4097;

// Borrows the positions; they must outlive the grid.
struct LayoutGrid {
  std::span<Point const> positions;
  float origin_x = 0.0f, origin_y = 0.0f;  // minimum corner of the bounding box
  float cell = 1.0f;                        // side of one square cell
  std::uint32_t columns = 1, rows = 1;      // 1 .. kMaxGridSide each
  // The nodes of cell c are cell_nodes[cell_start[c] .. cell_start[c + 1]),
  // ascending inside a cell; cell c = column + columns x row.
  std::vector<std::uint32_t> cell_start;
  std::vector<std::uint32_t> cell_nodes;

  std::uint32_t column_of(float x) const;
  std::uint32_t row_of(float y) const;
};

// The grid's arrays are reserved from `budget` before they are allocated.
// Positions are indexed by node id (at most 0xFFFFFFFF of them).
core::Result<LayoutGrid> build_layout_grid(std::span<Point const> positions, core::MemoryBudget const& budget);

// Up to k nearest other nodes of node v (v < positions.size()) in layout
// space, in no particular order; never v; empty when k is 0. Squared distances
// are compared under the IEEE total order (NaN after every number), equal
// ones by id; at equal distance on the boundary the node visited first (ring,
// row, column, cell order) keeps its place.
std::vector<std::uint32_t> nearest_in_layout(LayoutGrid const& grid, std::uint32_t v, std::uint64_t k);
// The same ids by ascending squared distance, ties by ascending id.
std::vector<std::uint32_t> nearest_in_layout_sorted(LayoutGrid const& grid, std::uint32_t v, std::uint64_t k);

// "{} positions for {} nodes" unless there is exactly one position per node.
core::Status check_position_count(std::span<Point const> positions, std::uint64_t node_count);

}  // namespace orbel::layout
