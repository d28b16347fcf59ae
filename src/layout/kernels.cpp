/*
 * Runs the layout's per-node loops on the shared pool. Loops that produce an array let each task
 * fill the slots of its own indices, and the callers' spans are read in place or, for the moves
 * and the transform, updated in place. The bounds and the energy keep one partial result per piece
 * and fold these serially once the tasks are done. Tasks share just two atomics: the count of
 * moved nodes and the flag that ends the search for a bad coordinate.
 */
#include "layout/kernels.hpp"

#include <atomic>
#include <cmath>
#include <limits>

#include "core/pool.hpp"

namespace orbel::layout {

namespace {

// Also the divisor in piece_count: below 8192 elements a reduction is one piece, and from 1048576
// on it stays at 256. Changing the value regroups the sum in force_energy and can alter its last
// bits.
constexpr std::size_t kGrain = 4096;

// Fixed piece count for order-independent reductions: the same split for
// any thread count, so the combined result is reproducible.
std::size_t piece_count(std::size_t n) { return std::max<std::size_t>(1, std::min<std::size_t>(256, n / kGrain)); }

// A NaN in v is dropped and a NaN in acc gives way to the first number. The explicit test on acc
// is needed because v < NaN is false, so a NaN accumulator would otherwise stay.
void fold_min(float& acc, float v) {
  if (!std::isnan(v) && (std::isnan(acc) || v < acc)) acc = v;
}
void fold_max(float& acc, float v) {
  if (!std::isnan(v) && (std::isnan(acc) || v > acc)) acc = v;
}

}  // namespace

std::array<float, 4> point_bounds(std::span<Point const> points) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  std::size_t const pieces = piece_count(points.size());
  if (pieces == 1) {  // most components of a sparse graph: a few nodes, bounded without a task or a buffer
    std::array<float, 4> b{inf, inf, -inf, -inf};
    for (auto const& q : points) {
      fold_min(b[0], q[0]);
      fold_min(b[1], q[1]);
      fold_max(b[2], q[0]);
      fold_max(b[3], q[1]);
    }
    return b;
  }
  // The infinities are neutral for both folds, so a piece holding only NaN leaves the combined box
  // unchanged.
  std::vector<std::array<float, 4>> part(pieces, {inf, inf, -inf, -inf});
  core::parallel_pieces(points.size(), pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    // Works on a local copy and stores it once, so tasks do not keep writing to neighbouring slots
    // of part.
    auto b = part[p];
    for (std::size_t i = lo; i < hi; ++i) {
      fold_min(b[0], points[i][0]);
      fold_min(b[1], points[i][1]);
      fold_max(b[2], points[i][0]);
      fold_max(b[3], points[i][1]);
    }
    part[p] = b;
  });
  std::array<float, 4> b{inf, inf, -inf, -inf};
  for (auto const& q : part) {
    // A part is a box, not a point: its minima sit in slots 0 and 1, its maxima in 2 and 3.
    fold_min(b[0], q[0]);
    fold_min(b[1], q[1]);
    fold_max(b[2], q[2]);
    fold_max(b[3], q[3]);
  }
  return b;
}

// Does no sorting: the pairs must already be in the wanted order, and their keys are ignored.
std::vector<std::uint32_t> order_from_key_pairs(std::span<std::array<std::uint32_t, 2> const> pairs) {
  std::vector<std::uint32_t> out(pairs.size());
  core::parallel_for(0, pairs.size(), kGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) out[i] = pairs[i][1];
  });
  return out;
}

namespace {
// get runs in several tasks at once, so it must only read shared data. Entries of order are used
// as indices without a range check.
template <class F>
std::vector<float> gather(std::span<std::uint32_t const> order, F&& get) {
  std::vector<float> out(order.size());
  core::parallel_for(0, order.size(), kGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t k = lo; k < hi; ++k) out[k] = get(order[k]);
  });
  return out;
}
}  // namespace

std::vector<float> gather_x(std::span<std::uint32_t const> order, std::span<Point const> positions) {
  return gather(order, [&](std::uint32_t i) { return positions[i][0]; });
}
std::vector<float> gather_y(std::span<std::uint32_t const> order, std::span<Point const> positions) {
  return gather(order, [&](std::uint32_t i) { return positions[i][1]; });
}
std::vector<float> gather_weight(std::span<std::uint32_t const> order, std::span<float const> weight) {
  return gather(order, [&](std::uint32_t i) { return weight[i]; });
}

