// The r-hop search keeps its set in a hash map bounded by the cap, so a hub
// costs at most cap + 1 insertions before it is skipped, and no per-node array
// of the graph's size is needed per worker.

#include "layout/quality/neighbourhood.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <numeric>

#include "analysis/detail/node_map.hpp"
#include "core/pool.hpp"
#include "core/try.hpp"
#include "layout/quality/sampling.hpp"

namespace orbel::layout {

// Grows the neighbourhood breadth first, one hop per round, then asks the grid for as many nearest
// nodes as were found and compares the two sets.
NpOfNode np_of_node(analysis::GraphArrays const& graph, LayoutGrid const& grid, std::uint32_t v, std::uint32_t r,
                    std::uint64_t cap) {
  analysis::detail::NodeMap<char> within(64);
  // The set holds v itself so that no path leads back to it, hence the - 1 wherever other nodes
  // are counted.
  within.try_emplace(v, 0);
  std::vector<std::uint32_t> frontier{v}, next;
  for (std::uint32_t hop = 0; hop < r && !frontier.empty(); ++hop) {
    // After the swap, next holds the previous frontier, which must not be expanded again.
    next.clear();
    for (std::uint32_t u : frontier) {
      for (store::CompressedRows const* rows : {&graph.out_rows, &graph.in_rows}) {
        for (std::uint64_t at = rows->off[u]; at < rows->off[u + 1]; ++at) {
          std::uint32_t const w = rows->nbr[at];
          // Covers self-loops, parallel edges and nodes reached in an earlier hop, so each node
          // enters a frontier once.
          if (!within.try_emplace(w, 0).second) continue;
          next.push_back(w);
          // Tested on each insertion, not per hop, which bounds the work at a hub: with cap 10 the
          // search stops at the 11th other node.
          if (within.size() - 1 > cap) return {NpOutcome::OverCap, 0.0};
        }
      }
    }
    std::swap(frontier, next);
  }
  std::uint64_t const k = within.size() - 1;
  if (k == 0) return {NpOutcome::Isolated, 0.0};
  // The unsorted query is enough, as only membership is counted.
  auto const nearest = nearest_in_layout(grid, v, k);
  std::uint64_t shared = 0;
  for (std::uint32_t u : nearest) shared += within.contains(u) ? 1 : 0;
  // The union is both sizes less the overlap: 4 neighbours and 4 nearest nodes with 3 shared give
  // 3 / (4 + 4 - 3) = 0.6.
  double const value = static_cast<double>(shared) / static_cast<double>(nearest.size() + k - shared);
  return {NpOutcome::Evaluated, value};
}

// 1,000,000 edges give a step of 5, while 399,999 still give 1, so just under 400,000 edges can be
// examined. The minimum of 1 keeps the loop over the edges advancing.
std::uint64_t edge_length_stride(std::uint64_t edge_count) { return std::max<std::uint64_t>(edge_count / 200000, 1); }

double edge_length_cv(analysis::GraphArrays const& graph, std::span<Point const> positions) {
  std::uint64_t const m = graph.edge_count;
  std::uint64_t const step = edge_length_stride(m);
  // Runs once for the mean and once for the squared deviations, so no lengths are stored. Both
  // passes must visit the same edges, because the second reuses the first one's count.
  auto for_each_length = [&](auto&& f) {
    for (std::uint64_t e = 0; e < m; e += step) {
      std::uint32_t const s = graph.src[e], t = graph.dst[e];
      if (s == t) continue;
      double const dx = positions[s][0] - positions[t][0];
      double const dy = positions[s][1] - positions[t][1];
      f(std::sqrt(dx * dx + dy * dy));
    }
  };
  std::uint64_t count = 0;
  double sum = 0.0;
  for_each_length([&](double l) {
    sum += l;
    ++count;
  });
  if (count == 0) return std::numeric_limits<double>::quiet_NaN();
  double const mean = sum / static_cast<double>(count);
  // The negated test also catches a NaN mean, besides the zero mean of edges whose ends all
  // coincide.
  if (!(mean > 0.0)) return std::numeric_limits<double>::quiet_NaN();
  double squares = 0.0;
  for_each_length([&](double l) { squares += (l - mean) * (l - mean); });
  // Lengths 1 and 3 have mean 2 and squares summing to 2, giving sqrt(2 / 2) / 2 = 0.5.
  return std::sqrt(squares / static_cast<double>(count)) / mean;
}

core::Result<LayoutQualityReport> measure_layout_quality(analysis::GraphArrays const& graph,
                                                         std::span<Point const> positions,
                                                         std::span<std::uint32_t const> radii, std::uint64_t sample,
                                                         std::uint64_t seed, std::uint64_t cap,
                                                         core::CancelFlag const* cancel,
                                                         core::MemoryBudget const& budget) {
  auto const started = std::chrono::steady_clock::now();
  ORBEL_TRY_VOID(check_position_count(positions, graph.node_count));
  std::uint64_t const n = graph.node_count;
  std::vector<std::uint32_t> nodes;
  if (sample < n) {
    // Without a filter or a practical draw limit the sampler goes on until the sample is full, so
    // report.sample equals the requested size here.
    nodes = sample_nodes(seed, n, sample, {}, std::numeric_limits<std::uint64_t>::max());
  } else {
    nodes.resize(n);
    std::iota(nodes.begin(), nodes.end(), 0u);
  }
  ORBEL_TRY(LayoutGrid grid, build_layout_grid(positions, budget));

  LayoutQualityReport report;
  report.sample = nodes.size();
  report.seed = seed;
  report.neighbourhood_cap = cap;
  // Reused for every radius; each pass overwrites all the slots before they are summed.
  std::vector<NpOfNode> values(nodes.size());
  for (std::uint32_t r : radii) {
    // Checked between radii only, so a pass that has begun runs to its end.
    ORBEL_TRY_VOID(core::check_cancelled(cancel));
    core::parallel_for(0, nodes.size(), 16, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t i = lo; i < hi; ++i) values[i] = np_of_node(graph, grid, nodes[i], r, cap);
    });
    NpStats stats;
    stats.r = r;
    double sum = 0.0;
    for (NpOfNode const& x : values) {
      switch (x.outcome) {
        case NpOutcome::Evaluated:
          sum += x.value;
          ++stats.evaluated;
          break;
        case NpOutcome::Isolated: ++stats.skipped_isolated; break;
        case NpOutcome::OverCap: ++stats.skipped_over_cap; break;
      }
    }
    stats.mean = stats.evaluated == 0 ? std::numeric_limits<double>::quiet_NaN()
                                      : sum / static_cast<double>(stats.evaluated);
    report.np.push_back(stats);
  }
  report.edge_length_cv = edge_length_cv(graph, positions);
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return report;
}

}  // namespace orbel::layout
