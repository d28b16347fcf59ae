#pragma once
// Shared pieces of the layout quality tests: random positions, a grid with
// an unlimited budget, and graphs from the analysis tests' in-memory builder.

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/test_graph.hpp"
#include "core/budget.hpp"
#include "core/random.hpp"
#include "layout/quality/grid.hpp"

namespace orbel::layout::testing {

using analysis::testing::make_graph;
using analysis::testing::random_graph;
using analysis::testing::TestGraph;

inline core::MemoryBudget const& unlimited_budget() {
  static core::MemoryBudget const budget(1ull << 40);
  return budget;
}

// Uniform in [0, side)² from a seeded stream; ties have probability ~0.
inline std::vector<Point> random_positions(std::size_t n, std::uint64_t seed, float side = 100.0f) {
  core::Xoshiro256 rng(seed);
  std::vector<Point> p(n);
  for (auto& q : p) q = {static_cast<float>(rng.unit()) * side, static_cast<float>(rng.unit()) * side};
  return p;
}

inline LayoutGrid grid_of(std::vector<Point> const& positions) {
  auto grid = build_layout_grid(positions, unlimited_budget());
  EXPECT_TRUE(grid) << grid.error().display();
  return std::move(*grid);
}

// Nodes 0 .. n-1 on the x axis at i x spacing, joined as a path.
inline std::vector<Point> line_positions(std::size_t n, float spacing) {
  std::vector<Point> p(n);
  for (std::size_t i = 0; i < n; ++i) p[i] = {static_cast<float>(i) * spacing, 0.0f};
  return p;
}
inline TestGraph path_graph(std::uint32_t n, bool directed = false) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (std::uint32_t i = 0; i + 1 < n; ++i) edges.emplace_back(i, i + 1);
  return make_graph(n, edges, directed);
}

}  // namespace orbel::layout::testing
