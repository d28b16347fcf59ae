/*
 * Draws the column of icon buttons and turns clicks into entries in the caller's request struct,
 * touching no camera or style itself. A click only sets slots and never clears them, so the caller
 * should pass fresh requests each frame. The lasso flag is the exception and flips at once.
 */
#include "app/ui/canvas/canvas_controls.hpp"

#include <imgui_internal.h>

#include "app/kit/icons.hpp"
#include "app/kit/widgets.hpp"

namespace orbel::app::ui {

void canvas_controls(CanvasControlRequests& requests, bool& lasso_mode, bool edges_shown, bool labels_shown) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2.0f));
  ImGui::BeginGroup();
  if (icon_button(IconKind::Plus, false, "Zoom in  +").clicked) requests.zoom_request = kZoomStep;
  if (icon_button(IconKind::Minus, false, "Zoom out  \u2212").clicked) requests.zoom_request = 1.0 / kZoomStep;
  if (icon_button(IconKind::Fit, false, "Fit the graph  F").clicked) requests.fit_request = true;
  // 2 points, a hairline with 4 points either side, 2 points.
  ImVec2 const at = ImGui::GetCursorScreenPos();
  // The layout adds 2 points of item spacing above and below, so this 9 point filler yields the
  // full 13 point gap; the hairline's centre then sits 6.5 points below the button.
  ImGui::Dummy(ImVec2(22.0f, 2.0f + 4.0f + 1.0f + 4.0f + 2.0f - 2.0f * 2.0f));
  float const y = at.y + 2.0f + 4.0f - 2.0f + 0.5f;
  Painter::current().line(ImVec2(at.x, y), ImVec2(at.x + 22.0f, y), 1.0f, kit_hex(0xffffff1a, true));
  if (icon_button(IconKind::Lasso, lasso_mode, "Lasso select (or Shift-drag)").clicked) lasso_mode = !lasso_mode;
  if (icon_button(IconKind::Share, edges_shown, "Edges  E").clicked) requests.edges_toggle_request = true;
  if (icon_button(IconKind::Text, labels_shown, "Labels  L").clicked) requests.labels_toggle_request = true;
  ImGui::EndGroup();
  ImGui::PopStyleVar();
}

}  // namespace orbel::app::ui
