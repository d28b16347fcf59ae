#pragma once
// The "Import graph" window's record: what the user chose (one graph file, or
// a node table and an edge table with their column roles), what inspecting
// the choice found, the output bundle and the error line. It lives in the
// application state for the whole run, so closing and reopening the window
// keeps every choice. UI thread only.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "import/dialect.hpp"
#include "import/import_options.hpp"
#include "import/source_inspection.hpp"

namespace orbel::app::ui {

// Graph files up to this size are scanned for the preview in the frame;
// larger ones are only named.
inline constexpr std::uint64_t kImportPreviewLimitBytes = 67'108'864;

// One column of a node or edge table as the table editor shows it.
struct ImportColumn {
  std::string name;
  std::string type;  // declared type: utf8, categorical, int64, uint64, float64, bool, timestamp
  bool include = true;  // the column becomes a property
  bool operator==(ImportColumn const&) const = default;
};

struct ImportDialog {
  // Section A: one graph file.
  std::optional<std::filesystem::path> source;
  std::optional<import::SourceInspection> source_preview;
  std::uint8_t delimiter_choice = 0;  // 0 as detected, 1 tab, 2 comma, 3 semicolon, 4 pipe, 5 spaces
  std::uint8_t header_choice = 0;     // 0 as detected, 1 first line is a header, 2 no header
  bool directed = false;
  // The person changed "directed graph". Until then the file's own rule
  // decides, as it does for a dropped file and on the command line.
  bool direction_chosen = false;
  // An edge list's time columns among its extra columns (empty: none) and
  // what they record (0 unknown, 1 event, 2 valid-interval, 3 observed-first,
  // 4 observed-interval).
  std::string source_time_start, source_time_end;
  std::uint8_t source_time_semantics = 0;

  // Section B: a node table and an edge table.
  std::optional<std::filesystem::path> nodes_file, edges_file;
  std::optional<import::TableSummary> nodes_preview, edges_preview;
  std::vector<ImportColumn> node_columns, edge_columns;  // in file order
  // Role columns by name; empty: not set.
  std::string node_id_column, label_column;
  std::string source_column, target_column, edge_id_column, type_column, weight_column;
  std::string time_start_column, time_end_column;
  std::uint8_t weight_kind = 0;     // count, similarity, strength, distance, cost
  std::uint8_t time_semantics = 0;  // unknown, event, valid-interval, observed-first, observed-interval
  std::string null_tokens;          // comma-separated
  bool tables_directed = false;
  std::uint8_t invalid_record_choice = 0;    // reject, drop, null-value
  std::uint8_t missing_endpoint_choice = 0;  // reject, drop-edge, placeholder
  std::uint8_t duplicate_id_choice = 0;      // reject, keep-first

  // The output bundle. `output_chosen`: the user picked it, so a newly chosen
  // input no longer renames it. `output_confirmed`: `output` is exactly the
  // path the save dialog returned after it asked about replacing an existing
  // one; only then may the import replace what is there.
  std::optional<std::filesystem::path> output;
  bool output_chosen = false;
  bool output_confirmed = false;

  std::optional<std::string> error;
};

// The sniffer's options for the two override choices; a choice outside its
// range reads as "as detected".
import::SniffOptions sniff_options_for(std::uint8_t delimiter_choice, std::uint8_t header_choice);

// Inspects `source` with the override choices and the preview size limit.
// Success stores the preview, clears the error and, for an edge list or a
// graph file, takes over the detected direction (a choice the person made
// is dropped with the old preview); failure clears the preview and shows the
// error in words. Without a source nothing changes.
void refresh_source_preview(ImportDialog& dialog);

// The direction the window's import asks for: one graph file is read as
// the file says (its header, its format's default, a `Type` column saying
// Undirected on every edge) by the same rule every other import path
// follows, unless the person changed "directed graph"; two tables carry
// their own choice in the table set.
std::uint8_t import_direction(ImportDialog const& dialog);

}  // namespace orbel::app::ui
