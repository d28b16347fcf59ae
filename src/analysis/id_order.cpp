#include "analysis/id_order.hpp"

#include <algorithm>
#include <numeric>

#include "core/fnv1a.hpp"
#include "core/pool.hpp"
#include "store/dataset.hpp"

namespace orbel::analysis {
namespace {

constexpr std::size_t kGrain = 16'384;

}  // namespace

NodeIdOrder index_order(std::size_t n) {
  NodeIdOrder order;
  order.rank.resize(n);
  std::iota(order.rank.begin(), order.rank.end(), 0u);
  order.node = order.rank;
  order.key.assign(order.rank.begin(), order.rank.end());
  return order;
}

NodeIdOrder node_id_order(GraphView const& view) {
  std::size_t const n = view.arrays.node_count;
  if (!view.dataset || view.dataset->node_id_index().size() != n) return index_order(n);
  NodeIdOrder order;
  auto const by_id = view.dataset->node_id_index();
  order.node.assign(by_id.begin(), by_id.end());
  order.rank.assign(n, 0);
  for (std::size_t p = 0; p < n; ++p)
    if (order.node[p] < n) order.rank[order.node[p]] = static_cast<std::uint32_t>(p);
  order.key.resize(n);
  core::parallel_for(0, n, kGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v)
      order.key[v] = core::fnv1a64(store::node_id_text(*view.dataset, static_cast<std::uint32_t>(v)));
  });
  return order;
}

CommunityGraph community_graph_in_id_order(CommunityGraph const& graph, NodeIdOrder const& order) {
  std::size_t const n = graph.offsets.empty() ? 0 : graph.offsets.size() - 1;
  CommunityGraph out;
  out.offsets.assign(n + 1, 0);
  for (std::size_t p = 0; p < n; ++p) {
    auto const v = order.node[p];
    out.offsets[p + 1] = out.offsets[p] + (graph.offsets[v + 1] - graph.offsets[v]);
  }
  out.neighbours.resize(graph.neighbours.size());
  out.weights.resize(graph.weights.size());
  out.loops.resize(graph.loops.size());
  out.node_weights.resize(graph.node_weights.size());
  core::parallel_for(0, n, kGrain, [&](std::size_t lo, std::size_t hi) {
    std::vector<std::pair<std::uint32_t, float>> row;
    for (std::size_t p = lo; p < hi; ++p) {
      auto const v = order.node[p];
      row.clear();
      for (auto e = graph.offsets[v]; e < graph.offsets[v + 1]; ++e)
        row.emplace_back(order.rank[graph.neighbours[e]], graph.weights[e]);
      std::sort(row.begin(), row.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
      auto at = out.offsets[p];
      for (auto const& [u, w] : row) out.neighbours[at] = u, out.weights[at++] = w;
      if (v < graph.loops.size()) out.loops[p] = graph.loops[v];
      if (v < graph.node_weights.size()) out.node_weights[p] = graph.node_weights[v];
    }
  });
  return out;
}

SymmetricCsr rows_in_id_order(SymmetricCsr const& csr, NodeIdOrder const& order) {
  std::size_t const n = csr.node_count();
  std::vector<std::uint64_t> off(csr.off.begin(), csr.off.end());
  std::vector<std::uint32_t> nbr(csr.nbr.size()), mult(csr.mult.size());
  std::optional<std::vector<float>> w;
  if (csr.w) w.emplace(csr.w->size());
  core::parallel_for(0, n, kGrain, [&](std::size_t lo, std::size_t hi) {
    std::vector<std::uint64_t> at;
    for (std::size_t v = lo; v < hi; ++v) {
      at.resize(off[v + 1] - off[v]);
      std::iota(at.begin(), at.end(), off[v]);
      std::sort(at.begin(), at.end(),
                [&](std::uint64_t a, std::uint64_t b) { return order.rank[csr.nbr[a]] < order.rank[csr.nbr[b]]; });
      for (std::size_t i = 0; i < at.size(); ++i) {
        nbr[off[v] + i] = csr.nbr[at[i]];
        mult[off[v] + i] = csr.mult[at[i]];
        if (w) (*w)[off[v] + i] = (*csr.w)[at[i]];
      }
    }
  });
  return SymmetricCsr::owned(std::move(off), std::move(nbr), std::move(mult), std::move(w));
}

}  // namespace orbel::analysis
