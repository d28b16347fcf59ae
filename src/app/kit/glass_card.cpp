/*
 * Frames a callback's widgets when their size is known only after layout. Two nested groups
 * measure the contents and add the margins, while channel 1 collects the content drawing. The
 * backdrop then goes into channel 0, which the merge places underneath.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/kit/glass_card.hpp"

#include "app/theme/glass.hpp"

namespace orbel::app::ui {

Response glass_card_frame_with(CardContents contents, void* context, CardMargins margins) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  ImDrawList* list = w->DrawList;
  // An own splitter, so contents may split the list themselves.
  ImDrawListSplitter splitter;
  splitter.Split(list, 2);
  splitter.SetCurrentChannel(list, 1);

  ImVec2 const start = ImGui::GetCursorScreenPos();
  ImGui::BeginGroup();
  ImGui::SetCursorScreenPos(start + ImVec2(margins.left, margins.top));
  ImGui::BeginGroup();
  contents(context);
  ImGui::EndGroup();
  ImRect const inner(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  ImRect const frame(start, inner.Max + ImVec2(margins.right, margins.bottom));
  // SetCursorScreenPos adds no extent for the right and bottom margins, and EndGroup sizes the
  // outer group from CursorMaxPos, so it is raised first.
  w->DC.CursorMaxPos = ImMax(w->DC.CursorMaxPos, frame.Max);
  ImGui::EndGroup();

  splitter.SetCurrentChannel(list, 0);
  theme::paint_glass_backdrop(Painter(list, ImRect(list->GetClipRectMin(), list->GetClipRectMax())), frame, 4.0f,
                              theme::Shadow{.spread = 20.0f, .alpha = 150, .offset = ImVec2(0.0f, 16.0f)}, false);
  splitter.Merge(list);
  return interact(frame, Sense::None, w->GetID("##glass-card"));
}

}  // namespace orbel::app::ui
