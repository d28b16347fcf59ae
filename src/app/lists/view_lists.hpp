#pragma once
// Short lists built while a frame is drawn: glass levels, icon points, panel
// choices and tokens, chart outlines and tick values, over-time segments and
// the lens's members and edge curves.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/bitset.hpp"
#include "core/json/value.hpp"
#include "store/prop_type.hpp"

namespace orbel::app::lists {

struct Point2 {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(Point2 const&) const = default;
};

// (left, top, right, bottom) in screen units.
struct PlotRect {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
};

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(PixelSize const&) const = default;
};
// Texture size per level first..last: (w >> L) x (h >> L), each side at least 1.
std::vector<PixelSize> glass_level_sizes(PixelSize base, std::uint32_t first_level, std::uint32_t last_level);

// The 24-unit icon grid of a drawing rectangle.
struct IconGrid {
  float unit = 1.0f;
  Point2 origin;
};
IconGrid icon_grid(PlotRect rect);
// n + 1 points of an arc, angles in degrees, everything in grid units.
std::vector<Point2> icon_arc_points(IconGrid grid, Point2 centre, Point2 radii, float a0_degrees, float a1_degrees,
                                    std::uint32_t steps);
// The twelve points after a cubic curve's start (t = 1/12 .. 1).
std::vector<Point2> icon_curve_points(IconGrid grid, Point2 p0, Point2 p1, Point2 p2, Point2 p3);

// The pieces of a comma-separated text, trimmed of White_Space, empty ones
// dropped; duplicates stay.
std::vector<std::string> null_tokens(std::string_view text);

// The ticked names, or none (no restriction) when every box is ticked. A name
// without a box counts as ticked.
std::optional<std::vector<std::string>> chosen_edge_types(std::span<std::string const> names,
                                                          std::span<bool const> ticked);

struct FlowChoice {
  std::string_view label;
  std::string_view key;
  std::string_view tooltip;
  bool operator==(FlowChoice const&) const = default;
};
std::vector<FlowChoice> flow_choices(bool directed);

// (first, second) of the rows whose first two cells are numbers above 0; the
// plot is drawn only from 2 points on. Rows with fewer cells are skipped.
std::vector<std::pair<double, double>> tail_fit_points(std::span<std::vector<json::Value> const> rows);
inline bool tail_fit_drawn(std::span<std::pair<double, double> const> points) { return points.size() >= 2; }

// Axis position of a value: (v - lower) / max(upper - lower, 1e-300), in f32.
float axis_fraction(double v, double lower, double upper);

// One outline point per bin; `edges` are the bin edges in axis units (one more
// than the counts; missing edges give no point).
std::vector<Point2> histogram_outline(std::span<std::uint64_t const> counts, std::span<double const> edges,
                                      double lower, double upper, PlotRect rect);
// The largest bin count; the outline is drawn only when it is above 0.
double histogram_peak(std::span<std::uint64_t const> counts);

// Counts marked at heights 0.3, 0.6 and 1.0 of the square-root axis, rounded
// down to the 1-2-5 series; values below 1 dropped (repeats stay).
std::vector<double> sqrt_axis_values(double peak);

// (ceil(lower / s) + k) x s while within upper + s x 1e-9, at most 64; a
// value closer to 0 than s x 1e-9 is +0.
std::vector<double> linear_tick_values(double lower, double upper, double step);

struct Tick {
  std::string label;
  float position = 0.0f;
  bool shown = true;
  bool operator==(Tick const&) const = default;
};
using TickLabel = std::string (*)(double);

// Ticks of a logarithmic axis spanning under a decade: the positive values at
// (log10 v - lower) / max(upper - lower, 1e-300); bounds in decimal logs.
std::vector<Tick> log_axis_ticks(std::span<double const> values, double lower, double upper, TickLabel label);

struct Segment {
  float start = 0.0f;
  float end = 0.0f;
  bool operator==(Segment const&) const = default;
};
// The view's scale: (plot height - 66) / largest slice sum, 1 without slices.
float over_time_scale(float plot_height, std::optional<std::uint64_t> largest_slice_sum);
// Per slice, one segment per count from top + 4, `gap` apart.
std::vector<std::vector<Segment>> over_time_segments(std::span<std::vector<std::uint64_t> const> slice_counts,
                                                     float top, float scale, float gap = 3.0f);

struct PropDecl {
  std::string name;
  store::PropType type;
};
// Names of the categorical properties, in declaration order.
std::vector<std::string> categorical_property_names(std::span<PropDecl const> decls);
// `chosen` when it is offered, else the first name (none when none is offered).
std::optional<std::string> grouping_choice(std::span<std::string const> offered, std::string_view chosen);

// Keeps the candidates whose mask bit is set (all without a mask) and whose
// position lies within r of the centre (squared distance, doubles).
void keep_lens_nodes(std::vector<std::uint32_t>& candidates, std::span<Point2 const> positions, double cx,
                     double cy, double r, analysis::BitSet const* node_mask);
// Keeps the candidate edges whose endpoints pass the node mask and which pass
// the first edge mask or, failing it, the second.
void keep_lens_edges(std::vector<std::uint64_t>& candidates, std::span<std::uint32_t const> sources,
                     std::span<std::uint32_t const> targets, analysis::BitSet const* node_mask,
                     analysis::BitSet const* first_edge_mask, analysis::BitSet const* second_edge_mask);

struct LensView {
  double cx = 0.0;
  double cy = 0.0;
  double radius = 1.0;     // world units
  Point2 screen_centre;
  float screen_radius = 1.0f;
  float strength = 0.0f;   // f
};
// Screen points of an edge through the lens for samples first..last (t = k/8),
// ending before the first sample outside the circle.
std::vector<Point2> lens_edge_points(Point2 a, Point2 b, LensView const& lens, std::uint32_t first = 0,
                                     std::uint32_t last = 8);
// All nine samples (t = 0, 1/8, ..., 1) written into `out` without
// allocating, ending before the first outside the circle; returns the count.
inline constexpr std::size_t kLensEdgeSamples = 9;
std::size_t lens_edge_points(Point2 a, Point2 b, LensView const& lens, std::span<Point2, kLensEdgeSamples> out);

}  // namespace orbel::app::lists
