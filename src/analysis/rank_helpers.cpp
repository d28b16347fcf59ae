/*
 * Supplies the numeric steps around iterative node scoring: masked start vectors, per-group
 * scaling, a distance between two score vectors and a split of the nodes by edge work. Score
 * vectors are indexed by dataset node, not by position within the view, so a node out of scope
 * keeps a slot holding 0. The functions share no state.
 */
#include "analysis/rank_helpers.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/bitset.hpp"
#include "analysis/node_groups.hpp"
#include "analysis/spectral_numerics.hpp"
#include "core/pool.hpp"

namespace orbel::analysis {
namespace {

constexpr std::size_t kNodeGrain = 1 << 14;

std::vector<double> view_vector(GraphView const& view, double value) {
  std::vector<double> out(view.arrays.node_count);
  core::parallel_for(0, out.size(), kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) out[v] = view_node_in_scope(view, static_cast<std::uint32_t>(v)) ? value : 0.0;
  });
  return out;
}

}  // namespace

std::uint64_t view_node_count(GraphView const& view) {
  return view.node_mask ? bitset_count(*view.node_mask) : view.arrays.node_count;
}

std::vector<double> uniform_start_vector(GraphView const& view, double n) { return view_vector(view, 1.0 / n); }

std::vector<double> active_node_indicator(GraphView const& view) { return view_vector(view, 1.0); }

void normalize_per_group(std::uint64_t group_count, std::span<const std::uint32_t> labels, std::span<double> scores) {
  std::vector<double> totals(std::max<std::uint64_t>(group_count, 1), 0.0);
  for (std::size_t v = 0; v < scores.size(); ++v) {
    // This pass is serial because nodes of one group add to the same slot: parallel additions
    // would race, and their order would change the rounding.
    if (labels[v] != kNoGroup) totals[labels[v]] += scores[v] * scores[v];
  }
  core::parallel_for(0, scores.size(), kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) {
      if (labels[v] == kNoGroup) {
        scores[v] = 0;
        continue;
      }
      double const t = totals[labels[v]];
      // Scores 3 and 4 in one group total 25 and become 0.6 and 0.8. The zero test avoids 0/0,
      // which would put NaN into the scores.
      scores[v] = t == 0 ? 0.0 : scores[v] / std::sqrt(t);
    }
  });
}

double l1_distance(std::span<const double> a, std::span<const double> b) {
  return chunked_sum(std::min(a.size(), b.size()), [&](std::size_t i) { return std::fabs(a[i] - b[i]); });
}

std::vector<std::size_t> edge_balanced_pieces(GraphArrays const& arrays, bool in_rows, bool out_rows) {
  std::size_t const n = arrays.node_count;
  auto work_before = [&](std::size_t v) {
    // Starting from v counts one unit per node, so nodes with empty rows still carry work.
    std::uint64_t w = v;
    if (in_rows) w += arrays.in_rows.off[v];
    if (out_rows) w += arrays.out_rows.off[v];
    return w;
  };
  std::vector<std::size_t> bounds{0};
  if (n == 0) return {0, 0};
  std::size_t const pieces = std::min<std::size_t>(n, 16 * core::thread_count());
  std::uint64_t const total = work_before(n);
  for (std::size_t p = 1; p < pieces; ++p) {
    // The first node whose preceding work reaches p/pieces of the total.
    auto const target = static_cast<std::uint64_t>(static_cast<double>(total) * static_cast<double>(p) /
                                                   static_cast<double>(pieces));
    // Searching past the last bound keeps the bounds strictly increasing when one hub covers
    // several targets. With node works 1, 10, 1 and three pieces, target 4 gives bound 2, target 8
    // finds only n and is dropped, leaving 0, 2, 3.
    std::size_t lo = bounds.back() + 1, hi = n;
    while (lo < hi) {
      std::size_t const mid = lo + (hi - lo) / 2;
      if (work_before(mid) < target) lo = mid + 1;
      else hi = mid;
    }
    if (lo < n) bounds.push_back(lo);
  }
  bounds.push_back(n);
  return bounds;
}

std::uint32_t param_iteration_cap(ParamValues const& values, std::string_view name) {
  auto const v = param_u64(values, name).value_or(0);
  // Clamping comes before the cast, which alone would turn 4294967296 into 0.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace orbel::analysis
