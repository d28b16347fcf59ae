/*
 * Places the nodes of a graph in the plane from their hop distances to k pivots. pivot_mds takes
 * the cell width and the first pivot from one breadth-first search, reserves memory and calls run.
 * That fills a distance row per pivot, double-centres the squared distances, gets the two leading
 * eigenvectors of a k × k matrix from jacobi_eigen and projects the nodes on them. The atomic
 * cells are scratch shared by the searches, so levels must be copied out before the next one. An
 * empty optional means no layout, not an error.
 */
#include "layout/pivot_mds.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/pool.hpp"
#include "core/random.hpp"
#include "core/try.hpp"
#include "layout/start.hpp"

namespace orbel::layout {

namespace {

constexpr std::size_t kBlock = 4096;
// Mixed into the seed so that the start node and the jitter do not draw from the same values.
constexpr std::uint64_t kStartStream = 0xfe35e2a5bfff3350ull;
constexpr std::uint64_t kJitterStream = 0x1d;

// Largest value, lowest index among equals; the same for any split.
template <class Get>
std::size_t arg_max(std::size_t n, Get get) {
  std::size_t const pieces = std::max<std::size_t>(1, std::min<std::size_t>(64, n / kBlock));
  // The largest index stands for "nothing seen yet", so a value of 0 can still win and an empty
  // piece is passed over in the merge.
  std::vector<std::pair<std::uint32_t, std::size_t>> best(pieces, {0, std::numeric_limits<std::size_t>::max()});
  core::parallel_pieces(n, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    std::pair<std::uint32_t, std::size_t> b{0, std::numeric_limits<std::size_t>::max()};
    for (std::size_t v = lo; v < hi; ++v) {
      std::uint32_t const x = get(v);
      if (b.second == std::numeric_limits<std::size_t>::max() || x > b.first) b = {x, v};
    }
    best[p] = b;
  });
  std::pair<std::uint32_t, std::size_t> b{0, std::numeric_limits<std::size_t>::max()};
  for (auto const& c : best) {
    if (c.second == std::numeric_limits<std::size_t>::max()) continue;
    if (b.second == std::numeric_limits<std::size_t>::max() || c.first > b.first ||
        (c.first == b.first && c.second < b.second))
      b = c;
  }
  return b.second == std::numeric_limits<std::size_t>::max() ? 0 : b.second;
}

void reset_cells(std::vector<std::atomic<std::uint32_t>>& cells) {
  core::parallel_for(0, cells.size(), 1 << 16, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) cells[v].store(kUnvisited, std::memory_order_relaxed);
  });
}

