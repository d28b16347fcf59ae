#pragma once
// Lists of the panels, actions and analysis views: label candidates, lasso
// and spinner points, the frame chart, menu shortcuts, legend reset commands,
// activity lines, version numbers, manifest members, chart bins, ticks and
// keys, hive and BioFabric pieces, Sankey bars, slice labels, profile rows
// and matrix members.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/bitset.hpp"
#include "app/lists/panel_orders.hpp"
#include "app/lists/view_lists.hpp"
#include "app/lists/view_orders.hpp"
#include "core/json/value.hpp"
#include "script/command.hpp"

namespace orbel::app::lists {

// The part of the world on screen, x0 <= x1 and y0 <= y1.
struct WorldRect {
  float x0 = 0.0f;
  float y0 = 0.0f;
  float x1 = 0.0f;
  float y1 = 0.0f;
};

// What decides whether a marked node is a label candidate: mark byte per
// node (0 unmarked, k the k-th mark entry), each entry's label flag, the
// view's node mask and the node positions.
struct LabelSource {
  std::span<std::uint8_t const> mark_of;
  std::span<bool const> label_flags;  // entry k at k - 1
  analysis::BitSet const* node_mask = nullptr;
  std::span<Point2 const> positions;
};
inline constexpr std::size_t kCanvasLabelCandidates = 300;
inline constexpr std::size_t kLabelRequestCandidates = 1000;

bool any_label_flag(std::span<bool const> label_flags);
// A node past the mark array counts unmarked; bounds of the rectangle are in.
bool labelled_node_in_rect(LabelSource const& source, std::uint32_t node, WorldRect rect);
// The first `limit` marked nodes (style order) that qualify; none at all when
// no mark entry has its label flag set.
std::optional<std::vector<std::uint32_t>> label_candidates(LabelSource const& source,
                                                           std::span<std::uint32_t const> marked_nodes,
                                                           WorldRect rect, std::size_t limit);

struct LassoCamera {
  Point2 canvas_origin;      // points
  float pixels_per_point = 1.0f;
  Point2 canvas_pixels;      // canvas size in pixels
  float zoom = 1.0f;         // pixels per world unit
  Point2 centre;             // world
};
std::vector<Point2> lasso_world_points(std::span<Point2 const> stroke, LassoCamera const& camera);

// a = a0 + k x 0.0625 x pi x 1.2 for k = first..last; point = centre + r (cos a, sin a).
std::vector<Point2> spinner_points(std::uint32_t first, std::uint32_t last, float a0, Point2 centre, float radius);

// Frame times (ms, oldest first) to points; the newest lies on the right edge,
// 33.3 ms and more on the top edge.
std::vector<Point2> frame_chart_points(std::span<float const> frame_times, PlotRect rect);

struct MenuEntry {
  bool separator = false;
  std::uint8_t command = 0;
  std::string label;
  std::optional<std::string> key;
  bool shift = false;
};
// Shortcuts of the commands that have one, except those in `left_out` (the
// clipboard and select-all commands), in table order.
std::vector<Shortcut> menu_shortcuts(std::span<MenuEntry const> entries, std::span<std::uint8_t const> left_out);

// "category-color {name} auto" per name in byte order; "class-color {k+1}
// auto" per class index in ascending order. Appended to `commands`.
void append_category_resets(std::vector<script::ScriptCommand>& commands, std::vector<std::string> names);
void append_class_resets(std::vector<script::ScriptCommand>& commands, std::vector<std::uint32_t> classes);

struct ActivityEntry {
  std::chrono::steady_clock::time_point stamp;
  std::string text;
};
// The 8 newest entries, newest first, as "{:>4.0f} s ago  {}".
std::vector<std::string> activity_lines(std::deque<ActivityEntry> const& log, std::chrono::steady_clock::time_point now);

// The "."-separated pieces as numbers; a piece that is not an optional "+"
// and decimal digits fitting in 64 bits counts 0.
std::vector<std::uint64_t> version_numbers(std::string_view text);

std::vector<std::string> attribute_lines(std::span<std::pair<std::string, std::string> const> pairs);

struct EditorColumn {
  std::string name;
  std::string type;
  bool property = false;
};
// ("name", {"type": ..., "nullable": true}) per property column not left out.
std::vector<std::pair<std::string, json::Value>> manifest_members(std::span<EditorColumn const> columns,
                                                                  std::span<std::string const> left_out);

struct AxisSource {
  std::string key;
  bool log = false;
};
struct ColumnSummary {
  std::string key;
  double lower = 0.0;
  double upper = 1.0;
  bool log = false;
  bool integer = false;
  bool operator==(ColumnSummary const&) const = default;
};
std::vector<ColumnSummary> initial_column_summaries(std::span<AxisSource const> sources);
// "{}|{}|{}" of the joined "{key}:{log}" items and the panel's two fields.
std::string chart_request_key(std::span<AxisSource const> sources, std::string_view second, std::string_view third);

// 65 bin edges of a summary. For integer sources every edge lies halfway
// between two integers (repeats dropped, logs taken back on a log axis).
std::vector<double> histogram_edges(ColumnSummary const& summary);

// Ticks of the square-root count axis: height sqrt(v / max(largest, 1)).
std::vector<Tick> sqrt_count_ticks(std::span<double const> values, double largest_bin, TickLabel label);
// Ticks of a linear axis at axis_fraction(v, lower, upper).
std::vector<Tick> linear_axis_ticks(std::span<double const> values, double lower, double upper, TickLabel label);

struct SubgraphEdge {
  std::uint64_t source = 0;  // node positions
  std::uint64_t target = 0;
  std::uint64_t count = 1;
};
// Per node: 0 sends only, 1 both or neither, 2 receives only.
std::vector<std::uint8_t> hive_roles(std::uint64_t node_count, std::span<SubgraphEdge const> edges);
std::vector<std::uint64_t> hive_axis_nodes(std::span<std::uint8_t const> roles, std::uint8_t axis);
// Sum of edge counts at each node, out and in (the hive's axis key).
std::vector<std::uint64_t> weighted_degrees(std::uint64_t node_count, std::span<SubgraphEdge const> edges);
// Edges at each node, each edge once at each end (the BioFabric row key).
std::vector<std::uint64_t> edge_degrees(std::uint64_t node_count, std::span<SubgraphEdge const> edges);
std::vector<EdgeRows> biofabric_edges(std::span<SubgraphEdge const> edges, std::span<std::uint64_t const> row_of);

// Row and column sums of a matrix stored row after row.
struct Totals {
  std::vector<std::uint64_t> rows;
  std::vector<std::uint64_t> columns;
  bool operator==(Totals const&) const = default;
};
Totals matrix_totals(std::span<std::uint64_t const> cells, std::size_t row_count, std::size_t column_count);
std::vector<Segment> sankey_bars(std::span<std::uint64_t const> totals, std::uint64_t grand_total, float start,
                                 float scale, float gap = 4.0f);

// The second cell of each row when it is text, cut to 10 characters.
std::vector<std::string> slice_labels(std::span<std::vector<json::Value> const> rows);

struct ProfileRow {
  std::string label;
  std::uint64_t count = 0;
  bool operator==(ProfileRow const&) const = default;
};
inline constexpr std::uint32_t kNoValueCode = 4294967295u;
// The first 8 pairs as ("(none)" | "#{code}" | the value's name, count).
std::vector<ProfileRow> profile_rows(std::span<CodeCount const> pairs, std::string_view column_name,
                                     std::span<std::optional<std::string> const> value_names);

std::vector<std::uint32_t> group_members(std::span<std::uint32_t const> group_of, std::uint32_t group);

}  // namespace orbel::app::lists
