/*
 * Draws the charts panel and works out which axis keys its pickers offer. charts_panel takes the
 * cached choices, moves degree axes the dataset lacks, then shows the two sections. That order
 * matters: the sections would otherwise request a degree that is not offered. Each section draws
 * its pickers before it asks for its chart job, and both work on the field names and log flags in
 * ChartsState.
 */
#include "app/charts/panel.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "analysis/result_store.hpp"
#include "app/charts/chart_job.hpp"
#include "app/charts/views.hpp"
#include "app/kit/numbers.hpp"
#include "app/state/app_state.hpp"
#include "app/ui/side_tabs/chart_rows.hpp"
#include "app/kit/panel_headers.hpp"
#include "app/kit/section.hpp"
#include "app/kit/text_looks.hpp"
#include "store/dataset.hpp"
#include "store/props.hpp"

namespace orbel::app::charts {
namespace {

bool numeric_property(store::PropKind kind) {
  using K = store::PropKind;
  // Timestamps count as numbers here, so they are offered as axes too. A kind left out of this
  // list does not appear among the property choices.
  return kind == K::I64 || kind == K::U64 || kind == K::F32 || kind == K::F64 || kind == K::Timestamp;
}

void gap(float height) { ImGui::Dummy(ImVec2(0.0f, height)); }

// The choices read result metadata from the bundle; they are kept while the
// workspace and its list of stored results stay the same.
struct ChoiceCache {
  Epoch epoch = 0;
  std::vector<std::string> results;
  std::vector<std::string> choices;
};

// The reference is to a static that a later call may refill, so a caller that keeps it while the
// workspace changes needs a copy. Without a dataset it is the shared empty list, and the cache
// stays as it was.
std::vector<std::string> const& cached_choices(AppState const& state) {
  static ChoiceCache cache;
  static std::vector<std::string> const none;
  if (!state.workspace || !state.workspace->dataset) return none;
  auto const& ws = *state.workspace;
  // A changed list of results refills the cache even when the epoch stands still, because the
  // choices are built from both.
  if (cache.epoch != ws.epoch || cache.results != ws.stored_results) {
    cache.epoch = ws.epoch;
    cache.results = ws.stored_results;
    cache.choices = chart_axis_choices(state);
  }
  return cache.choices;
}

}  // namespace

void keep_axes_among(ChartsState& charts, std::span<std::string const> choices) {
  auto offered = [&](std::string_view key) { return std::find(choices.begin(), choices.end(), key) != choices.end(); };
  // Only the degrees move: another key that is not offered (a property or a
  // result that has gone) stays, and its request tells why it fails.
  auto degree_of_this_dataset = [&](std::string& key) {
    bool const a_degree = key == "in-degree" || key == "out-degree" || key == "degree";
    // An offered key is left alone, so calling this every frame changes nothing once an axis has
    // moved.
    if (!a_degree || offered(key)) return;
    if (offered("degree")) {
      key = "degree";
    } else if (key == "degree" && offered("in-degree")) {
      key = "in-degree";
    }
  };
  degree_of_this_dataset(charts.hist_field);
  degree_of_this_dataset(charts.scatter_x);
  degree_of_this_dataset(charts.scatter_y);
}

std::vector<std::string> chart_axis_choices(AppState const& state) {
  std::vector<std::string> choices;
  if (!state.workspace || !state.workspace->dataset) return choices;
  auto const& ws = *state.workspace;
  store::Dataset const& dataset = *ws.dataset;
  // One degree on an undirected dataset, as the inspector and the node table
  // show it; in and out would count its edges by their stored orientation.
  if (dataset.directed()) {
    choices = {"in-degree", "out-degree"};
  } else {
    choices = {"degree"};
  }
  for (auto const& field : dataset.node_props().fields())
    if (numeric_property(field.type.kind)) choices.push_back(fmt::format("prop:{}", field.name));
  for (auto const& name : ws.stored_results) {
    auto meta = analysis::load_result_meta(dataset, name);
    // A result whose metadata does not load is passed over; the others still give their columns.
    if (!meta) continue;
    for (auto const& column : meta->columns)
      if (column.entity == analysis::ColumnEntity::Node &&
          std::holds_alternative<analysis::column_kind::Numeric>(column.kind))
        choices.push_back(fmt::format("analysis:{}/{}", meta->name, column.name));
  }
  return choices;
}

// Reads the held histogram and not the scatterplot, so there is no subtitle until histogram data
// is there.
std::optional<std::string> charts_subtitle(AppState const& state) {
  auto const& hist = state.charts.chart_data[static_cast<std::size_t>(ChartKind::Histogram)];
  if (!hist) return std::nullopt;
  return format_count(hist->total, "node", "nodes");
}

void histogram_section_body(AppState& state, std::span<std::string const> choices) {
  auto& charts = state.charts;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6.0f));
  ui::chart_axis_row(std::nullopt, "hist_field", choices, charts.hist_field, charts.hist_log);
  gap(4.0f);
  AxisSpec const axes[] = {{charts.hist_field, charts.hist_log}};
  start_chart_job(state, axes, ChartKind::Histogram);
  // This copies the shared pointer, so the data stays alive to the end of the block even if the
  // brush leads to the slot being replaced.
  if (auto const data = charts.chart_data[static_cast<std::size_t>(ChartKind::Histogram)]) {
    std::span<std::string const> results;
    if (state.workspace) results = state.workspace->stored_results;
    if (auto const brushed = histogram_view(*data, results)) {
      // The key comes from the drawn data, not from the picker: the range was read off that data's
      // axis, and the picker may already name another field.
      std::pair<std::string, BrushRange> const ranges[] = {{data->x.key, *brushed}};
      apply_brush(state, ranges, current_brush_mode());
    }
    chart_summary_line(*data);
  } else {
    chart_placeholder(state, axes);
  }
  ImGui::PopStyleVar();
}

