#pragma once
// Paths dropped on the window or given at start-up, decided by the path
// alone: a bundle is opened, a script is queued, a graph file is imported at
// once beside itself, a table joins the import window's table set, anything
// else becomes the import window's single source. Also the ways a file
// enters the import window. UI thread only.
#include <filesystem>
#include <optional>
#include <string>

#include "import/table_set.hpp"

namespace orbel::app {
class AppState;
}

namespace orbel::app::ui {

struct ImportDialog;

void open_dropped_path(AppState& state, std::filesystem::path const& path);

// The text after the file name's last dot, ASCII letters lowered; none
// without a dot, for a name whose only dot is its first character, and for
// "..". Unlike the importers' own rule a ".gz" is an extension like any
// other: edges.csv.gz has "gz".
std::optional<std::string> dropped_path_extension(std::filesystem::path const& path);

// A table's format by that extension: csv, tsv, txt and tab are delimited
// text, jsonl and ndjson JSON Lines, anything else (a gzipped table too) none.
std::optional<import::TableFormat> table_format_of_path(std::filesystem::path const& path);

// The first of <stem>.orbel, <stem>-2.orbel, <stem>-3.orbel, … beside the
// input that does not exist yet.
std::filesystem::path bundle_path_for(std::filesystem::path const& input);

// Makes `path` the window's single source: clears the table set and both
// overrides, names the output after it unless the user chose one, and
// inspects it.
void set_import_single_file(ImportDialog& dialog, std::filesystem::path const& path);

// Reads the head of a node or edge table into the table set: its columns,
// the role columns it suggests and, for a node table, the output name unless
// the user chose one; the single source is dropped. A table of unknown
// format, or one that cannot be read, changes nothing but the error line.
void add_import_table_file(ImportDialog& dialog, std::filesystem::path const& path, bool as_edges);

}  // namespace orbel::app::ui
