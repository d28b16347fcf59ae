#pragma once
// The structure a topology plants, computed from the node count and the
// community size alone: shared by the edge rules and the planted block of a
// node, so both always agree.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "core/numeric.hpp"

namespace orbel::gen {

// mixed: the nodes 0 .. C-1 that carry communities (95%); at least 1.
constexpr std::uint64_t mixed_community_nodes(std::uint64_t n) {
  const std::uint64_t c = n - n / 20;
  return c == 0 ? 1 : c;
}

// sbm and mixed: the number of residue-class blocks among n nodes.
constexpr std::uint64_t residue_blocks(std::uint64_t n, std::uint64_t community_size) {
  return std::max<std::uint64_t>(n / std::max<std::uint64_t>(community_size, 1), 1);
}

// core-periphery: n / 40, or 2 when that is below 3 (not yet capped at n).
constexpr std::uint64_t core_periphery_k(std::uint64_t n) {
  const std::uint64_t k = n / 40;
  return k < 3 ? 2 : k;
}

// bipartite: the left side is nodes 0 .. k-1, k = min(max(n / 3, 1), n - 1).
constexpr std::uint64_t bipartite_left(std::uint64_t n) {
  return std::min<std::uint64_t>(std::max<std::uint64_t>(n / 3, 1), n == 0 ? 0 : n - 1);
}

// grid: the lattice width ceil(sqrt(n)), saturated.
inline std::uint64_t grid_width(std::uint64_t n) {
  return core::saturating_cast<std::uint64_t>(std::ceil(std::sqrt(static_cast<double>(n))));
}

// bow-tie: the ends c1 .. c6 of the regions core [0, c1), IN, OUT,
// in-tendrils, out-tendrils, tubes; disconnected is [c6, n).
struct BowTieBounds {
  std::array<std::uint64_t, 6> c{};
};
inline BowTieBounds bow_tie_bounds(std::uint64_t n) {
  const double nd = static_cast<double>(n);
  // Products rounded half away from zero, then saturated.
  auto part = [&](double share) { return core::saturating_round<std::uint64_t>(share * nd); };
  auto add = [&](std::uint64_t a, std::uint64_t b) { return b > n - std::min(a, n) ? n : a + b; };
  BowTieBounds b;
  const std::uint64_t in = part(0.2), tendril = part(0.07), tube = part(0.06);
  b.c[0] = std::min(n, part(0.3));
  b.c[1] = add(b.c[0], in);
  b.c[2] = add(b.c[1], in);
  b.c[3] = add(b.c[2], tendril);
  b.c[4] = add(b.c[3], tendril);
  b.c[5] = add(b.c[4], tube);
  return b;
}
// The region index of node a: 0 core .. 6 disconnected.
inline std::int64_t bow_tie_region(BowTieBounds const& b, std::uint64_t a) {
  std::int64_t r = 0;
  while (r < 6 && a >= b.c[static_cast<std::size_t>(r)]) ++r;
  return r;
}

// temporal: block size t = min(max(n / 4, 1), k1) with k1 = community size or
// 2 when that is below 3, and block count u = max(n / t, 4).
struct TemporalBlocks {
  std::uint64_t size = 1;
  std::uint64_t count = 4;
};
constexpr TemporalBlocks temporal_blocks(std::uint64_t n, std::uint64_t community_size) {
  const std::uint64_t k1 = community_size < 3 ? 2 : community_size;
  const std::uint64_t t = std::min<std::uint64_t>(std::max<std::uint64_t>(n / 4, 1), k1);
  return TemporalBlocks{t, std::max<std::uint64_t>(n / t, 4)};
}

}  // namespace orbel::gen
