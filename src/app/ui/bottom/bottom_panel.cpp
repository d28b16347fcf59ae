#include "app/ui/bottom/bottom_panel.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <climits>
#include <span>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/kit/numbers.hpp"
#include "app/state/app_state.hpp"
#include "app/state/node_sets.hpp"
#include "app/state/search.hpp"
#include "app/ui/bottom/node_table_rows.hpp"
#include "core/progress.hpp"
#include "app/kit/panel_headers.hpp"
#include "app/kit/table_rows.hpp"
#include "app/ui/bottom/timeline.hpp"
#include "store/dataset.hpp"
#include "store/props.hpp"

namespace orbel::app::ui {

namespace {

std::string_view semantics_name(store::TimeSemantics semantics) {
  switch (semantics) {
    case store::TimeSemantics::Event: return "Event";
    case store::TimeSemantics::ValidInterval: return "ValidInterval";
    case store::TimeSemantics::ObservedFirst: return "ObservedFirst";
    case store::TimeSemantics::ObservedInterval: return "ObservedInterval";
    case store::TimeSemantics::Unknown: break;
  }
  return "Unknown";
}

// The painted-text record rides on the toolkit's text capture, during which
// the clipper hands out every row; the rows in view are worked out with the
// capture paused, so a record never reads a whole large table.
bool next_rows_in_view(ImGuiListClipper& clipper) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  bool const capturing = std::exchange(g.LogEnabled, false);
  bool const more = clipper.Step();
  g.LogEnabled = capturing;
  return more;
}

// The node table: a header row, then one row per match (or per node), in a
// scroll area whose clipper hands out only the rows in view. Returns the row
// number that was clicked, if any.
std::optional<std::uint32_t> node_table(Workspace const& ws) {
  store::Dataset const& dataset = *ws.dataset;
  std::vector<std::string> shown;
  for (auto const& field : dataset.node_props().fields()) shown.push_back(field.name);
  std::optional<std::span<std::uint32_t const>> matches;
  if (!ws.search_hits.empty()) matches = std::span<std::uint32_t const>(ws.search_hits);
  std::size_t const rows = matches ? matches->size() : dataset.node_count();
  std::optional<std::uint32_t> selected;
  if (ws.selection && ws.selection->kind == Selection::Kind::Node) selected = ws.selection->index;

  std::optional<std::uint32_t> picked;
  if (ImGui::BeginChild("##node-table", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_HorizontalScrollbar)) {
    // Item 0 is the header row; the clipper counts in int.
    int const items = static_cast<int>(std::min<std::size_t>(rows, INT_MAX - 1)) + 1;
    ImGuiListClipper clipper;
    clipper.Begin(items, kNodeTableRowHeight);
    while (next_rows_in_view(clipper)) {
      auto const first = static_cast<std::size_t>(clipper.DisplayStart);
      auto const last = static_cast<std::size_t>(clipper.DisplayEnd);
      auto const clicked = table_rows_window(kNodeTableRowHeight, shown.size(), first, last,
                                             [&](std::size_t row, TableRowGrid& grid) {
        if (row == 0) {
          node_table_header(grid, shown, dataset.directed(), ws.stored_results);
          return;
        }
        auto const node = table_row_node(matches, row - 1);
        if (!node) return;
        node_table_row(grid, read_node_table_row(dataset, shown, *node), selected);
      }, node_table_fixed_columns(dataset.directed()));
      if (clicked && *clicked > 0) picked = table_row_node(matches, *clicked - 1);
    }
  }
  ImGui::EndChild();
  return picked;
}

}  // namespace