// Only the pickers are handled here; the job, the placeholder and the brush are left to
// scatterplot_view, unlike in the histogram's section.
void scatter_section_body(AppState& state, std::span<std::string const> choices) {
  auto& charts = state.charts;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6.0f));
  ui::chart_axis_row("X", "sc_x", choices, charts.scatter_x, charts.x_log);
  ui::chart_axis_row("Y", "sc_y", choices, charts.scatter_y, charts.y_log);
  gap(4.0f);
  scatterplot_view(state);
  ImGui::PopStyleVar();
}

void charts_panel(AppState& state) {
  bool close = false;
  auto const subtitle = charts_subtitle(state);
  ui::panel_title_header("Charts", subtitle ? std::optional<std::string_view>(*subtitle) : std::nullopt, close);
  // Only the flag changes here; the rest of the panel is still drawn in this frame.
  if (close) state.show_charts = false;

  // A copy: a section body may change the workspace's results.
  std::vector<std::string> const choices = cached_choices(state);
  if (choices.empty()) {
    gap(8.0f);
    ui::small_grey_label_wrapped("No numeric columns to chart yet.");
    return;
  }
  keep_axes_among(state.charts, choices);
  gap(8.0f);
  ui::chart_legend_row();
  gap(2.0f);
  ui::show_section(ui::new_section("Distribution").with_key("chart-hist").with_summary(state.charts.hist_field),
                   [&](bool) { histogram_section_body(state, choices); });
  // The summary names Y before X: the starting axes read "out-degree × in-degree".
  ui::show_section(ui::new_section("Scatterplot")
                       .with_key("chart-scatter")
                       .without_separator()
                       .with_summary(fmt::format("{} \u00d7 {}", state.charts.scatter_y, state.charts.scatter_x)),
                   [&](bool) { scatter_section_body(state, choices); });
}

}  // namespace orbel::app::charts
