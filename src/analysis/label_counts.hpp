#pragma once
// Counts of label values and their one order: count descending, equal counts
// by label ascending (labels are distinct, so the order is total).

#include <cstdint>
#include <vector>

namespace orbel::analysis {

struct LabelCount {
  std::uint32_t label = 0;
  std::uint64_t count = 0;
  bool operator==(LabelCount const&) const = default;
};

void sort_label_counts(std::vector<LabelCount>& entries);

}  // namespace orbel::analysis
