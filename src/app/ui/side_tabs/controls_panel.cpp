/*
 * Draws the tab strip and the page of the chosen tab, and turns what the pages ask for into
 * changes of the application state. The pages with actions first draw sections that note what was
 * asked in a local request record, then hand the record to a function that carries it out, so that
 * work does not start under a section still being drawn. The lists of stored results, mapping
 * sources and filter fields come from one memo that is kept from frame to frame and refilled when
 * the workspace no longer matches it.
 */
#include "app/ui/side_tabs/controls_panel.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "analysis/registry.hpp"
#include "analysis/result_store.hpp"
#include "app/jobs/job_list.hpp"
#include "app/kit/numbers.hpp"
#include "app/marks/marks_panel.hpp"
#include "app/state/app_state.hpp"
#include "app/state/command_line.hpp"
#include "app/state/derived_views.hpp"
#include "app/state/node_sets.hpp"
#include "app/ui/side_tabs/computed_layouts_section.hpp"
#include "app/ui/side_tabs/data_sections.hpp"
#include "app/ui/side_tabs/filter_sections.hpp"
#include "app/kit/icon_tab_bar.hpp"
#include "app/ui/side_tabs/layout_compute_section.hpp"
#include "app/kit/section.hpp"
#include "app/ui/menus/shortcut_rows.hpp"
#include "app/ui/side_tabs/side_tab_requests.hpp"
#include "app/ui/side_tabs/style_sections.hpp"
#include "app/kit/text_looks.hpp"
#include "app/ui/ui_ids.hpp"
#include "app/views/matrix.hpp"
#include "core/progress.hpp"
#include "core/unicode_space.hpp"
#include "render/source.hpp"
#include "store/dataset.hpp"
#include "store/layout/params.hpp"
#include "viewmodel/field_label.hpp"

