#pragma once
// What the Layout, Statistics and Filter tabs ask for while they draw, and
// the one place that carries it out after their sections: the bodies only
// fill these records, so drawing never changes the state.
#include <optional>
#include <string>
#include <vector>

#include "analysis/params.hpp"
#include "store/layout/params.hpp"

namespace orbel::app {
class AppState;
}

namespace orbel::app::ui {

struct LayoutTabRequests {
  std::optional<std::string> load_slot;       // a stored layout to show
  std::optional<store::LayoutParams> layout;  // a layout to compute
};

struct StatisticsRequests {
  std::optional<std::string> run;     // an analysis name
  std::optional<std::string> colour;  // a result column key: "<result>" or "<result>/<column>"
  std::vector<analysis::ParamText> run_params;  // the run's parameters as the tab set them
};

struct FilterRequests {
  bool apply = false;          // the edited conditions should take effect
  bool types_changed = false;  // some edge-type switch flipped
  // One switch per type of the dataset's edge-type role, in the role's
  // order, as the tab left them.
  std::vector<bool> type_flags;
};

// The switches of the role's types: all on for no selection, else on
// exactly for the selected names.
std::vector<bool> edge_type_flags(std::vector<std::string> const& names,
                                  std::optional<std::vector<std::string>> const& selection);
// The selection for a set of switches: none when every one is on, else the
// names switched on, in the role's order.
std::optional<std::vector<std::string>> edge_type_selection(std::vector<std::string> const& names,
                                                            std::vector<bool> const& flags);

// Activates the clicked slot first, then starts the requested layout.
void carry_out_layout_requests(AppState& state, LayoutTabRequests const& requests);
// The colour request first (while a dataset is open): the node colour
// source becomes the result column and the style job starts; then the run
// with the analysis's defaults.
void carry_out_statistics_requests(AppState& state, StatisticsRequests const& requests);
// Stores the type selection when a switch flipped, then applies the filter
// once when anything was asked for.
void carry_out_filter_requests(AppState& state, FilterRequests const& requests);

}  // namespace orbel::app::ui
