#pragma once
// Communities over time: the stored "temporal" result's per-slice partitions
// as an alluvial chart. Each slice keeps its 12 largest communities and one
// grey bar for the rest; ribbons count the members moving between the bars of
// consecutive slices; a bar keeps its colour while at least half of its
// members came from one community bar of the slice before. The record and the
// chart's geometry are plain functions; the panel only draws them.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "core/budget.hpp"
#include "core/job.hpp"
#include "store/dataset.hpp"

namespace orbel::app {

class AppState;

struct SliceBar {
  // -1: the smaller communities together. A community's label is kept in
  // 32 signed bits, so labels of 2^31 and above read negative here; the
  // column's value is community_label(label).
  std::int32_t label = 0;
  std::uint64_t members = 0;
  bool operator==(SliceBar const&) const = default;
};

struct SliceFlow {
  std::uint64_t from = 0;  // bar index in slice i
  std::uint64_t to = 0;    // bar index in slice i + 1
  std::uint64_t members = 0;
  bool operator==(SliceFlow const&) const = default;
};

// Shared and read-only once built.
struct CommunitiesOverTime {
  std::vector<std::vector<SliceBar>> bars;       // per slice, top to bottom
  std::vector<std::vector<SliceFlow>> flows;     // per consecutive slice pair
  std::vector<std::vector<std::uint64_t>> colours;  // colour id per bar
  std::vector<std::string> slice_labels;         // possibly empty
};

namespace views {

inline constexpr std::size_t kSliceBarsKept = 12;
inline constexpr std::int32_t kRestBar = -1;
inline constexpr std::uint32_t kNoCommunity = 0xFFFFFFFFu;

// The label of a community bar as its slice column holds it. The all-ones
// value is never a community, so no community bar is confused with the rest.
constexpr std::uint32_t community_label(std::int32_t bar_label) { return static_cast<std::uint32_t>(bar_label); }

// The bars of one slice from its labels (kNoCommunity not counted).
std::vector<SliceBar> slice_bars(std::span<std::uint32_t const> labels);
// The flows from slice a's bars to slice b's, sorted by from, then to.
std::vector<SliceFlow> slice_flows(std::span<std::uint32_t const> a, std::span<SliceBar const> bars_a,
                                   std::span<std::uint32_t const> b, std::span<SliceBar const> bars_b);
// The colour id of every bar, slice by slice.
std::vector<std::vector<std::uint64_t>> track_colours(std::span<std::vector<SliceBar> const> bars,
                                                      std::span<std::vector<SliceFlow> const> flows);
// The record from per-slice label columns (each one label per node).
CommunitiesOverTime communities_from_slices(std::span<std::vector<std::uint32_t> const> slices);

// The record of the dataset's stored "temporal" result. A slice column that
// does not hold one label per node fails with "`slice{}` holds {} labels, the
// dataset has {} nodes". With a budget, the slice labels (4 bytes per node
// and slice, and one column as it is read) are reserved before the first
// read, a refusal failing with its text. A set `cancel` flag, looked at
// before every slice read and slice pair, stops the work with the text
// kOverTimeCancelled.
std::expected<CommunitiesOverTime, std::string> track_communities_over_time(store::Dataset const& dataset,
                                                                           core::MemoryBudget const* budget = nullptr,
                                                                           core::CancelFlag const* cancel = nullptr);
inline constexpr std::string_view kOverTimeCancelled = "cancelled";

// The chart's geometry in the painting area `area`.
struct OverTimeGeometry {
  float scale = 0;                                 // points per member
  std::vector<float> column_x;                     // left of each slice's bars
  std::vector<std::vector<ImRect>> bar_rects;      // drawn rectangles (at least 1 point high)
  std::vector<std::vector<float>> bar_tops;
};
OverTimeGeometry over_time_geometry(CommunitiesOverTime const& record, ImRect area);

// A slice's label under the axis: its left edge and measured width.
struct AxisLabel {
  float left = 0;
  float width = 0;
};
// Points between two labels drawn side by side.
inline constexpr float kAxisLabelGap = 6.0f;
// The labels drawn, left to right: the first and the last always (the first
// alone where the two would touch), and between them each one that keeps
// `gap` points from the one drawn before it and from the last.
std::vector<std::size_t> shown_axis_labels(std::span<AxisLabel const> labels, float gap);

// The bar under the pointer (each rectangle widened by 2 points).
struct BarHit {
  std::size_t slice = 0;
  std::size_t bar = 0;
};
std::optional<BarHit> over_time_hit(OverTimeGeometry const& geometry, ImVec2 pointer);

// The colour of a bar: the categorical ramp at colour id mod 32, opaque; the
// rest bar grey 110. A ribbon takes its source's colour at 35%, premultiplied.
ImU32 bar_colour(std::int32_t label, std::uint64_t colour_id);
ImU32 ribbon_colour(ImU32 bar);

// A click on slice `slice`'s community `label` (never the rest bar): the
// node set of "analysis:temporal/slice{slice} = label", replacing the set.
std::expected<void, std::string> select_slice_community(AppState& state, std::size_t slice, std::int32_t label);

// The "Communities over time" window's body: the chart over the available
// width and the height its caption leaves, then the caption, so that the
// caption is always inside the window.
void draw_communities_over_time(AppState& state);

// The body's height at a content width of `width` points when the chart is
// at its preferred height: what the window is sized to (caption included).
float over_time_content_height(float width);

}  // namespace views
}  // namespace orbel::app
