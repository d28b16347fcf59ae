#pragma once
// A view of a dataset: an edge selection and an optional node scope laid over
// the dataset's rows without copying them. Every analysis, the layout engine
// and the control server read a dataset through one. A built view is
// read-only and may be read by many threads at once.

#include <cassert>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "analysis/bitset.hpp"
#include "analysis/edge_selector.hpp"
#include "analysis/graph_arrays.hpp"
#include "core/error.hpp"
#include "core/reads.hpp"

namespace orbel::analysis {

struct GraphView {
  EdgeSelector selection;
  std::string label;                // "full graph", or the caller's scope text
  std::optional<BitSet> edge_mask;  // edge_count bits; absent: every edge passes
  std::optional<BitSet> node_mask;  // node_count bits; absent: every node in scope
  // Borrowed; null only for a view over a caller's own arrays.
  store::Dataset const* dataset = nullptr;
  GraphArrays arrays;
  // What the masks were made from (core/reads.hpp): the roles an edge
  // selection tested, the fields and stored results a scope read. Whatever
  // is computed on the view is made from them too.
  core::ReadLog::Tokens made_from;
};

// Runs `build` (which makes a mask) in a read log of its own, nested in the
// active one, and adds what it read to `view.made_from`.
template <class F>
auto recording_view_reads(GraphView& view, F&& build) {
  auto const log = std::make_shared<core::ReadLog>();
  auto built = [&] {
    core::ReadScope const scope(log);
    return std::forward<F>(build)();
  }();
  view.made_from.merge(log->tokens());
  return built;
}

inline constexpr char kFullGraphLabel[] = "full graph";

// The edge mask of a selection; absent for the empty selection. Validation
// errors name a role the dataset lacks or an undeclared type name.
core::Result<std::optional<BitSet>> build_edge_mask(EdgeSelector const& selection, GraphArrays const& arrays);
core::Result<std::optional<BitSet>> build_edge_mask(EdgeSelector const& selection, store::Dataset const& dataset);

// A view of all nodes labelled "full graph". With the dataset overload this is
// also where the dataset's one-time structural check runs, so readers of the
// view index its arrays without further checks.
core::Result<GraphView> build_full_view(store::Dataset const& dataset, EdgeSelector selection);
core::Result<GraphView> build_full_view(GraphArrays const& arrays, EdgeSelector selection);

// The view with its node mask and label replaced. The mask must have exactly
// node_count bits; any other length is a validation error.
core::Result<GraphView> view_with_scope(GraphView view, BitSet node_mask, std::string label);

// "node {} is out of range ({} nodes)" unless node < node_count.
core::Status check_node_index(std::uint64_t node, std::uint64_t node_count);

// ---- Elementary reads ------------------------------------------------------

inline bool view_node_in_scope(GraphView const& view, std::uint32_t node) {
  return !view.node_mask || bitset_contains(*view.node_mask, node);
}

inline bool view_edge_visible(GraphView const& view, std::uint32_t edge) {
  if (view.edge_mask && !bitset_contains(*view.edge_mask, edge)) return false;
  if (!view.node_mask) return true;
  return bitset_contains(*view.node_mask, view.arrays.src[edge]) &&
         bitset_contains(*view.node_mask, view.arrays.dst[edge]);
}

struct NeighbourEdge {
  std::uint32_t node;
  std::uint32_t edge;
  bool operator==(NeighbourEdge const&) const = default;
};

// A walk over one node's out- or in-row yielding (neighbour, edge) for the
// visible edges, in row order. Borrows the view; one thread at a time.
class NeighbourIter {
 public:
  NeighbourIter(GraphView const& view, std::span<const std::uint32_t> neighbours,
                std::span<const std::uint32_t> edges, bool node_in_scope)
      : view_(&view), neighbours_(neighbours), edges_(edges), node_in_scope_(node_in_scope) {}

  std::optional<NeighbourEdge> next() {
    if (!node_in_scope_) return std::nullopt;
    while (position_ < neighbours_.size()) {
      std::size_t const k = position_++;
      if (view_edge_visible(*view_, edges_[k])) return NeighbourEdge{neighbours_[k], edges_[k]};
    }
    return std::nullopt;
  }

  GraphView const& view() const { return *view_; }

 private:
  GraphView const* view_;
  std::span<const std::uint32_t> neighbours_;
  std::span<const std::uint32_t> edges_;
  std::size_t position_ = 0;
  bool node_in_scope_;
};

namespace detail {
inline NeighbourIter row_walk(GraphView const& view, store::CompressedRows const& rows, std::uint32_t node) {
  assert(node < view.arrays.node_count);
  auto const lo = rows.off[node], hi = rows.off[node + 1];
  return NeighbourIter(view, rows.nbr.subspan(lo, hi - lo), rows.eid.subspan(lo, hi - lo),
                       view_node_in_scope(view, node));
}
inline std::uint64_t row_degree(GraphView const& view, store::CompressedRows const& rows, std::uint32_t node) {
  assert(node < view.arrays.node_count);
  if (!view.edge_mask && !view.node_mask) return rows.off[node + 1] - rows.off[node];
  auto walk = row_walk(view, rows, node);
  std::uint64_t d = 0;
  while (walk.next()) ++d;
  return d;
}
}  // namespace detail

inline NeighbourIter view_out_neighbours(GraphView const& view, std::uint32_t node) {
  return detail::row_walk(view, view.arrays.out_rows, node);
}
inline NeighbourIter view_in_neighbours(GraphView const& view, std::uint32_t node) {
  return detail::row_walk(view, view.arrays.in_rows, node);
}
inline std::uint64_t view_out_degree(GraphView const& view, std::uint32_t node) {
  return detail::row_degree(view, view.arrays.out_rows, node);
}
inline std::uint64_t view_in_degree(GraphView const& view, std::uint32_t node) {
  return detail::row_degree(view, view.arrays.in_rows, node);
}

// Sum of the weights of the edges the walk yields (NaN weights add nothing),
// or their count when the dataset has no weight role: the node's strength.
inline double sum_edge_weights(NeighbourIter walk) {
  auto const& weight = walk.view().arrays.weight;
  double sum = 0;
  while (auto step = walk.next()) {
    if (!weight) {
      sum += 1;
    } else if (float w = (*weight)[step->edge]; !std::isnan(w)) {
      sum += static_cast<double>(w);
    }
  }
  return sum;
}

}  // namespace orbel::analysis
