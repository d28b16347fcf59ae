/*
 * Draws the body of the import window from top to bottom against one dialog record: the single
 * graph file with its preview, the two tables, the output path and the Import button. A changed
 * delimiter or header choice asks for a new preview once the old one has been drawn. A click on
 * Import turns the record into a request, which either leaves its error in the dialog or starts
 * the job and closes the window. File choosers answer through callbacks that write to the same
 * record. The functions that make column, note and report text draw nothing and work only from the
 * summaries they are given.
 */
#include "app/ui/import/import_window.hpp"

#include <imgui.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "app/kit/icons.hpp"
#include "app/kit/numbers.hpp"
#include "app/kit/widgets.hpp"
#include "app/lists/panel_lists.hpp"
#include "app/state/actions.hpp"
#include "app/state/app_state.hpp"
#include "app/ui/import/dropped_paths.hpp"
#include "app/ui/side_tabs/field_keys.hpp"
#include "app/ui/dialogs/file_dialogs.hpp"
#include "app/ui/dialogs/pending_dialog.hpp"
#include "app/ui/import/import_dialog.hpp"
#include "app/ui/import/import_request.hpp"
#include "app/ui/import/import_tables.hpp"
#include "app/kit/option_pickers.hpp"
#include "app/kit/small_controls.hpp"
#include "app/kit/text_looks.hpp"
#include "core/error.hpp"
#include "core/utf8.hpp"
#include "store/failure_words.hpp"
#include "import/source_kind.hpp"

