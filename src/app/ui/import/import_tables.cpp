/*
 * Draws the two-table half of the import window and edits the dialog's record in place on each
 * frame. The file buttons only ask a question; the chosen path comes back in a callback that works
 * on the AppState it is handed. Once both previews exist, the role pickers run first, then the
 * named time columns are forced to timestamps, then the property grids are drawn, so a role picked
 * in this frame already shows in the grid below. What the user edits lives in the dialog's
 * columns, while the previews only supply counts and samples, matched to them by column name.
 */
#include "app/ui/import/import_tables.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "app/kit/icons.hpp"
#include "app/kit/numbers.hpp"
#include "app/kit/widgets.hpp"
#include "app/state/app_state.hpp"
#include "app/ui/import/dropped_paths.hpp"
#include "app/ui/dialogs/file_dialogs.hpp"
#include "app/ui/dialogs/pending_dialog.hpp"
#include "app/ui/import/import_dialog.hpp"
#include "app/kit/option_pickers.hpp"
#include "app/kit/small_controls.hpp"
#include "app/kit/text_looks.hpp"
#include "core/error.hpp"

namespace orbel::app::ui {
namespace {

namespace fs = std::filesystem;

// The combo edits weight_kind by position in this list, so reordering the labels changes what a
// stored choice reads as.
std::array<std::string, 5> const kWeightKindLabels{"count", "similarity", "strength", "distance", "cost"};

std::vector<std::string> column_names(std::vector<ImportColumn> const& columns) {
  std::vector<std::string> names;
  names.reserve(columns.size());
  for (auto const& c : columns) names.push_back(c.name);
  return names;
}

void table_files_row(AppState& state) {
  ImportDialog& d = state.import_dialog;
  auto const table_button = [&](char const* text, bool as_edges) {
    if (!kit_button({.text = text, .style = ButtonStyle::Secondary, .icon = IconKind::Table}).clicked) return;
    // The callback captures only the flag, by value, and reaches the dialog through the AppState
    // it is given, so it holds no reference to this frame's locals if the answer comes after this
    // function has returned.
    pick_import_file(state, "tables", {"csv", "tsv", "jsonl", "ndjson"}, [as_edges](AppState& s, fs::path path) {
      add_import_table_file(s.import_dialog, path, as_edges);
    });
  };
  table_button("Nodes file\u2026", false);
  ImGui::SameLine();
  table_button("Edges file\u2026", true);
  auto const file_label = [](char const* role, fs::path const& path) {
    ImGui::SameLine();
    small_grey_label(fmt::format("{}: {}", role, core::path_text(path.filename())));
  };
  if (d.nodes_file) file_label("nodes", *d.nodes_file);
  if (d.edges_file) file_label("edges", *d.edges_file);
}

// Must run inside an open two-column table: it starts a row, writes the label and leaves the
// cursor in the second column, where the caller's next widget lands.
void role_label(char const* text) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  label(StyledText{text});
  ImGui::TableNextColumn();
}

void role_grid(ImportDialog& d) {
  std::vector<std::string> const nodes = column_names(d.node_columns);
  std::vector<std::string> const edges = column_names(d.edge_columns);
  // ImGui wants EndTable only after a BeginTable that returned true, so a clipped table leaves
  // here without it.
  if (!ImGui::BeginTable("roles", 2, ImGuiTableFlags_SizingFixedFit)) return;
  // ImGui applies this width to the next item only, which is why it is called again before each
  // combo.
  auto const combo_width = [] { ImGui::SetNextItemWidth(160.0f); };
  role_label("node ID column");
  combo_width();
  name_list_combo("##idc", d.node_id_column, nodes);
  role_label("label column");
  combo_width();
  optional_name_combo("##lbl", d.label_column, nodes, true);
  role_label("edge source / target");
  combo_width();
  name_list_combo("##src", d.source_column, edges);
  ImGui::SameLine();
  combo_width();
  name_list_combo("##dst", d.target_column, edges);
  role_label("edge ID column");
  combo_width();
  optional_name_combo("##eid", d.edge_id_column, edges, true);
  role_label("edge type (relation)");
  combo_width();
  optional_name_combo("##ety", d.type_column, edges, true);
  role_label("edge weight");
  combo_width();
  optional_name_combo("##ewt", d.weight_column, edges, true);
  // The measure picker shows only while a weight column is named; clearing the column hides it but
  // leaves weight_kind as it was. The time picker below follows the start column in the same way.
  if (!d.weight_column.empty()) {
    ImGui::SameLine();
    label(StyledText{"measures"});
    ImGui::SameLine();
    combo_width();
    index_choice_combo("##ewk", d.weight_kind, kWeightKindLabels);
  }
  role_label("edge time (start / end)");
  combo_width();
  optional_name_combo("##et0", d.time_start_column, edges, true);
  ImGui::SameLine();
  combo_width();
  optional_name_combo("##et1", d.time_end_column, edges, true);
  if (!d.time_start_column.empty()) {
    ImGui::SameLine();
    label(StyledText{"records"});
    ImGui::SameLine();
    combo_width();
    index_choice_combo("##ets", d.time_semantics, kTimeSemanticsLabels);
  }
  ImGui::EndTable();
}

// Puts the bar between samples only: "a" and "b" give "a | b", one sample stands alone and an
// empty list gives empty text.
std::string joined_samples(std::vector<std::string> const& samples) {
  std::string out;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (i > 0) out += " | ";
    out += samples[i];
  }
  return out;
}

