#pragma once
// A sample that opens in render mode asks for it while its dataset is still
// being opened; the switch happens once the dataset is drawn.
#include "app/state/app_state.hpp"

namespace orbel::app {

// Nothing unless the switch is waiting, no queued action or wait remains,
// no job is unfinished and the open workspace has its scene and style
// columns. Then clears the wait, turns render mode on and, when the tab has
// no composition yet, creates one from the current view. Whether it
// switched.
bool apply_render_mode_when_ready(AppState& state);

}  // namespace orbel::app
