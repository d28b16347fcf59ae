#include "app/charts/chart_passes.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "core/pool.hpp"

namespace orbel::app::charts {
namespace {

using analysis::BitSet;

// Nodes beyond a set's length are outside it.
inline bool member(BitSet const& set, std::uint64_t i) { return i < set.len && analysis::bitset_contains(set, i); }

// A usable value in the axis's scale, or false.
inline bool usable(double v, bool log, double& out) {
  if (!std::isfinite(v)) return false;
  if (log) {
    if (!(v > 0.0)) return false;
    out = std::log10(v);
  } else {
    out = v;
  }
  return true;
}

// Pieces of at least kChartPieceNodes nodes, a few per thread so that
// stealing evens out masked or skewed ranges.
std::size_t piece_count(std::uint64_t n) {
  std::size_t const most = std::max<std::size_t>(1, 4 * core::thread_count());
  return std::clamp<std::size_t>(static_cast<std::size_t>(n / kChartPieceNodes), 1, most);
}

// Folds every piece with `fold(tally, lo, hi)` into its own zeroed tally of
// `cells` counters and merges them in piece order.
template <class Fold>
BinTally tally_pieces(std::uint64_t n, std::size_t cells, Fold const& fold) {
  std::size_t const pieces = piece_count(n);
  std::vector<BinTally> parts(pieces);
  core::parallel_pieces(static_cast<std::size_t>(n), pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    BinTally& t = parts[p];
    t.counts.assign(cells, 0);
    t.selected.assign(cells, 0);
    fold(t, lo, hi);
  });
  BinTally total = std::move(parts[0]);
  for (std::size_t p = 1; p < pieces; ++p) merge_bin_tallies(total, parts[p]);
  return total;
}

// Counters live in locals and the arrays are reached through local
// pointers: the tally's totals and the counters are all 64-bit integers, so
// through the tally itself every increment would have to be stored and
// reloaded around every other.
template <class Place>
void fold_nodes(BinTally& t, std::size_t lo, std::size_t hi, BitSet const* mask, BitSet const* selection,
                Place const place) {
  std::uint64_t* const counts = t.counts.data();
  std::uint64_t* const selected = t.selected.data();
  std::uint64_t visited = 0, missing = 0, selected_total = 0;
  for (std::size_t i = lo; i < hi; ++i) {
    if (mask && !member(*mask, i)) continue;
    ++visited;
    std::uint64_t const s = selection && member(*selection, i) ? 1 : 0;
    selected_total += s;
    std::size_t cell = 0;
    if (!place(i, cell)) {
      ++missing;
      continue;
    }
    ++counts[cell];
    selected[cell] += s;
  }
  t.visited += visited;
  t.missing += missing;
  t.selected_total += selected_total;
}

// The number of breaks at or below v (std::upper_bound's position) without
// data-dependent branches: the halving steps compile to conditional moves,
// so bins of random values cost no mispredicted jumps.
inline std::size_t breaks_at_or_below(std::span<double const> breaks, double v) {
  std::size_t n = breaks.size();
  if (n == 0) return 0;
  double const* base = breaks.data();
  while (n > 1) {
    std::size_t const half = n / 2;
    base = base[half] <= v ? base + half : base;
    n -= half;
  }
  return static_cast<std::size_t>(base - breaks.data()) + (*base <= v ? 1 : 0);
}

// Equally spaced breaks (those of every axis but a whole-number one): the
// bin is guessed from the value's position and then moved until the breaks
// enclose the value, so the count is exactly that of the search, in a few
// independent steps instead of a chain of dependent loads.
struct EvenBreaks {
  std::span<double const> breaks;
  double per_unit = 0.0;  // bins per unit of the axis

  static bool fits(std::span<double const> b) {
    if (b.size() < 3) return false;
    double const gap = (b.back() - b.front()) / static_cast<double>(b.size() - 1);
    if (!(gap > 0.0) || !std::isfinite(gap)) return false;
    for (std::size_t i = 1; i < b.size(); ++i)
      if (std::fabs((b[i] - b[i - 1]) - gap) > 1e-6 * gap) return false;
    return true;
  }

  std::size_t at_or_below(double v) const {
    std::size_t const last = breaks.size() - 1;
    if (v < breaks[0]) return 0;
    if (v >= breaks[last]) return breaks.size();
    // Not-a-number or beyond the last bin fails the comparison and takes the last bin.
    double const p = (v - breaks[0]) * per_unit;
    std::size_t g = p < static_cast<double>(last - 1) ? static_cast<std::size_t>(p) : last - 1;
    while (breaks[g] > v) --g;          // breaks[0] <= v ends it
    while (breaks[g + 1] <= v) ++g;     // breaks[last] > v ends it
    return g + 1;
  }
};

}  // namespace

