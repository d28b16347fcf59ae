#pragma once
// The animation panel of a video composition: Play/Pause, the playhead and
// film length, "Capture camera", the timeline strip with the keyframes and
// the playhead (pressed or dragged to scrub, snapping to keyframes), and the
// script editor with Apply and Revert. Also the short time texts shared with
// the render jobs.
#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>
#include <vector>

#include "app/render/render_tab_state.hpp"
#include "viewmodel/composition.hpp"

namespace orbel::app {
class AppState;
}

namespace orbel::app::render {

inline constexpr double kMinFilmLength = 0.5;   // seconds
inline constexpr double kMaxFilmLength = 3600;  // seconds
inline constexpr float kStripHeight = 26.0f;
inline constexpr float kSnapDistance = 6.0f;  // points

// What the body reads, taken once per frame.
struct AnimationInputs {
  viewmodel::Composition copy;        // of the current composition
  std::vector<double> keyframe_times;  // every track, sorted, merged within 1e-6
  std::vector<double> camera_times;    // the camera track's
  std::optional<double> fit_zoom;      // none without a prepared scene
};

// The panel's content; only with a current composition.
void draw_animation_panel(AppState& state, ImRect region);
void draw_animation_body(AppState& state, AnimationInputs const& inputs, ImRect region);

// The panel's height for the current editor state, in points.
float animation_panel_height(RenderTabState const& tab);

// Parses the script text: on success the composition takes it (its film
// length raised to the last keyframe, never lowered), the timeline is
// replaced and the camera override cleared; on failure only the error is
// kept.
void apply_script(RenderTabState& tab);

// Writes the preview's camera as a keyframe at the playhead; nothing without
// a fit zoom (a prepared scene).
void capture_camera(RenderTabState& tab, viewmodel::Composition const& copy, std::optional<double> fit_zoom);

// The strip's time under x (snapped to a keyframe marker within 6 points).
double strip_time_at(float x, float left, float width, double duration, std::vector<double> const& keyframe_times);

// "m:ss.s" from the time rounded to tenths: 65 → "1:05.0", 59.96 → "1:00.0".
std::string format_playhead_time(double seconds);
// "7 s", "3 min 05 s", "2 h 05 min"; negative and NaN count as 0.
std::string format_duration_short(double seconds);

}  // namespace orbel::app::render
