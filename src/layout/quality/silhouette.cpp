// Groups are renumbered densely over the sample once, so each node's pass
// sums into two arrays of the sampled groups' count.

#include "layout/quality/silhouette.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "analysis/detail/node_map.hpp"
#include "analysis/node_groups.hpp"
#include "core/pool.hpp"
#include "layout/quality/sampling.hpp"

namespace orbel::layout {

namespace {

// Dense ids 0 .. groups - 1 of the sampled nodes' groups, in order of first
// appearance, and their member counts.
struct SampleGroups {
  std::vector<std::uint32_t> of;  // per sample entry
  std::vector<std::uint64_t> members;
};

// Groups 7, 3, 7 become ids 0, 1, 0 with member counts 2 and 1.
SampleGroups sample_groups(std::span<std::uint32_t const> sample, std::span<std::uint32_t const> groups) {
  SampleGroups sg;
  sg.of.reserve(sample.size());
  analysis::detail::NodeMap<std::uint32_t> dense(sample.size() + 1);
  for (std::uint32_t v : sample) {
    // The candidate id is the number of groups so far; it is used only when the group is new, and
    // the push below then keeps ids and members in step.
    auto [id, fresh] = dense.try_emplace(groups[v], static_cast<std::uint32_t>(sg.members.size()));
    if (fresh) sg.members.push_back(0);
    ++sg.members[*id];
    sg.of.push_back(*id);
  }
  return sg;
}

// sum and count are scratch space owned by the caller and reset here, so a worker can reuse their
// storage from node to node.
double silhouette_dense(std::span<Point const> positions, std::span<std::uint32_t const> sample,
                        SampleGroups const& sg, std::size_t i, std::vector<double>& sum,
                        std::vector<std::uint64_t>& count) {
  sum.assign(sg.members.size(), 0.0);
  count.assign(sg.members.size(), 0);
  float const x = positions[sample[i]][0], y = positions[sample[i]][1];
  for (std::size_t j = 0; j < sample.size(); ++j) {
    // The node's zero distance to itself would pull its own group's mean down.
    if (j == i) continue;
    double const dx = positions[sample[j]][0] - x;
    double const dy = positions[sample[j]][1] - y;
    sum[sg.of[j]] += std::sqrt(dx * dx + dy * dy);
    ++count[sg.of[j]];
  }
  std::uint32_t const own = sg.of[i];
  // Needs a second sampled member in the node's group, as the count leaves the node out;
  // mean_silhouette skips groups of one before calling.
  double const a = sum[own] / static_cast<double>(count[own]);
  double b = std::numeric_limits<double>::infinity();
  for (std::size_t g = 0; g < sum.size(); ++g) {
    if (g == own) continue;
    double const mean = sum[g] / static_cast<double>(count[g]);
    if (!std::isnan(mean)) b = std::min(b, mean);
  }
  // b is still infinite when the sample has no other group to compare with.
  if (!std::isfinite(b)) return 0.0;
  double const m = std::max(a, b);
  // a = 2 and b = 5 give 3 / 5 = 0.6, and the reverse gives -0.6. The zero test avoids 0 / 0 when
  // all the distances are zero.
  return m == 0.0 ? 0.0 : (b - a) / m;
}

}  // namespace

// Renumbers the whole sample's groups on each call, work that mean_silhouette does once for all
// its nodes.
double silhouette_of_node(std::span<Point const> positions, std::span<std::uint32_t const> sample,
                          std::span<std::uint32_t const> groups, std::size_t i) {
  std::vector<double> sum;
  std::vector<std::uint64_t> count;
  return silhouette_dense(positions, sample, sample_groups(sample, groups), i, sum, count);
}

double mean_silhouette(std::span<Point const> positions, std::span<std::uint32_t const> groups, std::uint64_t c,
                       std::uint64_t seed) {
  auto const sample = sample_nodes(
      seed, positions.size(), c, [&](std::uint32_t v) { return v < groups.size() && groups[v] != analysis::kNoGroup; },
      sample_attempt_limit(c, positions.size()));
  SampleGroups const sg = sample_groups(sample, groups);
  std::vector<double> values(sample.size());
  // A separate flag is needed because 0 is also a valid silhouette value.
  std::vector<std::uint8_t> scored(sample.size());
  core::parallel_for(0, sample.size(), 32, [&](std::size_t lo, std::size_t hi) {
    std::vector<double> sum;
    std::vector<std::uint64_t> count;
    for (std::size_t i = lo; i < hi; ++i) {
      if (sg.members[sg.of[i]] < 2) continue;
      values[i] = silhouette_dense(positions, sample, sg, i, sum, count);
      scored[i] = 1;
    }
  });
  double total = 0.0;
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < sample.size(); ++i) {
    if (!scored[i]) continue;
    total += values[i];
    ++n;
  }
  return total / static_cast<double>(std::max<std::uint64_t>(n, 1));
}

}  // namespace orbel::layout
