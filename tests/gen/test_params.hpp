#pragma once
// A generator record for tests: the topology, sizes, community size and seed
// that matter, the rest at its defaults.

#include <cstdint>

#include "gen/params.hpp"

namespace orbel::gen {

inline GeneratorParams params(Topology t, std::uint64_t n, std::uint64_t m, std::uint64_t cs = 1000,
                              std::uint64_t seed = 1) {
  GeneratorParams p;
  p.topology = t;
  p.nodes = n;
  p.edges = m;
  p.community_size = cs;
  p.seed = seed;
  return p;
}

}  // namespace orbel::gen
