#pragma once
// The axis machinery both charts share: the number format of every tick
// label and readout, the tick generator for linear, logarithmic and
// whole-number axes, the painters of the two axes with their grid lines,
// the axis titles, the boxed value badge and the line of counts under a
// chart. UI thread only where it paints; nothing is kept between frames.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/charts/chart_data.hpp"
#include "app/kit/facade.hpp"

namespace orbel::app::charts {

struct AxisTick {
  std::optional<std::string> label;  // none for minor, unlabelled ticks
  float pos = 0.0f;                  // 0 at the axis's lo, 1 at its hi
  bool major = true;                 // major ticks get a grid line and a longer mark
  bool operator==(AxisTick const&) const = default;
};

// "0", "NaN"/"inf"/"-inf", "1.5k", "2.5M", "1000B", "1.2e-4", "42", "12.3".
std::string format_chart_number(double x);
// Drops trailing zero digits after a point, then a trailing point; a text
// without a point is returned unchanged.
std::string trim_decimal_zeros(std::string s);

// The 1-2-5 step for a span and a target count; none when not finite and
// above 0.
std::optional<double> nice_tick_step(double span, double target);

// Ticks in increasing position for an axis drawn `length` points long.
std::vector<AxisTick> axis_ticks(ChartAxis const& axis, float length);

// The value at fraction `f` of the axis (clamped to 0..1), in data units.
double axis_value(ChartAxis const& axis, double f);

void draw_x_axis(Painter const& painter, ImRect plot, std::vector<AxisTick> const& ticks);
void draw_y_axis(Painter const& painter, ImRect plot, std::vector<AxisTick> const& ticks);
// "↑ {y}" above the plot's top-left corner, "{x} →" ending at its right edge.
void draw_axis_titles(Painter const& painter, ImRect plot, std::string_view x_title, std::string_view y_title);

enum class BadgeAlign : std::uint8_t { Left, Centre, Right };
// A small box with the text; its top at the anchor, or centred on it.
void draw_value_badge(Painter const& painter, BadgeAlign align, bool centred_vertically, std::string_view text,
                      ImVec2 anchor);

// "{} nodes  ·  {} without a value  ·  {} in the node set" (parts with 0
// left out; with a log axis the second says the nodes a log scale cannot
// draw) and its hover text, if any.
struct SummaryLine {
  std::string text;
  std::optional<std::string> hover;
  bool operator==(SummaryLine const&) const = default;
};
SummaryLine chart_summary(ChartData const& data);
// Shows the summary as a small grey label in the current window.
void chart_summary_line(ChartData const& data);

}  // namespace orbel::app::charts
