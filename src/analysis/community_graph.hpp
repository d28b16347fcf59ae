#pragma once
// Contracting a community graph by a partition: one node per community, one
// row entry per pair of linked communities (weights summed), the weight
// inside a community kept as its self weight (an inner edge counts from both
// ends) and the member node weights summed. Sums run in a fixed order
// (members ascending, rows in order) and blocks of communities are joined in
// label order, so the result is the same for any thread count.

#include <cstdint>
#include <span>

#include "analysis/symmetric.hpp"
#include "core/error.hpp"

namespace orbel::analysis {

// Every label must lie below k (validation error naming the node otherwise).
core::Result<CommunityGraph> aggregate_graph(CommunityGraph const& graph, std::span<std::uint32_t const> labels,
                                             std::uint32_t k);

}  // namespace orbel::analysis
