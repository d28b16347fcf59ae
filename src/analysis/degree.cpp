// Degrees and strengths are per-node maps on the pool; the series values are
// sorted with the parallel sort and folded into (value, count) pairs, so the
// fits and the CCDF cost the number of distinct values, not of nodes.

#include "analysis/degree.hpp"

#include <cmath>

#include "core/pool.hpp"

namespace orbel::analysis {
namespace {

// Turns a view's edges into per-node degrees and strengths, then into histograms of distinct
// values and a thinned CCDF. The four per-node functions share one parallel loop and return
// vectors indexed by dataset node. dist_series feeds those vectors to distribution_points, and
// ccdf_points relies on the ascending, positive pairs that come out of it.
constexpr std::size_t kNodeGrain = 4096;

// f runs concurrently on different nodes, so it must not write shared state. The output is sized
// beforehand and a node writes just its own slot, which is why no lock is needed.
template <class T, class F>
std::vector<T> per_node(GraphView const& view, F&& f) {
  std::vector<T> out(view.arrays.node_count);
  core::parallel_for(0, out.size(), kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) out[v] = f(static_cast<std::uint32_t>(v));
  });
  return out;
}

}  // namespace

std::vector<std::uint64_t> out_degrees(GraphView const& view) {
  return per_node<std::uint64_t>(view, [&](std::uint32_t v) { return view_out_degree(view, v); });
}
std::vector<std::uint64_t> in_degrees(GraphView const& view) {
  return per_node<std::uint64_t>(view, [&](std::uint32_t v) { return view_in_degree(view, v); });
}
std::vector<double> out_strengths(GraphView const& view) {
  return per_node<double>(view, [&](std::uint32_t v) { return sum_edge_weights(view_out_neighbours(view, v)); });
}
std::vector<double> in_strengths(GraphView const& view) {
  return per_node<double>(view, [&](std::uint32_t v) { return sum_edge_weights(view_in_neighbours(view, v)); });
}

std::vector<DistributionPoint> distribution_points(std::vector<double> values) {
  // Filtering has to come before the sort: a NaN has no place in the `<` order, and ccdf_points
  // later takes logarithms of these values.
  std::erase_if(values, [](double x) { return !(std::isnormal(x) && x > 0); });
  core::parallel_sort(values.begin(), values.end());
  std::vector<DistributionPoint> points;
  for (double x : values) {
    // Sorting put equal values side by side, so comparing with the last point is enough: 3, 1, 3
    // becomes (1, 1), (3, 2).
    if (!points.empty() && points.back().value == x) ++points.back().count;
    else points.push_back({x, 1});
  }
  return points;
}

std::vector<DistSeries> dist_series(GraphView const& view, bool strengths) {
  auto as_f64 = [](std::vector<std::uint64_t> const& d) { return std::vector<double>(d.begin(), d.end()); };
  std::vector<DistSeries> series;
  // Without a weight array the strengths are plain edge counts and would repeat the degree series.
  bool const weighted = strengths && view.arrays.weight.has_value();
  if (view.arrays.directed) {
    series.push_back({"in_degree", distribution_points(as_f64(in_degrees(view)))});
    series.push_back({"out_degree", distribution_points(as_f64(out_degrees(view)))});
    if (weighted) {
      series.push_back({"in_strength", distribution_points(in_strengths(view))});
      series.push_back({"out_strength", distribution_points(out_strengths(view))});
    }
  } else {
    auto in = in_degrees(view);
    auto out = out_degrees(view);
    std::vector<double> deg(in.size());
    for (std::size_t v = 0; v < in.size(); ++v) deg[v] = static_cast<double>(in[v] + out[v]);
    series.push_back({"degree", distribution_points(std::move(deg))});
    if (weighted) {
      auto sin = in_strengths(view);
      auto sout = out_strengths(view);
      for (std::size_t v = 0; v < sin.size(); ++v) sin[v] += sout[v];
      series.push_back({"strength", distribution_points(std::move(sin))});
    }
  }
  return series;
}

std::vector<CcdfPoint> ccdf_points(std::span<const DistributionPoint> points, std::size_t limit) {
  double n = 0;
  for (auto const& p : points) n += static_cast<double>(p.count);
  std::vector<CcdfPoint> all;
  all.reserve(points.size());
  double remaining = n;
  for (auto const& p : points) {
    // The share is stored before this point's count is subtracted, so it includes x itself: counts
    // 2, 1, 1 give 1, 0.5, 0.25.
    all.push_back({p.value, remaining / n});
    remaining -= static_cast<double>(p.count);
  }
  if (all.size() <= limit) return all;
  std::vector<CcdfPoint> kept{all.front()};
  double const c = std::log(all.front().x);
  double const d = std::log(all.back().x);
  double const step = (d - c) / static_cast<double>(limit);
  double e = c;
  for (std::size_t i = 1; i + 1 < all.size(); ++i) {
    double const lx = std::log(all[i].x);
    if (lx >= e) {
      kept.push_back(all[i]);
      // The next threshold is measured from the point just kept, not from a fixed grid, so empty
      // stretches yield no points. With x from 1 to 10000 and limit 4 the step is ln 10: after 2,
      // the next point kept lies near 20.
      e = lx + step;
    }
  }
  kept.push_back(all.back());
  return kept;
}

}  // namespace orbel::analysis
