#pragma once
// The histogram and the scatterplot of the charts panel: square-root bars
// with the node set as a line on its own scale, and a 128 x 128 density grid
// with the node set's cells drawn light over dimmed others. Both read what
// lies under the pointer and turn a dragged range into the node set. They
// draw from held chart data every frame and keep only the brush start, in
// the kit's per-id memory.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/charts/axes.hpp"
#include "app/charts/chart_data.hpp"
#include "app/kit/facade.hpp"
#include "script/command.hpp"

namespace orbel::app {
class AppState;
}

namespace orbel::app::charts {

// A brushed range of one axis, in data units, both ends included.
struct BrushRange {
  double lo = 0.0;
  double hi = 0.0;
  bool operator==(BrushRange const&) const = default;
};

// Draws the histogram; the brushed range in the frame a brush over a
// non-empty range was released.
// The axis is titled by its field label, marked against `stored_results`.
std::optional<BrushRange> histogram_view(ChartData const& data, std::span<std::string const> stored_results = {});

// Requests the scatterplot, draws it (or the placeholder), swaps the axes
// and applies a brush.
void scatterplot_view(AppState& state);

// Ctrl adds, else Alt subtracts, else Shift intersects, else replace.
script::SetOp brush_mode(bool ctrl, bool alt, bool shift);
// The mode of the modifiers held now.
script::SetOp current_brush_mode();

// Makes the nodes whose fields lie within every range the node set,
// combined by `mode`; one (axis key, range) per brushed axis. A failure
// becomes the error notice "brush: {}".
void apply_brush(AppState& state, std::span<std::pair<std::string, BrushRange> const> ranges, script::SetOp mode);

// The placeholder of an empty slot: the request's failure in the error
// colour, else the spinner and "Binning…".
void chart_placeholder(AppState const& state, std::span<AxisSpec const> axes);

// ---- pieces of the drawing, exposed for their tests ----------------------------

// Count ticks of the square-root axis for the largest count `top` (>= 1).
std::vector<AxisTick> count_ticks(std::uint64_t top);
// Plot heights for the available width less the gutter.
float histogram_plot_height(float width, float gutter);
float scatter_plot_height(float width, float gutter);
// Edge positions as fractions of the axis.
std::vector<float> edge_fractions(ChartData const& data);
// The index of the last fraction <= f (0 when none), at most `bins` - 1.
std::size_t hovered_bin(std::span<float const> ef, float f);
// The band [a, b] snapped outward: last edge <= a, first edge >= b.
std::pair<std::size_t, std::size_t> snap_to_edges(std::span<float const> ef, float a, float b);
// "{range}: {count} nodes{, n in the set}" of a histogram bin.
std::string histogram_hover_text(ChartData const& data, std::size_t bin);
// "{count} nodes in this cell{, n in the set}"; empty for an empty cell.
std::string scatter_cell_text(ChartData const& data, std::size_t column, std::size_t row);
// The drawn size of a grid cell on a plot w x s.
ImVec2 scatter_cell_size(ChartData const& data, float w, float s);

}  // namespace orbel::app::charts
