// Category regions (see category_regions.hpp). Sums run sequentially in node
// order; only the final per-node move is parallel.

#include "layout/category_regions.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <vector>

#include "analysis/node_groups.hpp"
#include "core/pool.hpp"
#include "core/try.hpp"
#include "store/layout/meta.hpp"

namespace orbel::layout {

namespace {
// IEEE total order key of an f64.
std::int64_t total_order_key(double d) {
  auto i = std::bit_cast<std::int64_t>(d);
  // The shifted sign makes a mask that flips every bit but the sign of a negative value, so -2.0
  // keys below -1.0 and plain integer comparison follows numeric order.
  return i ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(i >> 63) >> 1);
}
}  // namespace

std::uint64_t apply_category_regions(std::span<Point> positions, std::span<std::uint32_t const> group,
                                     std::size_t groups, float strength) {
  // With fewer than two groups there is no angular order to lay out, so the positions stay as they
  // are.
  if (groups <= 1) return groups;
  std::size_t const n = std::min(positions.size(), group.size());
  std::vector<double> sx(groups, 0), sy(groups, 0);
  std::vector<std::uint64_t> count(groups, 0);
  double tx = 0, ty = 0;
  std::uint64_t grouped = 0;
  for (std::size_t v = 0; v < n; ++v) {
    std::uint32_t const g = group[v];
    // A label at or past `groups` means no group: the node enters neither the sums nor the centre,
    // and the move below leaves it in place.
    if (g >= groups) continue;
    sx[g] += positions[v][0];
    sy[g] += positions[v][1];
    ++count[g];
  }
  for (std::size_t g = 0; g < groups; ++g) {
    tx += sx[g];
    ty += sy[g];
    grouped += count[g];
  }
  double const cx = tx / static_cast<double>(std::max<std::uint64_t>(grouped, 1));
  double const cy = ty / static_cast<double>(std::max<std::uint64_t>(grouped, 1));
  auto const b = store::layout_bounds(positions);
  float const width = b[2] - b[0], height = b[3] - b[1];
  // Half the larger side. If one side is NaN the other is taken, since a comparison with NaN is
  // false.
  double const radius = (std::isnan(height) || height < width ? width : height) / 2.0;

  std::vector<std::uint32_t> list;
  std::vector<double> angle(groups, 0), mx(groups, 0), my(groups, 0);
  for (std::uint32_t g = 0; g < groups; ++g) {
    if (count[g] == 0) continue;
    mx[g] = sx[g] / static_cast<double>(count[g]);
    my[g] = sy[g] / static_cast<double>(count[g]);
    angle[g] = std::atan2(my[g] - cy, mx[g] - cx);
    list.push_back(g);
  }
  // The list is built in ascending order, so the stable sort keeps groups at equal angles in group
  // order. The total order gives NaN angles a place too.
  std::stable_sort(list.begin(), list.end(),
                   [&](auto a, auto b) { return total_order_key(angle[a]) < total_order_key(angle[b]); });
  double const t = std::clamp(static_cast<double>(strength), 0.0, 1.0);
  double const sigma = 1.0 - 0.7 * t;
  std::vector<double> srcx(groups, 0), srcy(groups, 0), dstx(groups, 0), dsty(groups, 0);
  double const L = static_cast<double>(list.size());
  for (std::size_t j = 0; j < list.size(); ++j) {
    std::uint32_t const g = list[j];
    // The slots are evenly spaced and start at angle 0, whatever the first centroid's own angle:
    // four groups go to 0, 90, 180 and 270 degrees.
    double const a = 2.0 * M_PI * static_cast<double>(j) / L;
    srcx[g] = mx[g], srcy[g] = my[g];
    dstx[g] = mx[g] + t * (cx + radius * std::cos(a) - mx[g]);
    dsty[g] = my[g] + t * (cy + radius * std::sin(a) - my[g]);
  }
  // Each chunk writes only its own nodes and reads group tables finished above, so the split
  // cannot change the result.
  core::parallel_for(0, n, 4096, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) {
      std::uint32_t const g = group[v];
      if (g >= groups || count[g] == 0) continue;
      // At strength 1 a node 10 to the right of its centroid lands 3 to the right of its slot.
      positions[v] = {static_cast<float>(dstx[g] + sigma * (positions[v][0] - srcx[g])),
                      static_cast<float>(dsty[g] + sigma * (positions[v][1] - srcy[g]))};
    }
  });
  return list.size();
}

core::Result<std::uint64_t> apply_category_regions(store::Dataset const& dataset, std::span<Point> positions,
                                                   store::CategoryAnchor const& category) {
  ORBEL_TRY(auto groups, analysis::resolve_node_groups(dataset, category.property));
  return apply_category_regions(positions, groups.group, groups.labels.size(), category.strength);
}

}  // namespace orbel::layout
