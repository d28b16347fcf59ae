// The fit and the scores run sequentially in ascending node order, so the
// floating-point sums, and with them every score, do not depend on the
// thread count; only the support count and the degrees run in parallel.

#include "analysis/oddball.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/pool.hpp"

namespace orbel::analysis {

// Measures each node's egonet, fits one line through the logarithms of the sizes and scores the
// distance from it. Triangle supports and degrees come first and must use the same filter, since
// the edge count adds the two. One pass then fills the columns and sums for the means, a second
// the slope, and a third the scores, which need the finished fit.
OddballScores oddball_scores(SymmetricCsr const& csr, NodeFilter const& filter) {
  auto const n = csr.node_count();
  auto const graph = orient_by_degree(csr, filter);
  auto const supports = count_triangle_supports(graph);
  auto const tri2 = node_support_sums(graph, supports);

  std::vector<std::uint64_t> deg(n, 0);
  core::parallel_for(0, n, 4096, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) {
      auto const self = static_cast<std::uint32_t>(v);
      // A node outside the view keeps degree 0, so all three of its columns stay NaN.
      if (filter && !filter(self)) continue;
      for (auto w : symmetric_row(csr, self)) deg[v] += !filter || filter(w);
    }
  });

  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  OddballScores out;
  out.ego_nodes.assign(n, kNaN);
  out.ego_edges.assign(n, kNaN);
  out.score.assign(n, kNaN);
  double sum_x = 0, sum_y = 0;
  for (std::uint64_t v = 0; v < n; ++v) {
    if (deg[v] == 0) continue;
    out.ego_nodes[v] = static_cast<double>(deg[v] + 1);
    // A triangle through v lies on two of its edges, so the sum counts it twice: degree 2 with sum
    // 2 gives 2 + 1 = 3 edges.
    out.ego_edges[v] = static_cast<double>(deg[v] + tri2[v] / 2);
    if (deg[v] < 2) continue;
    ++out.fitted_nodes;
    sum_x += std::log(out.ego_nodes[v]);
    sum_y += std::log(out.ego_edges[v]);
  }
  // At least 1, so that with nothing fitted the means are 0 and not 0/0.
  double const e = static_cast<double>(std::max<std::uint64_t>(out.fitted_nodes, 1));
  double const mean_x = sum_x / e, mean_y = sum_y / e;
  double sxx = 0, sxy = 0;
  for (std::uint64_t v = 0; v < n; ++v) {
    if (deg[v] < 2) continue;
    double const dx = std::log(out.ego_nodes[v]) - mean_x;
    sxx += dx * dx;
    sxy += dx * (std::log(out.ego_edges[v]) - mean_y);
  }
  out.beta = sxx > 0 ? sxy / sxx : 1.0;
  out.log_c = mean_y - out.beta * mean_x;
  for (std::uint64_t v = 0; v < n; ++v) {
    if (deg[v] < 2) continue;
    double const edges = out.ego_edges[v];
    double const fitted = std::exp(out.beta * std::log(out.ego_nodes[v]) + out.log_c);
    double const hi = std::isnan(fitted) ? edges : std::max(edges, fitted);
    double const lo = std::isnan(fitted) ? edges : std::min(edges, fitted);
    // With 6 edges against 3 fitted this is ln(4) x 2, about 2.77.
    out.score[v] = std::log(std::abs(edges - fitted) + 1) * hi / lo;
  }
  return out;
}

}  // namespace orbel::analysis
