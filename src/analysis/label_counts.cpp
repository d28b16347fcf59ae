/*
 * Tallies labels in a hash map, then sorts the pairs by count and label before cutting the list,
 * so the map's unspecified iteration order never shows in the result.
 */
#include "analysis/label_counts.hpp"

#include <algorithm>
#include <unordered_map>

namespace orbel::analysis {

namespace {
constexpr std::size_t kTopLabels = 10;
}  // namespace

void sort_label_counts(std::vector<LabelCount>& entries) {
  std::sort(entries.begin(), entries.end(), [](LabelCount const& a, LabelCount const& b) {
    return a.count != b.count ? a.count > b.count : a.label < b.label;
  });
}

std::vector<std::uint32_t> top_labels_by_count(std::span<const std::uint32_t> labels) {
  std::unordered_map<std::uint32_t, std::uint64_t> counts;
  for (auto l : labels) ++counts[l];
  std::vector<LabelCount> entries;
  entries.reserve(counts.size());
  for (auto const& [label, count] : counts) entries.push_back({label, count});
  sort_label_counts(entries);
  std::vector<std::uint32_t> top;
  // Three distinct labels give three entries, and an empty input gives an empty list.
  for (std::size_t i = 0; i < entries.size() && i < kTopLabels; ++i) top.push_back(entries[i].label);
  return top;
}

}  // namespace orbel::analysis
