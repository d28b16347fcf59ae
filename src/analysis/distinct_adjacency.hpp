#pragma once
// Distinct neighbour rows of a view: per node its distinct out- (or in-)
// neighbours inside the view, ascending, parallel edges merged and loops
// left out. Owned, so it outlives the view it was built from.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "analysis/graph_view.hpp"

namespace orbel::analysis {

struct DistinctAdjacency {
  std::vector<std::uint64_t> off;  // node_count + 1 entries, off[0] = 0
  std::vector<std::uint32_t> nbr;  // each row strictly increasing, never its own node

  std::uint64_t node_count() const { return off.empty() ? 0 : off.size() - 1; }
  // v must be below node_count.
  std::span<const std::uint32_t> row(std::uint32_t v) const {
    return std::span<const std::uint32_t>(nbr).subspan(off[v], off[v + 1] - off[v]);
  }
};

// Out-rows first, in-rows second, of the same view.
struct DistinctAdjacencyPair {
  DistinctAdjacency out;
  DistinctAdjacency in;
};

// ---- Neighbour streams ------------------------------------------------------
// Single passes over one node's CSR row inside a view. An entry is admitted
// when its edge is visible in the view; a node outside the node mask yields
// nothing (its first `next` moves to the row end). Each stream offers next,
// a size hint (lower bound 0, upper bound the entries not yet examined),
// advance_by(n) (returns how many of the n admitted entries could not be
// passed, 0 on success) and nth(n) (advance_by(n), then next).

using SizeHint = std::pair<std::uint64_t, std::optional<std::uint64_t>>;

// (neighbour, edge) of the out-row (`out`) or in-row; loops kept.
class ViewRowStream {
 public:
  ViewRowStream(GraphView const& view, std::uint32_t node, bool out);
  std::optional<NeighbourEdge> next();
  SizeHint size_hint() const { return {0, remaining()}; }
  std::uint64_t advance_by(std::uint64_t n);
  std::optional<NeighbourEdge> nth(std::uint64_t n);
  std::uint64_t remaining() const { return nbr_.size() - pos_; }

 private:
  GraphView const* view_;
  std::span<const std::uint32_t> nbr_, eid_;
  std::size_t pos_ = 0;
  std::uint32_t node_;
  bool in_scope_;
};

// Neighbour ids of one row, loops skipped.
class NeighbourIdStream {
 public:
  NeighbourIdStream(GraphView const& view, std::uint32_t node, bool out) : row_(view, node, out), node_(node) {}
  std::optional<std::uint32_t> next();
  SizeHint size_hint() const { return row_.size_hint(); }
  std::uint64_t advance_by(std::uint64_t n);
  std::optional<std::uint32_t> nth(std::uint64_t n);

 private:
  ViewRowStream row_;
  std::uint32_t node_;
};

// The in-row's entries, then the out-row's, each admitted on its own.
class ChainedNeighbourStream {
 public:
  ChainedNeighbourStream(GraphView const& view, std::uint32_t node)
      : in_(view, node, false), out_(view, node, true) {}
  std::optional<NeighbourEdge> next();
  SizeHint size_hint() const;
  std::uint64_t advance_by(std::uint64_t n);
  std::optional<NeighbourEdge> nth(std::uint64_t n);

 private:
  ViewRowStream in_, out_;
};

// `out` selects out-rows (edges v->u give u in v's row); otherwise in-rows.
// Rows of nodes outside the node mask are empty. Two parallel passes: count,
// then fill each row's own slice, sort and de-duplicate it; then compact.
DistinctAdjacency distinct_adjacency(GraphView const& view, bool out);
DistinctAdjacencyPair distinct_adjacency_pair(GraphView const& view);

// Sorted union of v's out-row and in-row (its undirected distinct
// neighbourhood). v must be below the node count.
std::vector<std::uint32_t> merged_distinct_neighbours(DistinctAdjacencyPair const& pair, std::uint32_t v);

}  // namespace orbel::analysis