// Cell is the type distances are stored in. The clock's start comes from the caller, so the
// reported seconds include its first search.
template <class Cell>
core::Result<std::optional<PmdsOutcome>> run(LayoutGraph const& g, std::size_t k, std::uint64_t seed,
                                             core::CancelFlag const* cancel,
                                             std::vector<std::atomic<std::uint32_t>>& cells, std::size_t first_pivot,
                                             std::chrono::steady_clock::time_point start) {
  std::size_t const n = g.node_count();
  constexpr std::uint32_t cap = std::numeric_limits<Cell>::max();
  std::vector<Cell> rows(n * k, 0);
  std::vector<std::uint32_t> min_dist(n, kUnvisited);
  PmdsOutcome out;
  out.report.pivots = k;
  out.report.distance_bits = sizeof(Cell) * 8;

  std::size_t pivot = first_pivot;
  for (std::size_t i = 0; i < k; ++i) {
    ORBEL_TRY_VOID(core::check_cancelled(cancel));
    reset_cells(cells);
    breadth_first_levels(g, static_cast<std::uint32_t>(pivot), cells);
    Cell* row = rows.data() + i * n;
    std::atomic<bool> saturated{false};
    core::parallel_for(0, n, 1 << 14, [&](std::size_t lo, std::size_t hi) {
      bool sat = false;
      for (std::size_t v = lo; v < hi; ++v) {
        std::uint32_t const d = cells[v].load(std::memory_order_relaxed);
        // A distance equal to cap is stored exactly and does not count as saturated; a larger one
        // is cut, in 16 bits 70000 to 65535. min_dist takes the uncut value, so the choice of
        // pivots does not suffer from the cut.
        sat |= d > cap;
        row[v] = static_cast<Cell>(std::min(d, cap));
        min_dist[v] = std::min(min_dist[v], d);
      }
      if (sat) saturated.store(true, std::memory_order_relaxed);
    });
    out.report.saturated |= saturated.load();
    // The next pivot is the node farthest from its nearest pivot. Pivots stand at 0 themselves and
    // k is at most n, so none is taken twice.
    pivot = arg_max(n, [&](std::size_t v) { return min_dist[v]; });
  }

  // Double centring.
  std::vector<double> col_mean(k, 0.0);
  core::parallel_for(0, k, 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t j = lo; j < hi; ++j) {
      double s = 0;
      Cell const* row = rows.data() + j * n;
      for (std::size_t v = 0; v < n; ++v) s += double(row[v]) * double(row[v]);
      col_mean[j] = s / double(n);
    }
  });
  double const grand = std::accumulate(col_mean.begin(), col_mean.end(), 0.0) / double(k);
  // Builds the centred values of nodes lo to hi, k per node. Both passes below build them afresh,
  // so the full n × k matrix of doubles is never held.
  auto build_block = [&](std::size_t lo, std::size_t hi, std::vector<double>& c) {
    std::size_t const len = hi - lo;
    c.assign(len * k, 0.0);
    std::vector<double> row_mean(len, 0.0);
    for (std::size_t j = 0; j < k; ++j) {
      Cell const* row = rows.data() + j * n;
      for (std::size_t v = 0; v < len; ++v) {
        double const d = row[lo + v];
        row_mean[v] += d * d;
      }
    }
    for (auto& r : row_mean) r /= double(k);
    for (std::size_t j = 0; j < k; ++j) {
      Cell const* row = rows.data() + j * n;
      for (std::size_t v = 0; v < len; ++v) {
        double const d = row[lo + v];
        // A node nearer to a pivot than the means suggest gets a positive value: d = 1, row mean
        // 5, column mean 3 and grand mean 4 give −0.5 · (1 − 5 − 3 + 4) = 1.5.
        c[v * k + j] = -0.5 * (d * d - row_mean[v] - col_mean[j] + grand);
      }
    }
  };

  std::size_t const blocks = (n + kBlock - 1) / kBlock;
  std::vector<std::vector<double>> partial(blocks);
  core::parallel_for(0, blocks, 1, [&](std::size_t blo, std::size_t bhi) {
    std::vector<double> c;
    for (std::size_t b = blo; b < bhi; ++b) {
      std::size_t const lo = b * kBlock, hi = std::min(n, lo + kBlock);
      build_block(lo, hi, c);
      std::vector<double> acc(k * k, 0.0);
      // Four rows per sweep over the accumulator: each sum still takes its
      // terms one by one in row order (the same roundings as one row per
      // sweep), but the k² sums are loaded and stored a quarter as often,
      // which bounded this loop.
      std::size_t const len = hi - lo;
      std::size_t v = 0;
      for (; v + 4 <= len; v += 4) {
        double const* c0 = c.data() + v * k;
        double const* c1 = c0 + k;
        double const* c2 = c1 + k;
        double const* c3 = c2 + k;
        for (std::size_t j = 0; j < k; ++j) {
          double const a0 = c0[j], a1 = c1[j], a2 = c2[j], a3 = c3[j];
          double* out_row = acc.data() + j * k;
          // The product is symmetric, so only its upper triangle is summed; the lower one is
          // mirrored after the merge.
          for (std::size_t l = j; l < k; ++l) {
            double x = out_row[l];
            x += a0 * c0[l];
            x += a1 * c1[l];
            x += a2 * c2[l];
            x += a3 * c3[l];
            out_row[l] = x;
          }
        }
      }
      for (; v < len; ++v) {
        double const* cv = c.data() + v * k;
        for (std::size_t j = 0; j < k; ++j) {
          double const a = cv[j];
          double* out_row = acc.data() + j * k;
          for (std::size_t l = j; l < k; ++l) out_row[l] += a * cv[l];
        }
      }
      partial[b] = std::move(acc);
    }
  });
  std::vector<double> gram(k * k, 0.0);
  // Added in block order, with blocks of a fixed size, so the rounding is the same for any number
  // of threads.
  for (auto const& acc : partial) {
    for (std::size_t x = 0; x < k * k; ++x) gram[x] += acc[x];
  }
  partial.clear();
  for (std::size_t j = 0; j < k; ++j)
    for (std::size_t l = 0; l < j; ++l) gram[j * k + l] = gram[l * k + j];

  Eigen eig = jacobi_eigen(std::move(gram), k);
  std::vector<std::size_t> order(k);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return total_less(eig.values[b], eig.values[a]); });
  double const l1 = eig.values[order[0]];
  double const l2 = eig.values[order[1]];
  // Written as a negation so that NaN ends here too, along with a matrix of zeros.
  if (!(l1 > 0.0)) return std::optional<PmdsOutcome>{};
  std::vector<double> v1(k), v2(k);
  for (std::size_t j = 0; j < k; ++j) {
    v1[j] = eig.vectors[j * k + order[0]];
    v2[j] = eig.vectors[j * k + order[1]];
  }

  out.positions.assign(n, DPoint{0, 0});
  core::parallel_for(0, blocks, 1, [&](std::size_t blo, std::size_t bhi) {
    std::vector<double> c;
    for (std::size_t b = blo; b < bhi; ++b) {
      std::size_t const lo = b * kBlock, hi = std::min(n, lo + kBlock);
      build_block(lo, hi, c);
      for (std::size_t v = 0; v < hi - lo; ++v) {
        // The eigenvectors have unit length, so the squares of all x sum to about l1 and those of
        // all y to l2: the axes keep their relative spread without further scaling.
        double x = 0, y = 0;
        for (std::size_t j = 0; j < k; ++j) {
          x += c[v * k + j] * v1[j];
          y += c[v * k + j] * v2[j];
        }
        out.positions[lo + v] = {x, y};
      }
    }
  });

  auto extent = [&](int axis) {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (auto const& p : out.positions) {
      if (std::isnan(p[axis])) continue;
      lo = std::min(lo, p[axis]);
      hi = std::max(hi, p[axis]);
    }
    return std::pair{lo, hi};
  };
  // A path spreads along one axis only, and its y would be rounding noise. Jitter replaces it, in
  // a band 0.1 % of the x extent wide (an extent under 1 counts as 1): 40 gives y from −0.02 to
  // 0.02.
  if (l2 <= l1 * 1e-9 || std::isnan(l2)) {
    out.report.one_dimensional = true;
    auto [xlo, xhi] = extent(0);
    double const amp = 0.001 * std::max(xhi - xlo, 1.0);
    core::parallel_for(0, n, kBlock, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t v = lo; v < hi; ++v) {
        // Hashed from the seed and the node index, with no generator shared between threads, so a
        // node gets the same value for any split.
        std::uint64_t const z =
            core::splitmix64_finalize((seed ^ kJitterStream ^ (v * core::kItemSeedMul)) + core::kSplitMixGamma);
        double const u = double(z >> 11) * 0x1.0p-53;
        out.positions[v][1] = (u - 0.5) * amp;
      }
    });
  }
  auto [xlo, xhi] = extent(0);
  auto [ylo, yhi] = extent(1);
  double const xe = xhi - xlo, ye = yhi - ylo;
  double const ext = std::isnan(ye) ? xe : std::max(xe, ye);
  if (std::isfinite(ext) && ext > 0) {
    // Both axes are divided by the longer extent, which keeps the shape: 40 × 10 becomes 1 × 0.25.
    for (auto& p : out.positions) p = {(p[0] - xlo) / ext, (p[1] - ylo) / ext};
  }
  auto const elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  out.report.seconds = elapsed > 0 ? elapsed : 0.0;
  return std::optional<PmdsOutcome>(std::move(out));
}

}  // namespace

