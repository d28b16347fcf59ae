#pragma once
// The chart fields of the application state and the request key that makes
// chart requests idempotent: the sections ask every frame, and a job starts
// only when no held data, running job or recorded failure has the key.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/charts/chart_data.hpp"

namespace orbel::app::charts {

struct FailedChart {
  std::string key;
  std::string message;
  bool operator==(FailedChart const&) const = default;
};

struct ChartsState {
  std::string hist_field = "in-degree";
  std::string scatter_x = "in-degree";
  std::string scatter_y = "out-degree";
  std::vector<std::string> pending_keys;  // started, not yet delivered
  // Requests whose job failed: not started again until the held results
  // change or a dataset opens.
  std::vector<FailedChart> failed_keys;
  // Slot 0 the histogram, slot 1 the scatterplot (ChartKind).
  std::array<std::shared_ptr<ChartData const>, 2> chart_data;
  bool hist_log = true;
  bool x_log = true;
  bool y_log = true;
};

ChartsState new_charts_state();

// "{key}:{log}" per axis joined by ",", then "|{filter}|{node set}".
std::string chart_request_key(std::span<AxisSpec const> axes, std::uint64_t filter_number,
                              std::uint64_t node_set_number);

// The failure recorded for a key, if any.
FailedChart const* failed_chart(ChartsState const& charts, std::string_view key);

}  // namespace orbel::app::charts
