#pragma once
// The first pass over a node-link JSON file: checks that it is a document
// this version reads, decides directedness, node ID handling, the attribute
// columns of nodes and edges, the label field and the edge roles, writes the
// first notes, and produces the record-import plan with the counts known.

#include <filesystem>

#include "core/error.hpp"
#include "import/import_options.hpp"
#include "import/record_import.hpp"
#include "import/record_readers.hpp"

namespace orbel::import {

// The column kind of an undeclared attribute from its evidence: none seen,
// booleans, integers or numbers only; values unsuitable for categories are
// text; otherwise categorical when 5 x distinct < seen.
std::string_view attribute_column_kind(ValueTypeDetector const& seen);

core::Result<RecordImportPlan> scan_node_link_file(std::filesystem::path const& path, ImportOptions const& options);

}  // namespace orbel::import
