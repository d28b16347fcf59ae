/*
 * Measures how strongly links stay inside groups, for the grouping as a whole and for each node.
 * The pair counts come first: their group totals feed the coefficient, the group order and, once
 * the caller has turned them into end shares, the per-node values, which the smoothing step then
 * reads. Node loops run in parallel without locks because a block writes only to its own part or
 * its own output slots. A node with no value carries NaN from one step to the next.
 */
#include "analysis/mixing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "analysis/node_groups.hpp"
#include "analysis/result.hpp"
#include "core/pool.hpp"

namespace orbel::analysis {
namespace {

constexpr std::size_t kNodeGrain = 4'096;
constexpr std::size_t kPieces = 64;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A node past the end of a short span counts as ungrouped instead of being read out of bounds.
std::uint32_t group_of(std::span<const std::uint32_t> groups, std::uint32_t v) {
  return v < groups.size() ? groups[v] : kNoGroup;
}

}  // namespace

GroupPairCounts count_group_pairs(GraphView const& view, std::span<const std::uint32_t> groups,
                                  std::size_t group_count) {
  std::vector<GroupPairCounts> parts(kPieces);
  bool const both = !view.arrays.directed;
  core::parallel_pieces(view.arrays.node_count, kPieces, [&](std::size_t piece, std::size_t lo, std::size_t hi) {
    GroupPairCounts& c = parts[piece];
    c.out.assign(group_count, 0.0);
    c.in.assign(group_count, 0.0);
    auto count = [&](std::uint32_t x, std::uint32_t y) {
      // The source group sits in the upper 32 bits: the pair (2, 5) gets the key 2 · 2^32 + 5 =
      // 8589934597.
      c.pairs[(std::uint64_t{x} << 32) | y] += 1;
      c.out[x] += 1;
      c.in[y] += 1;
      c.total += 1;
    };
    for (std::size_t a = lo; a < hi; ++a) {
      std::uint32_t const x = group_of(groups, static_cast<std::uint32_t>(a));
      // Besides ungrouped nodes this turns away any id that has no slot in `out` and `in`.
      if (x >= group_count) continue;
      auto walk = view_out_neighbours(view, static_cast<std::uint32_t>(a));
      while (auto step = walk.next()) {
        std::uint32_t const y = group_of(groups, step->node);
        if (y >= group_count) continue;
        count(x, y);
        // An undirected edge thus adds 2 to the total, and one inside group x adds 2 to the pair
        // (x, x), which keeps the row and column totals equal.
        if (both) count(y, x);
      }
    }
  });
  GroupPairCounts total;
  total.out.assign(group_count, 0.0);
  total.in.assign(group_count, 0.0);
  for (auto& part : parts) {
    // A part whose piece never ran still has empty vectors, which the loop over the groups would
    // read out of bounds.
    if (part.out.empty()) continue;
    total.total += part.total;
    for (auto const& [key, value] : part.pairs) total.pairs[key] += value;
    for (std::size_t g = 0; g < group_count; ++g) {
      total.out[g] += part.out[g];
      total.in[g] += part.in[g];
    }
  }
  return total;
}

double group_assortativity(GroupPairCounts const& counts) {
  std::size_t const groups = counts.out.size();
  if (groups == 0) return 0.0;
  double trace = 0, products = 0;
  for (std::size_t c = 0; c < groups; ++c) {
    if (auto it = counts.pairs.find((std::uint64_t{c} << 32) | c); it != counts.pairs.end()) trace += it->second;
    products += counts.out[c] * counts.in[c];
  }
  double const m = counts.total;
  // For pairs (0,0) = 4, (0,1) = 1, (1,0) = 1 and (1,1) = 4, m is 10, e = 8/10, s = (5·5 +
  // 5·5)/100 = 0.5 and the result is 0.3/0.5 = 0.6. The floor of 1 on the divisors makes a view
  // without counted pairs give 0 instead of 0/0.
  double const e = trace / std::max(m, 1.0);
  double const s = products / std::max(m * m, 1.0);
  return s < 1 ? (e - s) / (1 - s) : 0.0;
}

std::vector<std::uint32_t> order_mixing_groups(std::span<const double> row_totals, std::span<const double> column_totals,
                                               std::span<const std::uint32_t> tie_rank) {
  std::size_t const k = std::min(row_totals.size(), column_totals.size());
  std::vector<std::int64_t> key(k);
  // Integer keys keep the comparison a strict ordering even if a sum is NaN, which comparing the
  // doubles directly would not.
  for (std::size_t i = 0; i < k; ++i) key[i] = total_order_key(row_totals[i] + column_totals[i]);
  auto const rank = [&](std::uint32_t g) { return g < tie_rank.size() ? tie_rank[g] : 0u; };
  std::vector<std::uint32_t> order(k);
  std::iota(order.begin(), order.end(), 0u);
  // Without tie ranks every rank is 0, so only the stability of the sort keeps equal sums in index
  // order.
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return key[a] != key[b] ? key[a] > key[b] : rank(a) < rank(b);
  });
  return order;
}

