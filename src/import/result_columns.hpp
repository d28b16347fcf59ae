#pragma once
// Stored analysis results as extra node columns of a graph export, shared by
// orbel-graph's export and the desktop program's.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/result_store.hpp"
#include "import/export_xml.hpp"

namespace orbel::import {

// One column per node column of each result, in order, named
// "<result>/<column>"; the columns keep the loaded results alive.
std::vector<ExportColumn> result_columns_for_export(
    std::vector<std::shared_ptr<const analysis::LoadedColumns>> const& results);

// A stored result value as export text; none past the column's end, for a
// category code without a name, a partition's u32 "no group" value or a
// non-finite float.
std::optional<std::string> result_value_text(analysis::LoadedColumn const& column, std::uint32_t node);

}  // namespace orbel::import
