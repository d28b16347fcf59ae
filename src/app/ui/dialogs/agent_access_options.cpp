/*
 * Draws the access level radio buttons and the preview checkbox with ImGui, writing each pick
 * straight into the caller's variables.
 */
#include "app/ui/dialogs/agent_access_options.hpp"

#include <imgui.h>

namespace orbel::app::ui {
namespace {

void level_choice(char const* label, char const* tooltip, std::uint8_t value, std::uint8_t& level) {
  if (ImGui::RadioButton(label, level == value)) level = value;
  // Asks about the item drawn last, so it must stay right after the button; inside a disabled
  // block it is false and no tooltip shows.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
}

}  // namespace

void agent_access_level_row(std::uint8_t& level) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Access");
  ImGui::SameLine();
  level_choice("Inspect", "Read metadata, run bounded queries, render previews", kAgentAccessInspect, level);
  ImGui::SameLine();
  level_choice("Assist", "Also run analyses, edit the view and save views", kAgentAccessAssist, level);
}

void agent_access_options(bool access_allowed, std::uint8_t& level, bool& previews_allowed) {
  ImGui::BeginDisabled(!access_allowed);
  agent_access_level_row(level);
  ImGui::Checkbox("Allow preview images", &previews_allowed);
  ImGui::EndDisabled();
}

}  // namespace orbel::app::ui
