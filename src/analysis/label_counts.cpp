#include "analysis/label_counts.hpp"

#include <algorithm>

namespace orbel::analysis {

void sort_label_counts(std::vector<LabelCount>& entries) {
  std::sort(entries.begin(), entries.end(), [](LabelCount const& a, LabelCount const& b) {
    return a.count != b.count ? a.count > b.count : a.label < b.label;
  });
}

}  // namespace orbel::analysis