void table_rows(std::vector<ImportColumn>& columns, import::TableSummary const& preview,
                std::vector<std::size_t> const& rows, char const* title);

// One properties grid under a closed-at-first header named `title`.
void properties_grid(char const* title, std::vector<ImportColumn>& columns, import::TableSummary const& preview,
                     std::vector<std::string> const& left_out) {
  // A closed header ends the work here, before the rows are gathered or any column summary is
  // looked up.
  if (!ImGui::CollapsingHeader(title)) return;
  std::vector<std::size_t> const rows = property_rows(columns, left_out);
  // The grid grows with its rows up to a cap: 3 rows give 3 * 26 + 18 = 96 pixels, 11 give 304,
  // and 12 would give 330 and are held to 320.
  float const height = std::min(static_cast<float>(rows.size()) * 26.0f + 18.0f, 320.0f);
  table_columns_scroll(
      title,
      [&] {
        if (!ImGui::BeginTable(title, 4, ImGuiTableFlags_SizingFixedFit)) return;
        table_rows(columns, preview, rows, title);
        ImGui::EndTable();
      },
      height);
}

void table_rows(std::vector<ImportColumn>& columns, import::TableSummary const& preview,
                std::vector<std::size_t> const& rows, char const* title) {
  // The rows are positions in the full column list, so the checkbox and the type combo write
  // straight into the dialog's own entries.
  for (std::size_t const i : rows) {
    ImportColumn& column = columns[i];
    // The position serves as the ID scope, so two columns with the same name still get separate
    // checkboxes.
    ImGui::PushID(static_cast<int>(i));
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::Checkbox(column.name.c_str(), &column.include);
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(120.0f);
    column_type_combo(fmt::format("##{}-{}", title, i).c_str(), column.type);
    import::ColumnSummary const* summary = nullptr;
    // The first summary with the column's name wins, so columns that share a name show the same
    // figures. Without a match the row shows zero counts and no samples.
    for (auto const& s : preview.columns)
      if (s.name == column.name) {
        summary = &s;
        break;
      }
    ImGui::TableNextColumn();
    small_grey_label(summary ? fmt::format("nulls {} \u00b7 distinct {}", format_grouped_u64(summary->missing),
                                         format_grouped_u64(summary->distinct))
                             : std::string("nulls 0 \u00b7 distinct 0"));
    ImGui::TableNextColumn();
    small_grey_label(summary ? joined_samples(summary->samples) : std::string());
    ImGui::PopID();
  }
}

void record_policy_row(ImportDialog& d) {
  // Sets the width for the widget that follows, so the matching combo has to come straight after
  // each call.
  auto const pair = [](char const* text) {
    label(StyledText{text});
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110.0f);
  };
  pair("invalid records");
  invalid_record_combo("##pol1", d.invalid_record_choice);
  ImGui::SameLine();
  pair("missing endpoints");
  missing_endpoint_combo("##pol2", d.missing_endpoint_choice);
  ImGui::SameLine();
  pair("duplicate IDs");
  duplicate_id_combo("##pol3", d.duplicate_id_choice);
}

}  // namespace

