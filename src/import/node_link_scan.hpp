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

// What the file preview shows of a node-link file, from the plan of a scan
// with the default options.
struct NodeLinkPreview {
  std::string direction_reason;
  std::vector<std::pair<std::string, std::string>> node_columns;  // name, type name
  std::vector<std::pair<std::string, std::string>> edge_columns;
  std::string id_type;  // "int64" or "utf8"
  std::optional<std::string> label_field;
  store::EdgeRoles roles;
  std::uint64_t nodes = 0;
  std::uint64_t edges = 0;
  bool gzip = false;
  bool directed = false;
};

core::Result<NodeLinkPreview> preview_node_link_file(std::filesystem::path const& path);

}  // namespace orbel::import
