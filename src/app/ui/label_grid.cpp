/*
 * Insertion files a rectangle's index under the cells it covers, and the query reads back a single
 * cell, so a caller has to ask for each cell its candidate covers.
 */
#include "app/ui/label_grid.hpp"

#include <cmath>

#include "core/numeric.hpp"

namespace orbel::app {

// Floor rather than truncation keeps negative coordinates apart from cell 0: -10 gives -1.
std::int32_t label_cell_of(float c) { return core::saturating_cast<std::int32_t>(std::floor(c / kLabelCellSize)); }

bool LabelGrid::insert(LabelRect const& r, std::uint32_t index) {
  std::int64_t const x0 = label_cell_of(r.left), x1 = label_cell_of(r.right);
  std::int64_t const y0 = label_cell_of(r.top), y1 = label_cell_of(r.bottom);
  // A rectangle inverted across cells is refused too; 60 to 130 spans columns 0 to 2.
  if (x1 < x0 || y1 < y0 || (x1 - x0 + 1) * (y1 - y0 + 1) > kMaxLabelCells) return false;
  for (std::int64_t y = y0; y <= y1; ++y)
    for (std::int64_t x = x0; x <= x1; ++x)
      cells[LabelCell{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)}].push_back(index);
  return true;
}

bool label_cell_overlaps(LabelGrid const& grid, std::span<LabelRect const> placed, std::int32_t cx, std::int32_t cy,
                         LabelRect const& c) {
  auto const it = grid.cells.find(LabelCell{cx, cy});
  if (it == grid.cells.end()) return false;
  for (std::uint32_t i : it->second) {
    if (i >= placed.size()) continue;
    LabelRect const& p = placed[i];
    // A NaN edge fails its comparison, so that pair never meets.
    if (c.bottom >= p.top && c.right >= p.left && c.left <= p.right && c.top <= p.bottom) return true;
  }
  return false;
}

}  // namespace orbel::app
