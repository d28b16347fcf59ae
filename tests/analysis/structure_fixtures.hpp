#pragma once
// Views over the in-memory test graphs and slow, obviously correct
// references for the structure kernels' tests.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/graph_view.hpp"
#include "test_graph.hpp"

namespace orbel::analysis::testing {

inline GraphView full_view(TestGraph const& g) {
  auto v = build_full_view(g.arrays(), {});
  EXPECT_TRUE(v.has_value());
  return std::move(v).value();
}

// The full view with only the nodes in `keep` in scope.
inline GraphView scoped_view(TestGraph const& g, std::vector<std::uint32_t> const& keep) {
  auto mask = bitset_with_len(g.n);
  for (auto v : keep) bitset_insert(mask, v);
  auto v = view_with_scope(full_view(g), mask, "test scope");
  EXPECT_TRUE(v.has_value());
  return std::move(v).value();
}

// The full view with only the edges in `keep` visible.
inline GraphView edge_masked_view(TestGraph const& g, std::vector<std::uint32_t> const& keep) {
  auto view = full_view(g);
  auto mask = bitset_with_len(g.src.size());
  for (auto e : keep) bitset_insert(mask, e);
  view.edge_mask = mask;
  return view;
}

// Hop distances by a plain queue over the visible edges (-1 unreached).
inline std::vector<std::int32_t> reference_bfs(GraphView const& view, std::vector<std::uint32_t> const& sources,
                                               bool forward, bool backward) {
  std::vector<std::int32_t> dist(view.arrays.node_count, -1);
  std::deque<std::uint32_t> queue;
  for (auto s : sources) {
    if (dist[s] == -1) {
      dist[s] = 0;
      queue.push_back(s);
    }
  }
  while (!queue.empty()) {
    auto u = queue.front();
    queue.pop_front();
    for (std::uint32_t e = 0; e < view.arrays.edge_count; ++e) {
      if (!view_edge_visible(view, e)) continue;
      std::uint32_t s = view.arrays.src[e], t = view.arrays.dst[e];
      for (auto [a, b, ok] : {std::tuple{s, t, forward}, std::tuple{t, s, backward}}) {
        if (ok && a == u && dist[b] == -1) {
          dist[b] = dist[u] + 1;
          queue.push_back(b);
        }
      }
    }
  }
  return dist;
}

// Whether two labellings describe the same partition (same nodes unlabelled,
// same groups).
inline bool same_partition(std::vector<std::uint32_t> const& a, std::vector<std::uint32_t> const& b) {
  if (a.size() != b.size()) return false;
  std::set<std::pair<std::uint32_t, std::uint32_t>> ab, ba;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ab.emplace(a[i], b[i]);
    ba.emplace(b[i], a[i]);
  }
  auto functional = [](auto const& s) {
    std::set<std::uint32_t> keys;
    for (auto [k, v] : s) {
      if (!keys.insert(k).second) return false;
    }
    return true;
  };
  return functional(ab) && functional(ba);
}

}  // namespace orbel::analysis::testing
