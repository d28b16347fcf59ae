#pragma once
// The loading bar the canvas shows while no map can be drawn: a brand logo,
// a title, a track with the stage's progress (or an endless sweep when the
// stage has no measure) and the stage text. The bar eases forward while no
// counts are known and, across the stages of opening a dataset, never moves
// backwards. The maths is pure; `loading_bar` keeps its memory in the kit's
// side map under "loading-bar" and paints.
#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/progress.hpp"

namespace orbel::app {
class AppState;
}

namespace orbel::app::ui {

struct LoadingBarSpec {
  std::string text;  // the stage text under the bar
  bool has_fraction = false;
  float fraction = 0.0f;  // the stage's known progress, 0..1
  float lo = 0.0f;        // the part of the bar the stage covers
  float hi = 1.0f;
  bool continuous = false;  // a stage of the dataset-opening sequence
  bool operator==(LoadingBarSpec const&) const = default;
};

struct LoadingBarMemory {
  std::string key;  // the stage text, or kContinuousKey
  double stage_start = 0.0;
  double last_seen = 0.0;
  float shown = 0.0f;  // the displayed position, 0..1
};

// The key all continuous stages share, so that they count as one stage.
inline constexpr std::string_view kContinuousKey = "\x01continuous";
// A memory not drawn for this long is started afresh.
inline constexpr double kLoadingBarForgetSeconds = 0.5;

// Where the bar heads for at `now`: a measured stage its fraction, else an
// ease towards 85 % of the stage's part that never reaches it.
float loading_bar_target(LoadingBarSpec const& spec, double stage_start, double now);

// One frame of the bar: the stored memory (none, or too old, starts afresh)
// moved on to `now`.
LoadingBarMemory advance_loading_bar(std::optional<LoadingBarMemory> const& stored, LoadingBarSpec const& spec,
                                     double now);

// The bright segment of the endless sweep as fractions of the track.
struct SweepSegment {
  float from = 0.0f;
  float to = 0.0f;
};
SweepSegment sweep_segment(double now);

// What the canvas shows without a drawable map: a title over the bar, or
// none for the welcome screen.
struct LoadingState {
  std::string title;
  LoadingBarSpec spec;
  bool operator==(LoadingState const&) const = default;
};

// `jobs` in job-list order; `dataset_name` is the open dataset's name (none:
// no view is open).
std::optional<LoadingState> choose_loading_state(std::span<core::ProgressSnapshot const> jobs,
                                                 std::optional<std::string_view> dataset_name);

// The same for the state's jobs and workspace, one snapshot per job.
std::optional<LoadingState> current_loading_state(AppState const& state);

// Advances the stored memory to the toolkit's time and paints the bar
// centred in `rect` in the current window.
void loading_bar(ImRect rect, std::string_view title, LoadingBarSpec const& spec);

}  // namespace orbel::app::ui