AxisRange merge_axis_ranges(AxisRange a, AxisRange const& b) {
  // std::fmin/fmax ignore a NaN on either side.
  a.min = std::fmin(a.min, b.min);
  a.max = std::fmax(a.max, b.max);
  a.whole = a.whole && b.whole;
  return a;
}

std::size_t grid_index(double value, double lo, double hi, std::size_t bins) {
  double const p = (value - lo) / std::max(hi - lo, 1e-300) * static_cast<double>(bins);
  if (!(p > 0.0)) return 0;  // negative or not a number
  if (p >= static_cast<double>(bins)) return bins - 1;
  return std::min(static_cast<std::size_t>(p), bins - 1);
}

AxisRange chart_range_pass(std::uint64_t node_count, BitSet const* mask, std::span<double const> values, bool log) {
  std::uint64_t const n = std::min<std::uint64_t>(node_count, values.size());
  if (n == 0) return {};
  std::size_t const pieces = piece_count(n);
  std::vector<AxisRange> parts(pieces);
  core::parallel_pieces(static_cast<std::size_t>(n), pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    AxisRange r;
    for (std::size_t i = lo; i < hi; ++i) {
      if (mask && !member(*mask, i)) continue;
      double const v = values[i];
      if (!std::isfinite(v) || (log && !(v > 0.0))) continue;
      r.min = std::min(r.min, v);
      r.max = std::max(r.max, v);
      r.whole = r.whole && v == std::trunc(v);
    }
    parts[p] = r;
  });
  AxisRange total;
  for (auto const& r : parts) total = merge_axis_ranges(total, r);
  return total;
}

BinTally chart_bin_pass(std::uint64_t node_count, BitSet const* mask, BitSet const* selection, std::size_t bins,
                        HistogramAxis const& axis) {
  assert(bins >= 1);
  bins = std::max<std::size_t>(bins, 1);
  std::uint64_t const n = std::min<std::uint64_t>(node_count, axis.values.size());
  auto const breaks = axis.breaks;
  bool const log = axis.log;
  auto const values = axis.values;
  if (EvenBreaks::fits(breaks)) {
    EvenBreaks const even{breaks, static_cast<double>(breaks.size() - 1) / (breaks.back() - breaks.front())};
    return tally_pieces(n, bins, [&](BinTally& t, std::size_t lo, std::size_t hi) {
      fold_nodes(t, lo, hi, mask, selection, [even, log, values, bins](std::size_t i, std::size_t& cell) {
        double v = 0.0;
        if (!usable(values[i], log, v)) return false;
        std::size_t const k = even.at_or_below(v);
        cell = std::min(k == 0 ? 0 : k - 1, bins - 1);
        return true;
      });
    });
  }
  return tally_pieces(n, bins, [&](BinTally& t, std::size_t lo, std::size_t hi) {
    fold_nodes(t, lo, hi, mask, selection, [breaks, log, values, bins](std::size_t i, std::size_t& cell) {
      double v = 0.0;
      if (!usable(values[i], log, v)) return false;
      std::size_t const k = breaks_at_or_below(breaks, v);
      cell = std::min(k == 0 ? 0 : k - 1, bins - 1);
      return true;
    });
  });
}

BinTally chart_bin_pass(std::uint64_t node_count, BitSet const* mask, BitSet const* selection, std::size_t bins,
                        GridAxis const& x, GridAxis const& y) {
  assert(bins >= 1);
  bins = std::max<std::size_t>(bins, 1);
  std::uint64_t const n = std::min<std::uint64_t>({node_count, x.values.size(), y.values.size()});
  return tally_pieces(n, bins * bins, [&](BinTally& t, std::size_t lo, std::size_t hi) {
    fold_nodes(t, lo, hi, mask, selection, [x, y, bins](std::size_t i, std::size_t& cell) {
      double vx = 0.0, vy = 0.0;
      if (!usable(x.values[i], x.log, vx) || !usable(y.values[i], y.log, vy)) return false;
      cell = grid_index(vy, y.lo, y.hi, bins) * bins + grid_index(vx, x.lo, x.hi, bins);
      return true;
    });
  });
}

void merge_bin_tallies(BinTally& into, BinTally const& from) {
  std::size_t const c = std::min(into.counts.size(), from.counts.size());
  for (std::size_t i = 0; i < c; ++i) into.counts[i] += from.counts[i];
  std::size_t const s = std::min(into.selected.size(), from.selected.size());
  for (std::size_t i = 0; i < s; ++i) into.selected[i] += from.selected[i];
  into.visited += from.visited;
  into.missing += from.missing;
  into.selected_total += from.selected_total;
}

}  // namespace orbel::app::charts
