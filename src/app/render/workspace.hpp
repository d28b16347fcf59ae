#pragma once
// The render workspace, the window's second mode: each frame it takes the
// preview frames that arrived, makes sure a composition exists, drops a
// finished render and lays out its panels (the controls panel with the
// Scene, Look and Output tabs, the animation panel of a video and the
// stage). Also the change keys of a composition and the fit zoom.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "app/render/render_tab_state.hpp"
#include "compose/timeline.hpp"
#include "viewmodel/composition.hpp"

namespace orbel::app {
class AppState;
}

namespace orbel::app::render {

// The controls panel's default width and its limits, in points.
inline constexpr float kControlsWidth = 300.0f;
inline constexpr float kControlsMinWidth = 260.0f;
inline constexpr float kControlsMaxWidth = 480.0f;

// One frame of the workspace inside `region` (the window less its bars).
void draw_render_workspace(AppState& state, ImRect region);
// The controls panel's content: the tab bar, the title row and the tab body.
void draw_render_tabs(AppState& state, ImRect region);
// The sections of one tab, then 12 points of space.
void draw_render_tab_body(RenderTab tab, AppState& state);

// Takes the incoming frames, oldest first: a checked frame only when it
// answers the pending check, a live frame always (clearing a pending live
// request of its number). An accepted frame is uploaded as the texture
// "render-preview", reduced by the smallest whole factor that brings both
// sides within `max_side`, and replaces the shown image of its kind. A frame
// whose byte length is not width × height × 4 is dropped with a warning.
void take_preview_frames(RenderTabState& tab, GuiTextureMaker const& make_texture, std::uint32_t max_side);

// The pixels box-averaged by `factor` in both directions (edge blocks
// average what they hold); the new size is the sides divided by the factor,
// rounded up.
std::vector<std::uint8_t> downsample_rgba(std::vector<std::uint8_t> const& rgba, std::uint32_t width,
                                          std::uint32_t height, std::uint32_t factor, std::uint32_t& out_width,
                                          std::uint32_t& out_height);

// A digest that changes whenever a live preview of `composition` would look
// different: not for its name, destination or quality; yes for everything
// else, the script of the current composition and the camera override.
std::uint64_t preview_key(RenderTabState const& tab, viewmodel::Composition const& composition);

// A digest of what a prepared scene is made from: the dataset, the layout,
// the scope, the style and the fingerprints.
std::uint64_t scene_key(viewmodel::Composition const& composition);

// The zoom at which the prepared scene's bounds fill 92 % of a reference
// frame 1080 high in the output's aspect; none without a prepared scene.
std::optional<double> fit_zoom(std::uint32_t width, std::uint32_t height, compose::PreparedScene const* scene);

// For each key 0 … 13 in order that has a track in the timeline, the key and
// the sampled look's value for it.
std::vector<std::pair<compose::TrackKind, float>> animated_values(compose::Timeline const& timeline,
                                                                  viewmodel::Look const& sampled);

// The animated values the Look tab's sliders show: empty without a current
// composition or a prepared scene.
std::vector<std::pair<compose::TrackKind, float>> look_tab_animated_values(RenderTabState const& tab);

}  // namespace orbel::app::render
