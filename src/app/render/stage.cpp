#include "app/render/stage.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "app/jobs/render_jobs.hpp"
#include "app/render/compositions.hpp"
#include "app/render/launch.hpp"
#include "app/render/workspace.hpp"
#include "app/state/app_state.hpp"
#include "app/ui/text_looks.hpp"

namespace orbel::app::render {

void no_layout_hint() { ui::small_grey_label_wrapped("Compute a layout to compose a render."); }

void autosave_composition(AppState& state, bool pointer_held) {
  RenderTabState& tab = state.render_tab;
  if (pointer_held || !tab.current || !tab.saved_copy || *tab.current == *tab.saved_copy) return;
  if (tab.last_save &&
      std::chrono::duration<double>(state.now() - *tab.last_save).count() <= kAutosaveInterval)
    return;
  save_current_composition(state);
}

void advance_playback(AppState& state) {
  RenderTabState& tab = state.render_tab;
  if (!tab.play_start || !tab.current) return;
  double const elapsed = std::chrono::duration<double>(state.now() - tab.play_start->at).count();
  double const length = std::max(tab.current->animation.duration, 0.1);
  double const t = std::fmod(tab.play_start->from + elapsed, length);
  tab.current->time = std::isfinite(t) ? t : 0.0;
}

void ensure_scene_prepared(AppState& state) {
  RenderTabState& tab = state.render_tab;
  if (!tab.current) return;
  std::uint64_t const key = scene_key(*tab.current);
  if (tab.prepared && tab.prepared->key == key) return;
  if (tab.preparation_failure && tab.preparation_failure->key == key) return;
  if (tab.preparation == key || !state.workspace || !state.workspace->dataset) return;
  PrepareRenderRequest request{.epoch = state.workspace->epoch,
                               .composition = *tab.current,
                               .dataset = state.workspace->dataset,
                               .layout_scene = nullptr,
                               .generation = key,
                               .budget = nullptr};
  core::JobHandle const job =
      start_job(state.job_list, std::string(kPrepareRenderLabel), prepare_render_body(std::move(request)));
  core::ProgressSnapshot const snap = core::progress_snapshot(job.progress);
  if (core::progress_state_finished(snap.state)) {
    // A refused thread: kept as this key's failure so that it is not retried
    // every frame.
    tab.preparation_failure = PreparationFailure{key, snap.message.value_or("spawn job thread")};
    return;
  }
  tab.preparation = key;
}

void draw_render_stage(AppState& state) {
  RenderTabState& tab = state.render_tab;
  if (!tab.current) {
    no_layout_hint();
    return;
  }
  autosave_composition(state, ImGui::IsAnyMouseDown());
  advance_playback(state);
  ensure_scene_prepared(state);
  if (!tab.current) return;
  viewmodel::Composition const copy = *tab.current;
  draw_composition_header(state, copy);
}

}  // namespace orbel::app::render
