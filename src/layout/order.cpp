/*
 * Puts nodes, pieces, communities and categories into repeatable orders, and draws jittered start
 * points for pieces. The sorts work in place and are stable, so entries that compare equal keep
 * the order they came in. Keys are looked up by index, and an index past the end of its table gets
 * a substitute key instead of an invalid read.
 */
#include "layout/order.hpp"

#include <algorithm>
#include <cmath>

#include "layout/snap.hpp"

namespace orbel::layout {

std::vector<std::uint32_t> nodes_in_id_order(store::Dataset const& dataset) {
  std::uint64_t const n = dataset.node_count();
  auto const by_id = dataset.node_id_index();
  // The index is used only if it covers every node; otherwise the nodes keep their dataset order.
  if (by_id.size() == n) return {by_id.begin(), by_id.end()};
  std::vector<std::uint32_t> order(n);
  for (std::uint64_t v = 0; v < n; ++v) order[v] = static_cast<std::uint32_t>(v);
  return order;
}

// Heaviest piece first. Sums are recomputed for each comparison, so the cost grows with piece
// length.
void sort_pieces(std::vector<std::vector<std::uint32_t>>& pieces, std::span<double const> weight) {
  auto sum = [&](std::vector<std::uint32_t> const& p) {
    double s = -0.0;
    for (std::uint32_t c : p) s += c < weight.size() ? weight[c] : 0.0;
    return s;
  };
  std::stable_sort(pieces.begin(), pieces.end(), [&](auto const& a, auto const& b) {
    double const sa = sum(a), sb = sum(b);
    if (total_less(sb, sa)) return true;
    if (total_less(sa, sb)) return false;
    // On equal weight the lower first entry leads: {4} and {1}, both of weight 2, become {1}, {4}.
    return !a.empty() && !b.empty() && a.front() < b.front();
  });
}

void sort_communities_by_size(std::vector<std::uint64_t>& communities, std::span<std::uint64_t const> member_count) {
  auto count = [&](std::uint64_t c) { return c < member_count.size() ? member_count[c] : 0; };
  std::stable_sort(communities.begin(), communities.end(),
                   [&](std::uint64_t a, std::uint64_t b) { return count(a) > count(b); });
}

void sort_categories_by_angle(std::vector<std::uint32_t>& categories, std::span<CategorySums const> sums,
                              std::array<double, 2> centre) {
  auto angle = [&](std::uint32_t g) {
    if (g >= sums.size()) return std::nan("");  // unknown categories sort last
    CategorySums const& s = sums[g];
    // Direction of the mean position seen from the centre. Sums (6, 2) over a count of 2 give the
    // mean (3, 1); from centre (3, 0) that is an angle of π/2.
    return std::atan2(s.sum_y / s.count - centre[1], s.sum_x / s.count - centre[0]);
  };
  std::stable_sort(categories.begin(), categories.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return total_less(angle(a), angle(b)); });
}

std::vector<Point> piece_start_positions(std::span<std::vector<float> const> rows, std::size_t d,
                                         core::Xoshiro256& generator) {
  if (rows.empty() || rows[0].size() < d || (rows.size() >= 2 && rows[1].size() < d)) return {};
  std::vector<Point> out(d);
  for (std::size_t i = 0; i < d; ++i) {
    float const x0 = rows[0][i];
    float const y0 = rows.size() >= 2 ? rows[1][i] : 0.0f;
    // Each point takes two draws, x before y. Changing their order or number would change the
    // positions a given generator state yields.
    float const j1 = static_cast<float>(generator.unit()) - 0.5f;
    float const x = x0 + j1;
    float const j2 = static_cast<float>(generator.unit()) - 0.5f;
    out[i] = {x, y0 + j2};
  }
  return out;
}

}  // namespace orbel::layout
