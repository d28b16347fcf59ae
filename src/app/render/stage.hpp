#pragma once
// The render stage: the central area of the render workspace with the
// composition header, and the upkeep it drives every frame (the autosave,
// the playback clock and the scene preparation the preview needs).
#include "app/render/render_tab_state.hpp"

namespace orbel::app {
class AppState;
}

namespace orbel::app::render {

using namespace ::orbel::render;

// Seconds between two autosaves of a changing composition.
inline constexpr double kAutosaveInterval = 0.4;

// One frame of the stage in the current window.
void draw_render_stage(AppState& state);
// "Compute a layout to compose a render."
void no_layout_hint();
// Saves a changed composition at most every 0.4 s and never while a pointer
// button is held.
void autosave_composition(AppState& state, bool pointer_held);
// Advances the playhead of a playing film, looping over its length.
void advance_playback(AppState& state);
// Starts "Prepare render" for the current composition's scene key unless its
// scene is prepared, its preparation runs or failed for that key.
void ensure_scene_prepared(AppState& state);

}  // namespace orbel::app::render
