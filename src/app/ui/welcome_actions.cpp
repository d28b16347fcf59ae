/*
 * Draws two kit buttons as one centred row and turns their clicks into a dialog call or a flag on
 * the state. The lead worked out from the free width moves the cursor first; each button then
 * fills a child window of fixed size, so the row's width does not depend on the labels.
 */
#include "app/ui/welcome_actions.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/kit/icons.hpp"
#include "app/state/app_state.hpp"
#include "app/ui/menus/command_actions.hpp"

namespace orbel::app::ui {

float welcome_leading_space(float available_width) {
  float const row = kWelcomeSlotWidth * 2.0f + kWelcomeGap;
  float const space = std::max(0.0f, available_width - row) * 0.5f;
  // Snaps the lead to a grid. A width of 400 leaves 144 beside the row's 256, so the lead is 72;
  // at 256 or less it is 0.
  return std::round(space * 32.0f) / 32.0f;
}

Response sized_kit_button_body(KitButton button, ImVec2 slot) {
  button.fill_width = true;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
  Response r;
  std::string const id = "##slot-" + button.text;
  if (ImGui::BeginChild(id.c_str(), slot, false,
                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                            ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NavFlattened)) {
    r = kit_button(button);
  }
  // Dear ImGui wants EndChild even when BeginChild returned false, so it stands outside the if; r
  // then keeps its default value.
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  return r;
}

void welcome_actions(AppState& state) {
  float const lead = welcome_leading_space(ImGui::GetContentRegionAvail().x);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + lead);
  KitButton const open{.text = "Open bundle\u2026", .style = ButtonStyle::Primary, .icon = IconKind::Folder};
  KitButton const import{.text = "Import data\u2026", .style = ButtonStyle::Secondary, .icon = IconKind::Download};
  if (sized_kit_button_body(open, ImVec2(kWelcomeSlotWidth, kWelcomeSlotHeight)).clicked) open_bundle_dialog(state);
  ImGui::SameLine(0.0f, kWelcomeGap);
  if (sized_kit_button_body(import, ImVec2(kWelcomeSlotWidth, kWelcomeSlotHeight)).clicked) state.show_import_dialog = true;
}

}  // namespace orbel::app::ui
