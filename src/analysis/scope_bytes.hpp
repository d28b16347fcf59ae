#pragma once
// One byte per dataset node, 1 when the node is in the view's scope (every
// node when the view has no node mask): the start sets of the peeling kernels,
// which mark removals in place and so want a byte per node, not a bit.

#include <cstdint>
#include <vector>

#include "analysis/graph_view.hpp"

namespace orbel::analysis {

std::vector<std::uint8_t> view_scope_bytes(GraphView const& view);

}  // namespace orbel::analysis
