#pragma once
// The overlap test of the canvas's label placement: placed label rectangles
// are indexed in square cells of 64 points, and a candidate is tested only
// against the labels of the cells it covers.
#include <cstdint>
#include <span>
#include <vector>

namespace orbel::app {

struct LabelRect {
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;  // screen points
};

struct LabelCell {
  std::int32_t x = 0, y = 0;
  bool operator==(LabelCell const&) const = default;
};

inline constexpr float kLabelCellSize = 64.0f;
inline constexpr std::int64_t kMaxLabelCells = 4096;

// The cell a coordinate lies in: floor(c ÷ 64), saturated; NaN gives 0.
std::int32_t label_cell_of(float c);

// Cells to the indices of the placed rectangles touching them. The cells sit
// in a flat open-addressing table (linear probing, power-of-two size); each
// holds the head of a chain of entries in one shared array. clear() keeps
// both arrays' storage, so a grid reused frame after frame stops allocating.
class LabelGrid {
 public:
  // Records `index` (into the placed rectangles) in every cell `r` touches;
  // false (nothing recorded) for a rectangle over more than kMaxLabelCells
  // cells, which no label on a screen covers.
  bool insert(LabelRect const& r, std::uint32_t index);
  // Forgets every cell; the storage stays.
  void clear();
  // The indices recorded in a cell, in the order they were recorded.
  std::vector<std::uint32_t> indices(LabelCell cell) const;

  static constexpr std::int32_t kNone = -1;
  struct Entry {
    std::uint32_t index = 0;
    std::int32_t next = kNone;
  };
  // The first entry of a cell's chain (latest recorded first), or kNone.
  std::int32_t head(LabelCell cell) const;
  Entry const& entry(std::int32_t e) const { return entries_[static_cast<std::size_t>(e)]; }

 private:
  struct Slot {
    LabelCell cell;
    std::int32_t head = kNone;  // kNone: the slot is empty
  };
  std::size_t slot_of(LabelCell cell) const;
  void grow();

  std::vector<Slot> slots_;
  std::vector<Entry> entries_;
  std::size_t used_ = 0;
};

// True when cell (cx, cy) holds a placed rectangle meeting the candidate
// (touching edges count). Indices outside `placed` are skipped.
bool label_cell_overlaps(LabelGrid const& grid, std::span<LabelRect const> placed, std::int32_t cx, std::int32_t cy,
                         LabelRect const& candidate);

}  // namespace orbel::app
