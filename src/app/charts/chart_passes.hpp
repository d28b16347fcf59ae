#pragma once
// The two data-parallel passes behind every chart: the range of one axis's
// usable values, and the tally of nodes per histogram bin or per cell of a
// square density grid. The chart builder decides bins, breaks and bounds;
// these passes only count.
//
// Both fold contiguous pieces of the node range into one accumulator each
// and merge the accumulators in piece order. Every merge step is exact
// (integer sums, minimum, maximum, logical and), so the result is identical
// for any thread count.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "analysis/bitset.hpp"

namespace orbel::app::charts {

// Counting pieces hold at least this many nodes.
inline constexpr std::size_t kChartPieceNodes = 16'384;

struct AxisRange {
  double min = std::numeric_limits<double>::infinity();
  double max = -std::numeric_limits<double>::infinity();
  bool whole = true;  // every value taken is a whole number
  bool operator==(AxisRange const&) const = default;
};

struct BinTally {
  std::vector<std::uint64_t> counts;    // per bin (or grid cell, y bin as the row)
  std::vector<std::uint64_t> selected;  // of them, nodes of the selection
  std::uint64_t visited = 0;            // nodes inside the view mask
  std::uint64_t missing = 0;            // visited nodes without a place
  std::uint64_t selected_total = 0;     // visited selected nodes, placed or not
  bool operator==(BinTally const&) const = default;
};

// One histogram axis: values per node, the scale, ascending breaks in the
// axis's scale (log10 units on a logarithmic axis).
struct HistogramAxis {
  std::span<double const> values;
  bool log = false;
  std::span<double const> breaks;
};

// One axis of a density grid: values per node, the scale, and the bounds in
// the axis's scale.
struct GridAxis {
  std::span<double const> values;
  bool log = false;
  double lo = 0.0;
  double hi = 1.0;
};

// Minimum, maximum and wholeness of the finite values (only those above 0 on
// a logarithmic axis) of the nodes inside `mask` (all nodes when null). The
// range is over raw values, not their logarithms. Nodes beyond the values or
// the mask count as absent.
AxisRange chart_range_pass(std::uint64_t node_count, analysis::BitSet const* mask, std::span<double const> values,
                           bool log);

// A histogram of `bins` bins (at least 1): a value goes to the bin of the
// last break at or below it, 0 below the first break or without breaks, at
// most bins - 1.
BinTally chart_bin_pass(std::uint64_t node_count, analysis::BitSet const* mask, analysis::BitSet const* selection,
                        std::size_t bins, HistogramAxis const& axis);

// A bins x bins density grid; a node needs a usable value on both axes.
BinTally chart_bin_pass(std::uint64_t node_count, analysis::BitSet const* mask, analysis::BitSet const* selection,
                        std::size_t bins, GridAxis const& x, GridAxis const& y);

// Adds `from` into `into`, counters over the shorter of the two arrays.
void merge_bin_tallies(BinTally& into, BinTally const& from);

// The combined range of two partial ones.
AxisRange merge_axis_ranges(AxisRange a, AxisRange const& b);

// The grid index of a position in a bins-wide grid: floor(p x bins) with a
// negative or not-a-number product giving 0, and at most bins - 1.
std::size_t grid_index(double value, double lo, double hi, std::size_t bins);

}  // namespace orbel::app::charts
