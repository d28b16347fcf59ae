#pragma once
// Which positions the program shows: computing a new layout, showing a stored
// slot (from the two most recently shown when it can), applying a layout that
// arrived, and making a slot the bundle's active one.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/jobs/layout_jobs.hpp"
#include "app/state/app_state.hpp"

namespace orbel::app {

// Starts the layout job for the open dataset ("layout: {}" with the
// algorithm's display name), records "compute {}" in the session and makes
// every earlier layout request superseded. Nothing without a dataset.
void start_layout_job(AppState& state, store::LayoutParams request);

// Shows a stored slot: a cached scene of that slot (with the stamp the slot
// list gives) is sent back through the job channel at once; otherwise the
// "load layout" job reads it. Nothing without a dataset.
void show_layout_slot(AppState& state, std::string slot, bool fit);

// Starts the style job of the shown scene (the display side's); the layout
// procedure calls it last. Null: none is started.
using StyleJobStarter = void (*)(AppState&);

// Applies an arrived layout when its generation is current: fits the camera
// when asked, re-lists the slots, records the slot's fingerprint once per
// value, keeps the two newest layouts cached, replaces the scene and asks for
// a new style and packet.
void apply_layout_ready(AppState& state, LayoutOutcome const& outcome, StyleJobStarter start_style);

// A bundle without any layout slot: the notice, then an all-node graph-NE
// layout with the algorithm's default parameters.
void apply_layout_missing(AppState& state);

// Writes the slot as the bundle's active one (under the writer lock) and
// shows it fitted; "activate layout: {}" on failure.
void activate_layout_slot(AppState& state, std::string const& name);

// The camera that shows `bounds` whole: its middle at the canvas's centre
// and 0.92 of the zoom that fills the limiting side. When the box would then
// reach into the bottom-right `corner` (pixels; the canvas controls), it is
// fitted beside that corner or above it instead, whichever shows it larger,
// so that no node sits under the controls.
render::Camera fit_clear_of_corner(render::Rect const& bounds, std::array<float, 2> canvas_size,
                                   std::array<float, 2> corner);

// The camera that fits the scene's bounds into the canvas, clear of the
// canvas controls' corner.
render::Camera fitted_camera(render::Scene const& scene, std::array<float, 2> canvas_size,
                             std::array<float, 2> controls_corner = {});

// A layout's first fit is made with the canvas of the frame before it, which
// may not be the canvas the workspace's panels leave (they arrive with the
// workspace). Until anything moves the camera, the fit follows the canvas's
// size; true when the camera was fitted again.
bool follow_canvas_with_fit(AppState& state);

}  // namespace orbel::app
