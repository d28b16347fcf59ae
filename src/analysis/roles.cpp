/*
 * Derives per-node link profiles, group-relative z-scores and role codes from a grouping of the
 * nodes. The own-group counts that participation_stats gathers are what within_group_z
 * standardises, and participation_role joins that z with the participation value. The parallel
 * loops fill shared output vectors without a lock, since each task writes only the slots of its
 * own index range. NaN marks an undefined value on the way and ends as kNoRole.
 */
#include "analysis/roles.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/node_groups.hpp"
#include "core/pool.hpp"

namespace orbel::analysis {
namespace {

constexpr std::size_t kNodeGrain = 4'096;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Appends without clearing, so the out-row and the in-row can be gathered into one list. An end at
// or past groups.size() is dropped before the lookup.
void add_ends(NeighbourIter walk, std::uint32_t v, std::span<const std::uint32_t> groups,
              std::vector<std::uint32_t>& ends) {
  while (auto step = walk.next()) {
    if (step->node == v || step->node >= groups.size()) continue;
    if (std::uint32_t const g = groups[step->node]; g != kNoGroup) ends.push_back(g);
  }
}

}  // namespace

GroupLinkProfile participation_stats(GraphView const& view, std::span<const std::uint32_t> groups,
                                     Direction direction) {
  std::size_t const n = view.arrays.node_count;
  GroupLinkProfile out;
  out.own_group_links.assign(n, 0.0);
  out.participation.assign(n, kNaN);
  out.counted_links.assign(n, 0.0);
  core::parallel_for(0, n, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    // The groups of a node's counted ends, sorted so equal groups sit
    // together: the shares are summed in ascending group order.
    std::vector<std::uint32_t> ends;
    for (std::size_t vv = lo; vv < hi; ++vv) {
      auto const v = static_cast<std::uint32_t>(vv);
      ends.clear();
      if (direction != Direction::In) add_ends(view_out_neighbours(view, v), v, groups, ends);
      if (direction != Direction::Out) add_ends(view_in_neighbours(view, v), v, groups, ends);
      std::sort(ends.begin(), ends.end());
      double const d = static_cast<double>(ends.size());
      std::uint32_t const own = v < groups.size() ? groups[v] : kNoGroup;
      double squares = 0, own_links = 0;
      for (std::size_t i = 0; i < ends.size();) {
        std::size_t j = i;
        while (j < ends.size() && ends[j] == ends[i]) ++j;
        double const count = static_cast<double>(j - i);
        if (ends[i] == own) own_links = count;
        // For ends {2, 2, 2, 5}, d is 4 and the runs add 0.5625 and 0.0625, so participation
        // becomes 0.375. d cannot be zero inside this loop.
        squares += (count / d) * (count / d);
        i = j;
      }
      out.own_group_links[v] = own_links;
      out.counted_links[v] = d;
      if (d > 0) out.participation[v] = 1 - squares;
    }
  });
  return out;
}

std::vector<double> within_group_z(std::span<const double> own_group_links, std::span<const std::uint32_t> groups,
                                   std::size_t group_count) {
  std::vector<double> sum(group_count, 0.0), squares(group_count, 0.0), count(group_count, 0.0);
  std::size_t const n = std::min(own_group_links.size(), groups.size());
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t const g = groups[i];
    if (g >= group_count) continue;
    sum[g] += own_group_links[i];
    squares[g] += own_group_links[i] * own_group_links[i];
    count[g] += 1;
  }
  std::vector<double> z(n, kNaN);
  core::parallel_for(0, n, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      std::uint32_t const g = groups[i];
      if (g >= group_count) continue;
      double const mean = sum[g] / count[g];
      // Population variance, the mean of the squares less the squared mean: members with counts 1
      // and 3 have mean 2 and variance 5 − 4 = 1, giving z of −1 and 1.
      double const variance = std::max(squares[g] / count[g] - mean * mean, 0.0);
      z[i] = variance > 0 ? (own_group_links[i] - mean) / std::sqrt(variance) : 0.0;
    }
  });
  return z;
}

std::uint8_t participation_role(double z, double participation) {
  if (std::isnan(z) || std::isnan(participation)) return kNoRole;
  double const p = participation;
  // The chain tests ascending bounds, so z = 1 with participation 0.62 gives 1.
  if (z < 2.5) return p <= 0.05 ? 0 : p <= 0.62 ? 1 : p <= 0.8 ? 2 : 3;
  return p <= 0.3 ? 4 : p <= 0.75 ? 5 : 6;
}

}  // namespace orbel::analysis
