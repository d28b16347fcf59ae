/*
 * Draws seeded start points, runs breadth-first searches and splits discs for packing. The start
 * functions take one disc draw per index and differ only in the radius they apply. In a search the
 * atomic cells are both the visited marks and the resulting levels, so they must be reset to
 * `kUnvisited` before each search. The full search expands one frontier after another, on the
 * calling thread while they are small and in parallel pieces when they are large.
 */
#include "layout/start.hpp"

#include <cmath>

#include "core/pool.hpp"
#include "core/random.hpp"

namespace orbel::layout {

// One 64-bit value supplies both numbers: the high half gives the radius, the low half the angle.
// The square root makes the draw uniform by area: a high half of 0x40000000 is 0.25 and gives r =
// 0.5, the circle that holds a quarter of the disc. Rounding to float can make r exactly 1.
std::array<float, 2> disc_draw(std::uint64_t index, std::uint64_t seed) {
  std::uint64_t const u = core::item_seed(seed, index);
  float const r = std::sqrt(static_cast<float>(u >> 32) * 0x1.0p-32f);
  float const theta = static_cast<float>(u & 0xFFFFFFFFu) * 0x1.0p-32f * 6.2831855f;
  return {r, theta};
}

std::vector<Point> coarsest_start_positions(std::uint64_t first, std::uint64_t end, std::uint64_t seed, float radius) {
  // An empty or reversed range gives no points; the unsigned difference alone would wrap to a huge
  // size.
  std::vector<Point> out(end > first ? end - first : 0);
  // Each point depends on its index and the seed only, so any split gives the same points.
  core::parallel_for(0, out.size(), 4096, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t k = lo; k < hi; ++k) {
      auto [r, theta] = disc_draw(first + k, seed);
      out[k] = {std::cos(theta) * r * radius, std::sin(theta) * r * radius};
    }
  });
  return out;
}

std::vector<Point> random_disc_positions(std::uint64_t seed, float radius, std::size_t n) {
  return coarsest_start_positions(0, n, seed, radius);
}

// The disc radius is k × n / 2, so k = 2 and n = 100 give 100. `n` is passed apart from the range,
// so a part of the nodes can be computed at the full radius.
std::vector<Point> single_level_start_positions(std::uint64_t first, std::uint64_t end, std::uint64_t seed, float k,
                                                std::uint64_t n) {
  std::vector<Point> out(end > first ? end - first : 0);
  float const nf = static_cast<float>(n);
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto [r, theta] = disc_draw(first + i, seed);
    out[i] = {std::cos(theta) * r * k * nf * 0.5f, std::sin(theta) * r * k * nf * 0.5f};
  }
  return out;
}

namespace {
// Shared: other threads expand the same level, so a cell is claimed by
// compare-and-swap. Alone: no other writer, so a plain store does.
template <bool Shared>
void expand_into(LayoutGraph const& g, std::span<std::uint32_t const> frontier,
                 std::span<std::atomic<std::uint32_t>> cells, std::uint32_t level, std::vector<std::uint32_t>& out) {
  for (std::uint32_t u : frontier) {
    auto [b, e] = g.row(u);
    for (auto k = b; k < e; ++k) {
      std::uint32_t const v = g.targets[k];
      auto& cell = cells[v];
      // A plain read first: neighbours reached earlier cost no locked operation.
      if (cell.load(std::memory_order_relaxed) != kUnvisited) continue;
      if constexpr (Shared) {
        // Set anew for each neighbour, because a failed exchange overwrites it. Failure means
        // another thread claimed the node after the plain read, and skipping it keeps the node in
        // one list only. Relaxed order is enough, as no other data is published through the cell.
        std::uint32_t expected = kUnvisited;
        if (!cell.compare_exchange_strong(expected, level, std::memory_order_relaxed)) continue;
      } else {
        cell.store(level, std::memory_order_relaxed);
      }
      out.push_back(v);
    }
  }
}
}  // namespace

std::vector<std::uint32_t> expand_frontier(LayoutGraph const& g, std::span<std::uint32_t const> frontier,
                                           std::span<std::atomic<std::uint32_t>> cells, std::uint32_t level) {
  std::vector<std::uint32_t> out;
  expand_into<true>(g, frontier, cells, level, out);
  return out;
}

std::vector<std::uint32_t> expand_frontier_parallel(LayoutGraph const& g, std::span<std::uint32_t const> frontier,
                                                    std::span<std::atomic<std::uint32_t>> cells, std::uint32_t level,
                                                    std::size_t min_piece) {
  // Guards the division below against a piece size of zero. For example, 1000 nodes at 64 per
  // piece make 15 pieces, unless eight per thread is fewer.
  min_piece = std::max<std::size_t>(min_piece, 1);
  std::size_t const pieces =
      std::max<std::size_t>(1, std::min(frontier.size() / min_piece, core::thread_count() * 8));
  std::vector<std::vector<std::uint32_t>> parts(pieces);
  // Each piece appends to its own part, so no lock is needed. Which part gets a shared neighbour
  // can vary between runs, but the set of claimed nodes does not.
  core::parallel_pieces(frontier.size(), pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    expand_into<true>(g, frontier.subspan(lo, hi - lo), cells, level, parts[p]);
  });
  std::size_t total = 0;
  for (auto const& p : parts) total += p.size();
  std::vector<std::uint32_t> out;
  out.reserve(total);
  for (auto const& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

namespace {
// Frontiers below this many nodes are expanded on the calling thread, larger
// ones in pieces of at least kBfsPiece nodes.
constexpr std::size_t kBfsSerialFrontier = 256;
constexpr std::size_t kBfsPiece = 64;
}  // namespace

std::uint32_t breadth_first_levels(LayoutGraph const& g, std::uint32_t source,
                                   std::span<std::atomic<std::uint32_t>> cells) {
  // Without this mark the source would be claimed again from its first neighbour.
  cells[source].store(0, std::memory_order_relaxed);
  std::vector<std::uint32_t> frontier{source}, next;
  std::uint32_t level = 0;
  while (!frontier.empty()) {
    ++level;
    if (frontier.size() < kBfsSerialFrontier) {
      next.clear();
      expand_into<false>(g, frontier, cells, level, next);
      frontier.swap(next);
    } else {
      frontier = expand_frontier_parallel(g, frontier, cells, level, kBfsPiece);
    }
  }
  // The last round finds nothing but has already raised `level`. On a path of three nodes searched
  // from one end, the rounds are 1, 2 and an empty 3, so the result is 2; an isolated source gives
  // 0.
  return level - 1;
}

// Radii 5, 1, 3 with threshold 2 put items 0 and 2 in the ring and item 1 in the row.
PackingSplit split_components_by_radius(std::span<float const> radii, float threshold) {
  PackingSplit s;
  for (std::size_t i = 0; i < radii.size(); ++i) {
    if (i == 0 || radii[i] > threshold) s.ring.push_back(i);
    else s.row.push_back(i);
  }
  return s;
}

}  // namespace orbel::layout