std::string timeline_subtitle(std::int64_t bin_width_us, std::optional<store::TimeSemantics> semantics) {
  double const s = static_cast<double>(bin_width_us) / 1'000'000.0;
  std::string unit;
  if (s >= 86400.0) {
    unit = fmt::format("{} {}s", format_compact_number(s / 86400.0), "day");
  } else if (s >= 3600.0) {
    unit = fmt::format("{} {}s", format_compact_number(s / 3600.0), "hour");
  } else if (s >= 60.0) {
    unit = fmt::format("{} {}s", format_compact_number(s / 60.0), "minute");
  } else {
    unit = fmt::format("{} s", format_compact_number(s));
  }
  std::string text = fmt::format("edges active per {}", unit);
  if (semantics) text += fmt::format(" ({} times)", semantics_name(*semantics));
  return text;
}

bool has_timeline(AppState const& state) { return state.workspace && state.workspace->time_histogram; }

TableTitle table_title(std::size_t node_count, std::vector<std::uint32_t> const& hits,
                       std::vector<std::string> const& fields, bool capped, std::optional<std::string_view> unmatched) {
  if (hits.empty() && unmatched)
    return {"Nodes", fmt::format("no node matches \u201c{}\u201d  \u00b7  {}", *unmatched,
                                 format_count(node_count, "row", "rows"))};
  if (hits.empty()) return {"Nodes", format_count(node_count, "row", "rows")};
  std::string_view const noun = hits.size() == 1 && !capped ? "match" : "matches";
  return {"Search results", fmt::format("{}{} {} in {}", format_grouped_usize(hits.size()), capped ? "+" : "", noun,
                                        fmt::join(fields, ", "))};
}

namespace {

// The timeline tab: header, window and baseline controls, time labels and
// the histogram; a changed window or baseline starts the filter job.
void timeline_tab(AppState& state, Workspace& ws, std::span<PanelTab const> tabs) {
  std::shared_ptr<render::EdgeActivityHistogram const> const timeline = ws.time_histogram;
  std::optional<store::TimeSemantics> semantics;
  if (auto const& time = ws.dataset->manifest().edge_semantics.time) semantics = time->semantics;
  std::string const subtitle = timeline_subtitle(timeline->width, semantics);
  bottom_panel_header(state.bottom_tab, tabs, std::string_view(subtitle));
  if (state.bottom_tab != 1) return;  // switched to the table: drawn from the next frame
  bool changed = false;
  timeline_compare_row(ws.edge_view_edit.window, ws.edge_view_edit.baseline, changed);
  timeline_time_row(*timeline);
  timeline_brush(*timeline, ws.edge_view_edit.window, ws.edge_view_edit.baseline, changed);
  if (changed) start_filter_job(state);
}

}  // namespace

void bottom_panel_host(AppState& state) {
  bool const open = state.workspace && state.workspace->dataset;
  bool const timeline = open && has_timeline(state);
  if (!timeline) state.bottom_tab = 0;
  if (!open) return;
  Workspace& ws = *state.workspace;
  // A search that found nothing says so, once its scan has ended.
  bool const searching = ws.search_job && !core::progress_snapshot(ws.search_job->progress).finished();
  std::optional<std::string_view> unmatched;
  if (!ws.search_text.empty() && ws.search_hits.empty() && !searching) unmatched = ws.search_text;
  TableTitle const title =
      table_title(ws.dataset->node_count(), ws.search_hits, ws.search_fields, ws.search_capped, unmatched);
  std::array<PanelTab, 2> const tabs = {PanelTab{0, title.title}, PanelTab{1, "Timeline"}};
  if (state.bottom_tab == 1) {
    timeline_tab(state, ws, tabs);
    return;
  }

  bool clear = false;
  bottom_panel_header(state.bottom_tab, std::span<PanelTab const>(tabs.data(), timeline ? 2 : 1),
                      std::string_view(title.subtitle), !ws.search_hits.empty(), clear);
  if (clear) {
    ws.search_hits.clear();
    ws.search_fields.clear();
    ws.labels_dirty = true;
    return;
  }
  if (state.bottom_tab != 0) return;  // switched to the timeline: drawn from the next frame

  if (auto const picked = node_table(ws)) select_and_fly(state, *picked);
}

}  // namespace orbel::app::ui
