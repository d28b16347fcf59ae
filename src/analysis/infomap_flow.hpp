#pragma once
// The flow graph the Infomap search partitions: the stationary visit rates of
// a random walk with teleportation (PageRank), the flow along every link seen
// from both ends, and the flow each node sends by teleportation.

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/graph_view.hpp"

namespace orbel::analysis {

// The flow's power iteration stops here at the latest, converged or not.
inline constexpr std::uint32_t kInfomapFlowIterations = 200;

struct FlowEdge {
  std::uint32_t source = 0;
  std::uint32_t target = 0;
  double weight = 0;
};

// The other end of a link and the flow it carries per step of the walk.
struct FlowLink {
  std::uint32_t node = 0;
  double flow = 0;
  bool operator==(FlowLink const&) const = default;
};

// Per node a list of links, stored back to back.
struct FlowLists {
  std::vector<std::uint64_t> offsets;  // node count + 1 (empty for no nodes)
  std::vector<FlowLink> links;
  std::span<const FlowLink> row(std::uint32_t v) const {
    return std::span<const FlowLink>(links).subspan(offsets[v], offsets[v + 1] - offsets[v]);
  }
};

struct FlowGraph {
  FlowLists out_flows;  // per source: (target, flow), in edge-list order
  FlowLists in_flows;   // per target: (source, flow), by source index, then edge-list order
  std::vector<double> node_flow;            // visit rate; sums to about 1
  std::vector<double> teleport_flow;        // τ·p, or all of p for a node without out-links
  std::vector<std::uint64_t> node_weight;   // input nodes a node stands for: 1 each
  std::uint64_t n = 0;                      // nodes teleportation lands on uniformly
};

// The view's links between view positions (`position`: per dataset node its
// index in `nodes`, or kNoCommunity outside the view), node by node in view
// order: the out-links in row order and, on an undirected dataset, the
// in-links too, so every undirected link enters once in each direction. The
// weight is the edge's weight when `weighted`, it is a flow strength (not a
// distance or cost) and it is finite and above 0; 1 otherwise.
std::vector<FlowEdge> view_flow_edges(GraphView const& view, std::span<const std::uint32_t> nodes,
                                      std::span<const std::uint32_t> position, bool weighted = true);

// Links whose ends differ and whose weight is above 0 are kept (loops, zero,
// negative and NaN weights dropped). Visit rates by power iteration from
// 1/n: stops once the L1 change is below 1e-12, after 200 iterations at
// most. τ is not range-checked; callers validate it.
FlowGraph infomap_flow_graph(std::uint64_t n, std::span<const FlowEdge> edges, double tau);

}  // namespace orbel::analysis
