#pragma once
// The "top" tables of the rank analyses: the highest-scoring nodes with
// their external IDs, and the text form of a node's ID that such tables use.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "analysis/graph_view.hpp"
#include "analysis/result.hpp"

namespace orbel::analysis {

// The node's external ID as text; a view over bare arrays (no dataset) has no
// IDs and shows the node index.
std::string view_node_id_text(GraphView const& view, std::uint32_t node);

// Columns "node", "id", "score": the nodes whose score is above 0, highest
// first (equal scores by node index ascending, so the table does not depend
// on the thread count), at most `limit` rows. A non-finite score is null.
Table top_nodes_table(GraphView const& view, std::string_view name, std::span<const double> scores,
                      std::size_t limit);

}  // namespace orbel::analysis
