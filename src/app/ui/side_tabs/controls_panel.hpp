#pragma once
// The controls panel, the left-hand panel: five tabs (Layout, Style, Filter,
// Statistics, Data) with their badges, a heading that names the tab with a
// one-line summary of the view, and the tab's sections in a scrolled page.
// The sections hand back requests that the page carries out once per frame,
// after its sections. UI thread only.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/result.hpp"
#include "app/kit/facade.hpp"
#include "app/ui/side_tabs/colour_section.hpp"
#include "app/ui/side_tabs/statistics_sections.hpp"
#include "render/view.hpp"
#include "script/command.hpp"

namespace orbel::app {
class AppState;
class JobList;
}  // namespace orbel::app

namespace orbel::app::ui {

enum class ControlsTab : std::uint8_t { Layout = 0, Style = 1, Filter = 2, Statistics = 3, Data = 4 };
// Stored under "controls-tab" for "no tab chosen yet".
inline constexpr int kNoControlsTab = 255;

std::string_view controls_tab_label(ControlsTab tab);
// ORBEL_TAB's value: "layout", "filter", "stats", "data"; anything else (none
// and text that is not UTF-8 included) is Style.
ControlsTab controls_tab_from_env(char const* value);
// The stored tab, else ORBEL_TAB's.
ControlsTab current_controls_tab();

// Jobs whose progress state is below 4 (queued, starting, running, cancelling).
std::uint64_t unfinished_job_count(JobList const& jobs);
// The applied conditions, plus one for a time window and one for a list of
// edge types; 0 without a dataset.
std::uint64_t active_filter_items(AppState const& state);
// The heading's grey part; none without a dataset (and for Layout while no
// layout is shown).
std::optional<std::string> controls_subtitle(ControlsTab tab, AppState const& state);

// What the Display filter offers: in-degree, out-degree, the node properties
// in declaration order, then the node columns of the stored results.
std::vector<render::Field> filter_field_choices(store::Dataset const& dataset, std::span<analysis::Meta const> metas);

// What the Style page's bodies ask for.
struct StyleTabRequests {
  std::optional<bool> show_edges;   // the Edges switch, when flipped
  std::optional<bool> show_labels;  // the Labels switch, when flipped
  bool restyle = false;             // the colour or size mapping changed
  std::vector<script::ScriptCommand> commands;
};
// Flipped switches go into the style (which is then marked changed), a
// restyle starts the style job, and the commands run through the command
// line, in that order.
void carry_out_style_requests(AppState& state, StyleTabRequests& requests);

// Read from the bundle once per (workspace, result list): the stored results'
// metadata and what the pickers offer from them.
struct ControlsMemo {
  std::uint64_t epoch = 0;
  std::vector<std::string> names;
  bool filled = false;
  std::vector<analysis::Meta> metas;
  std::vector<MappingSourceChoice> sources;
  std::vector<MappingSourceChoice> size_sources;  // numbers only
  std::vector<render::Field> fields;
  AnalysisReasons reasons;
  std::uint64_t fills = 0;
  // The mapped results the last fill did not find, so that a mapping of a
  // result that is gone reads the disk once, not every frame.
  std::vector<render::MappingSource> missing;
};
ControlsMemo& controls_memo(AppState const& state);

void controls_panel(AppState& state, ImRect region);
void controls_tab_page(ControlsTab tab, AppState& state, ImRect region);

}  // namespace orbel::app::ui
