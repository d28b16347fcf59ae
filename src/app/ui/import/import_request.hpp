#pragma once
// What the "Import graph" window hands to the import job: one graph file with
// the user's header and delimiter overrides, or a node and an edge table as a
// table-set description. The description is written as a JSON object in
// the table-set manifest's words and read back with the manifest's own
// reader, so every fault is reported as the reader reports it. UI thread.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "import/dialect.hpp"
#include "import/source_kind.hpp"
#include "import/table_set.hpp"

namespace orbel::app::ui {

struct ImportDialog;

struct ImportFileRequest {
  std::filesystem::path path;
  import::SniffOptions overrides;            // header and delimiter; detect when unset
  std::optional<import::SourceKind> format;  // never set by the window: detect
  // The edge roles to declare instead of those the source suggests: an edge
  // list's time columns, with the weight its sniffer found kept.
  std::optional<store::EdgeRoles> roles;
  bool operator==(ImportFileRequest const&) const = default;
};

struct ImportTableSetRequest {
  import::TableSet set;
  bool operator==(ImportTableSetRequest const&) const = default;
};

using ImportRequest = std::variant<ImportFileRequest, ImportTableSetRequest>;

// The table-set description of the tables section as pretty JSON (keys in byte
// order), or the reason it cannot be written: a table path that is not valid
// UTF-8 would name a different file once converted.
std::expected<std::string, std::string> import_table_set_json(ImportDialog const& dialog);

// An edge list's declared roles from the window's time choice; none without
// one (the reader then takes the roles the file suggests).
std::optional<store::EdgeRoles> source_edge_roles(ImportDialog const& dialog);

// The single source when one is set (the tables section ignored), else the table set
// read back from its description; the error text is the reader's message
// with its position. Reads the dialog only.
std::expected<ImportRequest, std::string> build_import_request(ImportDialog const& dialog);

}  // namespace orbel::app::ui
