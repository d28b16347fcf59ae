#pragma once
// The triangle kernel: the symmetric projection oriented by degree, so that
// every undirected pair becomes one edge from its lower-ranked end to its
// higher-ranked one, the triangle support of every oriented edge, per-node
// triangle counts, and the k-truss peel over the supports.
//
// Rank order: a ranks below b when deg(a) < deg(b), or the degrees are equal
// and a < b, deg being the row length in the projection the orientation was
// built from. Ranking hubs last keeps every oriented row short.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "analysis/graph_view.hpp"
#include "analysis/symmetric.hpp"
#include "core/error.hpp"
#include "core/job.hpp"

namespace orbel::analysis {

// Whether a node takes part; an empty filter admits every node.
using NodeFilter = std::function<bool(std::uint32_t)>;

// True where the node's byte is non-zero. Borrows the bytes.
NodeFilter node_flag_filter(std::span<const std::uint8_t> flags);

// Oriented edge p (0 <= p < edge_count) runs from sources[p] to targets[p];
// node u's row, targets[offsets[u] .. offsets[u + 1]), holds its neighbours
// that pass the filter and rank above it, ascending by node index. A node
// that fails the filter has an empty row.
struct OrientedGraph {
  std::vector<std::uint64_t> offsets;  // node_count + 1
  std::vector<std::uint32_t> targets;
  std::vector<std::uint32_t> sources;

  std::uint64_t node_count() const { return offsets.empty() ? 0 : offsets.size() - 1; }
  std::uint64_t edge_count() const { return targets.size(); }
  std::span<const std::uint32_t> row(std::uint32_t u) const {
    return std::span<const std::uint32_t>(targets).subspan(offsets[u], offsets[u + 1] - offsets[u]);
  }
};

OrientedGraph orient_by_degree(SymmetricCsr const& csr, NodeFilter const& filter);

// The position of the oriented edge joining a and b (either order), found by
// binary search in the lower-ranked node's row; none when they are not
// joined or a = b. `csr` is the projection `graph` was built from.
std::optional<std::uint64_t> find_oriented_edge(OrientedGraph const& graph, SymmetricCsr const& csr, std::uint32_t a,
                                                std::uint32_t b);

// Triangles containing each oriented edge. Each triangle is found once, at
// its lowest-ranked node, so the supports sum to three times the triangles.
std::vector<std::uint32_t> count_triangle_supports(OrientedGraph const& graph);
// Adds the triangles whose lowest-ranked node is u (atomic increments, so
// several nodes may run at once on one supports array). `marks` is
// caller-owned scratch of one bit per node ((n + 63) / 64 words), all 0
// before and after the call.
void triangle_supports_of_node(OrientedGraph const& graph, std::uint32_t u, std::span<std::uint32_t> supports,
                               std::span<std::uint64_t> marks);

// Per node, the sum of the supports of its oriented edges: twice the number
// of triangles through it.
std::vector<std::uint64_t> node_support_sums(OrientedGraph const& graph, std::span<const std::uint32_t> supports);

// Triangles of the view's symmetric projection through each dataset node
// (0 outside the view).
std::vector<std::uint64_t> node_triangle_counts(GraphView const& view);
// The same over a projection already built, counting only nodes `filter`
// admits.
std::vector<std::uint64_t> node_triangle_counts(SymmetricCsr const& csr, NodeFilter const& filter);

// Truss number (>= 2) of every oriented edge by level-synchronous parallel
// peeling. Consumes `supports` (decremented in place). Cancelled when the
// flag is set at the start of a level.
core::Result<std::vector<std::uint32_t>> truss_peel(SymmetricCsr const& csr, OrientedGraph const& graph,
                                                    std::span<std::uint32_t> supports,
                                                    core::CancelFlag const* cancel);

}  // namespace orbel::analysis
