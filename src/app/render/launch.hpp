#pragma once
// Starting and following a render of the current composition: the header
// row above the stage (name, Image/Video switch, render button or the
// running render's progress), the checks and dialogs before a render job
// starts, the finished render's notice, the settings each kind of render
// uses, and the tab's hand-over when another bundle is opened.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "app/render/render_tab_state.hpp"
#include "compose/offline_frame.hpp"
#include "compose/prepare.hpp"
#include "viewmodel/composition.hpp"

namespace orbel::app {
class AppState;
}

namespace orbel::app::render {

using namespace ::orbel::render;

inline constexpr std::uint64_t kPreviewEdgeBudget = 1'500'000;
// Below this many nodes plus edges a live preview is supersampled 2×2.
inline constexpr std::uint64_t kPreviewSupersampleLimit = 400'000;

// An image or a video at the output's size and quality.
compose::RenderSettings full_render_settings(viewmodel::Output const& output);
// A live preview at the stage's pixel size: edges sampled, 16 segments,
// 2×2 for scenes under 400 000 nodes plus edges.
compose::RenderSettings live_preview_settings(std::uint32_t width, std::uint32_t height,
                                              compose::PreparedScene const& scene);
// A checked frame: the output's size and quality, edges always sampled above
// the budget.
compose::RenderSettings checked_frame_settings(viewmodel::Output const& output);

// "{w}×{h} PNG, {quality}" or "{frames} frames, {w}×{h}, {format}, {quality}".
std::string render_button_tooltip(viewmodel::Composition const& composition);
// Why the render button is disabled; empty when it is not.
std::string render_disabled_reason(viewmodel::Composition const& composition);

// The header row above the stage: the name, the Image/Video switch and,
// right-aligned, the render actions.
void draw_composition_header(AppState& state, viewmodel::Composition const& composition);
// Picking a segment sets the current composition's mode and stops playback.
void draw_mode_switch(viewmodel::Mode mode, AppState& state);
// "Open", "Reveal" and the render button; while a render runs, its label,
// its progress bar and "Cancel".
void draw_render_actions(AppState& state, viewmodel::Composition const& composition);
// Cancels the running render: its flag, then state 3 unless it has finished.
void cancel_running_render(RenderTabState& tab);

// Checks, asks for the destination and, once the user has chosen it and the
// checks still hold, starts the render job of the current composition, or
// reports why not as an error notice.
void launch_render(AppState& state);
// A render job succeeded: no running render, the output remembered and
// announced as "rendered {} ({})".
void finish_render(AppState& state, std::filesystem::path const& output, std::string_view summary);
// Another bundle was opened: the composition is saved into the bundle still
// open, then the tab starts afresh (ending the preview workers).
void reset_render_tab(AppState& state);
// A "Prepare render" answered: the scene or its failure is kept for the scene
// key it was asked for; an answer nobody waits for is dropped.
void apply_scene_prepared(AppState& state, std::variant<compose::PreparedSceneHandle, std::string> scene,
                          std::uint64_t key);

}  // namespace orbel::app::render
