#pragma once
// The edges that join one pair of nodes, in an order of their own.
#include <cstdint>
#include <vector>

#include "store/dataset.hpp"

namespace orbel::store {

// Whether the file gave the edges IDs; without, `edge_id_text` is "e{row}",
// the edge's place in the file, which another order of the same lines changes.
bool edge_ids_given(Dataset const& dataset);

// The edges joining the same two nodes as `row` (the same source and target
// when directed, the pair either way round when not), `row` among them, in an
// order the file's line order does not set: by edge ID where the file gave
// IDs, else by weight, times and property values (the type's among them);
// edges equal in all of these are alike to a user and keep their row order.
std::vector<std::uint32_t> parallel_edges(Dataset const& dataset, std::uint32_t row);

}  // namespace orbel::store
