#include "app/shell/settling_windows.hpp"

#include <imgui_internal.h>

#include "app/shell/panels.hpp"

namespace orbel::app {

namespace {

bool sizes_itself(ImGuiWindow const& w) {
  return (w.Flags & ImGuiWindowFlags_AlwaysAutoResize) != 0 || w.AutoFitFramesX > 0 || w.AutoFitFramesY > 0;
}

// The content size the next frame's Begin will measure from this frame's
// layout, as the toolkit computes it.
ImVec2 next_content_size(ImGuiWindow const& w) {
  ImVec2 size(IM_FLOOR(w.DC.CursorMaxPos.x - w.DC.CursorStartPos.x),
              IM_FLOOR(w.DC.CursorMaxPos.y - w.DC.CursorStartPos.y));
  if (w.ContentSizeExplicit.x != 0.0f) size.x = w.ContentSizeExplicit.x;
  if (w.ContentSizeExplicit.y != 0.0f) size.y = w.ContentSizeExplicit.y;
  return size;
}

}  // namespace

bool gui_windows_settling(ImGuiContext const& g) {
  for (ImGuiWindow const* w : g.Windows) {
    // Only windows submitted in this frame: one no longer drawn has nothing
    // left to show.
    if (w == nullptr || !w->Active || w->LastFrameActive != g.FrameCount) continue;
    // Hidden to be measured (a new window, a popup or tooltip opened again);
    // the frames a window stays hidden for skipping its items (a zero alpha,
    // a collapsed parent) are no step towards showing it.
    if (w->HiddenFramesCannotSkipItems > 0 || w->HiddenFramesForRenderOnly > 0) return true;
    if (w->Collapsed || !sizes_itself(*w)) continue;
    if (w->AutoFitFramesX > 0 || w->AutoFitFramesY > 0) return true;
    ImVec2 const next = next_content_size(*w);
    if (next.x != w->ContentSize.x || next.y != w->ContentSize.y) return true;
  }
  return false;
}

namespace {
ImGuiID unsettled_key() { return ImHashStr("orbel-window-unsettled"); }
}  // namespace

void mark_window_unsettled() { context_memory().SetBool(unsettled_key(), true); }

bool take_window_unsettled_mark() {
  bool const marked = context_memory().GetBool(unsettled_key(), false);
  context_memory().SetBool(unsettled_key(), false);
  return marked;
}

}  // namespace orbel::app
