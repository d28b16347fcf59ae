#pragma once
// One node's adjacency over all edges of a dataset (no view applies): the
// neighbour ids as up to two borrowed slices, and pages of (neighbour, edge,
// outgoing) entries for the inspector.

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/direction.hpp"
#include "analysis/graph_arrays.hpp"
#include "core/error.hpp"

namespace orbel::analysis {

// Out: first = out-row; In: second = in-row; Both: first = out-row, second = in-row.
struct NeighbourRows {
  std::span<const std::uint32_t> first;
  std::span<const std::uint32_t> second;
};

struct NeighbourEntry {
  std::uint32_t neighbour;
  std::uint32_t edge;
  bool outgoing;  // an entry of the out-row
  bool operator==(NeighbourEntry const&) const = default;
};

struct NeighbourPage {
  std::vector<NeighbourEntry> entries;
  std::uint64_t total = 0;   // entries of the rows the direction names
  std::uint64_t offset = 0;  // as requested
};

core::Result<NeighbourRows> dataset_neighbour_rows(GraphArrays const& graph, std::uint32_t node, Direction direction);
core::Result<NeighbourRows> dataset_neighbour_rows(store::Dataset const& dataset, std::uint32_t node,
                                                   Direction direction);

// Out-row entries first, then in-row entries, each in row order; touches only
// the entries of the page. Of an undirected dataset, the dataset form lists
// both rows as one, by neighbour ID (parallel edges by edge row), whatever
// `direction` says.
core::Result<NeighbourPage> neighbour_page(GraphArrays const& graph, std::uint32_t node, Direction direction,
                                           std::uint64_t offset, std::uint64_t limit);
core::Result<NeighbourPage> neighbour_page(store::Dataset const& dataset, std::uint32_t node, Direction direction,
                                           std::uint64_t offset, std::uint64_t limit);

namespace detail {
// The unchecked form for queries that already checked their nodes.
inline std::span<const std::uint32_t> row_of(store::CompressedRows const& rows, std::uint32_t node) {
  return rows.nbr.subspan(rows.off[node], rows.off[node + 1] - rows.off[node]);
}
inline NeighbourRows neighbour_rows(GraphArrays const& graph, std::uint32_t node, Direction direction) {
  NeighbourRows r;
  if (direction != Direction::In) r.first = row_of(graph.out_rows, node);
  if (direction != Direction::Out) r.second = row_of(graph.in_rows, node);
  return r;
}
}  // namespace detail

}  // namespace orbel::analysis
