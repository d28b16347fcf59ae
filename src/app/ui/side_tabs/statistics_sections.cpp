/*
 * Draws the bodies of the statistics tab afresh on each call, from the manifest, registry and
 * result metadata it is handed. The analyses are not run here: a click on a run button leaves the
 * analysis name in `run_request` for the caller to act on. What has to outlast a frame is kept
 * outside the functions: the reasons in the caller's cache, the slice width text in a kit record,
 * and the result views in `views`. `analysis_reasons` supplies the list that `analyses_section`
 * reads by registry index, so both must be given the same registry.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/ui/side_tabs/statistics_sections.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "analysis/run.hpp"
#include "app/kit/numbers.hpp"
#include "app/kit/widgets.hpp"
#include "app/ui/side_tabs/label_rows.hpp"
#include "app/ui/side_tabs/result_view.hpp"
#include "app/kit/row_layout.hpp"
#include "app/kit/section.hpp"
#include "app/ui/side_tabs/side_rows.hpp"
#include "app/kit/text_looks.hpp"
#include "core/utf8.hpp"
#include "store/dataset.hpp"

namespace orbel::app::ui {
namespace {

constexpr float kTileGap = 6.0f;

// Compares whole names exactly, so a job marks its analysis as running only when its label equals
// the analysis name.
bool listed(std::span<std::string const> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

OverviewFigures overview_figures(std::uint64_t nodes, std::uint64_t edges, bool directed) {
  // An undirected edge counts at both of its ends, a directed one only at its source. With 4 nodes
  // and 3 edges the undirected mean is 2·3/4 = 1.5 and the density 6/12 = 0.5; directed they are
  // 0.75 and 0.25.
  double const k = directed ? 1.0 : 2.0;
  auto const n = static_cast<double>(nodes);
  auto const e = static_cast<double>(edges);
  OverviewFigures f;
  if (nodes > 0) f.mean_degree = k * e / n;
  // The product is formed in doubles, so a large node count cannot overflow 64 bits. A single node
  // would make the divisor 0 and keeps the default density instead.
  if (nodes >= 2) f.density = k * e / (n * (n - 1.0));
  return f;
}

void overview_stats_section(store::Manifest const& m) {
  OverviewFigures const f = overview_figures(m.node_count, m.edge_count, m.directed);
  // Two tiles and one gap share the row, rounded down to whole pixels: 301 available gives (301 −
  // 6) / 2 = 147.5, so 147 each.
  float const width = std::floor((ImGui::GetContentRegionAvail().x - kTileGap) / 2.0f);
  std::pair<std::string, std::string> const counts[] = {{"Nodes", format_grouped_u64(m.node_count)},
                                                        {"Edges", format_grouped_u64(m.edge_count)}};
  stat_tile_row(counts, width, kTileGap);
  std::pair<std::string, std::string> const figures[] = {
      {m.directed ? "Mean out-degree" : "Mean degree", format_compact_number(f.mean_degree)},
      {"Density", format_compact_number(f.density)}};
  stat_tile_row(figures, width, kTileGap);
  ImGui::Dummy(ImVec2(0.0f, 2.0f));
  key_value_row("Direction", m.directed ? "directed" : "undirected");
  key_value_row("Self-loops", format_grouped_u64(m.stats.self_loops));
  key_value_row("Isolated nodes", format_grouped_u64(m.stats.isolated_nodes));
  if (m.directed) {
    key_value_row("Max out / in",
                  format_grouped_u64(m.stats.max_out_degree) + " / " + format_grouped_u64(m.stats.max_in_degree));
  } else {
    key_value_row("Max neighbours", format_grouped_u64(m.stats.max_sym_degree));
  }
}

std::span<std::optional<std::string> const> analysis_reasons(AnalysisReasons& cache, analysis::AnalysisList registry,
                                                             store::Dataset const& dataset) {
  std::string const& id = dataset.manifest().dataset_id;
  // The length check refills the cache when the registry has grown or shrunk. The entries
  // themselves are not compared, so one cache must stay with one registry.
  if (cache.dataset_id != id || cache.reasons.size() != registry.size()) {
    cache.dataset_id = id;
    cache.reasons.clear();
    cache.reasons.reserve(registry.size());
    for (analysis::Analysis const* a : registry) cache.reasons.push_back(analysis::requirements_message(*a, dataset));
  }
  // The span points into the cache and goes stale at the next refill, so it should not be held
  // beyond the cache or across a call for another dataset.
  return cache.reasons;
}

std::string result_summary_text(analysis::ResultStatus const& status) {
  return core::lowercase_full(analysis::result_status_text(status));
}

void analysis_run_control(ImRect row, bool running, bool has_result, std::optional<std::string> const& reason,
                          analysis::Analysis const& analysis, std::optional<std::string>& run_request) {
  // Places are handed out from the row's right end. While the analysis runs the function returns
  // before the button exists, so this row cannot ask for a second run.
  RightToLeft places(row, 4.0f);
  if (running) {
    ImVec2 const size = measure_text("Running", 11.0f);
    draw_at(places.place(size.x, size.y).Min, [] { return small_grey_label("Running"); });
    return;
  }
  KitButton const button{has_result ? "Rerun" : "Run", true, false, ButtonStyle::Secondary,
                         has_result ? IconKind::Refresh : IconKind::Play};
  ImRect const at = places.place(kit_button_width(button), 20.0f);
  bool const enabled = !reason.has_value();
  draw_at(at.Min, [&] {
    ImGui::BeginDisabled(!enabled);
    Response const r = kit_button(button);
    // ImGui reports a disabled item as not hovered unless this flag is given, and the query
    // concerns the last item, so it has to follow the button directly.
    bool const hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    ImGui::EndDisabled();
    if (enabled) {
      on_hover_text(r, analysis.description());
      if (r.clicked) run_request = std::string(analysis.name());
    } else if (hovered) {
      ImGui::SetTooltip("%s", ("Does not apply: " + *reason).c_str());
    }
    return r;
  });
}

void analyses_section(analysis::AnalysisList registry, std::span<std::optional<std::string> const> reasons,
                      std::span<std::string const> results, std::span<std::string const> active_labels,
                      std::optional<std::string>& run_request, std::vector<analysis::ParamText>* run_params) {
  for (std::size_t i = 0; i < registry.size(); ++i) {
    analysis::Analysis const& a = *registry[i];
    // Skipped entries still use up an index, which keeps `i` in step with `reasons` and with the
    // pushed ID.
    if (a.experimental()) continue;
    bool const running = listed(active_labels, a.name());
    bool const has_result = listed(results, a.name());
    // A `reasons` list shorter than the registry counts as no objection, so the remaining rows are
    // enabled.
    std::optional<std::string> const reason = i < reasons.size() ? reasons[i] : std::nullopt;
    // The index scopes the widget IDs below. Without it each row with a slice field would share
    // the same kit record and input ID.
    ImGui::PushID(static_cast<int>(i));
    ImVec2 const start = ImGui::GetCursorScreenPos();
    float const width = ImGui::GetContentRegionAvail().x;
    // The title is cut where the run control begins rather than run under it.
    float const control =
        running ? measure_text("Running", 11.0f).x
                : kit_button_width({has_result ? "Rerun" : "Run", true, false, ButtonStyle::Secondary, IconKind::Play});
    // The lower bound stops the rectangle from turning inside out in a narrow panel: width 300 and
    // control 70 leave 222 for the title, width 60 leaves 0.
    ImGui::PushClipRect(start, start + ImVec2(std::max(width - control - 8.0f, 0.0f), 24.0f), true);
    analysis_row(analysis_row_input(a, running, has_result, reason));
    ImGui::PopClipRect();
    // Taken before the control is drawn, so that a click on this row can be told from a request
    // already pending. Otherwise a slice row below the clicked one would add its own width to that
    // run.
    bool const was_asked = run_request.has_value();
    analysis_run_control(ImRect(start, start + ImVec2(width, 24.0f)), running, has_result, reason, a, run_request);
    if (!reason) {
      for (analysis::ParamSpec const& spec : a.params()) {
        if (spec.name != "slice") continue;
        // The width a run slices time by: the default fits a span of months,
        // not one of days, so it is offered where the run starts.
        std::string& width_text = kit_record<std::string>(ImGui::GetID("slice-width"));
        // The default is written only into an empty text, so a typed width stays, while a field
        // left empty gets the default back on the next draw.
        if (width_text.empty())
          if (std::string const* d = spec.default_value.as_string()) width_text = *d;
        small_grey_label("Slice width");
        ImGui::SameLine();
        // ImGui gives zero and negative item widths a meaning of their own, hence the minimum of
        // 1.
        ImGui::SetNextItemWidth(std::min(96.0f, std::max(ImGui::GetContentRegionAvail().x, 1.0f)));
        string_input("##slice-width", spec.description.c_str(), width_text);
        // Read after the input has been drawn, so an edit made in the same frame as the click is
        // included.
        if (!was_asked && run_request && run_params) run_params->emplace_back("slice", width_text);
      }
    }
    ImGui::PopID();
  }
}

void results_section(std::span<analysis::Meta const> results, ResultViews& views, TableLoader const& load,
                     std::optional<std::string>& colour_request) {
  for (analysis::Meta const& meta : results) {
    // The name is both title and key, so names must be unique among the held results for each
    // section to have its own key.
    Section section = new_section(meta.name);
    section.with_key("analysis", meta.name)
        .set_default_open(meta.name == "dist")
        .with_summary(result_summary_text(meta.status));
    show_section(section, [&](bool) { result_view(meta, views, load, colour_request); });
  }
}

}  // namespace orbel::app::ui
