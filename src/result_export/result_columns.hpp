#pragma once
// Stored analysis results as extra node or edge columns of a graph export,
// shared by orbel-graph's export and the desktop program's. It sits above
// both the readers/writers and the analyses, so neither includes the other.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/result_store.hpp"
#include "import/export_xml.hpp"
#include "store/dataset.hpp"

namespace orbel::result_export {

// One column per column of `entity` of each result, in order, named
// "<result>/<column>", its values looked up by node (or edge row); the
// columns keep the loaded results alive and borrow `dataset`, which must
// outlive them. A column of node rows (analysis/node_row_columns.hpp) is
// written as the IDs of those nodes, so that the file reads alike whatever
// order the nodes were stored in.
std::vector<import::ExportColumn> result_columns_for_export(
    store::Dataset const& dataset, std::vector<std::shared_ptr<const analysis::LoadedColumns>> const& results,
    analysis::ColumnEntity entity = analysis::ColumnEntity::Node);

// A stored result value as export text, `row` a node or an edge row as the
// column's entity is; none past the column's end, for a category code
// without a name, a partition's u32 "no group" value or a non-finite float.
std::optional<std::string> result_value_text(analysis::LoadedColumn const& column, std::uint32_t row);

}  // namespace orbel::result_export