// The extern declaration in the header gives this const array external linkage, which lets both
// sections of the window use it. The choices are edited by position, so the order matters as much
// as the words.
std::array<std::string, 5> const kTimeSemanticsLabels{"unknown", "event", "valid-interval", "observed-first",
                                                      "observed-interval"};

// The wrap width is the room left in the window, held to at least 1 pixel so that a very narrow
// window does not pass zero or a negative width.
void time_column_hint() {
  // Wrapped to the window: the sentence is read whole, not cut at its edge.
  styled_label("A crawl timestamp records when an edge was first seen, not when it began; temporal results inherit "
               "that bias, so say which one this column is.",
               12.0f, theme::kText, FontFamily::Proportional, std::max(ImGui::GetContentRegionAvail().x, 1.0f));
}

void pick_import_file(AppState& state, std::string const& filter_name, std::vector<std::string> extensions,
                      std::function<void(AppState&, fs::path)> then) {
  DialogQuestion question{.kind = DialogQuestion::Kind::OpenFile,
                          .title = fmt::format("Choose {}", filter_name),
                          .filters = {FileFilter{filter_name, std::move(extensions)}}};
  // The continuation is moved into the closure, so it lives as long as the pending question does
  // and not just for this call.
  ask_file_dialog(state, std::move(question), [then = std::move(then)](AppState& s, DialogResult answer) {
    // The answer has two layers: an error in the outer one means the chooser failed, an empty
    // inner one means the user cancelled, and only a path in the inner one reaches `then`.
    if (!answer) {
      push_notice(s, fmt::format("file dialog: {}", answer.error()), true);
      return;
    }
    if (*answer) then(s, std::move(**answer));
  });
}

void force_time_columns(ImportDialog& d) {
  for (auto& c : d.edge_columns) {
    // An unset role is empty text, so a column without a name would match it; the first test keeps
    // such a column out. With start "ts" and no end, only "ts" is changed.
    if (c.name.empty() || (c.name != d.time_start_column && c.name != d.time_end_column)) continue;
    c.type = "timestamp";
    c.include = true;
  }
}

// Columns id, name, age with id left out give positions 1 and 2. Positions are returned instead of
// copies so that the grid can edit the originals.
std::vector<std::size_t> property_rows(std::span<ImportColumn const> columns, std::span<std::string const> left_out) {
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (std::find(left_out.begin(), left_out.end(), columns[i].name) == left_out.end()) rows.push_back(i);
  return rows;
}

void import_tables_section(AppState& state) {
  ImportDialog& d = state.import_dialog;
  label(medium_text("B \u00b7 Node and edge tables (CSV / JSONL)", 12.0f));
  table_files_row(state);
  // Until both tables have a preview there are no columns to offer for one side or the other, so
  // only the file buttons are shown.
  if (!d.nodes_preview || !d.edges_preview) return;

  small_grey_label(fmt::format("Preview (provisional, first {} / {} records): ~{} nodes, ~{} edges",
                               format_grouped_u64(d.nodes_preview->rows), format_grouped_u64(d.edges_preview->rows),
                               format_grouped_u64(d.nodes_preview->estimated_records),
                               format_grouped_u64(d.edges_preview->estimated_records)));
  role_grid(d);
  if (!d.time_start_column.empty()) time_column_hint();
  // Has to sit between the role pickers and the grids. As it runs on each frame, unticking or
  // retyping a time column in the grid is undone on the next frame while the role still names it.
  force_time_columns(d);
  // The part after ## is not shown but makes the ID differ from the "directed graph" checkbox of
  // the single-file section in the same window.
  ImGui::Checkbox("directed graph##tables", &d.tables_directed);

  label(StyledText{"null tokens (comma separated; empty text is NOT null unless listed)"});
  ImGui::SameLine();
  ImGui::SetNextItemWidth(120.0f);
  string_input("##null-tokens", "", d.null_tokens);

  // Only the ID and endpoint columns are left out of the grids; label, type, weight and time
  // columns stay listed as properties too.
  properties_grid("node properties", d.node_columns, *d.nodes_preview, {d.node_id_column});
  properties_grid("edge properties", d.edge_columns, *d.edges_preview,
                  {d.source_column, d.target_column, d.edge_id_column});
  record_policy_row(d);
}

}  // namespace orbel::app::ui
