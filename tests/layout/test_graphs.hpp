#pragma once
// Small working graphs for the layout tests.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "layout/graph.hpp"

namespace orbel::layout::testing {

// An undirected graph from an edge list (each pair once), weights 1.
inline LayoutGraph from_edges(std::size_t n, std::vector<std::pair<std::uint32_t, std::uint32_t>> const& edges) {
  std::vector<NeighbourList> lists(n);
  for (auto [a, b] : edges) {
    lists[a].push_back({b, 1.0f});
    lists[b].push_back({a, 1.0f});
  }
  for (auto& l : lists) sort_and_merge(l);
  return graph_from_lists(lists, std::vector<float>(n, 1.0f));
}

inline LayoutGraph path(std::size_t n) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> e;
  for (std::uint32_t i = 0; i + 1 < n; ++i) e.push_back({i, i + 1});
  return from_edges(n, e);
}

inline LayoutGraph grid(std::uint32_t w, std::uint32_t h) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> e;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      if (x + 1 < w) e.push_back({y * w + x, y * w + x + 1});
      if (y + 1 < h) e.push_back({y * w + x, (y + 1) * w + x});
    }
  return from_edges(std::size_t(w) * h, e);
}

// Pearson correlation, over all node pairs of a w × h grid laid out as
// `pos` (node y × w + x), of the drawn distance and the grid's own Euclidean
// distance: near 1 when the layout shows the grid undistorted up to scale.
template <class P>
double grid_distance_correlation(std::vector<P> const& pos, std::uint32_t w, std::uint32_t h) {
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0, count = 0;
  std::size_t const n = std::size_t(w) * h;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) {
      double const gx = double(i % w) - double(j % w), gy = double(i / w) - double(j / w);
      double const a = std::hypot(gx, gy);
      double const b = std::hypot(double(pos[i][0]) - double(pos[j][0]), double(pos[i][1]) - double(pos[j][1]));
      sa += a, sb += b, saa += a * a, sbb += b * b, sab += a * b, count += 1;
    }
  double const cov = sab / count - (sa / count) * (sb / count);
  double const va = saa / count - (sa / count) * (sa / count), vb = sbb / count - (sb / count) * (sb / count);
  return cov / std::sqrt(va * vb);
}

}  // namespace orbel::layout::testing
