#pragma once
// The product tour: starting it on the Social Media sample, the anchors the
// panels record each frame, the card drawn after the panels with its
// spotlight, and moving between steps. The tour waits (draws nothing) while
// its sample is loading, its layout is on the way or the commands of a step
// change are still queued, and ends by itself once another dataset is open.
// UI thread only.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <optional>

#include "app/tour/steps.hpp"

namespace orbel::app {
class AppState;
}

namespace orbel::app::tour {

inline constexpr std::string_view kSampleFile = "SocialMedia.orbel";

// Starts the tour from step 0, or restarts it: installs the sample, reads
// its dataset id, marks the tour offered, opens the sample (or, when it is
// already open, brings back its default view) and leaves the Render
// workspace. A sample that cannot be installed gives the error notice
// "the tour needs the Social Media sample: {}" and changes nothing else.
void open_social_sample_for_tour(AppState& state);

// Records where an anchor is in this frame, in the kit's memory under
// "tour-anchors" (one record per anchor; the newest wins).
void mark_tour_anchor(TourAnchor anchor, ImRect rect);
// The anchor's rectangle when it was recorded in this frame.
std::optional<ImRect> tour_anchor_rect(TourAnchor anchor);

// Once per frame after the panels, in either workspace; nothing unless the
// tour is active. `wants_keyboard`: some widget takes the keyboard, so Return
// does not advance.
void draw_tour_card(AppState& state, bool wants_keyboard);

// Moves to `step`, which is entered on the next drawn frame; a step past the
// last finishes the tour (`tour_done` saved).
void go_to_tour_step(AppState& state, std::size_t step);

// The open dataset is the tour's sample (same dataset id).
bool tour_sample_on_screen(AppState const& state);

// The done check of `step` on the state as it is now.
bool tour_task_done(AppState const& state, std::size_t step, TourSample const& sample);

}  // namespace orbel::app::tour
