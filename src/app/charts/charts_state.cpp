/*
 * Builds the key that identifies a chart request from its axes and the filter and node set
 * numbers, and finds the recorded failure for such a key.
 */
#include "app/charts/charts_state.hpp"

#include <algorithm>

#include "app/lists/panel_lists.hpp"

namespace orbel::app::charts {

ChartsState new_charts_state() { return ChartsState{}; }

std::string chart_request_key(std::span<AxisSpec const> axes, std::uint64_t filter_number,
                              std::uint64_t node_set_number) {
  std::vector<lists::AxisSource> sources;
  sources.reserve(axes.size());
  for (auto const& a : axes) sources.push_back({a.key, a.log});
  return lists::chart_request_key(sources, std::to_string(filter_number), std::to_string(node_set_number));
}

// The result points into failed_keys, so it is good only until that vector changes.
FailedChart const* failed_chart(ChartsState const& charts, std::string_view key) {
  auto it = std::find_if(charts.failed_keys.begin(), charts.failed_keys.end(),
                         [&](FailedChart const& f) { return f.key == key; });
  return it == charts.failed_keys.end() ? nullptr : &*it;
}

}  // namespace orbel::app::charts