json::Value write_pmds_report(PmdsReport const& r) {
  json::Object o;
  o.set("distance_bits", json::Value(r.distance_bits));
  o.set("one_dimensional", json::Value(r.one_dimensional));
  o.set("pivots", json::Value(r.pivots));
  o.set("saturated", json::Value(r.saturated));
  o.set("seconds", json::Value(r.seconds));
  return json::Value(std::move(o));
}

// Cyclic Jacobi: turns pairs of axes until what is off the diagonal is negligible. m must be a
// symmetric k × k matrix. The eigenvector of values[i] is column i of the result, and the values
// come unsorted.
Eigen jacobi_eigen(std::vector<double> m, std::size_t k) {
  std::vector<double> v(k * k, 0.0);
  for (std::size_t i = 0; i < k; ++i) v[i * k + i] = 1.0;
  auto at = [&](std::size_t r, std::size_t c) -> double& { return m[r * k + c]; };
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0, diag = 0;
    for (std::size_t i = 0; i < k; ++i) {
      for (std::size_t j = 0; j < k; ++j) {
        if (i == j) diag += at(i, i) * at(i, i);
        else off += at(i, j) * at(i, j);
      }
    }
    // These are sums of squares, so the sweeps stop at about 1e-11 of the diagonal's size. NaN
    // never passes this test; the sweep limit ends the loop then.
    if (off <= std::max(diag, 1e-300) * 1e-22) break;
    for (std::size_t p = 0; p < k; ++p) {
      for (std::size_t q = p + 1; q < k; ++q) {
        if (std::abs(at(p, q)) < 1e-300) continue;
        double const theta = (at(q, q) - at(p, p)) / (2.0 * at(p, q));
        // Tangent of the smaller angle that makes at(p, q) zero, 45° at most. For the matrix 2, 1,
        // 1, 2 theta is 0 and t is 1, and the diagonal becomes 1 and 3.
        double const t = theta == 0.0 ? 1.0 : std::copysign(1.0, theta) / (std::abs(theta) + std::sqrt(theta * theta + 1.0));
        double const c = 1.0 / std::sqrt(t * t + 1.0);
        double const s = t * c;
        // Columns and then rows must both be turned, or the matrix loses its symmetry and its
        // eigenvalues. v takes the column turn alone, which gathers the eigenvectors.
        for (std::size_t r = 0; r < k; ++r) {
          double const a = at(r, p), b = at(r, q);
          at(r, p) = c * a - s * b;
          at(r, q) = s * a + c * b;
        }
        for (std::size_t r = 0; r < k; ++r) {
          double const a = at(p, r), b = at(q, r);
          at(p, r) = c * a - s * b;
          at(q, r) = s * a + c * b;
        }
        for (std::size_t r = 0; r < k; ++r) {
          double const a = v[r * k + p], b = v[r * k + q];
          v[r * k + p] = c * a - s * b;
          v[r * k + q] = s * a + c * b;
        }
      }
    }
  }
  Eigen e;
  e.values.resize(k);
  for (std::size_t i = 0; i < k; ++i) e.values[i] = at(i, i);
  e.vectors = std::move(v);
  return e;
}

