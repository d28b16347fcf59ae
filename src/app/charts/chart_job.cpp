/*
 * Runs chart computations as background jobs and files their results in the app state.
 * start_chart_job can be called repeatedly: it derives a key from the axes, filter and node set,
 * and starts work only for a key not yet held, pending or failed. The job body answers with a
 * ChartReady message, and apply_chart_ready uses it to clear the pending key and store the chart
 * or the error.
 */
#include "app/charts/chart_job.hpp"

#include <algorithm>
#include <utility>

#include "app/charts/charts_state.hpp"
#include "app/state/app_state.hpp"
#include "app/jobs/job_list.hpp"

namespace orbel::app::charts {

JobBody chart_job_body(Epoch epoch, ChartRequest request) {
  return [epoch, request = std::move(request)](JobContext const& ctx) -> core::Result<std::optional<JobMsg>> {
    // These raw pointers stay valid because the closure owns the request and its shared pointers.
    ChartInputs const inputs{request.filter.get(), request.node_set.get(), request.budget.get(),
                             &ctx.handle.progress};
    auto data = compute_chart_data(*request.dataset, request.axes, inputs, request.key);
    if (!data) {
      // Sent by hand because the return below carries only the error; without the message the key
      // would stay pending and block new attempts.
      ctx.sender.send(msg::ChartReady{epoch, request.key, std::unexpected(failure_text(data.error()))});
      return std::unexpected(std::move(data).error());
    }
    return JobMsg(msg::ChartReady{epoch, request.key, std::make_shared<ChartData const>(std::move(*data))});
  };
}

std::string current_chart_key(AppState const& state, std::span<AxisSpec const> axes) {
  if (!state.workspace || !state.workspace->dataset) return {};
  auto const& ws = *state.workspace;
  // A filter without a node mask excludes nothing, so it shares the 0 of no filter and its
  // generation changes cause no recomputation.
  std::uint64_t const filter = ws.display_filter && ws.display_filter->node_mask ? ws.filter_generation : 0;
  std::uint64_t const set = ws.node_set ? ws.node_set_revision : 0;
  return chart_request_key(axes, filter, set);
}

void start_chart_job(AppState& state, std::span<AxisSpec const> axes, ChartKind kind) {
  if (!state.workspace || !state.workspace->dataset) return;
  auto& charts = state.charts;
  std::string key = current_chart_key(state, axes);
  auto const& held = charts.chart_data[static_cast<std::size_t>(kind)];
  if (held && held->key == key) return;
  if (std::find(charts.pending_keys.begin(), charts.pending_keys.end(), key) != charts.pending_keys.end()) return;
  if (failed_chart(charts, key)) return;
  // Recorded before the job starts, so the next frame's request finds it, and copied before `key`
  // is moved into the request.
  charts.pending_keys.push_back(key);
  auto const& ws = *state.workspace;
  ChartRequest request{std::move(key),
                       std::vector<AxisSpec>(axes.begin(), axes.end()),
                       ws.dataset,
                       ws.display_filter ? ws.display_filter->node_mask : nullptr,
                       ws.node_set,
                       state.memory_budget};
  start_job(state.job_list, "chart", chart_job_body(ws.epoch, std::move(request)));
}

void apply_chart_ready(AppState& state, msg::ChartReady& ready) {
  auto& charts = state.charts;
  // Done for success and failure alike, since a key left here would never be requested again.
  std::erase(charts.pending_keys, ready.key);
  if (!ready.chart) {
    if (!failed_chart(charts, ready.key)) charts.failed_keys.push_back({ready.key, std::move(ready.chart).error()});
    return;
  }
  if (!*ready.chart) return;
  auto const kind = (*ready.chart)->y ? ChartKind::Scatterplot : ChartKind::Histogram;
  charts.chart_data[static_cast<std::size_t>(kind)] = std::move(*ready.chart);
}

// The next start_chart_job call for such a key passes the failed check and runs again.
void forget_failed_charts(AppState& state) { state.charts.failed_keys.clear(); }

}  // namespace orbel::app::charts
