#pragma once
// The render stage: the central area of the render workspace with the
// composition header, the composition framed at its output's aspect with
// the live preview or the checked frame, pan and zoom of the composition's
// camera, and a status row; and the upkeep it drives every frame (the
// autosave, the playback clock, the scene preparation and the preview
// requests).
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/render/render_tab_state.hpp"
#include "viewmodel/composition.hpp"

namespace orbel::app {
class AppState;
}

namespace orbel::app::render {

using namespace ::orbel::render;

// Seconds between two autosaves of a changing composition.
inline constexpr double kAutosaveInterval = 0.4;
// A stage smaller than this many pixels either way asks for no preview.
inline constexpr std::uint32_t kMinStagePixels = 16;
// Zoom per point of vertical scroll.
inline constexpr double kStageZoomPerPoint = 0.0025;

// One frame of the stage in the current window.
void draw_render_stage(AppState& state);
// "Compute a layout to compose a render."
void no_layout_hint();
// The row under the stage: the spinner, the preview's description, the
// out-of-date and camera labels, and "Check frame" at the right end.
void draw_stage_status(AppState& state, bool checked_current);

// Saves a changed composition at most every 0.4 s and never while a pointer
// button is held.
void autosave_composition(AppState& state, bool pointer_held);
// Advances the playhead of a playing film, looping over its length.
void advance_playback(AppState& state);
// Starts "Prepare render" for the current composition's scene key unless its
// scene is prepared, its preparation runs or failed for that key.
void ensure_scene_prepared(AppState& state);
// With the scene of the current key prepared: abandons a check made for
// another look, and asks the live worker for a frame of `stage_px` unless the
// last request was for this look and size or the stage is under 16 pixels.
void request_live_preview(AppState& state, std::array<std::uint32_t, 2> stage_px);

// The largest rectangle of the output's aspect that fits `area`, centred.
ImRect fit_stage(ImRect area, viewmodel::Output const& output);
// Points to physical pixels, rounded half away from zero, saturated.
std::array<std::uint32_t, 2> stage_pixels(ImVec2 size, float pixels_per_point);
// Where an image made under `shot` lands on `stage` when the camera is
// `view`; both cameras map into the same reference frame.
ImRect reprojected_image(ImRect stage, std::array<double, 2> reference, RenderCamera shot, RenderCamera view);
// The camera after a drag of `drag` points on a stage `stage_height` points
// high.
RenderCamera dragged_camera(RenderCamera camera, ImVec2 drag, float stage_height);
// The camera after zooming by `factor` about `pointer`, which keeps the
// layout point under it; the zoom stays within 1e-9 … the largest double.
RenderCamera zoomed_camera(RenderCamera camera, double factor, ImVec2 pointer, ImRect stage,
                           std::array<double, 2> reference);
// A moved camera: the override while the script animates the camera, else
// the composition's own camera.
void apply_stage_camera(RenderTabState& tab, RenderCamera camera);
// The camera the stage shows with: the override, else the animation's camera
// at the composition's time; none without either.
std::optional<RenderCamera> stage_camera(RenderTabState const& tab);

// The status row's grey description of what the stage shows.
std::string stage_status_text(RenderTabState const& tab, bool checked_current);
// "Checked frame at {m}:{ss.s} is out of date".
std::string checked_out_of_date_text(double time);

}  // namespace orbel::app::render