namespace orbel::app::ui {

namespace {

constexpr std::size_t kDatasetIdCodePoints = 12;

bool dataset_open(AppState const& state) { return state.workspace && state.workspace->dataset; }

// Relies on the labels beginning with their kind: "layout: " finds a layout job and passes over
// the others. An empty prefix would match any label.
bool any_unfinished_labelled(JobList const& jobs, std::string_view prefix) {
  for (auto const& label : collect_job_status(jobs))
    if (label.starts_with(prefix)) return true;
  return false;
}

void layout_page(AppState& state) {
  if (!dataset_open(state)) return;
  Workspace& ws = *state.workspace;
  // A slot to load or a layout to compute is noted here and started only after both sections are
  // drawn. Starting it earlier could change the slots while the first section still holds a span
  // over them.
  LayoutTabRequests requests;
  show_section(new_section("Computed layouts"), [&](bool) {
    computed_layouts_section(ws.layout_slots, ws.layout_slot, ws.pending_slot, requests.load_slot);
  });
  show_section(new_section("Compute").without_separator(), [&](bool enabled) {
    layout_compute_section(enabled, ws.dataset->manifest().nodes.fields, ws.layout_slot, ws.layout_request,
                           state.use_gpu_layout, requests.layout);
  });
  carry_out_layout_requests(state, requests);
}

void style_page(AppState& state) {
  if (!dataset_open(state)) return;
  // A copy, not a reference: controls_memo is called again further down and may refill its lists,
  // which would leave a view of the old ones dangling.
  std::vector<MappingSourceChoice> const sources = controls_memo(state).sources;
  StyleTabRequests requests;
  {
    Workspace& ws = *state.workspace;
    show_section(new_section("Color"), [&](bool) {
      colour_section({sources, ws.style_columns.get(), ws.style.node_color}, ws.style.color, requests.restyle,
                    requests.commands);
    });
    show_section(new_section("Size"), [&](bool) {
      // A size set by a command to a field the list leaves out is still
      // named, not shown as "?".
      std::vector<MappingSourceChoice> sizes = controls_memo(state).size_sources;
      if (std::ranges::none_of(sizes, [&](MappingSourceChoice const& c) { return c.second == ws.style.size.source; }))
        sizes.emplace_back(viewmodel::field_label(viewmodel::field_key(ws.style.size.source), ws.stored_results),
                           ws.style.size.source);
      size_section(sizes, ws.style, requests.restyle);
    });
    marks::marks_section(state);
  }
  // The marks section was given the whole state, so the dataset is tested anew and the workspace
  // reference taken anew; the earlier reference ends with the block above.
  if (!dataset_open(state)) return;
  Workspace& ws = *state.workspace;
  // The switches edit copies at fixed addresses: a switch's identifier is its
  // flag's address, which must not change from frame to frame.
  bool& show_edges = kit_record<bool>(global_id({"controls-style", "edges"}));
  show_edges = ws.style.show_edges;
  // The request stays empty unless show_section reports true, so carry_out_style_requests can tell
  // an untouched switch from one set to false.
  if (show_section(new_section("Edges").with_switch(show_edges),
                   [&](bool) { edges_section(ws.style, requests.commands, !ws.dataset || ws.dataset->directed()); }))
    requests.show_edges = show_edges;
  bool& show_labels = kit_record<bool>(global_id({"controls-style", "labels"}));
  show_labels = ws.style.show_labels;
  if (show_section(new_section("Labels").set_default_open(false).with_switch(show_labels),
                   [&](bool) { labels_section(); }))
    requests.show_labels = show_labels;
  bool const categorical = ws.style_columns && ws.style_columns->categorical;
  show_section(new_section("Communities").set_default_open(categorical),
               [&](bool) { communities_section(ws.style, categorical, !ws.dataset || ws.dataset->directed()); });
  if (ws.style_pending) small_grey_label("Applying style\u2026");
  carry_out_style_requests(state, requests);
  // Carrying out the requests runs commands on the state, so the dataset is tested once more
  // before the lens section, which is given the state itself.
  if (!dataset_open(state)) return;
  show_section(new_section("Lens").set_default_open(false).without_separator(), [&](bool) { lens_section(state); });
}

void filter_page(AppState& state) {
  if (!dataset_open(state)) return;
  std::vector<render::Field> const fields = controls_memo(state).fields;
  Workspace& ws = *state.workspace;
  FilterRequests requests;
  // The section is bound to predicates_edit, while the tab's badge counts predicates, so an edit
  // here does not move the badge by itself.
  show_section(new_section("Display filter"),
               [&](bool) { display_filter_section(ws.predicates_edit, fields, requests.apply); });
  auto const& role = ws.dataset->manifest().edge_semantics.type;
  if (role) {
    // The flags are worked out anew on each call from the edited edge view, and the summary counts
    // those set: three set among five names reads "3 of 5".
    requests.type_flags = edge_type_flags(role->names, ws.edge_view_edit.types);
    std::size_t const on = static_cast<std::size_t>(std::count(requests.type_flags.begin(), requests.type_flags.end(), true));
    show_section(new_section("Edge types")
                     .with_summary(fmt::format("{} of {}", on, role->names.size()))
                     .without_separator(),
                 [&](bool) { edge_types_section(*role, requests.type_flags, requests.types_changed); });
  }
  carry_out_filter_requests(state, requests);
}

void statistics_page(AppState& state) {
  if (dataset_open(state))
    show_section(new_section("Overview"), [&](bool) { overview_stats_section(state.workspace->dataset->manifest()); });
  std::vector<std::string> const labels = collect_job_status(state.job_list);
  if (!dataset_open(state)) return;
  Workspace& ws = *state.workspace;
  ControlsMemo& memo = controls_memo(state);
  StatisticsRequests requests;
  auto const registry = analysis::analysis_registry();
  show_section(new_section("Analyses"), [&](bool) {
    analyses_section(registry, analysis_reasons(memo.reasons, registry, *ws.dataset), ws.stored_results, labels,
                     requests.run, &requests.run_params);
  });
  if (!ws.stored_results.empty()) {
    std::vector<analysis::Meta> const metas = memo.metas;
    // A local handle for the loader below to read through. The loader captures it by reference, so
    // results_section must not keep the loader past this call.
    store::DatasetHandle const dataset = ws.dataset;
    show_section(new_section("Results").with_summary(format_grouped_usize(ws.stored_results.size())).without_separator(),
                 [&](bool) {
                   results_section(
                       metas, ws.result_views,
                       [&](std::string_view name) { return analysis::load_result_tables(*dataset, name); },
                       requests.colour);
                 });
  }
  carry_out_statistics_requests(state, requests);
}

void data_page(AppState& state) {
  if (dataset_open(state)) {
    Workspace const& ws = *state.workspace;
    store::Manifest const& manifest = ws.dataset->manifest();
    show_section(new_section("Dataset"), [&](bool) { dataset_info_section(ws.dataset->root(), manifest); });
    bool const computing = any_unfinished_labelled(state.job_list, "layout: ");
    show_section(new_section("Layout"), [&](bool) { layout_info_section(ws.layout_meta, computing); });
    if (!manifest.provenance.repairs.empty())
      show_section(new_section("Import repairs").set_default_open(false),
                   [&](bool) { import_repairs_section(manifest.provenance.repairs); });
  }
  // Outside the dataset test, so jobs are listed even with no dataset open.
  if (!state.job_list.jobs().empty())
    show_section(new_section("Jobs").without_separator(), [&](bool) { jobs_section(state.job_list.jobs()); });
}

}  // namespace

std::string_view controls_tab_label(ControlsTab tab) {
  switch (tab) {
    case ControlsTab::Layout: return "Layout";
    case ControlsTab::Style: return "Style";
    case ControlsTab::Filter: return "Filter";
    case ControlsTab::Statistics: return "Statistics";
    case ControlsTab::Data: return "Data";
  }
  return "Style";
}

// Matching is exact and case-sensitive, and the statistics tab is spelled "stats"; "Layout",
// "statistics" and an unset variable all give Style.
ControlsTab controls_tab_from_env(char const* value) {
  if (value == nullptr) return ControlsTab::Style;
  std::string_view const text(value);
  if (!core::is_valid_utf8(text)) return ControlsTab::Style;
  if (text == "layout") return ControlsTab::Layout;
  if (text == "filter") return ControlsTab::Filter;
  if (text == "stats") return ControlsTab::Statistics;
  if (text == "data") return ControlsTab::Data;
  return ControlsTab::Style;
}

ControlsTab current_controls_tab() {
  int const stored = kit_memory().GetInt(controls_tab_id(), kNoControlsTab);
  // Anything outside 0 to Data, which has to be the highest tab value, counts as no choice and
  // falls back to ORBEL_TAB. The variable is read again on each call until a tab is stored, and a
  // stored tab wins over it.
  if (stored >= 0 && stored <= static_cast<int>(ControlsTab::Data)) return static_cast<ControlsTab>(stored);
  return controls_tab_from_env(std::getenv("ORBEL_TAB"));
}

std::uint64_t unfinished_job_count(JobList const& jobs) {
  std::uint64_t n = 0;
  for (auto const& job : jobs.jobs()) n += core::progress_snapshot(job.progress).state < 4;
  return n;
}

std::uint64_t active_filter_items(AppState const& state) {
  if (!dataset_open(state)) return 0;
  Workspace const& ws = *state.workspace;
  // Two predicates and a time window without a type choice count as 2 + 1 + 0 = 3.
  return ws.predicates.size() + (ws.edge_view.window ? 1 : 0) + (ws.edge_view.types ? 1 : 0);
}

// Empty without an open dataset, and on the Layout tab also without layout metadata. The Filter
// tab tells a missing filter, which reads "everything shown", from one that is set, whose count is
// given even when it is zero.
std::optional<std::string> controls_subtitle(ControlsTab tab, AppState const& state) {
  if (!dataset_open(state)) return std::nullopt;
  Workspace const& ws = *state.workspace;
  switch (tab) {
    case ControlsTab::Layout:
      if (!ws.layout_meta) return std::nullopt;
      return std::string(store::algorithm_display_name(ws.layout_meta->algorithm_id));
    case ControlsTab::Style:
      if (ws.style.color.source.kind == render::MappingSource::Kind::None) return "uniform colour";
      return "colour by " + viewmodel::field_label(viewmodel::field_key(ws.style.color.source), ws.stored_results);
    case ControlsTab::Filter:
      if (!ws.display_filter) return "everything shown";
      return format_grouped_u64(ws.display_filter->shown) + " shown";
    case ControlsTab::Statistics: return ws.dataset->manifest().name;
    case ControlsTab::Data: return views::cut_code_points(ws.dataset->manifest().dataset_id, kDatasetIdCodePoints);
  }
  return std::nullopt;
}

std::vector<render::Field> filter_field_choices(store::Dataset const& dataset, std::span<analysis::Meta const> metas) {
  // An undirected dataset has one degree (the inspector's and the node
  // table's); in and out would count its edges by their stored orientation.
  std::vector<render::Field> fields;
  if (dataset.directed()) {
    fields = {{render::Field::Kind::InDegree, {}}, {render::Field::Kind::OutDegree, {}}};
  } else {
    fields = {{render::Field::Kind::Degree, {}}};
  }
  // The choices run from degrees through the properties, in the manifest's order, to the columns
  // of stored results. Result columns that do not belong to nodes are left out, since the filter
  // works on nodes.
  for (auto const& field : dataset.manifest().nodes.fields) fields.push_back({render::Field::Kind::Prop, field.name});
  std::vector<analysis::Meta> const held(metas.begin(), metas.end());
  for (auto const& choice : analysis::result_column_choices(held))
    if (choice.entity == analysis::ColumnEntity::Node) fields.push_back({render::Field::Kind::Analysis, choice.key});
  return fields;
}

// The switches are written first, then the style job starts, and the commands run last. The test
// for a dataset covers just the switches, which need the workspace; the other two calls get the
// state as it is.
void carry_out_style_requests(AppState& state, StyleTabRequests& requests) {
  if (dataset_open(state) && (requests.show_edges || requests.show_labels)) {
    Workspace& ws = *state.workspace;
    if (requests.show_edges) ws.style.show_edges = *requests.show_edges;
    if (requests.show_labels) ws.style.show_labels = *requests.show_labels;
    ws.style_dirty = true;
    ws.packet_dirty = true;  // the packet's edges and label candidates follow both switches
  }
  if (requests.restyle) start_style_job(state);
  run_command_line(state, requests.commands);
}

// Returns the kept lists, refilled first when they are stale. Without an open dataset the record
// comes back as it was, possibly still holding the lists of the last one, so callers test for a
// dataset first.
ControlsMemo& controls_memo(AppState const& state) {
  ControlsMemo& memo = kit_record<ControlsMemo>(global_id({"controls-memo"}));
  if (!dataset_open(state)) return memo;
  Workspace const& ws = *state.workspace;
  // A result another process stored after the list was read (an agent's or
  // orbel-graph's run) is not among the choices: the view mapping it reads
  // the list again, or the panel would name the mapping "?".
  auto const unlisted = [&] {
    std::vector<render::MappingSource> out;
    for (render::MappingSource const* mapped : {&ws.style.color.source, &ws.style.size.source})
      if (mapped->kind == render::MappingSource::Kind::Analysis &&
          std::ranges::none_of(memo.sources, [&](MappingSourceChoice const& c) { return c.second == *mapped; }))
        out.push_back(*mapped);
    return out;
  };
  // Remembering what was still missing after a fill stops endless refills. A mapping to a result
  // absent from the list makes unlisted() differ from missing and triggers one fill; if the result
  // is still not found, missing now names it, the two agree and the next frame reads nothing.
  if (!memo.filled || memo.epoch != ws.epoch || memo.names != ws.stored_results || unlisted() != memo.missing) {
    memo.epoch = ws.epoch;
    memo.names = ws.stored_results;
    memo.filled = true;
    // The metadata comes first because the filter fields are built from it, and missing is set
    // after the sources because unlisted() searches the new ones.
    memo.metas = analysis::list_stored_results(ws.dataset->root(), ws.dataset->manifest().dataset_id).readable;
    memo.sources = mapping_source_choices(state);
    memo.size_sources = mapping_source_choices(state, SourceUse::Size);
    memo.fields = filter_field_choices(*ws.dataset, memo.metas);
    memo.missing = unlisted();
    ++memo.fills;
  }
  return memo;
}

void controls_panel(AppState& state, ImRect region) {
  ControlsTab const tab = current_controls_tab();
  std::uint64_t const jobs = unfinished_job_count(state.job_list);
  std::uint64_t const filters = active_filter_items(state);
  std::array<IconTab<ControlsTab>, 5> const tabs{{
      {std::nullopt, "Layout", ControlsTab::Layout, IconKind::Graph},
      {std::nullopt, "Style", ControlsTab::Style, IconKind::Palette},
      {filters, "Filter", ControlsTab::Filter, IconKind::Filter},
      {std::nullopt, "Statistics", ControlsTab::Statistics, IconKind::BarChart},
      {jobs, "Data", ControlsTab::Data, IconKind::Table},
  }};
  // A bound value at a fixed address keeps the strip's identifier from frame to frame.
  ControlsTab& bound = kit_record<ControlsTab>(global_id({"controls-tab-strip"}));
  bound = tab;
  icon_tab_bar<ControlsTab>(bound, tabs);
  // Stored only when the strip changed the tab, so until then the environment's choice stays in
  // force.
  if (bound != tab) kit_memory().SetInt(controls_tab_id(), static_cast<int>(bound));
  // The page follows the strip's value and not tab, so a click shows the new page in the same
  // frame.
  ControlsTab const shown = bound;

  std::optional<std::string> const subtitle = controls_subtitle(shown, state);
  // The header receives a view into subtitle, which therefore has to live until the call returns.
  side_tab_header(controls_tab_label(shown), subtitle ? std::optional<std::string_view>(*subtitle) : std::nullopt,
                  static_cast<std::uint32_t>(shown), [&] { controls_tab_page(shown, state, region); });
}

void controls_tab_page(ControlsTab tab, AppState& state, ImRect) {
  switch (tab) {
    case ControlsTab::Layout: layout_page(state); break;
    case ControlsTab::Style: style_page(state); break;
    case ControlsTab::Filter: filter_page(state); break;
    case ControlsTab::Statistics: statistics_page(state); break;
    case ControlsTab::Data: data_page(state); break;
  }
}

}  // namespace orbel::app::ui
