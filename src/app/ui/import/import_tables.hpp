#pragma once
// Section B of the "Import graph" window: a node table and an edge table,
// their provisional preview, the column roles, the property columns with
// their types, the null tokens and the record policies. Everything it edits
// lives in the import dialog's record. UI thread.
#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orbel::app {
class AppState;
}

namespace orbel::app::ui {

struct ImportColumn;
struct ImportDialog;

// Asks the state's file chooser for one file with one named filter and hands
// the chosen one to `then` once the user has answered; nothing happens when
// cancelled, a failed chooser becomes an error notice.
void pick_import_file(AppState& state, std::string const& filter_name, std::vector<std::string> extensions,
                      std::function<void(AppState&, std::filesystem::path)> then);

// The edge columns named as the start or the end of the time role become
// included timestamp columns; they stay so when the role is cleared later.
void force_time_columns(ImportDialog& dialog);

// The note under a chosen edge time column, wrapped to the window.
void time_column_hint();

// "unknown", "event", "valid-interval", "observed-first", "observed-interval".
extern std::array<std::string, 5> const kTimeSemanticsLabels;

// Positions of the columns that are not role columns in `left_out`, in file
// order: the rows of a properties grid.
std::vector<std::size_t> property_rows(std::span<ImportColumn const> columns,
                                       std::span<std::string const> left_out);

// Draws section B into the current window.
void import_tables_section(AppState& state);

}  // namespace orbel::app::ui
