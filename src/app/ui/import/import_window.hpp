#pragma once
// The "Import graph" window's body: section A (one graph file and what
// inspecting it found, with the delimiter and header overrides of an edge
// list), section B (node and edge tables), the output bundle, the error line,
// the Import button and the report of the last finished import. It never
// imports: a finished request goes to the import job. UI thread.
#include <filesystem>
#include <string>
#include <vector>

#include "import/import_report.hpp"
#include "import/source_inspection.hpp"

namespace orbel::app {
class AppState;
}

namespace orbel::app::ui {

struct ImportDialog;

// The save dialog's answer as a bundle path: a file name that does not end in
// ".orbel" after a non-empty stem gets that extension (replacing another).
std::filesystem::path bundle_output_path(std::filesystem::path const& chosen);

// The "columns" line of an edge list: the source and target columns (by
// position when there is no header), then every further column with its type
// and the weight mark.
std::string edge_list_columns_text(import::EdgeListInspection const& preview);

// The note lines of a graph file that its summary grid does not already show.
std::vector<std::string> graph_file_notes(import::GraphFileSummary const& preview);

// The last import's report as the window lists it: the summary line, the
// notes, the diagnostic counts in key order and at most 10 samples.
std::vector<std::string> last_import_lines(import::ImportReport const& report);

// Whether Import can be clicked: an output, and either an inspected single
// source or both tables with their node ID, source and target columns.
bool import_enabled(ImportDialog const& dialog);

// Draws the window's contents into the current window.
void import_window_body(AppState& state);

}  // namespace orbel::app::ui
