#pragma once
// The controls the render tab's sections place: the look preset buttons, the
// background colour, the effects seed, the "Source" section's status and
// prompt rows, the output size, format, still moment and frame rate. Each
// edits the composition in place (or sets a flag of the tab) and reports
// whether it changed something this frame; saving, undo and rendering are
// the tab's.
#include <cstdint>

#include "compose/timeline.hpp"
#include "viewmodel/composition.hpp"

namespace orbel::app::ui {

inline constexpr std::uint32_t kOutputSideMin = 16;     // pixels
inline constexpr std::uint32_t kOutputSideMax = 16384;  // pixels
inline constexpr double kFrameRateMin = 1.0;
inline constexpr double kFrameRateMax = 120.0;
inline constexpr std::uint64_t kEffectsSeedMax = 4294967295u;

// "Restrained ink", "Soft glow", "Luminous edges": compact, 4 apart, the one
// naming the look's preset Primary and the others Secondary. A button that
// does not fit the rest of the line starts the next one. A click applies its
// preset to the look.
bool look_preset_buttons(viewmodel::Look& look);

// "Background", an opaque colour button on the look's background, then
// "animated" when the timeline has keyframes for the background.
bool background_colour_row(viewmodel::Look& look, compose::Timeline const& timeline);

// "Seed", a drag value kept in 0 … 4 294 967 295.
bool effects_seed_row(std::uint64_t& seed);

// While the scene is being prepared: a spinner and "Preparing the scene…".
void source_preparing_row();
// After the workbench view was copied: the note and "Undo", whose click sets
// `undo_requested`.
void source_copied_row(bool& undo_requested);
// "Replace" sets `replace_confirmed`; "Keep" clears `prompt_visible`.
void source_replace_prompt(bool& replace_confirmed, bool& prompt_visible);

// Width " px" × height " px", each kept in 16 … 16 384.
bool output_size_row(viewmodel::Output& output);

// "Format" and the "render-format" drop-down filling the rest of the row.
bool output_format_row(viewmodel::Output& output);

// "Moment", seconds in steps of 0.05 per point dragged, kept in 0 … the
// animation's duration (0 when the duration is not a positive number).
bool still_moment_row(double& time, double duration);

// "Frame rate", kept in 1 … 120 " fps".
bool frame_rate_row(double& fps);

}  // namespace orbel::app::ui
