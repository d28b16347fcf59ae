/*
 * Turns an edge list into the compressed rows and symmetric projection that graph queries read.
 * random_graph generates edges and passes them to make_graph, which fills src and dst and calls
 * build() to derive the remaining arrays. arrays() then exposes the stored vectors, so the
 * TestGraph must outlive what it returns. Changing endpoints, weights or the merge mode afterwards
 * needs another build(), while times, edge types and type names are picked up directly by the next
 * arrays() call.
 */
#pragma once
// Small in-memory graphs for the view and query tests: the arrays a dataset
// bundle would hold, built here from an edge list so the tests need no
// bundle on disk. The symmetric projection is made by a plain per-pair map,
// which also serves as the slow reference for the parallel masked build.

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <tuple>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/graph_arrays.hpp"

namespace orbel::analysis::testing {

struct TestGraph {
  std::uint64_t n = 0;
  bool directed = true;
  std::vector<std::uint32_t> src, dst;
  std::vector<std::uint64_t> out_off, in_off, sym_off;
  std::vector<std::uint32_t> out_nbr, out_eid, in_nbr, in_eid, sym_nbr, sym_mult;
  std::optional<std::vector<float>> weight, sym_w;
  std::optional<std::vector<std::uint16_t>> etype;
  std::optional<std::vector<std::int64_t>> t0, t1;
  std::optional<std::vector<std::string>> type_names;
  WeightMerge merge = WeightMerge::Sum;
  bool approximate_times = false;

  TestGraph() = default;
  TestGraph(TestGraph&&) = default;
  TestGraph& operator=(TestGraph&&) = default;
  // Graphs move but do not copy; moving a vector keeps its element storage, so spans taken earlier
  // still point at live data while the new owner lives.
  TestGraph(TestGraph const&) = delete;

  // Recomputes rows and projection after roles or weights change.
  void build() {
    // Counting sort of edges by key, where every id must be below n. With n = 3 and keys {0, 0,
    // 2}, the counts land one place to the right and sum to off = {0, 2, 2, 3}, so row 1 is empty.
    auto rows = [&](std::vector<std::uint32_t> const& key, std::vector<std::uint32_t> const& other,
                    std::vector<std::uint64_t>& off, std::vector<std::uint32_t>& nbr, std::vector<std::uint32_t>& eid) {
      off.assign(n + 1, 0);
      for (auto k : key) off[k + 1]++;
      for (std::uint64_t i = 0; i < n; ++i) off[i + 1] += off[i];
      nbr.assign(key.size(), 0);
      eid.assign(key.size(), 0);
      // Next free slot of each row, kept apart so that off stays intact. Edges are placed in id
      // order, so ids ascend within a row.
      std::vector<std::uint64_t> cur(off.begin(), off.end() - 1);
      for (std::uint32_t e = 0; e < key.size(); ++e) {
        auto p = cur[key[e]]++;
        nbr[p] = other[e];
        eid[p] = e;
      }
    };
    rows(src, dst, out_off, out_nbr, out_eid);
    rows(dst, src, in_off, in_nbr, in_eid);
    std::tie(sym_off, sym_nbr, sym_mult, sym_w) = reference_projection(nullptr);
  }

  // The projection of the edges `keep` accepts (all when null), by a map.
  std::tuple<std::vector<std::uint64_t>, std::vector<std::uint32_t>, std::vector<std::uint32_t>,
             std::optional<std::vector<float>>>
  reference_projection(std::vector<bool> const* keep) const {
    // The ordered map leaves each row's neighbours sorted and unique.
    std::vector<std::map<std::uint32_t, std::pair<std::uint32_t, float>>> adj(n);
    for (std::uint32_t e = 0; e < src.size(); ++e) {
      // Self loops never enter the projection. A given keep needs an entry for every edge id.
      if (src[e] == dst[e] || (keep && !(*keep)[e])) continue;
      // Entering both ends drops direction: edges 0->1 and 1->0 give multiplicity 2 in both rows.
      for (auto [a, b] : {std::pair{src[e], dst[e]}, std::pair{dst[e], src[e]}}) {
        auto [it, fresh] = adj[a].try_emplace(b, 0u, std::numeric_limits<float>::quiet_NaN());
        it->second.first++;
        if (!weight) continue;
        float w = (*weight)[e];
        float& acc = it->second.second;
        // NaN means no weight: the edge still counts in the multiplicity, but leaves the merged
        // weight alone. Parallel weights 2, NaN and 3 give multiplicity 3 and weight 5 when
        // summed, or 2 under Min; a pair with only NaN stays NaN.
        if (std::isnan(w)) continue;
        if (std::isnan(acc)) acc = w;
        else if (merge == WeightMerge::Min) acc = std::min(acc, w);
        else acc += w;
      }
    }
    std::vector<std::uint64_t> off(n + 1, 0);
    std::vector<std::uint32_t> nbr, mult;
    std::optional<std::vector<float>> w;
    // Present whenever the graph has weights, even with no pairs, and then parallel to nbr.
    if (weight) w.emplace();
    for (std::uint64_t v = 0; v < n; ++v) {
      for (auto& [u, pm] : adj[v]) {
        nbr.push_back(u);
        mult.push_back(pm.first);
        if (w) w->push_back(pm.second);
      }
      off[v + 1] = nbr.size();
    }
    return {off, nbr, mult, w};
  }

  GraphArrays arrays() const {
    GraphArrays g;
    g.node_count = n;
    g.edge_count = src.size();
    g.directed = directed;
    g.src = src;
    g.dst = dst;
    g.out_rows = {out_off, out_nbr, out_eid};
    g.in_rows = {in_off, in_nbr, in_eid};
    g.sym.off = sym_off;
    g.sym.nbr = sym_nbr;
    g.sym.mult = sym_mult;
    if (sym_w) g.sym.w = std::span<const float>(*sym_w);
    if (etype) g.etype = std::span<const std::uint16_t>(*etype);
    if (weight) g.weight = std::span<const float>(*weight);
    if (t0) g.t0 = std::span<const std::int64_t>(*t0);
    if (t1) g.t1 = std::span<const std::int64_t>(*t1);
    if (type_names) g.type_names = std::span<const std::string>(*type_names);
    g.weight_merge = merge;
    g.approximate_times = approximate_times;
    return g;
  }
};

inline TestGraph make_graph(std::uint64_t n, std::vector<std::pair<std::uint32_t, std::uint32_t>> const& edges,
                            bool directed = true) {
  TestGraph g;
  g.n = n;
  g.directed = directed;
  for (auto [s, d] : edges) {
    g.src.push_back(s);
    g.dst.push_back(d);
  }
  g.build();
  return g;
}

// A reproducible random multigraph (self loops and parallel edges included).
inline TestGraph random_graph(std::uint64_t n, std::uint64_t m, std::uint64_t seed, bool directed = true) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  // The added 1 makes seed 0 start from state 1; a zero state would yield zeros forever.
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  for (std::uint64_t i = 0; i < m; ++i) {
    // n must be nonzero when m is, because of the modulo.
    edges.emplace_back(static_cast<std::uint32_t>(next() % n), static_cast<std::uint32_t>(next() % n));
  }
  return make_graph(n, edges, directed);
}

}  // namespace orbel::analysis::testing
