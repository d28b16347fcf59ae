#pragma once
// The data of one chart request: the per-node values of each axis, their
// ranges, the histogram's bin edges and the counts per bin or grid cell of
// all counted nodes and of the node set. Computed on a job thread, then
// shared read-only between the state and the views.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/bitset.hpp"
#include "core/budget.hpp"
#include "core/error.hpp"
#include "core/progress.hpp"
#include "store/dataset.hpp"

namespace orbel::app::charts {

// Slot 0 of the state's chart data is the histogram, slot 1 the scatterplot.
enum class ChartKind : std::uint8_t { Histogram = 0, Scatterplot = 1 };

// Cells per side of the scatterplot's density grid.
inline constexpr std::size_t kGridSide = 128;
// Equal steps between the histogram's 65 edge positions.
inline constexpr std::size_t kHistogramSteps = 64;

// One requested axis: a mapping-source key ("in-degree", "out-degree",
// "prop:<name>", "analysis:<result>/<column>") and its scale.
struct AxisSpec {
  std::string key;
  bool log = true;
  bool operator==(AxisSpec const&) const = default;
};

// A computed axis. `lo` and `hi` are in the axis's scale: data units on a
// linear axis, log10 of data units on a logarithmic one.
struct ChartAxis {
  std::string key;
  double lo = 0.0;
  double hi = 1.0;
  bool log = false;
  bool integer = false;  // every counted value is a whole number
  bool operator==(ChartAxis const&) const = default;
};

struct ChartData {
  std::string key;  // the request key it was computed for
  ChartAxis x;
  std::vector<double> edges;  // histogram bin edges in the axis's scale; empty for a scatterplot
  // Per bin, or per grid cell (row x 128 + column, row 0 lowest Y).
  std::vector<std::uint64_t> counts;
  std::vector<std::uint64_t> set_counts;
  std::optional<ChartAxis> y;  // the scatterplot's Y axis
  std::uint64_t total = 0;     // nodes passing the display filter
  std::uint64_t missing = 0;   // of them, without a usable value on some axis
  std::uint64_t in_set = 0;    // of them, in the node set
  bool operator==(ChartData const&) const = default;
};

// The key's values per node (NaN for none), one per node. A loading error
// is passed on; a source without numeric per-node values fails with
// "`{key}` is not a numeric node column".
core::Result<std::vector<double>> load_axis_values(store::Dataset const& dataset, std::string_view key);

// Ranges the axis from its usable values (see chart_range_pass) in the
// axis's own scale. Whole-number axes end half a unit beyond their extreme
// values; an axis whose bounds coincide is widened by half a unit each way.
ChartAxis range_chart_axis(std::string key, bool log, double min, double max, bool whole);

// The histogram edges of an axis: 64 equal steps, or for a whole-number axis
// the steps snapped to half-integers without repeats. Always at least two
// distinct edges.
std::vector<double> chart_histogram_edges(ChartAxis const& axis);

struct ChartInputs {
  analysis::BitSet const* filter = nullptr;    // nodes passing the display filter; null: every node
  analysis::BitSet const* node_set = nullptr;  // null: no node set
  core::MemoryBudget const* budget = nullptr;  // reserves the loaded values when given
  core::ProgressCell const* progress = nullptr;
};

// One axis gives a histogram, two a scatterplot (X first). Runs the passes
// on the shared pool; identical results for any thread count.
core::Result<ChartData> compute_chart_data(store::Dataset const& dataset, std::span<AxisSpec const> axes,
                                           ChartInputs const& inputs, std::string key);

}  // namespace orbel::app::charts
