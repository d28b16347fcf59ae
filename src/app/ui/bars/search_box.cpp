#include "app/ui/bars/search_box.hpp"

#include <imgui.h>

#include <algorithm>
#include <utility>

#include "app/kit/widgets.hpp"
#include "app/state/app_state.hpp"
#include "app/state/search.hpp"
#include "app/kit/panel_flags.hpp"

namespace orbel::app::ui {

namespace {

bool search_running(AppState const& state) {
  return std::ranges::any_of(state.job_list.jobs(), [](core::JobHandle const& job) {
    auto const snap = core::progress_snapshot(job.progress);
    return snap.label == "search" && !snap.finished();
  });
}

}  // namespace

void search_box(AppState& state, float width) {
  bool const focus = std::exchange(state.focus_search_requested, false);
  if (!state.workspace || !state.workspace->dataset) return;
  if (search_running(state)) {
    kit_spinner(12.0f);
    ImGui::SameLine();
  }
  if (focus) ImGui::SetKeyboardFocusHere();
  search_field(state.workspace->search_edit, "Search nodes   /", width);
  // The field is the last item: a single-line edit lets go of the keyboard on
  // Enter, so a search runs only when the focus ends with Enter, not with a
  // click elsewhere.
  bool const enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                     ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
  if (ImGui::IsItemDeactivated() && enter) {
    run_search(state);
    set_panel_flag("table", true);
    state.bottom_tab = 0;
  }
}

}  // namespace orbel::app::ui