core::Result<std::optional<PmdsOutcome>> pivot_mds(LayoutGraph const& g, std::uint64_t pivots, std::uint64_t seed,
                                                   core::CancelFlag const* cancel, core::MemoryBudget const& budget) {
  auto const start = std::chrono::steady_clock::now();
  std::size_t const n = g.node_count();
  std::size_t const k = static_cast<std::size_t>(std::min<std::uint64_t>(n, pivots));
  // This also stops an empty graph before the modulo by n below.
  if (k <= 2) return std::optional<PmdsOutcome>{};
  std::uint64_t const z = core::splitmix64_finalize((seed ^ kStartStream) + core::kSplitMixGamma);
  auto const source = static_cast<std::uint32_t>(z % n);
  std::vector<std::atomic<std::uint32_t>> cells(n);
  for (auto& c : cells) c.store(kUnvisited, std::memory_order_relaxed);
  std::uint32_t const ecc = breadth_first_levels(g, source, cells);
  // Two nodes are at most 2 · ecc apart by way of the source, so with ecc up to 127 the distances
  // reach 254 at most and fit 8 bits.
  std::size_t const width = ecc <= 127 ? 1 : 2;
  // Per node, k distances plus four bytes each in cells and min_dist: 50 pivots at one byte make
  // 58 bytes.
  ORBEL_TRY(auto bytes, core::checked_array_bytes(n, k * width + 8, "PivotMDS distance rows"));
  ORBEL_TRY(auto reservation, core::reserve_memory(budget, bytes, "PivotMDS distance rows"));
  // The seeded source is only a probe: the first pivot is the node farthest from it.
  std::size_t const first = arg_max(n, [&](std::size_t v) { return cells[v].load(std::memory_order_relaxed); });
  if (width == 1) return run<std::uint8_t>(g, k, seed, cancel, cells, first, start);
  return run<std::uint16_t>(g, k, seed, cancel, cells, first, start);
}

}  // namespace orbel::layout
