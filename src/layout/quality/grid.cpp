// The grid is a counting sort of node ids by cell: the cell of every node is
// computed in parallel, then counted and placed in one sequential pass, which
// keeps ids ascending inside a cell for any thread count.

#include "layout/quality/grid.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>

#include <fmt/format.h>

#include "core/numeric.hpp"
#include "core/pool.hpp"
#include "core/try.hpp"

namespace orbel::layout {

namespace {

// floor(offset) clamped into [0, count - 1]; NaN gives 0.
std::uint32_t clamp_cell(float offset, std::uint32_t count) {
  std::int64_t const i = core::saturating_cast<std::int64_t>(std::floor(offset));
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(i, 0, static_cast<std::int64_t>(count) - 1));
}

// Cells per side for an extent: floor(extent / cell) + 1, at most kMaxGridSide.
std::uint32_t side_cells(float extent, float cell) {
  std::uint64_t const whole = core::saturating_cast<std::uint64_t>(std::floor(extent / cell));
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(whole, kMaxGridSide - 1) + 1);
}

// The extent of one axis, at least 1e-6 (also for an axis without any finite
// coordinate, whose bounds come back as +inf and -inf).
float axis_extent(float lo, float hi) {
  float const d = hi - lo;
  return d >= 1e-6f ? d : 1e-6f;
}

struct Candidate {
  float d2;
  std::uint32_t id;
};

// Max-heap order: farther first by the IEEE total order of d², then larger id.
bool nearer(Candidate const& a, Candidate const& b) {
  auto const o = std::strong_order(a.d2, b.d2);
  if (o != 0) return o < 0;
  return a.id < b.id;
}

std::vector<Candidate> nearest_candidates(LayoutGrid const& grid, std::uint32_t v, std::uint64_t k) {
  std::vector<Candidate> heap;
  std::size_t const n = grid.positions.size();
  if (k == 0 || v >= n) return heap;
  // A heap of every other node is as full as it can get: later rings add nothing.
  std::uint64_t const full = std::min<std::uint64_t>(k, n - 1);
  if (full == 0) return heap;
  heap.reserve(full);
  float const xv = grid.positions[v][0], yv = grid.positions[v][1];
  std::int64_t const cx = grid.column_of(xv), cy = grid.row_of(yv);
  std::int64_t const columns = grid.columns, rows = grid.rows;

  auto visit_cell = [&](std::int64_t column, std::int64_t row) {
    std::size_t const c = static_cast<std::size_t>(column + columns * row);
    for (std::uint32_t at = grid.cell_start[c]; at < grid.cell_start[c + 1]; ++at) {
      std::uint32_t const u = grid.cell_nodes[at];
      if (u == v) continue;
      float const dx = grid.positions[u][0] - xv;
      float const dy = grid.positions[u][1] - yv;
      Candidate const cand{dx * dx + dy * dy, u};
      if (heap.size() < full) {
        heap.push_back(cand);
        std::push_heap(heap.begin(), heap.end(), nearer);
      } else if (std::strong_order(cand.d2, heap.front().d2) < 0) {
        std::pop_heap(heap.begin(), heap.end(), nearer);
        heap.back() = cand;
        std::push_heap(heap.begin(), heap.end(), nearer);
      }
    }
  };

  std::int64_t const last_ring = std::max(columns, rows);
  for (std::int64_t i = 0;; ++i) {
    std::int64_t const top = cy - i, bottom = cy + i;
    std::int64_t const left = cx - i, right = cx + i;
    for (std::int64_t row = std::max<std::int64_t>(top, 0); row <= std::min(bottom, rows - 1); ++row) {
      if (row == top || row == bottom) {
        for (std::int64_t column = std::max<std::int64_t>(left, 0); column <= std::min(right, columns - 1); ++column)
          visit_cell(column, row);
      } else {
        if (left >= 0) visit_cell(left, row);
        if (right < columns) visit_cell(right, row);
      }
    }
    // Every unvisited cell lies at least i cells away on one axis.
    float const reach = static_cast<float>(i) * grid.cell;
    if (heap.size() == full && std::strong_order(heap.front().d2, reach * reach) <= 0) break;
    if (i > last_ring) break;
  }
  return heap;
}

}  // namespace

