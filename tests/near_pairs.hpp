#pragma once
// Pairs of points near one another, found through a grid of square cells:
// every pair of points in the same or neighbouring cells is visited once
// (u < v) with its distance, so every pair closer than the cell's side is
// among them.

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

namespace orbel::test {

template <class Visit>
void each_near_pair(std::span<const std::array<double, 2>> points, double cell, Visit&& visit) {
  std::map<std::pair<long, long>, std::vector<std::uint32_t>> cells;
  for (std::uint32_t v = 0; v < points.size(); ++v)
    cells[{long(std::floor(points[v][0] / cell)), long(std::floor(points[v][1] / cell))}].push_back(v);
  for (auto const& [key, members] : cells)
    for (long dx = -1; dx <= 1; ++dx)
      for (long dy = -1; dy <= 1; ++dy) {
        auto it = cells.find({key.first + dx, key.second + dy});
        if (it == cells.end()) continue;
        for (auto u : members)
          for (auto v : it->second) {
            if (u >= v) continue;
            visit(u, v, std::hypot(points[u][0] - points[v][0], points[u][1] - points[v][1]));
          }
      }
}

}  // namespace orbel::test
