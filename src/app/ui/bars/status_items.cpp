/*
 * Turns the list of unfinished jobs and the kept frame times into short texts, and draws or
 * attaches them in the bar. Formatting is kept apart from drawing: each text function returns
 * nothing when there is nothing to report, and the drawing functions then leave the screen alone.
 * The job text is built from snapshots, so one call describes a single moment.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/ui/bars/status_items.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "app/jobs/job_list.hpp"
#include "app/kit/widgets.hpp"
#include "app/lists/panel_orders.hpp"
#include "app/state/app_state.hpp"
#include "app/ui/ui_ids.hpp"
#include "core/utf8.hpp"

namespace orbel::app::ui {

std::optional<std::string> running_jobs_text(std::span<core::ProgressSnapshot const> running) {
  if (running.empty()) return std::nullopt;
  core::ProgressSnapshot const& first = running.front();
  std::string text = core::capitalize_first(first.label);
  // The stage its percentage measures, as the canvas's loading bar names it.
  if (!first.stage.empty()) text += " \u00b7 " + first.stage;
  // The total is optional and may be zero; both cases leave the percentage out, which also avoids
  // a division by zero. With 21 done of 50 the text gains "42%".
  if (first.total && *first.total > 0) {
    float const percent = static_cast<float>(first.done) * 100.0f / static_cast<float>(*first.total);
    text += fmt::format("  {:.0f}%", percent);
  }
  // The first job is already named, so it is not counted again: three running jobs give "+2".
  if (running.size() > 1) text += fmt::format("  +{}", running.size() - 1);
  return text;
}

std::optional<FrameTimeFigures> frame_time_figures(std::deque<float> const& frame_times) {
  std::size_t const n = frame_times.size();
  if (n == 0) return std::nullopt;
  std::vector<float> sorted(frame_times.begin(), frame_times.end());
  lists::order_frame_times(sorted);
  // The indexes rely on the ordering above and on n being at least 1. For 40 frames the median is
  // entry 20, the 95th percentile entry 38 and the slowest entry 39.
  return FrameTimeFigures{n, sorted[std::min(n - 1, n * 50 / 100)], sorted[std::min(n - 1, n * 95 / 100)],
                          sorted[n - 1]};
}

std::string frame_time_text(FrameTimeFigures const& f) {
  float const budget = 1000.0f / 60.0f;
  return fmt::format(
      "Frame time over the last {} frames\nmedian {:.1f} ms  ·  95th percentile {:.1f} ms  ·  slowest {:.1f} ms\n"
      "The dotted line is the 60 fps budget ({:.1f} ms).",
      f.count, f.median, f.p95, f.slowest, budget);
}

std::optional<std::string> frame_time_text(std::deque<float> const& frame_times) {
  auto const f = frame_time_figures(frame_times);
  if (!f) return std::nullopt;
  return frame_time_text(*f);
}

void running_jobs_indicator(AppState const& state) {
  auto const running = collect_running_jobs(state.job_list);
  auto const text = running_jobs_text(running);
  if (!text) return;
  constexpr float kSize = 11.0f;
  ImVec2 const extent = measure_text(*text, kSize);
  Response const label = allocate(extent, Sense::Click, "running-jobs");
  Painter::current().text(label.rect.Min, *text, kSize, kKitDim);
  on_hover_text(label, "running jobs: click to see them in the Data tab");
  ImGui::SameLine();
  kit_spinner(kSize);
  if (label.clicked) kit_memory().SetInt(controls_tab_id(), kDataTab);
}

void frame_time_tooltip(AppState const& state, Response const& chart) {
  if (!chart.hovered) return;
  if (auto const text = frame_time_text(state.frame_times)) on_hover_text(chart, *text);
}

}  // namespace orbel::app::ui
