/*
 * Inserting a label turns its edges into cell numbers, finds each covered cell's slot by hashing
 * and probing, and links a new entry in front of that slot's chain. Lookups probe the same way and
 * walk the chain by entry position. The grid stores only indices, so the caller must pass the
 * overlap test the same rectangle list the indices were recorded against.
 */
#include "app/ui/canvas/label_grid.hpp"

#include <algorithm>
#include <cmath>

#include "core/numeric.hpp"

namespace orbel::app {

namespace {
constexpr std::size_t kFirstSlots = 256;

std::uint64_t cell_hash(LabelCell c) {
  // Without the inner cast a negative y would sign-extend over x's half.
  auto const packed = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(c.x)) << 32) |
                      static_cast<std::uint32_t>(c.y);
  std::uint64_t h = packed * 0x9E3779B97F4A7C15ull;
  // The product's low 32 bits depend on y alone; folding higher bits in keeps the cells of one row
  // from all starting at the same slot.
  return h ^ (h >> 29);
}
}  // namespace

std::int32_t label_cell_of(float c) { return core::saturating_cast<std::int32_t>(std::floor(c / kLabelCellSize)); }

// Needs a free slot, or the probe for an absent cell never ends; insert() grows beforehand and
// head() returns early on an empty grid.
std::size_t LabelGrid::slot_of(LabelCell cell) const {
  std::size_t const mask = slots_.size() - 1;
  std::size_t s = static_cast<std::size_t>(cell_hash(cell)) & mask;
  while (slots_[s].head != kNone && !(slots_[s].cell == cell)) s = (s + 1) & mask;
  return s;
}

void LabelGrid::grow() {
  std::vector<Slot> old(std::max(kFirstSlots, slots_.size() * 2));
  // Only slots are rehashed; chain heads are positions in entries_, which stay valid.
  old.swap(slots_);
  for (Slot const& s : old)
    if (s.head != kNone) slots_[slot_of(s.cell)] = s;
}

bool LabelGrid::insert(LabelRect const& r, std::uint32_t index) {
  std::int64_t const x0 = label_cell_of(r.left), x1 = label_cell_of(r.right);
  std::int64_t const y0 = label_cell_of(r.top), y1 = label_cell_of(r.bottom);
  if (x1 < x0 || y1 < y0 || (x1 - x0 + 1) * (y1 - y0 + 1) > kMaxLabelCells) return false;
  for (std::int64_t y = y0; y <= y1; ++y)
    for (std::int64_t x = x0; x <= x1; ++x) {
      // At most half the slots are taken, so probes stay short.
      if ((used_ + 1) * 2 > slots_.size()) grow();
      LabelCell const cell{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
      // Taken after grow(), which would leave the reference dangling.
      Slot& slot = slots_[slot_of(cell)];
      if (slot.head == kNone) {
        slot.cell = cell;
        ++used_;
      }
      entries_.push_back({index, slot.head});
      slot.head = static_cast<std::int32_t>(entries_.size() - 1);
    }
  return true;
}

void LabelGrid::clear() {
  if (used_ > 0) std::fill(slots_.begin(), slots_.end(), Slot{});
  entries_.clear();
  used_ = 0;
}

std::int32_t LabelGrid::head(LabelCell cell) const {
  if (used_ == 0) return kNone;
  return slots_[slot_of(cell)].head;
}

std::vector<std::uint32_t> LabelGrid::indices(LabelCell cell) const {
  std::vector<std::uint32_t> out;
  for (std::int32_t e = head(cell); e != kNone; e = entry(e).next) out.push_back(entry(e).index);
  std::reverse(out.begin(), out.end());
  return out;
}

bool label_cell_overlaps(LabelGrid const& grid, std::span<LabelRect const> placed, std::int32_t cx, std::int32_t cy,
                         LabelRect const& c) {
  for (std::int32_t e = grid.head(LabelCell{cx, cy}); e != LabelGrid::kNone;) {
    LabelGrid::Entry const& entry = grid.entry(e);
    // Advanced before the skip below, which would otherwise loop forever.
    e = entry.next;
    if (entry.index >= placed.size()) continue;
    LabelRect const& p = placed[entry.index];
    if (c.bottom >= p.top && c.right >= p.left && c.left <= p.right && c.top <= p.bottom) return true;
  }
  return false;
}

}  // namespace orbel::app
