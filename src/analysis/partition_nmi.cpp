// Counting by compaction and sorting instead of hash maps: both partitions
// are renumbered over the compared nodes, so the label counts are plain
// lists, and the joint counts are runs of the sorted pair keys. Every sum
// then runs over its terms sorted by their counts, which no numbering of the
// labels or of the nodes changes: the same two partitions give the same
// value to the bit whatever order the file listed the nodes in.

#include "analysis/partition_nmi.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "analysis/community_helpers.hpp"
#include "core/pool.hpp"

namespace orbel::analysis {
namespace {

double entropy(std::span<const double> counts_in, double n) {
  std::vector<double> counts(counts_in.begin(), counts_in.end());
  std::ranges::sort(counts);
  double h = 0;
  for (double c : counts) {
    if (c > 0) h -= (c / n) * std::log(c / n);
  }
  return h;
}

}  // namespace

double mutual_information(std::span<const JointCount> joint, std::span<const double> first_counts,
                          std::span<const double> second_counts, double n) {
  double mi = 0;
  for (auto const& j : joint) {
    mi += (j.count / n) * std::log(j.count * n / (first_counts[j.first] * second_counts[j.second]));
  }
  return mi;
}

double partition_nmi(std::span<const std::uint32_t> first, std::span<const std::uint32_t> second) {
  std::size_t const m = std::min(first.size(), second.size());
  std::vector<std::uint32_t> a(m), b(m);
  for (std::size_t i = 0; i < m; ++i) {
    bool const both = first[i] != kNoCommunity && second[i] != kNoCommunity;
    a[i] = both ? first[i] : kNoCommunity;
    b[i] = both ? second[i] : kNoCommunity;
  }
  auto const ra = renumber_labels(a), rb = renumber_labels(b);
  std::vector<double> ca(ra.count, 0.0), cb(rb.count, 0.0);
  std::vector<std::uint64_t> keys;
  keys.reserve(m);
  for (std::size_t i = 0; i < m; ++i) {
    if (ra.labels[i] == kNoCommunity) continue;
    ca[ra.labels[i]] += 1;
    cb[rb.labels[i]] += 1;
    keys.push_back((std::uint64_t{ra.labels[i]} << 32) | rb.labels[i]);
  }
  double const n = static_cast<double>(keys.size());
  if (keys.empty()) return 1.0;
  double const h = entropy(ca, n) + entropy(cb, n);
  if (h == 0) return 1.0;
  core::parallel_sort(keys.begin(), keys.end());
  std::vector<JointCount> joint;
  for (std::size_t i = 0; i < keys.size();) {
    std::size_t j = i;
    while (j < keys.size() && keys[j] == keys[i]) ++j;
    joint.push_back({static_cast<std::uint32_t>(keys[i] >> 32), static_cast<std::uint32_t>(keys[i] & 0xFFFF'FFFFu),
                     static_cast<double>(j - i)});
    i = j;
  }
  auto const term_key = [&](JointCount const& j) { return std::tuple(j.count, ca[j.first], cb[j.second]); };
  std::ranges::sort(joint, [&](JointCount const& x, JointCount const& y) { return term_key(x) < term_key(y); });
  return 2.0 * mutual_information(joint, ca, cb, n) / h;
}

}  // namespace orbel::analysis
