// What a packing says of itself (see packing.hpp): the closest pair of the
// nodes its status names, measured in the packed positions, and the status
// text of a packing that shrank every component alike.

#include "layout/packing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "core/pool.hpp"

namespace orbel::layout {

namespace {

// The closest named pair under `reach`, in cells `reach` wide. With
// `narrow`, where two named nodes share a cell closer than `reach` (a
// shrunk packing puts hundreds of isolated nodes in one cell, and every
// pair of them would be tested), their distance d bounds the answer: the
// search runs again in cells d wide, where every closer pair lies in
// neighbouring cells, and gives d where it finds none closer.
double closest_in_cells(std::span<Point const> positions, std::span<std::uint32_t const> component,
                        std::function<bool(std::uint32_t)> const& within, double reach, bool narrow) {
  std::size_t const n = std::min(positions.size(), component.size());
  if (!(reach > 0) || !std::isfinite(reach) || n < 2) return HUGE_VAL;
  // (cell, component, node), sorted: each cell's nodes in runs of one component.
  struct Entry {
    std::int64_t cx, cy;
    std::uint32_t c, v;
    Entry() {}  // left unset: the entries of millions of nodes are written once, in parallel
    Entry(std::int64_t x, std::int64_t y, std::uint32_t comp, std::uint32_t node) : cx(x), cy(y), c(comp), v(node) {}
    auto key() const { return std::tuple{cx, cy, c, v}; }
  };
  constexpr std::size_t kPieces = 64;
  // The indices i < count where starts(i), in order: counted per piece, then
  // written at each piece's offset.
  auto starts_of = [&](std::size_t count, auto&& starts) {
    std::vector<std::size_t> at_piece(kPieces + 1, 0);
    core::parallel_pieces(count, kPieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
      for (std::size_t i = lo; i < hi; ++i) at_piece[p + 1] += starts(i);
    });
    for (std::size_t p = 0; p < kPieces; ++p) at_piece[p + 1] += at_piece[p];
    std::vector<std::size_t> out(at_piece[kPieces]);
    core::parallel_pieces(count, kPieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
      std::size_t slot = at_piece[p];
      for (std::size_t i = lo; i < hi; ++i)
        if (starts(i)) out[slot++] = i;
    });
    return out;
  };
  auto const finite = [&](std::size_t v) { return std::isfinite(positions[v][0]) && std::isfinite(positions[v][1]); };
  // The finite nodes' entries, counted per piece and written at each
  // piece's offset (the order is the sort's).
  std::vector<std::size_t> from(kPieces + 1, 0);
  core::parallel_pieces(n, kPieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) from[p + 1] += finite(v);
  });
  for (std::size_t p = 0; p < kPieces; ++p) from[p + 1] += from[p];
  std::vector<Entry> at(from[kPieces]);
  core::parallel_pieces(n, kPieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    std::size_t slot = from[p];
    for (std::size_t v = lo; v < hi; ++v) {
      if (!finite(v)) continue;
      auto const& q = positions[v];
      at[slot++] = Entry(static_cast<std::int64_t>(std::floor(double(q[0]) / reach)),
                         static_cast<std::int64_t>(std::floor(double(q[1]) / reach)), component[v], std::uint32_t(v));
    }
  });
  // The key is a total order (each node once), so any sort gives this order.
  core::parallel_sort(at.begin(), at.end(), [](Entry const& a, Entry const& b) { return a.key() < b.key(); });
  if (narrow) {
    std::vector<double> piece_bound(kPieces, reach * reach);
    std::vector<double> piece_extent(kPieces, 0.0);
    core::parallel_pieces(at.size(), piece_bound.size(), [&](std::size_t p, std::size_t lo, std::size_t hi) {
      for (std::size_t i = lo; i < hi; ++i)
        piece_extent[p] = std::max({piece_extent[p], std::abs(double(at[i].cx)), std::abs(double(at[i].cy))});
      for (std::size_t i = std::max<std::size_t>(lo, 1); i < hi; ++i) {
        Entry const &a = at[i - 1], &b = at[i];
        if (a.cx != b.cx || a.cy != b.cy || (a.c == b.c && !within(a.c))) continue;
        double const dx = double(positions[a.v][0]) - positions[b.v][0];
        double const dy = double(positions[a.v][1]) - positions[b.v][1];
        piece_bound[p] = std::min(piece_bound[p], dx * dx + dy * dy);
      }
    });
    double const bound = *std::min_element(piece_bound.begin(), piece_bound.end());
    // Cells d wide are numbered within the 64-bit integers.
    double const extent = *std::max_element(piece_extent.begin(), piece_extent.end());
    if (bound < reach * reach && (bound == 0 || (extent + 1) * reach / std::sqrt(bound) < 0x1p52)) {
      double const d = std::sqrt(bound);
      at = {};
      double const closer = closest_in_cells(positions, component, within, d, false);
      return closer < d ? closer : d;
    }
  }
  // Runs of one cell and one component: [begin, end) of `at`.
  struct Run {
    std::size_t begin, end;
  };
  std::vector<std::size_t> const run_starts = starts_of(at.size(), [&](std::size_t i) {
    return i == 0 || at[i].cx != at[i - 1].cx || at[i].cy != at[i - 1].cy || at[i].c != at[i - 1].c;
  });
  std::vector<Run> runs(run_starts.size());
  core::parallel_for(0, runs.size(), 1 << 14, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t r = lo; r < hi; ++r) runs[r] = {run_starts[r], r + 1 < runs.size() ? run_starts[r + 1] : at.size()};
  });
  auto cell_key = [&](std::size_t r) { return std::pair{at[runs[r].begin].cx, at[runs[r].begin].cy}; };
  // The first run of each cell, in the order of `runs`, and the end.
  std::vector<std::size_t> cells =
      starts_of(runs.size(), [&](std::size_t r) { return r == 0 || cell_key(r) != cell_key(r - 1); });
  cells.push_back(runs.size());
  // Cells in fixed pieces, each with its own closest pair; the least of the
  // pieces' is the least of all pairs.
  std::vector<double> piece_best(kPieces, reach * reach);
  static constexpr int kNext[5][2] = {{0, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
  std::size_t const cell_count = cells.size() - 1;
  core::parallel_pieces(cell_count, kPieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    if (lo >= hi) return;
    // Squared distances in the loop (a crowd of isolated nodes is many pairs).
    double best = reach * reach;
    auto test = [&](std::size_t a, std::size_t b) {
      Point const& u = positions[at[a].v];
      Point const& q = positions[at[b].v];
      double const dx = double(u[0]) - q[0], dy = double(u[1]) - q[1];
      best = std::min(best, dx * dx + dy * dy);
    };
    auto key_of_cell = [&](std::size_t k) { return cell_key(cells[k]); };
    // Per neighbouring direction, the first cell at or after the neighbour
    // of the cell at hand: the cells come in key order, and so do their
    // neighbours in one direction, so each cursor only moves on.
    std::array<std::size_t, 5> cursor{};
    for (std::size_t d = 1; d < 5; ++d) {
      auto const [cx, cy] = key_of_cell(lo);
      std::pair<std::int64_t, std::int64_t> const target{cx + kNext[d][0], cy + kNext[d][1]};
      std::size_t a = 0, b = cell_count;
      while (a < b) {
        std::size_t const m = a + (b - a) / 2;
        if (key_of_cell(m) < target) a = m + 1;
        else b = m;
      }
      cursor[d] = a;
    }
    for (std::size_t k = lo; k < hi; ++k) {
      auto const first = runs.begin() + std::ptrdiff_t(cells[k]), last = runs.begin() + std::ptrdiff_t(cells[k + 1]);
      std::int64_t const cx = at[first->begin].cx, cy = at[first->begin].cy;
      for (std::size_t d = 0; d < 5; ++d) {
        bool const same_cell = d == 0;
        auto nlo = first, nhi = last;
        if (!same_cell) {
          std::pair<std::int64_t, std::int64_t> const target{cx + kNext[d][0], cy + kNext[d][1]};
          std::size_t& c = cursor[d];
          while (c < cell_count && key_of_cell(c) < target) ++c;
          if (c == cell_count || key_of_cell(c) != target) continue;
          nlo = runs.begin() + std::ptrdiff_t(cells[c]), nhi = runs.begin() + std::ptrdiff_t(cells[c + 1]);
        }
        for (auto a = first; a != last; ++a)
          for (auto b = nlo; b != nhi; ++b) {
            if (same_cell && b < a) continue;
            if (same_cell && a == b && a->end - a->begin < 2) continue;  // a lone node of its cell
            bool const one = at[a->begin].c == at[b->begin].c;
            if (one && !within(at[a->begin].c)) continue;
            for (std::size_t i = a->begin; i < a->end; ++i)
              for (std::size_t j = (same_cell && a == b) ? i + 1 : b->begin; j < b->end; ++j) test(i, j);
          }
      }
    }
    piece_best[p] = best;
  });
  double const best = *std::min_element(piece_best.begin(), piece_best.end());
  return best < reach * reach ? std::sqrt(best) : HUGE_VAL;
}

}  // namespace

double closest_named_pair(std::span<Point const> positions, std::span<std::uint32_t const> component,
                          std::function<bool(std::uint32_t)> const& within, double reach) {
  return closest_in_cells(positions, component, within, reach, true);
}

std::string packing_status_text(OneScalePacking const& packing, ReferenceView const& view) {
  if (!packing.shrunk(view)) return {};
  return fmt::format("; every component and isolated node shrunk alike: the closest nodes of two components "
                     "(or of one small component) stand a distance of {:.3g} apart, {:.2f} px at {:.0f} × {:.0f} px, "
                     "under the {:.0f} px node disc",
                     packing.closest_units(), packing.unit_px * packing.closest_units(), view.width_px,
                     view.height_px, view.node_px);
}

}  // namespace orbel::layout