namespace orbel::app::ui {
namespace {

namespace fs = std::filesystem;

// Caps the sample lines of the last import's report; the notes and counts there are not capped.
constexpr std::size_t kReportSamples = 10;
// Caps the rows shown under "first rows" and, through the row count, the height of that area.
constexpr std::size_t kFirstRows = 8;

// The switch has no default label, so a compiler that checks enum switches can point out a kind
// added later; the return after it covers a value outside the enumerators.
std::string_view column_type_name(store::PropKind kind) {
  switch (kind) {
    case store::PropKind::Bool: return "bool";
    case store::PropKind::I64: return "int64";
    case store::PropKind::U64: return "uint64";
    case store::PropKind::F32: return "float32";
    case store::PropKind::F64: return "float64";
    case store::PropKind::Utf8: return "utf8";
    case store::PropKind::Categorical: return "categorical";
    case store::PropKind::Timestamp: return "timestamp";
  }
  return "utf8";
}

// The leading space belongs to the text, so callers append it directly: "Edge list" becomes "Edge
// list (gzip)", or stays as it is.
char const* gzip_text(bool gzip) { return gzip ? " (gzip)" : ""; }

std::string attribute_list(std::vector<std::pair<std::string, std::string>> const& attributes) {
  return join_names(lists::attribute_lines(attributes));
}

// Must run inside an open two-column table; it leaves the cursor in the second column for the
// value or widget that the caller draws next.
void grid_row(char const* name) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  label(StyledText{name});
  ImGui::TableNextColumn();
}

void directed_row(ImportDialog& d, std::string const& note) {
  // Checkbox returns true only in the frame of the click. The flag then records that the value is
  // the user's own, and the edge-list block drops its hint about the type column because of it.
  if (ImGui::Checkbox("directed graph", &d.directed)) d.direction_chosen = true;
  ImGui::SameLine();
  small_grey_label(fmt::format("({})", note));
}

void source_file_row(AppState& state) {
  ImportDialog& d = state.import_dialog;
  if (kit_button({.text = "Choose file\u2026", .style = ButtonStyle::Secondary, .icon = IconKind::Folder}).clicked) {
    // The callback captures nothing and takes the dialog from the AppState it receives, so it does
    // not depend on this frame's references.
    pick_import_file(state, "graph files",
                     {"txt", "csv", "tsv", "tab", "edges", "el", "edgelist", "dat", "mtx", "graphml", "gexf", "gml",
                      "net", "paj", "json", "gz"},
                     [](AppState& s, fs::path path) { set_import_single_file(s.import_dialog, path); });
  }
  if (d.source) {
    ImGui::SameLine();
    small_grey_cut_label(core::path_text(*d.source));
  }
}

// The edge-list block; reports whether an override changed.
bool edge_list_block(ImportDialog& d, import::EdgeListInspection const& p) {
  auto const& dialect = p.dialect;
  small_grey_label(fmt::format("Edge list{}: ~{} edges, {} IDs, read from the first {} rows", gzip_text(p.gzip),
                               format_grouped_u64(p.estimated_edges),
                               dialect.id_type == store::IdType::Utf8 ? "text" : "integer",
                               format_grouped_u64(dialect.sampled_rows)));
  // The combos below write straight into the dialog, so the old values are copied first and
  // compared after the table to tell whether the user changed one.
  std::uint8_t const delimiter_before = d.delimiter_choice;
  std::uint8_t const header_before = d.header_choice;
  if (ImGui::BeginTable("edgelist", 2, ImGuiTableFlags_SizingFixedFit)) {
    grid_row("delimiter");
    ImGui::SetNextItemWidth(180.0f);
    delimiter_combo("##eld", d.delimiter_choice,
                    fmt::format("as detected ({})", import::delimiter_name(dialect.delimiter)));
    grid_row("header");
    // Entry 0 keeps the detection and says what it found; entries 1 and 2 force a header or none.
    // The position is what header_choice holds.
    std::array<std::string, 3> const headers{
        dialect.header ? "as detected (first line)" : "as detected (none)", "first line is a header", "no header"};
    ImGui::SetNextItemWidth(180.0f);
    index_choice_combo("##elh", d.header_choice, headers);
    grid_row("columns");
    label(StyledText{edge_list_columns_text(p)});
    // Timed edges: the time is one of the extra columns (date-times, or
    // integers of seconds), marked as the tables section marks it.
    if (!dialect.extra.empty()) {
      // Only the extra columns are offered, so neither endpoint column can be picked as a time. A
      // file with just two columns gets no time row.
      std::vector<std::string> names;
      for (auto const& c : dialect.extra) names.push_back(c.name);
      grid_row("edge time (start / end)");
      ImGui::SetNextItemWidth(160.0f);
      optional_name_combo("##elt0", d.source_time_start, names, true);
      ImGui::SameLine();
      ImGui::SetNextItemWidth(160.0f);
      optional_name_combo("##elt1", d.source_time_end, names, true);
      if (!d.source_time_start.empty()) {
        ImGui::SameLine();
        label(StyledText{"records"});
        ImGui::SameLine();
        ImGui::SetNextItemWidth(160.0f);
        index_choice_combo("##elts", d.source_time_semantics, kTimeSemanticsLabels);
      }
    }
    ImGui::EndTable();
  }
  // Drawn after EndTable so that the sentence wraps to the window's width instead of a table
  // cell's.
  if (!d.source_time_start.empty()) time_column_hint();
  // Only the delimiter and header choices count as a change, since they decide how the file is
  // split and read; picking a time column or a direction does not ask for a new preview.
  bool const changed = d.delimiter_choice != delimiter_before || d.header_choice != header_before;
  directed_row(d, p.direction_reason);
  // Shown only while the user has not set the direction and the detection did not suggest
  // directed. The name is compared in lower case, so "Type" and "TYPE" match too, and the first
  // match ends the search.
  if (!d.direction_chosen && !dialect.directed_hint)
    for (auto const& column : dialect.extra)
      if (core::lowercase_full(column.name) == "type") {
        small_grey_label(fmt::format("the `{}` column decides where it says Undirected on every edge", column.name));
        break;
      }
  for (auto const& note : dialect.notes) label(StyledText{note});
  if (!p.sample_rows.empty() && ImGui::CollapsingHeader("first rows")) {
    // Rows may differ in length, so the widest one sets the column count. Starting from 1 keeps
    // the table at one column or more even when the rows are empty.
    std::size_t width = 1;
    for (auto const& row : p.sample_rows) width = std::max(width, row.size());
    std::size_t const rows = std::min(p.sample_rows.size(), kFirstRows);
    // With a 17-pixel line, 8 rows take 8 * (17 + 4) + 18 = 186 pixels, and fewer rows take less.
    float const height = static_cast<float>(rows) * (ImGui::GetTextLineHeightWithSpacing() + 4.0f) + 18.0f;
    edge_list_sample_scroll(
        [&] {
          // The column count and the cell loop below share the limit of 64. A row of 100 fields
          // shows its first 64; without the limit in the loop the rest would wrap onto another
          // table row.
          if (!ImGui::BeginTable("elsample", static_cast<int>(std::min<std::size_t>(width, 64)),
                                 ImGuiTableFlags_SizingFixedFit))
            return;
          for (std::size_t r = 0; r < rows; ++r) {
            ImGui::TableNextRow();
            for (std::size_t c = 0; c < p.sample_rows[r].size() && c < 64; ++c) {
              ImGui::TableNextColumn();
              label(StyledText{p.sample_rows[r][c]});
            }
          }
          ImGui::EndTable();
        },
        height);
  }
  return changed;
}

// Offers no delimiter or header choice, so unlike the edge-list block it has no change to report.
void graph_file_block(ImportDialog& d, import::GraphFileSummary const& p) {
  small_grey_label(fmt::format("{}{}: {}, {}", import::source_kind_name(p.kind), gzip_text(p.gzip),
                               format_count(p.nodes, "node", "nodes"), format_count(p.edges, "edge", "edges")));
  if (ImGui::BeginTable("graphfile", 2, ImGuiTableFlags_SizingFixedFit)) {
    grid_row("node attributes");
    label(StyledText{attribute_list(p.node_attributes)});
    grid_row("edge attributes");
    label(StyledText{attribute_list(p.edge_attributes)});
    // Label, weight and positions get a row only when the summary has them, so a missing row means
    // that none was found.
    if (p.label) {
      grid_row("label");
      label(StyledText{*p.label});
    }
    if (p.weight) {
      grid_row("weight");
      label(StyledText{*p.weight});
    }
    if (p.positions) {
      grid_row("positions");
      label(StyledText{"kept as the layout \u201cimported\u201d"});
    }
    ImGui::EndTable();
  }
  // The direction control stands outside the table and is shown for these files too, with the
  // file's own reason beside it.
  directed_row(d, p.direction_reason);
  for (auto const& note : graph_file_notes(p)) label(StyledText{note});
}

// The variant block of section A; reports whether an override changed.
bool source_preview_block(ImportDialog& d) {
  // Needs a preview to be present; the window body tests for one before calling. Of the variant's
  // cases only an edge list can return true, so the others never cause a refresh.
  auto const& preview = *d.source_preview;
  if (auto const* edges = std::get_if<import::EdgeListInspection>(&preview)) return edge_list_block(d, *edges);
  if (auto const* graph = std::get_if<import::GraphFileSummary>(&preview)) {
    graph_file_block(d, *graph);
  } else if (auto const* large = std::get_if<import::TooLargeSource>(&preview)) {
    // Megabytes here are decimal: 250,500,000 bytes read as 250.5 MB.
    small_grey_label(fmt::format("{}{}, {} MB: counts and attributes are read during the import",
                                 import::source_kind_name(large->kind), gzip_text(large->gzip),
                                 static_cast<double>(large->file_bytes) / 1'000'000.0));
  } else if (std::holds_alternative<import::TableSetSource>(preview)) {
    small_grey_label("Table-set manifest");
  } else {
    small_grey_label("A single table: choose it as the nodes or edges file under B instead");
  }
  return false;
}

void spaced_separator() {
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
}

void output_bundle_row(AppState& state) {
  ImportDialog& d = state.import_dialog;
  if (kit_button({.text = "Output bundle\u2026", .style = ButtonStyle::Secondary, .icon = IconKind::Folder}).clicked) {
    DialogQuestion question{
        .kind = DialogQuestion::Kind::SaveFile, .title = "Save dataset bundle as", .default_name = "graph.orbel"};
    // The dialog starts where the window shows the bundle going.
    if (d.output && d.output->has_filename()) {
      // A bare file name has no parent, so the start folder is then left unset and only the name
      // is suggested.
      if (d.output->has_parent_path()) question.start_folder = d.output->parent_path();
      question.default_name = d.output->filename().string();
    }
    // A failed chooser gives a notice and a cancelled one does nothing, so in both cases the
    // earlier output path and its flags stay as they were.
    ask_file_dialog(state, std::move(question), [](AppState& s, DialogResult answer) {
      if (!answer) {
        push_notice(s, fmt::format("file dialog: {}", answer.error()), true);
      } else if (*answer) {
        ImportDialog& dialog = s.import_dialog;
        fs::path const chosen = std::move(**answer);
        // Choosing /a/g.orbel keeps the path and counts as confirmed. Choosing /a/g gives
        // /a/g.orbel, a path the chooser did not ask about, so it is left unconfirmed.
        dialog.output = bundle_output_path(chosen);
        dialog.output_chosen = true;
        // The dialog asked about replacing only the path it returned.
        dialog.output_confirmed = *dialog.output == chosen;
      }
    });
  }
  if (d.output) {
    ImGui::SameLine();
    small_grey_cut_label(core::path_text(*d.output));
  }
}

void import_button(AppState& state) {
  ImportDialog& d = state.import_dialog;
  bool const enabled = import_enabled(d);
  ImGui::BeginDisabled(!enabled);
  bool const clicked = kit_button({.text = "Import", .style = ButtonStyle::Primary, .icon = IconKind::Download}).clicked;
  ImGui::EndDisabled();
  // The enabled test is repeated here because the code below dereferences the output path, which
  // import_enabled has checked to be set.
  if (!clicked || !enabled) return;
  auto request = build_import_request(d);
  // A refused request leaves the window open with the reason stored, so the user can correct the
  // choices and click again.
  if (!request) {
    d.error = std::move(request).error();
    return;
  }
  // Clears the reason left by an earlier attempt, so it does not show when the window is next
  // opened.
  d.error.reset();
  start_import(state, std::move(*request), *d.output, d.output_confirmed, import_direction(d));
  state.show_import_dialog = false;
}

}  // namespace

