/*
 * Turns render mode on once per request; a check that fails changes nothing, so a later call can
 * try again.
 */
#include "app/state/render_mode.hpp"

#include "app/render/compositions.hpp"

namespace orbel::app {

bool apply_render_mode_when_ready(AppState& state) {
  if (!state.render_mode_when_ready) return false;
  if (!state.script_queue.empty() || state.script_wait_frames > 0) return false;
  if (any_job_running(state.job_list)) return false;
  if (!state.workspace || !state.workspace->scene || !state.workspace->style_columns) return false;
  state.render_mode_when_ready = false;
  state.render_mode = true;
  // A composition that is already current is kept, not replaced.
  if (!state.render_tab.current) render::create_composition_from_view(state);
  return true;
}

}  // namespace orbel::app
