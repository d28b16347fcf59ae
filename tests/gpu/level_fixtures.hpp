#pragma once
// Positions the GPU force solver tests start levels from.

#include <cstdint>
#include <random>
#include <vector>

#include "layout/kernels.hpp"

namespace orbel::gpu::testing {

// n points uniform in the square of side `side` centred on the origin.
inline std::vector<layout::Point> random_square_positions(std::uint32_t n, std::uint32_t seed, float side) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> coord(-side / 2, side / 2);
  std::vector<layout::Point> pos(n);
  for (auto& p : pos) p = {coord(rng), coord(rng)};
  return pos;
}

}  // namespace orbel::gpu::testing
