#pragma once
// The arrangement window: a small subgraph drawn without a force layout, as a
// hive plot (sources, transit and sinks on three axes, or on undirected data
// low, middle and high degree; position by degree rank) or as BioFabric (nodes as rows, edges as columns). The geometry is
// computed by plain functions over the edge list so it can be checked
// without a frame.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/jobs/derived_jobs.hpp"

namespace orbel::app::views {

// ---- hive plot -----------------------------------------------------------------

enum class HiveClass : std::uint8_t { Source = 0, Transit = 1, Sink = 2 };

struct HiveNode {
  HiveClass axis = HiveClass::Transit;
  double fraction = 0.1;  // along the axis, 0.1 at the lowest degree to 1 at the tip
  ImVec2 point;
};

// Per node: the axis, the rank fraction on it, and the point for a plot
// centred at `centre` with axis length `radius`. Directed, the axis is the
// class from the node's in- and out-weights (a node with neither is transit).
// Undirected, an edge has no sender: the axes hold the low, middle and high
// thirds of the distinct weighted degrees (the third of a node is
// 3 x its degree's rank among them / their number), so the plot depends on
// the degrees alone. Edges whose ends lie beyond `n` are ignored.
std::vector<HiveNode> hive_nodes(std::size_t n, std::span<const ArrangedEdge> edges, ImVec2 centre, float radius,
                                 bool directed = true);

// The names of the three axes and the caption under the plot.
std::array<std::string_view, 3> hive_axis_names(bool directed);
std::string_view hive_caption(bool directed);

// The angle of an axis in degrees: 90 up, 210 lower left, 330 lower right.
float hive_axis_degrees(HiveClass axis);
// The point at `fraction` of the axis (screen y points down).
ImVec2 hive_point(HiveClass axis, double fraction, ImVec2 centre, float radius);

// The control point of the curve between two nodes: pulled towards the
// centre between different axes, and 0.35 radians beside a shared axis.
ImVec2 hive_control_point(HiveNode const& from, HiveNode const& to, ImVec2 centre, float radius);

// The segments a curve through these three points is drawn with: one per 24
// points of its control polygon, 2 to 12. The toolkit's own adaptive
// subdivision splits until the curve is within about half a point, which on
// tens of thousands of faint curves costs more vertices than it shows.
int hive_curve_segments(ImVec2 from, ImVec2 control, ImVec2 to);

// Stroke of an edge by its weight: t = ln(1 + w) / max(ln(1 + w_max), 1e-6).
struct EdgeStroke {
  float width = 0;
  std::uint8_t alpha = 0;
};
EdgeStroke hive_stroke(std::uint64_t weight, std::uint64_t max_weight);
EdgeStroke biofabric_stroke(std::uint64_t weight, std::uint64_t max_weight);
// The largest weight, 1 without edges.
std::uint64_t max_edge_weight(std::span<const ArrangedEdge> edges);

// The node whose point is nearest to `pointer` and nearer than 6 (the
// first on ties); none otherwise.
std::optional<std::size_t> hive_hovered(std::span<const HiveNode> nodes, ImVec2 pointer);

// ---- BioFabric -------------------------------------------------------------------

struct BioFabricLayout {
  std::vector<std::uint64_t> row_of;         // per node
  std::vector<std::uint64_t> column_of;      // per edge
  std::vector<std::uint64_t> edge_in_column;  // per column, the edge drawn there
  // Per node, the least and greatest column of its edges; none without edges.
  std::vector<std::optional<std::pair<std::uint64_t, std::uint64_t>>> span;
  std::size_t rows = 0;
  std::size_t columns = 1;  // at least 1
};
// Rows by edge count (a self-loop counts twice) descending, ties by position;
// columns by (upper row, lower row, edge). Edges whose ends lie beyond `n`
// are ignored.
BioFabricLayout biofabric_layout(std::size_t n, std::span<const ArrangedEdge> edges);

// x of a column's centre and y of a row's centre inside the inner square.
float biofabric_x(BioFabricLayout const& layout, std::uint64_t column, float left, float inner);
float biofabric_y(BioFabricLayout const& layout, std::uint64_t row, float top, float inner);

// The node on the row under `pointer_y`, whatever the x; none beyond the
// rows. `square_top` is the drawing square's top; the inner square starts 8 below.
std::optional<std::size_t> biofabric_hovered(BioFabricLayout const& layout, float pointer_y, float square_top,
                                             float inner);

// ---- window ------------------------------------------------------------------

// The tooltip of a hovered node; communities (no node ids) say how to read them.
std::string arrangement_tooltip(Arrangement const& arrangement, std::size_t node);
// The dataset node a click on `node` selects; none for a community.
std::optional<std::uint32_t> arrangement_click_target(Arrangement const& arrangement, std::size_t node);

}  // namespace orbel::app::views

namespace orbel::app {
class AppState;
}

namespace orbel::app::views {

// The "Arrangement" window's body for one frame: keeps the subgraph of the
// current scope requested, then draws it in the chosen style.
void draw_arrangement_window(AppState& state);

}  // namespace orbel::app::views