// Gives "graph" and "graph.csv" both as "graph.orbel" and returns "graph.orbel" unchanged. The
// comparison is case-sensitive, so "graph.ORBEL" also becomes "graph.orbel".
fs::path bundle_output_path(fs::path const& chosen) {
  std::string const name = chosen.filename().native();
  constexpr std::string_view kExt = ".orbel";
  // The name has to be longer than the extension: a file called just ".orbel" has no stem before
  // it, and so it gets the extension added as ".orbel.orbel".
  if (name.size() > kExt.size() && name.ends_with(kExt)) return chosen;
  fs::path out = chosen;
  out.replace_extension("orbel");
  return out;
}

// Builds one part for each column. With a header the endpoints carry their names, without one
// their places, "1st" and "2nd"; each extra column follows as its name and type, such as "w:
// float64 (weight)".
std::string edge_list_columns_text(import::EdgeListInspection const& p) {
  auto const& dialect = p.dialect;
  std::vector<std::string> parts;
  if (dialect.header) {
    parts.push_back(fmt::format("{} \u2192 source", dialect.source_name));
    parts.push_back(fmt::format("{} \u2192 target", dialect.target_name));
  } else {
    parts.emplace_back("1st \u2192 source");
    parts.emplace_back("2nd \u2192 target");
  }
  // Without a weight hint this stays empty, and an empty optional equals no string, so no column
  // is marked as the weight below.
  std::optional<std::string> const weight =
      dialect.weight_hint ? std::optional<std::string>(dialect.weight_hint->column) : std::nullopt;
  for (auto const& c : dialect.extra)
    parts.push_back(fmt::format("{}: {}{}", c.name, column_type_name(c.ty.kind), c.name == weight ? " (weight)" : ""));
  return join_names(parts);
}

