#pragma once
// The body of one held analysis result: its node columns, each with "Color
// by", the statistics with their null-model comparison, for "dist" a log–log
// CCDF plot of every fitted series with its tail line, the run's summary and
// a framed footer telling how it was produced.
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/result.hpp"
#include "core/error.hpp"
#include "core/json/value.hpp"

namespace orbel::app::ui {

// The tables of one result as loaded for one `wall_seconds`; a failed load is
// kept as no tables, so it is not retried until the result is run again.
struct ResultTables {
  double wall_seconds = 0;
  std::vector<analysis::Table> tables;
};
// The result views' state, by result name: owned by the workspace and lent to
// the views while they draw.
using ResultViews = std::map<std::string, ResultTables, std::less<>>;

// Reads a result's tables by result name (the store's `load_result_tables`
// on the open dataset, in the program).
using TableLoader = std::function<core::Result<std::vector<analysis::Table>>(std::string_view name)>;

// The cached tables of `meta`, loaded through `load` when the cache holds
// none for its name and `wall_seconds`.
std::vector<analysis::Table> const& cached_result_tables(ResultViews& views, analysis::Meta const& meta,
                                                         TableLoader const& load);

// Every "_" replaced by a space.
std::string display_name(std::string_view name);

// The value in the compact number format, or with a null summary
// "{} (null {} ± {}, z {:.1f}, {} replicas)".
std::string stat_value_text(analysis::Stat const& stat);

// The JSON text of a summary that is neither an object nor null, cut to its
// first 300 code points; none for an object or null.
std::optional<std::string> summary_text(json::Value const& summary);

// One fitted series of a "dist" result, ready to draw: its display name, the
// CCDF points (x, P(X ≥ x)), the fitted tail's start and exponent and the
// verdict.
struct DistPlot {
  std::string title;
  std::vector<std::pair<double, double>> points;
  double xmin = 1.0;
  double alpha = 2.0;
  std::string verdict;
};
// The plots the "fits" table asks for, in its row order: none when "fits" or
// one of its columns "series", "xmin", "alpha", "verdict" is missing; a row
// whose "ccdf_{series}" table is missing or has fewer than 2 points is left
// out.
std::vector<DistPlot> dist_plots(std::span<analysis::Table const> tables);

// The log–log axes of a plot: log10 of the first and last x (the last at least
// 1e-9 beyond the first) and the smallest log10 P (at most -1e-9).
struct CcdfAxes {
  double lx0 = 0;
  double lx1 = 1e-9;
  double ly0 = -1e-9;
  // Fractions of the plot area, 0 at the left and top.
  double fx(double x) const;
  double fy(double p) const;
};
CcdfAxes ccdf_axes(std::span<std::pair<double, double> const> points);

// The fitted tail from (xmin, P0) to (last x, Pe): P0 at the first point with
// x ≥ xmin, Pe = P0 (xe / xmin)^(1 − alpha) floored at 10^ly0. None when no
// point reaches xmin, or xmin is not a positive number, or the line would not
// be finite.
struct TailLine {
  std::pair<double, double> from, to;
};
std::optional<TailLine> tail_line(std::span<std::pair<double, double> const> points, double xmin, double alpha,
                                  double ly0);

// "x {} … {} · P(X ≥ x) to 1e{:.0f} · log–log".
std::string ccdf_caption(CcdfAxes const& axes);

// The whole body of one result. A "Color by" click writes the column's key
// into `colour_request`; the "dist" plots read their tables through `views`.
void result_view(analysis::Meta const& meta, ResultViews& views, TableLoader const& load,
                 std::optional<std::string>& colour_request);

}  // namespace orbel::app::ui
