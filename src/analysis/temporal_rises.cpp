#include "analysis/temporal_rises.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "analysis/temporal_helpers.hpp"

namespace orbel::analysis {


std::vector<double> in_degree_zscores(GraphArrays const& graph, std::span<const std::uint32_t> edges) {
  std::size_t const n = graph.node_count;
  std::vector<std::uint64_t> c(n, 0);
  // Undirected, the stored column of an endpoint means nothing: both ends count.
  for (auto e : edges) {
    c[graph.dst[e]] += 1;
    if (!graph.directed) c[graph.src[e]] += 1;
  }
  std::vector<double> z;
  standardise_whole_counts(c, z);
  return z;
}

std::vector<RisingNode> rising_nodes(GraphArrays const& graph, std::span<const std::vector<std::uint32_t>> slice_edges,
                                     std::span<const std::uint32_t> tie_rank) {
  std::vector<RisingNode> rows;
  if (slice_edges.size() < 2) return rows;
  auto previous = in_degree_zscores(graph, slice_edges[0]);
  for (std::size_t s = 1; s < slice_edges.size(); ++s) {
    auto current = in_degree_zscores(graph, slice_edges[s]);
    for (auto v : order_by_rise(current, previous, kRisingPerStep, tie_rank)) rows.push_back({s, v, current[v] - previous[v]});
    previous = std::move(current);
  }
  return rows;
}

std::uint64_t histogram_bucket_width(TemporalSlicing const& slicing) {
  return std::max<std::uint64_t>(1, slicing.span / kHistogramBuckets);
}

std::vector<double> edge_start_histogram(std::span<const EdgeTimeSpan> spans, TemporalSlicing const& slicing) {
  std::uint64_t const bw = histogram_bucket_width(slicing);
  std::vector<double> h(kHistogramBuckets, 0.0);
  for (auto const& sp : spans) {
    if (!sp.present) continue;
    h[std::min<std::uint64_t>(kHistogramBuckets - 1, time_offset(sp.start, slicing.t_min) / bw)] += 1.0;
  }
  return h;
}

std::vector<std::uint64_t> pelt_change_points(std::span<const double> x, std::size_t m, double beta) {
  std::size_t const n = x.size();
  if (m == 0 || n < 2 * m) return {};
  std::vector<double> s1(n + 1, 0.0), s2(n + 1, 0.0);
  for (std::size_t k = 0; k < n; ++k) {
    s1[k + 1] = s1[k] + x[k];
    s2[k + 1] = s2[k] + x[k] * x[k];
  }
  // Twice the negative log-likelihood of a normal segment with its own mean
  // and variance, the variance held at least at the mean (and one count):
  // the variance of counts at a steady rate. Without that floor a run of
  // equal counts has variance 0 and an unbounded reward, so a flat rate
  // would be cut wherever three buckets happen to agree.
  auto cost = [&](std::size_t s, std::size_t t) {
    double const l = static_cast<double>(t - s);
    double const mu = (s1[t] - s1[s]) / l;
    double const var = std::max(0.0, (s2[t] - s2[s]) / l - mu * mu);
    double const v = std::max({var, mu, kPeltVarianceFloor});
    return l * std::log(2.0 * std::numbers::pi * v) + l * var / v;
  };
  std::vector<double> F(n + 1, std::numeric_limits<double>::infinity());
  std::vector<std::size_t> last(n + 1, 0);
  F[0] = -beta;
  std::vector<std::size_t> R{0}, kept;
  for (std::size_t t = m; t <= n; ++t) {
    double best = std::numeric_limits<double>::infinity();
    std::size_t arg = 0;
    for (auto s : R) {
      if (t - s < m) continue;
      double const candidate = F[s] + cost(s, t) + beta;
      if (candidate < best) {
        best = candidate;
        arg = s;
      }
    }
    F[t] = best;
    last[t] = arg;
    kept.clear();
    for (auto s : R)
      if (t - s < m || F[s] + cost(s, t) <= F[t]) kept.push_back(s);
    R.swap(kept);
    if (t + m <= n) R.push_back(t);
  }
  std::vector<std::uint64_t> points;
  for (std::size_t k = last[n]; k != 0; k = last[k]) points.push_back(k);
  std::reverse(points.begin(), points.end());
  return points;
}

std::vector<ChangePoint> temporal_change_points(std::span<const EdgeTimeSpan> spans, TemporalSlicing const& slicing) {
  auto const h = edge_start_histogram(spans, slicing);
  std::uint64_t const bw = histogram_bucket_width(slicing);
  std::vector<ChangePoint> out;
  for (auto k : pelt_change_points(h, kPeltMinSegment, kPeltPenalty))
    out.push_back({k, format_utc_timestamp(time_at_offset(slicing.t_min, k * bw))});
  return out;
}

}  // namespace orbel::analysis
