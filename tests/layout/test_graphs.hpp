#pragma once
// Small working graphs for the layout tests.

#include <cstdint>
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

}  // namespace orbel::layout::testing
