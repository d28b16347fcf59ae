#pragma once
// The body of the inspector's "Similar and suggested" section for the
// selected node: the launch row, the time-respecting reach block (with edge
// times), the similar nodes of this node with the tie warning and the
// node-set button, and its suggested links. Results computed for another
// node are held by the state but not shown.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "analysis/similar_nodes.hpp"
#include "app/ui/deferred_op.hpp"

namespace orbel::app::ui {

// More than half of the matches (at least one counted) scoring within 0.001
// of the best: their order says nothing.
bool similar_order_arbitrary(std::uint64_t matches, std::uint64_t ties);

// The node indices of the matches in rank order.
std::vector<std::uint32_t> similar_match_nodes(std::span<analysis::SimilarHit const> hits);

// Replaces the node set with `nodes` (kept in the given order), found in the
// stored embedding `embedding`, which the set is made from; a refused change
// becomes an error notice.
void replace_node_set_with(AppState& state, std::span<std::uint32_t const> nodes, std::string_view embedding);

// Draws the section; clicks store their operation in `op` for the owner to run.
void similar_panel(AppState const& state, std::uint32_t node, DeferredOp& op);

}  // namespace orbel::app::ui
