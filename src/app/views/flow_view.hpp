#pragma once
// The attribute flow view: edges between the values of one categorical node
// property and the communities of the colouring, as three columns of stacked
// bars joined by ribbons. The geometry is computed by plain functions so it
// can be checked without a frame; the drawing only paints what they return.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/kit/facade.hpp"

namespace orbel::render {
struct CategoryInfo;
}

namespace orbel::app {
class AppState;
}

namespace orbel::app::views {

inline constexpr std::size_t kRibbonStations = 21;
inline constexpr std::size_t kRibbonVertices = 2 * kRibbonStations;
inline constexpr std::size_t kRibbonTriangles = 2 * (kRibbonStations - 1);
inline constexpr float kFlowSegmentGap = 4.0f;

// One ribbon band: per station, the top vertex then the bottom one; triangles
// (2k, 2k+1, 2k+2) and (2k+1, 2k+3, 2k+2) for consecutive stations.
struct RibbonMesh {
  std::array<ImVec2, kRibbonVertices> positions{};
  std::array<std::uint32_t, 3 * kRibbonTriangles> indices{};
};

// The band from (x0, y0) with thickness h0 to (x1, y1) with thickness h1:
// its top edge follows the smoothstep (3 - 2u)u², and it is never thinner
// than 0.5.
RibbonMesh ribbon_mesh(float x0, float y0, float h0, float x1, float y1, float h1);
// Adds the band as one mesh in `colour` (straight alpha).
void draw_ribbon(Painter const& painter, ImU32 colour, float x0, float y0, float h0, float x1, float y1,
                 float h1);

// One bar segment of a column: its top and height, in points.
struct FlowSegment {
  float top = 0.0f;
  float height = 0.0f;
};
// Stacks one segment per total from `top`: the usable height (height minus a
// gap of 4 between neighbours) is shared in proportion total / divisor, where
// the divisor is the table's whole count, at least 1.
std::vector<FlowSegment> flow_segments(std::span<const std::uint64_t> totals, float top, float height,
                                       std::uint64_t whole_count);

// The middle bar's label of a community: the name without a leading
// "community ", or "#" and the label number when it has no name.
std::string flow_community_label(std::string_view name, std::int64_t label);

// The property the view shows: `current` when it is still among `names`,
// else the first; empty when there is none.
std::string choose_flow_attribute(std::span<const std::string> names, std::string_view current);

// The flows of one table, laid out in a rectangle.
struct FlowTableView {
  std::size_t values = 0;       // V, the last one being the gathered rest
  std::size_t communities = 0;  // C + 1 columns, the last one gathering the rest
  std::span<const std::uint64_t> to_community;    // V x (C + 1)
  std::span<const std::uint64_t> from_community;  // (C + 1) x V
};

struct FlowRibbon {
  float x0 = 0, y0 = 0, h0 = 0, x1 = 0, y1 = 0, h1 = 0;
  std::size_t community = 0;
};

struct FlowLayout {
  float left_bar = 0, middle_bar = 0, right_bar = 0;  // bar left edges; bars are 14 wide
  std::vector<FlowSegment> left, middle, right;
  std::vector<FlowRibbon> ribbons;  // left ribbons, then right ribbons
  std::uint64_t edges = 0;          // the sum of the incoming counts
};
inline constexpr float kFlowBarWidth = 14.0f;

// Bars and ribbons of `table` in `rect`. A table shorter than its stated
// shape is treated as all zeros beyond its end.
FlowLayout layout_flows(FlowTableView const& table, ImRect rect);

// The key a flow table is counted for: the colouring's source text, the
// property and the colouring's revision.
std::string flow_request_key(std::string_view source, std::string_view property, std::uint64_t revision);

// A ribbon's straight colour for community column `column` of `labels`: the
// category colour, (92, 94, 105) without one, (110, 110, 110) for the
// gathered column; painted at alpha 115 with each channel x 0.45.
ImU32 flow_ribbon_colour(render::CategoryInfo const* categories, std::span<const std::uint32_t> labels,
                         std::size_t column);

// Paints a laid-out table in `rect`: ribbons, value bars and names, community
// bars with their labels where a segment is taller than 10.
void paint_flows(Painter const& painter, FlowLayout const& layout, std::span<const std::string> value_names,
                 std::span<const std::uint32_t> community_labels, render::CategoryInfo const* categories);

// The "Sankey" mode of the Communities window for one frame: the property
// picker, one counting job per key, and the last counted table.
void draw_flow_view(AppState& state);

}  // namespace orbel::app::views