std::vector<double> local_assortativity(GraphView const& view, std::span<const std::uint32_t> groups,
                                        std::span<const double> end_shares) {
  std::size_t const n = view.arrays.node_count;
  std::vector<double> out(n, kNaN);
  core::parallel_for(0, n, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t vv = lo; vv < hi; ++vv) {
      auto const v = static_cast<std::uint32_t>(vv);
      std::uint32_t const g = group_of(groups, v);
      // Guards the read of `end_shares[g]` below as well as skipping nodes without a group.
      if (g >= end_shares.size()) continue;
      double d = 0, same = 0;
      for (auto walk : {view_out_neighbours(view, v), view_in_neighbours(view, v)}) {
        while (auto step = walk.next()) {
          if (step->node == v) continue;
          std::uint32_t const h = group_of(groups, step->node);
          if (h == kNoGroup) continue;
          d += 1;
          if (h == g) same += 1;
        }
      }
      double const q = end_shares[g];
      // With q = 0.25 and 3 of 4 links inside the group the value is (0.75 − 0.25)/0.75 ≈ 0.67;
      // with none inside it is −0.25/0.75 ≈ −0.33.
      if (d != 0 && q < 1) out[v] = (same / d - q) / (1 - q);
    }
  });
  return out;
}

std::vector<double> smoothed_local_assortativity(GraphView const& view, std::span<const double> local) {
  std::size_t const n = view.arrays.node_count;
  std::vector<double> out(n, kNaN);
  core::parallel_for(0, n, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t vv = lo; vv < hi; ++vv) {
      auto const v = static_cast<std::uint32_t>(vv);
      if (v >= local.size() || std::isnan(local[v])) continue;
      // Starting from the node itself keeps the divisor at 1 or more. An own value of 0.5 with
      // neighbours at 0.2 and NaN gives 0.7/2 = 0.35; parallel edges weigh a neighbour once per
      // edge.
      double sum = local[v], count = 1;
      for (auto walk : {view_out_neighbours(view, v), view_in_neighbours(view, v)}) {
        while (auto step = walk.next()) {
          if (step->node >= local.size() || std::isnan(local[step->node])) continue;
          sum += local[step->node];
          count += 1;
        }
      }
      out[v] = sum / count;
    }
  });
  return out;
}

std::uint64_t mixing_matrix_bytes(std::uint64_t groups, std::uint64_t top) {
  // A cell holds its observed count and, when either side links at all, a
  // table row of five values and two labels.
  constexpr std::uint64_t kBytesPerCell = 128;
  constexpr std::uint64_t kMaxSlots = 1ull << 28;  // (2^28)² · 128 = 2^63
  // 25 groups with `top` 10 need 11 slots, so 121 cells or 15488 bytes. Adding 1 cannot overflow,
  // since it happens only when `top` is below `groups`.
  std::uint64_t const slots = std::min(top, groups) + (groups > top ? 1 : 0);
  return slots > kMaxSlots ? std::numeric_limits<std::uint64_t>::max() : slots * slots * kBytesPerCell;
}

}  // namespace orbel::analysis
