#pragma once
// The bodies of the render workspace's Output tab: the frame size, the
// supersampling quality and, by the composition's mode, the still's moment
// or the video's format, frame rate and frame count. They write into the
// current composition; the tab's autosave stores it. UI thread only.
#include <string>

#include "compose/timeline.hpp"
#include "viewmodel/composition.hpp"

namespace orbel::app::ui {

// "{frames} ({length})": max(1, round(fps × duration)) grouped with thin
// spaces, then the duration as the playhead shows it.
std::string video_frames_text(viewmodel::Composition const& composition);

void output_size_body(viewmodel::Output& output);
// Four cells, "Draft", "2×2", "3×3", "4×4", each with its sample count as
// hover text; a click picks that quality.
void output_quality_body(viewmodel::Quality& quality);
// "Video" for a video composition, else "Image"; both end with where the
// last render was saved.
void output_frames_body(viewmodel::Composition& composition, compose::Timeline const& timeline);

}  // namespace orbel::app::ui
