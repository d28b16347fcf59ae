/*
 * Places widgets by absolute position in rows that ImGui's own left-to-right flow cannot express.
 * A right-to-left cursor hands out rectangles, and a scope object saves and restores the window's
 * layout fields around a widget drawn in one of them.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/kit/row_layout.hpp"

#include <algorithm>

namespace orbel::app::ui {

ImU32 white_at(std::uint8_t alpha) { return straight_from_premultiplied(alpha, alpha, alpha, alpha); }

// With the right edge at 100 and a spacing of 2, two items 22 wide get 78 to 100 and 54 to 76. A
// negative width counts as 0, so it cannot push the cursor back to the right.
ImRect RightToLeft::place(float width, float height) {
  float const right = next_right();
  float const w = std::max(width, 0.0f);
  float const cy = rect_.GetCenter().y;
  ImRect const r(right - w, cy - height * 0.5f, right, cy + height * 0.5f);
  right_ = right - w;
  ++count_;
  return r;
}

CursorScope::CursorScope() {
  ImGuiWindow const* w = ImGui::GetCurrentWindow();
  pos_ = w->DC.CursorPos;
  prev_pos_ = w->DC.CursorPosPrevLine;
  prev_size_ = w->DC.PrevLineSize;
  curr_size_ = w->DC.CurrLineSize;
  prev_base_ = w->DC.PrevLineTextBaseOffset;
  curr_base_ = w->DC.CurrLineTextBaseOffset;
}

// Looks the window up again, so the same window must be current here as in the constructor.
CursorScope::~CursorScope() {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  w->DC.CursorPos = pos_;
  w->DC.CursorPosPrevLine = prev_pos_;
  w->DC.PrevLineSize = prev_size_;
  w->DC.CurrLineSize = curr_size_;
  w->DC.PrevLineTextBaseOffset = prev_base_;
  w->DC.CurrLineTextBaseOffset = curr_base_;
}

ChoiceLook choice_item(Response& bar, ImRect rect, std::size_t index, std::string_view tooltip, bool is_selected,
                       int& picked) {
  Response const item = interact(rect, Sense::Click, ImHashData(&index, sizeof index, bar.id));
  on_hover_text(item, tooltip);
  bool picked_here = false;
  if (item.clicked && !is_selected) {
    picked = static_cast<int>(index);
    picked_here = true;
    bar.changed = true;
  }
  bar.hovered = bar.hovered || item.hovered;
  bar.clicked = bar.clicked || item.clicked;
  // Options handled before the pick keep their look: picking 2 while 0 is selected still draws 0
  // as selected in this frame.
  return {is_selected && picked < 0, item.hovered || picked_here};
}

void paint_margin_hairline(float y) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  if (y + 1.0f < w->ClipRect.Min.y || y > w->ClipRect.Max.y) return;  // scrolled out of view
  Painter const painter(w->DrawList, w->Rect());
  painter.rect_filled(ImRect(w->WorkRect.Min.x - 12.0f, y, w->WorkRect.Max.x + 12.0f, y + 1.0f), 0.0f, white_at(13));
}

}  // namespace orbel::app::ui
