#pragma once
// The small rows the histogram and scatterplot charts share: the axis row
// that picks a charted field and its scale, the legend of the two bar colours
// with the help hover, and the busy row shown while bins are computed. The
// rows change only the values their chart hands them.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/kit/facade.hpp"

namespace orbel::app::ui {

// An axis scale: 0 linear, 1 logarithmic. Charts that keep a log flag bind
// the same two values as false and true.
inline constexpr std::uint8_t kAxisLinear = 0;
inline constexpr std::uint8_t kAxisLog = 1;

struct AxisScaleChoice {
  std::string_view label;
  std::uint8_t value;
  std::string_view tooltip;
};
inline constexpr std::array<AxisScaleChoice, 2> kAxisScaleChoices{{
    {"Linear", kAxisLinear, "Linear axis"},
    {"Log", kAxisLog, "Logarithmic axis: values \u2264 0 are left out"},
}};

// The bars of every node that passes the display filter, and of the node set.
inline constexpr ImU32 kChartNodesColour = IM_COL32(255, 255, 255, 110);
inline constexpr ImU32 kChartNodeSetColour = IM_COL32(0xed, 0xed, 0xed, 255);

// Written with the modifier glyphs; shown through format_shortcut.
inline constexpr std::string_view kChartHelpText =
    "Charts count the nodes that pass the display filter; the node set is drawn on its own scale.\n\n"
    "Drag across a chart to make that range the node set: \u2318 adds to it, \u2325 subtracts, \u21e7 intersects.";

// The scale switch: 96 x 24 in the axis row, as wide as the space available
// elsewhere (at least 40 per choice).
Response axis_scale_control(std::uint8_t& scale);
Response axis_scale_control(bool& log);

// A drop-down as wide as the space available under `combo_id`, showing the
// selected field's label ("—" while there is none) and listing every field
// by its label; its list is at most 360 high. True when a pick changed the selection.
bool chart_field_combo(std::string_view combo_id, std::span<std::string const> fields, std::string& selected);

// One axis row, 24 high: the axis letter in a 12-point slot when given, the
// field combo over the width less 96 and one item gap, the scale switch in
// the last 96.
void chart_axis_row(std::optional<std::string_view> letter, std::string_view combo_id,
                    std::span<std::string const> fields, std::string& selected, std::uint8_t& scale);
void chart_axis_row(std::optional<std::string_view> letter, std::string_view combo_id,
                    std::span<std::string const> fields, std::string& selected, bool& log);

// The 14-point info icon in #7f7f7f whose hover text is the chart help.
Response charts_info_tip();

// "Nodes" and "Node set" with their swatches, then the info icon; 6 apart.
void chart_legend_row();

// The kit spinner of 12 and "Binning…".
void binning_row();

}  // namespace orbel::app::ui
