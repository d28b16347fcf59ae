#pragma once
// Stored columns whose values are node rows (decompose's `leaf_hub`), as the
// catalogue's output table declares them (OutputColumn::node_rows). A row
// follows the order the file listed the nodes in, so every surface that
// shows or writes such a value looks it up here and names the node by its
// ID instead; none of them keeps a list of its own.

#include <cstdint>
#include <optional>
#include <string_view>

#include "analysis/registry.hpp"
#include "analysis/result_store.hpp"

namespace orbel::analysis {

// Whether the column of a result of `analysis` holds node rows.
bool column_holds_node_rows(std::string_view analysis, std::string_view column);
bool column_holds_node_rows(LoadedColumns const& result, LoadedColumn const& column);

// The node row stored at `index` of a node-row column, or none where the
// entry names no node of a dataset of `node_count` nodes (a negative or
// non-finite value, one at or past the count, or an index past the column).
std::optional<std::uint32_t> stored_node_row(LoadedColumn const& column, std::uint64_t index,
                                             std::uint64_t node_count);

}  // namespace orbel::analysis
