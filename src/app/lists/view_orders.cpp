/*
 * Puts the analysis views' lists into fixed orders, so equal data is always listed the same way.
 * Most functions sort the caller's list in place, while biofabric_row_order and ranks_of return
 * new permutations that are inverses of each other, node per row and row per node. Ties are
 * settled by a further key or by a stable sort.
 */
#include "app/lists/view_orders.hpp"

#include <algorithm>
#include <compare>
#include <numeric>
#include <tuple>

namespace orbel::app::lists {

void order_profile_entries(std::vector<ProfileEntry>& entries) {
  auto ratio = [](ProfileEntry const& e) { return e.member_share / e.overall_share; };
  std::stable_sort(entries.begin(), entries.end(), [&](ProfileEntry const& a, ProfileEntry const& b) {
    // A plain comparison of NaN (0 / 0) would break the strict ordering std::stable_sort requires;
    // strong_order gives NaN a definite place.
    return std::strong_order(ratio(a), ratio(b)) > 0;
  });
}

void order_code_counts(std::span<CodeCount> entries) {
  std::stable_sort(entries.begin(), entries.end(), [](CodeCount const& a, CodeCount const& b) {
    return a.count != b.count ? a.count > b.count : a.code < b.code;
  });
}

void order_ribbons(std::span<Ribbon> ribbons) {
  std::sort(ribbons.begin(), ribbons.end(), [](Ribbon const& a, Ribbon const& b) {
    return std::tie(a.from, a.to, a.members) < std::tie(b.from, b.to, b.members);
  });
}

void order_hive_axis(std::span<std::uint64_t> positions, std::span<std::uint64_t const> weighted_degree) {
  // With degrees {5, 2}, the positions {0, 1, 7} become 7, 1, 0.
  auto degree = [&](std::uint64_t p) { return p < weighted_degree.size() ? weighted_degree[p] : 0; };
  std::stable_sort(positions.begin(), positions.end(), [&](std::uint64_t a, std::uint64_t b) {
    return degree(a) != degree(b) ? degree(a) < degree(b) : a < b;
  });
}

std::vector<std::uint64_t> biofabric_row_order(std::span<std::uint64_t const> degree) {
  std::vector<std::uint64_t> order(degree.size());
  std::iota(order.begin(), order.end(), std::uint64_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::uint64_t a, std::uint64_t b) {
    return degree[a] != degree[b] ? degree[a] > degree[b] : a < b;
  });
  return order;
}

std::vector<std::uint64_t> ranks_of(std::span<std::uint64_t const> order) {
  std::vector<std::uint64_t> rank(order.size());
  for (std::uint64_t r = 0; r < order.size(); ++r) {
    // An entry outside the range is skipped, and a position no entry names keeps rank 0. The order
    // {2, 0, 1} gives the ranks {1, 2, 0}.
    if (order[r] < rank.size()) rank[order[r]] = r;
  }
  return rank;
}

void order_biofabric_columns(std::span<EdgeRows> edges) {
  std::sort(edges.begin(), edges.end(), [](EdgeRows const& a, EdgeRows const& b) {
    return std::tie(a.low_row, a.high_row, a.edge) < std::tie(b.low_row, b.high_row, b.edge);
  });
}

void sort_and_merge_class_breaks(std::vector<double>& breaks) {
  std::stable_sort(breaks.begin(), breaks.end(), [](double a, double b) { return std::strong_order(a, b) < 0; });
  // unique compares neighbours only, so it depends on the sort above.
  breaks.erase(std::unique(breaks.begin(), breaks.end(), [](double a, double b) { return a == b; }), breaks.end());
}

}  // namespace orbel::app::lists
