#pragma once
// Breadth-first machinery: owned rows for single-source searches, and the
// parallel level-synchronous multi-source search over a view.

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/direction.hpp"
#include "analysis/graph_view.hpp"
#include "core/error.hpp"
#include "core/job.hpp"

namespace orbel::analysis {

// Out 0 follows edges forward, In 1 backward, Both 2 ignores direction.
using BfsDirection = Direction;

struct BfsAdjacency {
  std::vector<std::uint64_t> offsets;  // node_count + 1
  std::vector<std::uint32_t> neighbours;

  std::uint64_t node_count() const { return offsets.empty() ? 0 : offsets.size() - 1; }
  // Number of entries: the "links" count of the cost rules.
  std::uint64_t links() const { return neighbours.size(); }
  std::span<const std::uint32_t> row(std::uint32_t v) const {
    return std::span<const std::uint32_t>(neighbours).subspan(offsets[v], offsets[v + 1] - offsets[v]);
  }
};

// Directed dataset, Out or In: the distinct out- or in-rows of the view.
// Otherwise (undirected dataset, or Both): the view's symmetric projection.
// Rows of nodes outside the view are empty.
BfsAdjacency bfs_adjacency(GraphView const& view, BfsDirection direction);

// Hop distances from `sources` (0 for them, d for nodes first reached at
// level d, -1 for unreached nodes, every node outside the view included).
// Sources must be below the node count ("source node {} is out of range ({}
// nodes)"); repeats enter once. Reads `cancel` before every level.
core::Result<std::vector<std::int32_t>> multi_source_bfs(GraphView const& view, std::span<const std::uint32_t> sources,
                                                         BfsDirection direction, core::CancelFlag const* cancel);

// The same search entering a neighbour only when its byte in `classes` (one
// per dataset node, else a validation error) is 6; sources enter whatever
// their byte.
core::Result<std::vector<std::int32_t>> restricted_bfs(GraphView const& view, std::span<const std::uint32_t> sources,
                                                       BfsDirection direction, std::span<const std::uint8_t> classes,
                                                       core::CancelFlag const* cancel);

}  // namespace orbel::analysis
