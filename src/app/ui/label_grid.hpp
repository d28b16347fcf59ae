#pragma once
// The overlap test of the canvas's label placement: placed label rectangles
// are indexed in square cells of 64 points, and a candidate is tested only
// against the labels of the cells it covers.
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace orbel::app {

struct LabelRect {
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;  // screen points
};

struct LabelCell {
  std::int32_t x = 0, y = 0;
  bool operator==(LabelCell const&) const = default;
};

struct LabelCellHash {
  std::size_t operator()(LabelCell c) const noexcept {
    auto const packed = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(c.x)) << 32) |
                        static_cast<std::uint32_t>(c.y);
    return static_cast<std::size_t>(packed * 0x9E3779B97F4A7C15ull >> 16);
  }
};

inline constexpr float kLabelCellSize = 64.0f;
inline constexpr std::int64_t kMaxLabelCells = 4096;

// The cell a coordinate lies in: floor(c ÷ 64), saturated; NaN gives 0.
std::int32_t label_cell_of(float c);

// Cells to the indices of the placed rectangles touching them.
struct LabelGrid {
  std::unordered_map<LabelCell, std::vector<std::uint32_t>, LabelCellHash> cells;
  // Records `index` (into the placed rectangles) in every cell `r` touches;
  // false (nothing recorded) for a rectangle over more than kMaxLabelCells
  // cells, which no label on a screen covers.
  bool insert(LabelRect const& r, std::uint32_t index);
};

// True when cell (cx, cy) holds a placed rectangle meeting the candidate
// (touching edges count). Indices outside `placed` are skipped.
bool label_cell_overlaps(LabelGrid const& grid, std::span<LabelRect const> placed, std::int32_t cx, std::int32_t cy,
                         LabelRect const& candidate);

}  // namespace orbel::app
