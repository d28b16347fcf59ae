#pragma once
// Counts of label values and their one order: count descending, equal counts
// by label ascending (labels are distinct, so the order is total).

#include <cstdint>
#include <span>
#include <vector>

namespace orbel::analysis {

struct LabelCount {
  std::uint32_t label = 0;
  std::uint64_t count = 0;
  bool operator==(LabelCount const&) const = default;
};

void sort_label_counts(std::vector<LabelCount>& entries);

// The (at most) ten most frequent values of a label list, every value
// counted (the unassigned label included), in the order above.
std::vector<std::uint32_t> top_labels_by_count(std::span<const std::uint32_t> labels);

}  // namespace orbel::analysis