std::vector<std::string> graph_file_notes(import::GraphFileSummary const& p) {
  std::string_view const kind = import::source_kind_name(p.kind);
  std::vector<std::string> kept;
  for (auto const& note : p.notes) {
    std::string_view const n = note;
    // The file block already gives the kind, the attributes and the weight lines of their own, so
    // notes that open with those words are dropped. Only the start counts: a note that mentions
    // the edge weight further on is kept.
    if (n.starts_with(kind) || n.starts_with("node attributes") || n.starts_with("edge attributes") ||
        n.starts_with("edge weight"))
      continue;
    kept.push_back(note);
  }
  return kept;
}

// The headline comes first, then the notes, the counts by kind and up to ten samples. It shows the
// dataset's file name without its folders and one decimal of the seconds, so 2.34 reads as 2.3s.
std::vector<std::string> last_import_lines(import::ImportReport const& r) {
  std::vector<std::string> lines;
  lines.push_back(fmt::format("last import ({}): {}, {}, {}, {:.1f}s",
                              core::path_text(fs::path(r.dataset).filename()), format_count(r.nodes, "node", "nodes"),
                              format_count(r.edges, "edge", "edges"), r.directed ? "directed" : "undirected",
                              r.seconds));
  for (auto const& note : r.notes) lines.push_back(note);
  for (auto const& [kind, count] : r.counts) lines.push_back(fmt::format("{}: {}", kind, format_grouped_u64(count)));
  for (std::size_t i = 0; i < r.samples.size() && i < kReportSamples; ++i) {
    auto const& s = r.samples[i];
    lines.push_back(fmt::format("{} {} @{}: {}", s.kind, s.entity, s.location, s.message));
  }
  return lines;
}

