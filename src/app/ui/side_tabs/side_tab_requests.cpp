/*
 * Converts edge-type switches to and from a stored selection of names, and applies to the
 * application state what the tabs recorded while drawing. In a selection, no value means every
 * type, while an empty list means none, and the two must not be confused. Where a request changes
 * the workspace, the change is written before the matching job is started.
 */
#include "app/ui/side_tabs/side_tab_requests.hpp"

#include <algorithm>

#include "analysis/run.hpp"
#include "app/state/app_state.hpp"
#include "app/state/derived_views.hpp"
#include "app/state/layouts.hpp"
#include "app/state/node_sets.hpp"
#include "render/source.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"

namespace orbel::app::ui {

std::vector<bool> edge_type_flags(std::vector<std::string> const& names,
                                  std::optional<std::vector<std::string>> const& selection) {
  std::vector<bool> flags(names.size(), true);
  if (!selection) return flags;
  // Selected names that are not in `names` have no switch and are silently ignored.
  for (std::size_t i = 0; i < names.size(); ++i)
    flags[i] = std::find(selection->begin(), selection->end(), names[i]) != selection->end();
  return flags;
}

std::optional<std::vector<std::string>> edge_type_selection(std::vector<std::string> const& names,
                                                            std::vector<bool> const& flags) {
  bool all_on = true;
  std::vector<std::string> on;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // A switch missing from a short list counts as off: nothing is shown
    // that the tab did not draw switched on.
    bool const flag = i < flags.size() && flags[i];
    all_on = all_on && flag;
    if (flag) on.push_back(names[i]);
  }
  // For a, b, c with b off the result is {a, c}; with all off it is an empty list. No names at all
  // also ends here, as `all_on` is never cleared.
  if (all_on) return std::nullopt;
  return on;
}

void carry_out_layout_requests(AppState& state, LayoutTabRequests const& requests) {
  if (requests.load_slot) activate_layout_slot(state, *requests.load_slot);
  if (requests.layout) start_layout_job(state, *requests.layout);
}

void carry_out_statistics_requests(AppState& state, StatisticsRequests const& requests) {
  // Without an open dataset the colour request is dropped, but a run request below is still passed
  // on.
  if (requests.colour && state.workspace && state.workspace->dataset) {
    state.workspace->style.color.source = render::parse_mapping_source("analysis:" + *requests.colour);
    start_style_job(state);
  }
  if (requests.run) {
    analysis::AnalysisRequest request = analysis::new_analysis_request(*requests.run);
    // Replaces the parameters of the new request as a whole, even when the tab's list is empty.
    request.params = requests.run_params;
    run_analysis(state, std::move(request));
  }
}

void carry_out_filter_requests(AppState& state, FilterRequests const& requests) {
  if (!state.workspace) return;
  Workspace& ws = *state.workspace;
  if (requests.types_changed && ws.dataset) {
    auto const& role = ws.dataset->manifest().edge_semantics.type;
    // A dataset without an edge-type role gets no selection, so an earlier one is cleared.
    ws.edge_view_edit.types = role ? edge_type_selection(role->names, requests.type_flags) : std::nullopt;
  }
  // One start covers both flags, so a flipped switch together with "apply" does not start the job
  // twice.
  if (requests.apply || requests.types_changed) start_filter_job(state);
}

}  // namespace orbel::app::ui
