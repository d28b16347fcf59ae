#pragma once
// Per-node degrees and strengths of a view, and the distributions built
// from them: histograms of distinct positive values and their thinned CCDF.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "analysis/graph_view.hpp"

namespace orbel::analysis {

// Visible out- and in-edges per dataset node (a loop counts once in each);
// 0 for nodes outside the view.
std::vector<std::uint64_t> out_degrees(GraphView const& view);
std::vector<std::uint64_t> in_degrees(GraphView const& view);
// Sums of the visible out- and in-edges' weights (NaN weights skipped); edge
// counts when the dataset has no weight role.
std::vector<double> out_strengths(GraphView const& view);
std::vector<double> in_strengths(GraphView const& view);

// One distinct observed value and how many observations have it.
struct DistributionPoint {
  double value = 0;
  std::uint64_t count = 0;
  bool operator==(DistributionPoint const&) const = default;
};

// Keeps the positive normal values (zero, negative, subnormal, infinite and
// NaN ones are dropped), sorts them and folds equal neighbours: ascending
// distinct values with their counts.
std::vector<DistributionPoint> distribution_points(std::vector<double> values);

// A named series of the degree distributions.
struct DistSeries {
  std::string name;
  std::vector<DistributionPoint> points;
};

// Directed: "in_degree", "out_degree", then with a weight array and
// `strengths` "in_strength", "out_strength"; undirected: "degree", then
// "strength" (in plus out, so a loop counts twice).
std::vector<DistSeries> dist_series(GraphView const& view, bool strengths = true);

struct CcdfPoint {
  double x = 0;
  double p = 0;  // share of observations >= x
  bool operator==(CcdfPoint const&) const = default;
};

// Every point when there are at most `limit`; otherwise the first, points
// spaced about (ln last - ln first) / limit apart in ln x, and the last.
std::vector<CcdfPoint> ccdf_points(std::span<const DistributionPoint> points, std::size_t limit = 400);

}  // namespace orbel::analysis