void transform_points(std::span<Point> points, SimilarityTransform const& t) {
  core::parallel_for(0, points.size(), kGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      // Both offsets are read before the point is overwritten, as each new coordinate needs both.
      // With centre (1, 1), r = 1, c = 0, n = 1, s = 2 and no translation, the point (2, 1) has
      // offsets (1, 0) and lands on (0, 2).
      double dx = (double(points[i][0]) - t.cx) * t.r;
      double dy = double(points[i][1]) - t.cy;
      double x = (t.c * dx - t.n * dy) * t.s + t.tx;
      double y = (t.n * dx + t.c * dy) * t.s + t.ty;
      points[i] = {static_cast<float>(x), static_cast<float>(y)};
    }
  });
}

std::vector<std::uint64_t> pack_flags(std::span<std::uint8_t const> flags, std::size_t first, std::size_t last) {
  std::vector<std::uint64_t> out(last > first ? last - first : 0, 0);
  std::size_t const n = flags.size();
  core::parallel_for(0, out.size(), 1024, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t k = lo; k < hi; ++k) {
      std::uint64_t word = 0;
      // Words are numbered from the start of the flags, not from first. With 70 flags and first =
      // 1, word 0 of the output starts at flag 64 and only its bits 0 to 5 can be set.
      std::size_t base = (first + k) * 64;
      for (std::size_t b = 0; b < 64; ++b) {
        std::size_t node = base + b;
        if (node < n && flags[node] != 0) word |= std::uint64_t{1} << b;
      }
      out[k] = word;
    }
  });
  return out;
}

void fill_none(std::span<std::uint32_t> index) {
  core::parallel_for(0, index.size(), 1 << 16, [&](std::size_t lo, std::size_t hi) {
    std::fill(index.begin() + lo, index.begin() + hi, kNoIndex);
  });
}

double move_along_forces(std::span<Point> positions, std::span<Point const> forces, float step,
                         std::span<std::uint8_t const> pinned) {
  std::size_t const n = positions.size();
  std::atomic<std::uint64_t> moved{0};
  core::parallel_for(0, n, kGrain, [&](std::size_t lo, std::size_t hi) {
    std::uint64_t local = 0;
    for (std::size_t i = lo; i < hi; ++i) {
      if (!pinned.empty() && pinned[i] != 0) continue;
      float fx = forces[i][0];
      float fy = forces[i][1];
      // The square can overflow to infinity or underflow to zero although both components are
      // finite and non-zero; such a node stays put too. For force (3, 4) and step 10, q is 25 and
      // t is 2, so the node moves by (6, 8), a length of 10.
      float q = fy * fy + fx * fx;
      if (q == 0.0f || !std::isfinite(q)) continue;
      float t = step / std::sqrt(q);
      positions[i][0] += fx * t;
      positions[i][1] += fy * t;
      ++local;
    }
    // Relaxed order is enough because only the total matters and it is read after the loop has
    // ended.
    moved.fetch_add(local, std::memory_order_relaxed);
  });
  // Every term equals the step, so the sum is step × count exactly (below 2^29).
  return double(step) * double(moved.load());
}

double force_energy(std::span<Point const> forces) {
  std::size_t const pieces = piece_count(forces.size());
  // Negative zero is the exact neutral element of addition: −0.0 + x gives x even when x is −0.0.
  std::vector<double> part(pieces, -0.0);
  core::parallel_pieces(forces.size(), pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    double s = -0.0;
    for (std::size_t i = lo; i < hi; ++i) {
      // Widened before squaring: a component of 1e30 would overflow in f32, but its square 1e60
      // fits in f64.
      double fx = forces[i][0];
      double fy = forces[i][1];
      s += fy * fy + fx * fx;
    }
    part[p] = s;
  });
  double total = -0.0;
  for (double s : part) total += s;
  return total;
}

bool has_non_finite_position(std::span<Point const> positions) {
  std::atomic<bool> found{false};
  core::parallel_for(0, positions.size(), kGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      // A return ends only the current chunk, so the other chunks poll the flag to stop early as
      // well.
      if (found.load(std::memory_order_relaxed)) return;
      if (!std::isfinite(positions[i][0]) || !std::isfinite(positions[i][1])) {
        found.store(true, std::memory_order_relaxed);
        return;
      }
    }
  });
  return found.load();
}

}  // namespace orbel::layout
