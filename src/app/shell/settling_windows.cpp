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

// A window of a fixed size shows a scrollbar when the content it measured in
// the frame before is taller (or, with a horizontal bar, wider) than the room
// inside it, as the toolkit decides at Begin: whether the next frame decides
// otherwise from the content this frame submitted. Its room is this frame's
// inner rectangle with the bars it shows now.
bool scrollbars_change(ImGuiContext const& g, ImGuiWindow const& w) {
  if (w.Flags & ImGuiWindowFlags_NoScrollbar) return false;
  ImVec2 const content = next_content_size(w);
  float const needed_x = content.x + w.WindowPadding.x * 2.0f;
  float const needed_y = content.y + w.WindowPadding.y * 2.0f;
  float const room_x = w.InnerRect.GetWidth() + w.ScrollbarSizes.x;
  float const room_y = w.InnerRect.GetHeight() + w.ScrollbarSizes.y;
  bool y = (w.Flags & ImGuiWindowFlags_AlwaysVerticalScrollbar) || needed_y > room_y;
  bool const x = (w.Flags & ImGuiWindowFlags_AlwaysHorizontalScrollbar) ||
                 ((w.Flags & ImGuiWindowFlags_HorizontalScrollbar) &&
                  needed_x > room_x - (y ? g.Style.ScrollbarSize : 0.0f));
  if (x && !y) y = needed_y > room_y;
  return x != w.ScrollbarX || y != w.ScrollbarY;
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
    if (w->Collapsed) continue;
    if (!sizes_itself(*w)) {
      if (scrollbars_change(g, *w)) return true;
      continue;
    }
    if (w->AutoFitFramesX > 0 || w->AutoFitFramesY > 0) return true;
    ImVec2 const next = next_content_size(*w);
    if (next.x != w->ContentSize.x || next.y != w->ContentSize.y) return true;
  }
  return false;
}

namespace {

// The width the toolkit will fit a fixed column to at its next layout, from
// the content this frame submitted (its own rule for automatic widths).
float next_auto_width(ImGuiTable const& table, ImGuiTableColumn const& column) {
  float width = ImMax(column.ContentMaxXFrozen, column.ContentMaxXUnfrozen) - column.WorkMinX;
  if (!(column.Flags & ImGuiTableColumnFlags_NoHeaderWidth))
    width = ImMax(width, column.ContentMaxXHeadersIdeal - column.WorkMinX);
  if ((column.Flags & ImGuiTableColumnFlags_WidthFixed) && column.InitStretchWeightOrWidth > 0.0f &&
      (!(table.Flags & ImGuiTableFlags_Resizable) || (column.Flags & ImGuiTableColumnFlags_NoResize)))
    width = column.InitStretchWeightOrWidth;
  return ImMax(width, table.MinColumnWidth);
}

}  // namespace

bool gui_tables_settling(ImGuiContext const& context) {
  // The pool's look-ups are not const; nothing is changed.
  auto& tables = const_cast<ImPool<ImGuiTable>&>(context.Tables);
  for (int n = 0; n < tables.GetMapSize(); ++n) {
    ImGuiTable const* table = tables.TryGetMapData(n);
    if (!table || table->LastFrameActive != context.FrameCount) continue;
    for (int c = 0; c < table->ColumnsCount; ++c) {
      ImGuiTableColumn const& column = table->Columns[c];
      if (!column.IsEnabled) continue;
      if (column.AutoFitQueue != 0 || column.CannotSkipItemsQueue != 0) return true;
      // A fixed column that is not the user's to resize follows its content
      // in every frame: new content shows one frame late.
      bool const follows_content = (column.Flags & ImGuiTableColumnFlags_WidthFixed) &&
                                   (!(table->Flags & ImGuiTableFlags_Resizable) ||
                                    (column.Flags & ImGuiTableColumnFlags_NoResize));
      if (follows_content && column.IsRequestOutput && ImAbs(next_auto_width(*table, column) - column.WidthRequest) >= 1.0f)
        return true;
    }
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
