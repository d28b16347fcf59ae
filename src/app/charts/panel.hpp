#pragma once
// The charts panel: a title header with the number of counted nodes, the
// legend of the two series, and the collapsible "Distribution" and
// "Scatterplot" sections, each headed by the pickers of its axes.
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orbel::app {
class AppState;
}

namespace orbel::app::charts {

struct ChartsState;

// The axis keys both sections offer: in-degree and out-degree (degree on an
// undirected dataset), "prop:{}" per
// numeric node property in declared order, "analysis:{}/{}" per numeric node
// column of each stored result in the state's order; empty without a dataset.
std::vector<std::string> chart_axis_choices(AppState const& state);

// A degree axis the dataset does not offer moves to the one it does: in- and
// out-degree (where the charts start) to the degree of an undirected
// dataset, the degree to in-degree on a directed one. Other keys stay.
void keep_axes_among(ChartsState& charts, std::span<std::string const> choices);

// The header's subtitle: "{} nodes" of the histogram's data, if any.
std::optional<std::string> charts_subtitle(AppState const& state);

void charts_panel(AppState& state);
void histogram_section_body(AppState& state, std::span<std::string const> choices);
void scatter_section_body(AppState& state, std::span<std::string const> choices);

}  // namespace orbel::app::charts