// An output path is needed in every case. A single file that has a preview is then enough,
// whatever the tables hold; otherwise both table files, the node ID column and the two endpoint
// columns must be set, while the optional roles are not asked for.
bool import_enabled(ImportDialog const& d) {
  if (!d.output) return false;
  if (d.source && d.source_preview) return true;
  return d.nodes_file && d.edges_file && !d.node_id_column.empty() && !d.source_column.empty() &&
         !d.target_column.empty();
}

void import_window_body(AppState& state) {
  ImportDialog& d = state.import_dialog;
  label(medium_text("A \u00b7 One graph file: edge list, GraphML, GEXF, GML, Pajek, node-link JSON or a table-set "
                    "manifest (any may be .gz)",
                    12.0f));
  source_file_row(state);
  // The test itself draws the preview. The refresh waits until the block has returned, because the
  // block works on references into the preview that a refresh may replace.
  if (d.source && d.source_preview && source_preview_block(d)) refresh_source_preview(d);
  spaced_separator();
  import_tables_section(state);
  spaced_separator();
  output_bundle_row(state);
  // Wrapped to the window: a long refusal is read whole, not cut at the edge.
  if (d.error)
    styled_label(store::screen_words(*d.error), 12.0f, theme::kError, FontFamily::Proportional,
                 std::max(ImGui::GetContentRegionAvail().x, 1.0f));
  // Drawn after the error text, so a reason set by this click appears from the next frame on.
  import_button(state);
  // The last import's report stays under the button for as long as the state holds a summary,
  // whatever is now chosen above.
  if (state.import_summary) {
    spaced_separator();
    for (auto const& line : last_import_lines(*state.import_summary)) label(StyledText{line});
  }
}

}  // namespace orbel::app::ui
