#pragma once
// Building the working graph of a component from a dataset's adjacency.
//
// Both builders visit the out-row then the in-row of each chosen node, map
// neighbours to local indices (dropping those outside the component and self
// loops), and merge repeated neighbours: parallel and reciprocal edges become
// one entry per row. The weighted builder sums the weights of merged edges and
// drops edges whose weight is not a positive finite number.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/error.hpp"
#include "layout/graph.hpp"
#include "store/dataset.hpp"

namespace orbel::layout {

// The chosen nodes: absent `nodes` means every node with its own index;
// `local_of` (one entry per dataset node, −1 outside) absent means identity.
struct NodeSelection {
  std::optional<std::span<std::uint32_t const>> nodes;
  std::optional<std::span<std::int32_t const>> local_of;
};

core::Result<LayoutGraph> build_unweighted_graph(store::CompressedRows const& out, store::CompressedRows const& in,
                                                 std::uint64_t node_count, NodeSelection const& selection);
core::Result<LayoutGraph> build_weighted_graph(store::CompressedRows const& out, store::CompressedRows const& in,
                                               std::uint64_t node_count, NodeSelection const& selection,
                                               std::optional<std::span<double const>> edge_weights);

core::Result<LayoutGraph> build_unweighted_graph(store::Dataset const& dataset, NodeSelection const& selection);
core::Result<LayoutGraph> build_weighted_graph(store::Dataset const& dataset, NodeSelection const& selection,
                                               std::optional<std::span<double const>> edge_weights);

// For each member (ascending dataset ids) the members among its rows of the
// symmetric projection, as (member index, 1.0) in ascending order.
core::Result<std::vector<NeighbourList>> member_neighbour_lists(store::SymmetricProjection const& sym,
                                                                std::uint64_t node_count,
                                                                std::span<std::uint32_t const> members);
core::Result<std::vector<NeighbourList>> member_neighbour_lists(store::Dataset const& dataset,
                                                                std::span<std::uint32_t const> members);

}  // namespace orbel::layout
