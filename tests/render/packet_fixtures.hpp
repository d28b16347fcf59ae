#pragma once
// Random geometric graphs and the scenes, mappings and masks built over them,
// for the edge aggregate and visible packet tests.

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "analysis/bitset.hpp"
#include "core/random.hpp"
#include "render/columns.hpp"
#include "render/filter.hpp"
#include "render/scene.hpp"

namespace orbel::render::testing {

using EdgeList = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

struct GeometricGraph {
  Positions positions;
  EdgeList edges;
};

// n points, a quarter of them in four tight clusters and the rest uniform in
// [0, 100]^2; every pair closer than `radius` is joined (the lower id first
// for even pairs, the higher for odd ones, so both directions occur), plus a
// few long edges and self-loops.
inline GeometricGraph geometric_graph(std::uint32_t n, float radius, std::uint64_t seed) {
  core::Xoshiro256 rng(seed);
  auto uniform = [&] { return static_cast<float>(rng.unit()); };
  GeometricGraph g;
  g.positions.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (i % 4 == 0) {
      float const cx = 20.0f + 60.0f * static_cast<float>((i / 4) % 2), cy = 20.0f + 60.0f * static_cast<float>((i / 8) % 2);
      g.positions[i] = {cx + uniform() * 2.0f, cy + uniform() * 2.0f};
    } else {
      g.positions[i] = {uniform() * 100.0f, uniform() * 100.0f};
    }
  }
  for (std::uint32_t a = 0; a < n; ++a)
    for (std::uint32_t b = a + 1; b < n; ++b) {
      float const dx = g.positions[a][0] - g.positions[b][0], dy = g.positions[a][1] - g.positions[b][1];
      if (dx * dx + dy * dy < radius * radius) g.edges.push_back((a + b) % 2 ? std::pair{b, a} : std::pair{a, b});
    }
  for (std::uint32_t k = 0; k < n / 20; ++k) g.edges.push_back({k, n - 1 - k});
  for (std::uint32_t k = 0; k < n; k += 97) g.edges.push_back({k, k});
  return g;
}

inline PositionsHandle share(Positions p) { return std::make_shared<const Positions>(std::move(p)); }

// A mapping of the scene whose cell colours name their cell.
inline StyleMapping cell_mapping(Scene const& scene, std::uint64_t revision = 7) {
  StyleMapping m;
  m.revision = revision;
  m.scene_generation = scene.generation;
  m.cell_colors.resize(scene.spatial->cells.size());
  for (std::size_t c = 0; c < m.cell_colors.size(); ++c) m.cell_colors[c] = 0xFF000000u | static_cast<std::uint32_t>(c);
  return m;
}

// About `keep` of the ids set, by a fixed hash.
inline std::shared_ptr<const analysis::BitSet> random_mask(std::uint64_t len, double keep, std::uint64_t seed) {
  core::Xoshiro256 rng(seed);
  auto set = analysis::bitset_with_len(len);
  for (std::uint64_t i = 0; i < len; ++i)
    if (rng.unit() < keep) analysis::bitset_insert(set, i);
  return std::make_shared<const analysis::BitSet>(std::move(set));
}

inline std::shared_ptr<const DisplayMasks> masks_of(std::shared_ptr<const analysis::BitSet> nodes,
                                                    std::uint64_t generation,
                                                    std::shared_ptr<const analysis::BitSet> selection = nullptr,
                                                    std::shared_ptr<const analysis::BitSet> baseline = nullptr) {
  DisplayMasks m;
  m.node_mask = std::move(nodes);
  m.generation = generation;
  m.edge_selection = std::move(selection);
  m.baseline = std::move(baseline);
  return std::make_shared<const DisplayMasks>(std::move(m));
}

}  // namespace orbel::render::testing
