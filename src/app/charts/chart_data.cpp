/*
 * Computes the data behind one chart from a dataset. compute_chart_data loads one value per node
 * for each axis, ranges every axis on its own, then counts the nodes into histogram bins or grid
 * cells with the passes. The order is fixed, since bins need the ranges and ranges need the
 * values. Errors from the budget or from loading are returned before any counting starts.
 */
#include "app/charts/chart_data.hpp"

#include <cmath>
#include <limits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "app/charts/chart_passes.hpp"
#include "app/lists/panel_lists.hpp"
#include "render/source.hpp"

namespace orbel::app::charts {

core::Result<std::vector<double>> load_axis_values(store::Dataset const& dataset, std::string_view key) {
  auto loaded = render::load_source_values(dataset, render::parse_mapping_source(key));
  if (!loaded) return std::unexpected(std::move(loaded).error());
  auto not_numeric = [&] {
    return std::unexpected(core::CoreError::message(fmt::format("`{}` is not a numeric node column", key)));
  };
  if (!*loaded) return not_numeric();
  // This points into `loaded`, so the values are moved out only at the return.
  auto* numeric = std::get_if<render::NumericValues>(&(*loaded)->data);
  if (!numeric) return not_numeric();
  // Makes the length match the node count, with NaN marking added nodes as having no value.
  numeric->values.resize(dataset.node_count(), std::numeric_limits<double>::quiet_NaN());
  return std::move(numeric->values);
}

ChartAxis range_chart_axis(std::string key, bool log, double min, double max, bool whole) {
  ChartAxis a{std::move(key), 0.0, 1.0, log, false};
  // Written as a negation so that NaN bounds also take this exit, leaving the 0..1 axis with
  // `integer` false.
  if (!(min <= max)) return a;  // no value was taken
  a.integer = whole;
  if (log) {
    a.lo = min > 0.0 ? std::log10(min) : 0.0;
    a.hi = max > 0.0 && std::isfinite(max) ? std::log10(max) : 1.0;
  } else {
    a.lo = min;
    a.hi = std::isfinite(max) ? max : 1.0;
  }
  if (whole) {
    // For a minimum of 1 or more the half-unit step wins, 3 giving 2.5. For a minimum of 0 the
    // halved value wins, so the axis starts at 0 and not at -0.5.
    double const low = std::max(min - 0.5, min * 0.5);
    if (std::isfinite(low)) {
      if (!log) a.lo = low;
      else if (low > 0.0) a.lo = std::log10(low);
    }
    double const high = max + 0.5;
    if (std::isfinite(high)) {
      if (!log) a.hi = high;
      else if (high > 0.0) a.hi = std::log10(high);
    }
  }
  // Equal bounds, also of a whole-number axis whose half-unit step was lost
  // to rounding (values at or beyond 2^53).
  if (!(a.hi > a.lo)) {
    // The bounds are already in the axis's scale, so on a log axis this is half a decade each way:
    // 100 alone gives 1.5 to 2.5, about 32 to 316.
    a.lo -= 0.5;
    a.hi += 0.5;
  }
  return a;
}

std::vector<double> chart_histogram_edges(ChartAxis const& axis) {
  lists::ColumnSummary const summary{axis.key, axis.lo, axis.hi, axis.log, axis.integer};
  std::vector<double> edges = lists::histogram_edges(summary);
  bool distinct = false;
  // An empty or single-entry list also leaves `distinct` false and gets the fallback.
  for (std::size_t i = 1; i < edges.size() && !distinct; ++i) distinct = edges[i] > edges[0];
  if (!distinct) {
    // Bounds too large for a half-unit (or a unit of 1/64) to change them:
    // one bin from lo to the next number above it.
    double const lo = std::isfinite(axis.lo) ? axis.lo : 0.0;
    // At 1e17 adding 0.5 changes nothing, while the next double is 16 higher, so the single bin
    // still has a width.
    edges = {lo, std::nextafter(lo, std::numeric_limits<double>::infinity())};
  }
  return edges;
}

core::Result<ChartData> compute_chart_data(store::Dataset const& dataset, std::span<AxisSpec const> axes,
                                           ChartInputs const& inputs, std::string key) {
  if (axes.empty() || axes.size() > 2)
    return std::unexpected(core::CoreError::validation("a chart has one or two axes"));
  if (inputs.progress) core::set_progress_stage(*inputs.progress, "bin node columns");
  std::uint64_t const n = dataset.node_count();

  // Declared outside the block so that the reservation lasts through loading and both passes,
  // until the function returns.
  core::MemoryReservation reservation;
  if (inputs.budget) {
    // One double per node and axis: two axes need 16 bytes per node.
    auto bytes = core::checked_array_bytes(n, 8 * axes.size(), "chart values");
    if (!bytes) return std::unexpected(std::move(bytes).error());
    auto reserved = inputs.budget->reserve(*bytes, "chart values");
    if (!reserved) return std::unexpected(std::move(reserved).error());
    reservation = std::move(*reserved);
  }

  std::vector<std::vector<double>> values;
  values.reserve(axes.size());
  for (auto const& a : axes) {
    auto loaded = load_axis_values(dataset, a.key);
    if (!loaded) return std::unexpected(std::move(loaded).error());
    values.push_back(std::move(*loaded));
  }

  std::vector<ChartAxis> ranged;
  for (std::size_t i = 0; i < axes.size(); ++i) {
    // Each axis looks only at its own values, so a node without a Y value still widens the X range
    // though it is not drawn.
    AxisRange const r = chart_range_pass(n, inputs.filter, values[i], axes[i].log);
    ranged.push_back(range_chart_axis(axes[i].key, axes[i].log, r.min, r.max, r.whole));
  }

  ChartData data;
  data.key = std::move(key);
  BinTally tally;
  if (axes.size() == 1) {
    data.edges = chart_histogram_edges(ranged[0]);
    // Bounds that no half-unit could separate end with their one bin.
    if (!(ranged[0].hi > ranged[0].lo)) ranged[0].hi = data.edges.back();
    std::size_t const bins = data.edges.size() - 1;
    tally = chart_bin_pass(n, inputs.filter, inputs.node_set, bins, HistogramAxis{values[0], axes[0].log, data.edges});
  } else {
    // kGridSide is the count per side, so the tally holds 128 x 128 = 16384 cells.
    tally = chart_bin_pass(n, inputs.filter, inputs.node_set, kGridSide,
                           GridAxis{values[0], axes[0].log, ranged[0].lo, ranged[0].hi},
                           GridAxis{values[1], axes[1].log, ranged[1].lo, ranged[1].hi});
    // A set y is what marks the result as a scatterplot; apply_chart_ready picks the slot by it.
    data.y = std::move(ranged[1]);
  }
  data.x = std::move(ranged[0]);
  data.counts = std::move(tally.counts);
  data.set_counts = std::move(tally.selected);
  // The total includes the missing nodes, so the counts add up to total minus missing. in_set
  // likewise includes set members that could not be placed.
  data.total = tally.visited;
  data.missing = tally.missing;
  data.in_set = tally.selected_total;
  return data;
}

}  // namespace orbel::app::charts
