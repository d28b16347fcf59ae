// What a packing says of itself (see packing.hpp): the closest pair of the
// nodes its status names, measured in the packed positions, and the status
// text of a packing that shrank every component alike.

#include "layout/packing.hpp"

#include <algorithm>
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
    auto key() const { return std::tuple{cx, cy, c, v}; }
  };
  std::vector<Entry> at;
  at.reserve(n);
  for (std::size_t v = 0; v < n; ++v) {
    auto const& p = positions[v];
    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) continue;
    at.push_back({static_cast<std::int64_t>(std::floor(double(p[0]) / reach)),
                  static_cast<std::int64_t>(std::floor(double(p[1]) / reach)), component[v], std::uint32_t(v)});
  }
  // The key is a total order (each node once), so any sort gives this order.
  core::parallel_sort(at.begin(), at.end(), [](Entry const& a, Entry const& b) { return a.key() < b.key(); });
  // Runs of one cell and one component: [begin, end) of `at`.
  struct Run {
    std::size_t begin, end;
  };
  std::vector<Run> runs;
  for (std::size_t i = 0; i < at.size();) {
    std::size_t j = i;
    while (j < at.size() && at[j].cx == at[i].cx && at[j].cy == at[i].cy && at[j].c == at[i].c) ++j;
    runs.push_back({i, j});
    i = j;
  }
  if (narrow) {
    std::vector<double> piece_bound(64, reach * reach);
    core::parallel_pieces(at.size(), piece_bound.size(), [&](std::size_t p, std::size_t lo, std::size_t hi) {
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
    double extent = 0;
    for (auto const& e : at) extent = std::max({extent, std::abs(double(e.cx)), std::abs(double(e.cy))});
    if (bound < reach * reach && (bound == 0 || (extent + 1) * reach / std::sqrt(bound) < 0x1p52)) {
      double const d = std::sqrt(bound);
      at = {};
      double const closer = closest_in_cells(positions, component, within, d, false);
      return closer < d ? closer : d;
    }
  }
  // The runs of the cell (cx, cy).
  auto cell_runs = [&](std::int64_t cx, std::int64_t cy) {
    auto const lo = std::lower_bound(runs.begin(), runs.end(), std::pair{cx, cy}, [&](Run const& r, auto const& k) {
      return std::pair{at[r.begin].cx, at[r.begin].cy} < k;
    });
    auto hi = lo;
    while (hi != runs.end() && at[hi->begin].cx == cx && at[hi->begin].cy == cy) ++hi;
    return std::pair{lo, hi};
  };
  // The first run of each cell, in the order of `runs`.
  std::vector<std::size_t> cells;
  for (std::size_t r = 0; r < runs.size(); ++r)
    if (r == 0 || at[runs[r].begin].cx != at[runs[r - 1].begin].cx || at[runs[r].begin].cy != at[runs[r - 1].begin].cy)
      cells.push_back(r);
  cells.push_back(runs.size());
  // Cells in fixed pieces, each with its own closest pair; the least of the
  // pieces' is the least of all pairs.
  constexpr std::size_t kPieces = 64;
  std::vector<double> piece_best(kPieces, reach * reach);
  core::parallel_pieces(cells.size() - 1, kPieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    // Squared distances in the loop (a crowd of isolated nodes is many pairs).
    double best = reach * reach;
    auto test = [&](std::size_t a, std::size_t b) {
      Point const& u = positions[at[a].v];
      Point const& q = positions[at[b].v];
      double const dx = double(u[0]) - q[0], dy = double(u[1]) - q[1];
      best = std::min(best, dx * dx + dy * dy);
    };
    static constexpr int kNext[5][2] = {{0, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    for (std::size_t k = lo; k < hi; ++k) {
      auto const first = runs.begin() + std::ptrdiff_t(cells[k]), last = runs.begin() + std::ptrdiff_t(cells[k + 1]);
      std::int64_t const cx = at[first->begin].cx, cy = at[first->begin].cy;
      for (auto const& d : kNext) {
        bool const same_cell = d[0] == 0 && d[1] == 0;
        auto const [nlo, nhi] = same_cell ? std::pair{first, last} : cell_runs(cx + d[0], cy + d[1]);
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
