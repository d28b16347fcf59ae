#pragma once
// The "chart" background job and the requests and deliveries around it: the
// sections request their chart every frame; a job starts only for a key that
// is neither held, running nor failed; the frame loop stores what the job
// sends back.
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/charts/chart_data.hpp"
#include "app/jobs/job_list.hpp"
#include "app/jobs/job_msg.hpp"
#include "core/budget.hpp"
#include "store/dataset.hpp"

namespace orbel::app {
class AppState;
}

namespace orbel::app::charts {

struct ChartRequest {
  std::string key;
  std::vector<AxisSpec> axes;
  store::DatasetHandle dataset;
  std::shared_ptr<analysis::BitSet const> filter;    // none: every node counts
  std::shared_ptr<analysis::BitSet const> node_set;  // none: no node set
  std::shared_ptr<core::MemoryBudget> budget;        // none: nothing reserved
};

// Sends ChartReady with the data, or with the failure text in its place and
// then fails the job (so "chart: {}" is noticed once).
JobBody chart_job_body(Epoch epoch, ChartRequest request);

// The request key of the axes against the open workspace's display filter
// and node set; empty without a dataset.
std::string current_chart_key(AppState const& state, std::span<AxisSpec const> axes);

// Starts "chart" for the axes unless no dataset is open, or the kind's slot
// holds data of the key, or the key is pending or failed.
void start_chart_job(AppState& state, std::span<AxisSpec const> axes, ChartKind kind);

// Delivery: the key leaves the pending list; data replaces its slot, a
// failure is recorded against the key.
void apply_chart_ready(AppState& state, msg::ChartReady& ready);

// The held results changed or a dataset opened: failed requests may be
// tried again.
void forget_failed_charts(AppState& state);

}  // namespace orbel::app::charts
