#include "analysis/infomap_flow.hpp"

#include <cmath>

#include "analysis/community_helpers.hpp"
#include "core/pool.hpp"

namespace orbel::analysis {
namespace {

constexpr std::size_t kNodeGrain = 8'192;
constexpr double kRateTolerance = 1e-12;

// Ends outside 0 … n−1 never come from the analysis, which numbers view
// positions; such an edge is dropped like a loop.
bool usable(FlowEdge const& e, std::uint64_t n) {
  return e.source != e.target && e.weight > 0 && e.source < n && e.target < n;
}

// Counting sort of the usable edges by `key`, stable, into back-to-back
// lists of (other end, weight).
template <class Key, class Other>
FlowLists lists_by(std::uint64_t n, std::span<const FlowEdge> edges, Key key, Other other) {
  FlowLists lists;
  lists.offsets.assign(n + 1, 0);
  for (auto const& e : edges)
    if (usable(e, n)) ++lists.offsets[key(e) + 1];
  for (std::uint64_t v = 0; v < n; ++v) lists.offsets[v + 1] += lists.offsets[v];
  lists.links.resize(lists.offsets[n]);
  std::vector<std::uint64_t> fill(lists.offsets.begin(), lists.offsets.end() - 1);
  for (auto const& e : edges)
    if (usable(e, n)) lists.links[fill[key(e)]++] = FlowLink{other(e), e.weight};
  return lists;
}

constexpr std::size_t kEdgePieces = 256;

// A flow strength of the edge: its weight, unless the weights are distances
// or costs (which measure separation), then 1. The run has refused missing,
// infinite and negative weights; an edge of weight 0 carries no flow.
// Null when every edge carries 1; read once per piece of edges.
float const* flow_weights(GraphArrays const& arrays) {
  if (!arrays.weight || arrays.weight_merge == WeightMerge::Min) return nullptr;
  return arrays.weight->data();
}

}  // namespace

std::vector<FlowEdge> view_flow_edges(GraphView const& view, std::span<const std::uint32_t> nodes,
                                      std::span<const std::uint32_t> position, bool weighted) {
  std::vector<std::vector<FlowEdge>> pieces(kEdgePieces);
  core::parallel_pieces(nodes.size(), kEdgePieces, [&](std::size_t piece, std::size_t lo, std::size_t hi) {
    auto& out = pieces[piece];
    // The rows' full lengths bound what the walks yield.
    std::uint64_t bound = 0;
    for (std::size_t k = lo; k < hi; ++k) {
      std::uint32_t const u = nodes[k];
      bound += view.arrays.out_rows.off[u + 1] - view.arrays.out_rows.off[u];
      if (!view.arrays.directed) bound += view.arrays.in_rows.off[u + 1] - view.arrays.in_rows.off[u];
    }
    out.reserve(bound);
    float const* const flows = weighted ? flow_weights(view.arrays) : nullptr;
    auto add = [&](std::uint32_t from, NeighbourIter walk) {
      while (auto step = walk.next())
        if (position[step->node] != kNoCommunity)
          out.push_back(FlowEdge{from, position[step->node], flows ? double(flows[step->edge]) : 1.0});
    };
    for (std::size_t k = lo; k < hi; ++k) {
      std::uint32_t const u = nodes[k];
      add(static_cast<std::uint32_t>(k), view_out_neighbours(view, u));
      if (!view.arrays.directed) add(static_cast<std::uint32_t>(k), view_in_neighbours(view, u));
    }
  });
  std::size_t total = 0;
  for (auto const& p : pieces) total += p.size();
  std::vector<FlowEdge> edges;
  edges.reserve(total);
  for (auto& p : pieces) {
    edges.insert(edges.end(), p.begin(), p.end());
    std::vector<FlowEdge>().swap(p);
  }
  return edges;
}

FlowGraph infomap_flow_graph(std::uint64_t n, std::span<const FlowEdge> edges, double tau) {
  FlowGraph g;
  g.n = n;
  if (n == 0) return g;
  // Out-lists in edge-list order; in-lists by source index because the edges
  // are first ordered by source (stable), then by target (stable).
  g.out_flows = lists_by(n, edges, [](FlowEdge const& e) { return e.source; },
                         [](FlowEdge const& e) { return e.target; });
  std::vector<FlowEdge> by_source;
  by_source.reserve(g.out_flows.links.size());
  for (std::uint32_t u = 0; u < n; ++u)
    for (auto const& link : g.out_flows.row(u)) by_source.push_back(FlowEdge{u, link.node, link.flow});
  g.in_flows = lists_by(n, by_source, [](FlowEdge const& e) { return e.target; },
                        [](FlowEdge const& e) { return e.source; });

  std::vector<double> strength(n, 0.0);
  for (std::uint32_t u = 0; u < n; ++u)
    for (auto const& link : g.out_flows.row(u)) strength[u] += link.flow;

  // Each link's share of its source's walk: w / s(source). A node gathers
  // its in-links in source order, the order a push over the sources in index
  // order would add them, so the rates do not depend on the thread count.
  for (auto& link : g.in_flows.links) link.flow /= strength[link.node];
  for (std::uint32_t u = 0; u < n; ++u) {
    for (auto k = g.out_flows.offsets[u]; k < g.out_flows.offsets[u + 1]; ++k) g.out_flows.links[k].flow /= strength[u];
  }

  double const nd = static_cast<double>(n);
  std::vector<double> p(n, 1.0 / nd), next(n);
  for (std::uint32_t iteration = 0; iteration < kInfomapFlowIterations; ++iteration) {
    double dangling = 0;
    for (std::uint64_t v = 0; v < n; ++v)
      if (strength[v] == 0) dangling += p[v];
    double const base = (tau * (1 - dangling) + dangling) / nd;
    core::parallel_for(0, n, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t v = lo; v < hi; ++v) {
        double sum = base;
        for (auto const& link : g.in_flows.row(static_cast<std::uint32_t>(v)))
          sum += p[link.node] * (1 - tau) * link.flow;
        next[v] = sum;
      }
    });
    double change = 0;
    for (std::uint64_t v = 0; v < n; ++v) change += std::abs(next[v] - p[v]);
    p.swap(next);
    if (change < kRateTolerance) break;
  }

  for (std::uint32_t u = 0; u < n; ++u) {
    auto const lo = g.out_flows.offsets[u], hi = g.out_flows.offsets[u + 1];
    for (auto k = lo; k < hi; ++k) g.out_flows.links[k].flow = p[u] * (1 - tau) * g.out_flows.links[k].flow;
  }
  for (auto& link : g.in_flows.links) link.flow = p[link.node] * (1 - tau) * link.flow;
  g.teleport_flow.resize(n);
  for (std::uint64_t v = 0; v < n; ++v) g.teleport_flow[v] = strength[v] > 0 ? tau * p[v] : p[v];
  g.node_flow = std::move(p);
  g.node_weight.assign(n, 1);
  return g;
}

}  // namespace orbel::analysis
