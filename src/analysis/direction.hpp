#pragma once

#include <cstdint>

namespace orbel::analysis {

// The neighbour direction of the graph queries: which rows are followed from
// a node. Both follows the out-row, then the in-row.
enum class Direction : std::uint8_t { Out = 0, In = 1, Both = 2 };

}  // namespace orbel::analysis