std::uint32_t LayoutGrid::column_of(float x) const { return clamp_cell((x - origin_x) / cell, columns); }
std::uint32_t LayoutGrid::row_of(float y) const { return clamp_cell((y - origin_y) / cell, rows); }

core::Result<LayoutGrid> build_layout_grid(std::span<Point const> positions, core::MemoryBudget const& budget) {
  if (positions.size() > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(core::CoreError::validation(
        fmt::format("{} positions exceed the grid's node id range", positions.size())));
  std::size_t const n = positions.size();
  LayoutGrid grid;
  grid.positions = positions;
  auto const bounds = point_bounds(positions);
  float const dx = axis_extent(bounds[0], bounds[2]);
  float const dy = axis_extent(bounds[1], bounds[3]);
  float cell = std::sqrt(dx * dy / std::max(static_cast<float>(n) * 0.5f, 1.0f));
  // The longer side never has more than 4096 whole cells.
  cell = std::max(cell, std::max(dx, dy) * 0x1.0p-12f);
  grid.origin_x = bounds[0];
  grid.origin_y = bounds[1];
  grid.cell = cell;
  grid.columns = side_cells(dx, cell);
  grid.rows = side_cells(dy, cell);

  std::uint64_t const cells = std::uint64_t{grid.columns} * grid.rows;
  // cell_start, cell_nodes and the cell of every node during the sort.
  ORBEL_TRY(auto reservation, budget.reserve((cells + 1 + 2 * std::uint64_t{n}) * sizeof(std::uint32_t),
                                             "layout quality grid"));
  std::vector<std::uint32_t> cell_of(n);
  core::parallel_for(0, n, 1 << 14, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i)
      cell_of[i] = grid.column_of(positions[i][0]) + grid.columns * grid.row_of(positions[i][1]);
  });
  grid.cell_start.assign(cells + 1, 0);
  for (std::uint32_t c : cell_of) ++grid.cell_start[c + 1];
  for (std::uint64_t c = 0; c < cells; ++c) grid.cell_start[c + 1] += grid.cell_start[c];
  grid.cell_nodes.resize(n);
  // Place with cell_start[c] as the cursor of cell c, then shift the starts back.
  for (std::size_t i = 0; i < n; ++i) grid.cell_nodes[grid.cell_start[cell_of[i]]++] = static_cast<std::uint32_t>(i);
  for (std::uint64_t c = cells; c > 0; --c) grid.cell_start[c] = grid.cell_start[c - 1];
  grid.cell_start[0] = 0;
  return grid;
}

std::vector<std::uint32_t> nearest_in_layout(LayoutGrid const& grid, std::uint32_t v, std::uint64_t k) {
  auto heap = nearest_candidates(grid, v, k);
  std::vector<std::uint32_t> ids(heap.size());
  for (std::size_t i = 0; i < heap.size(); ++i) ids[i] = heap[i].id;
  return ids;
}

std::vector<std::uint32_t> nearest_in_layout_sorted(LayoutGrid const& grid, std::uint32_t v, std::uint64_t k) {
  auto heap = nearest_candidates(grid, v, k);
  std::sort(heap.begin(), heap.end(), nearer);
  std::vector<std::uint32_t> ids(heap.size());
  for (std::size_t i = 0; i < heap.size(); ++i) ids[i] = heap[i].id;
  return ids;
}

core::Status check_position_count(std::span<Point const> positions, std::uint64_t node_count) {
  if (positions.size() == node_count) return {};
  return std::unexpected(
      core::CoreError::validation(fmt::format("{} positions for {} nodes", positions.size(), node_count)));
}

}  // namespace orbel::layout
