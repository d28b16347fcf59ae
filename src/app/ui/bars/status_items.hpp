#pragma once
// Two items of the status bar: the running-jobs indicator (the first
// unfinished job's label with its percent and how many more run; a click
// opens the controls panel's Data tab) and the frame-time chart's hover
// text (median, 95th percentile and slowest of the kept frame times).
#include <deque>
#include <optional>
#include <span>
#include <string>

#include "app/kit/facade.hpp"
#include "core/progress.hpp"

namespace orbel::app {
class AppState;
}

namespace orbel::app::ui {

// The controls panel's tab that lists the jobs.
inline constexpr int kDataTab = 4;

// "Layout  42%  +1" for the unfinished jobs in job-list order, the first
// one's stage after its label when it has one ("Layout · epochs  42%");
// none without any.
std::optional<std::string> running_jobs_text(std::span<core::ProgressSnapshot const> running);

// Median, 95th percentile and slowest of the kept frame times (ms), and
// how many there are; none while none is kept.
struct FrameTimeFigures {
  std::size_t count = 0;
  float median = 0, p95 = 0, slowest = 0;
};
std::optional<FrameTimeFigures> frame_time_figures(std::deque<float> const& frame_times);

// The hover text of the frame-time chart; none while no frame time is kept.
std::optional<std::string> frame_time_text(std::deque<float> const& frame_times);
std::string frame_time_text(FrameTimeFigures const& figures);

// Draws the indicator at the layout cursor of the current window (nothing
// while no job runs).
void running_jobs_indicator(AppState const& state);

// Attaches the frame-time text to the chart's response while it is hovered.
void frame_time_tooltip(AppState const& state, Response const& chart);

}  // namespace orbel::app::ui
