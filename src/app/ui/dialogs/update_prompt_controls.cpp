#include "app/ui/dialogs/update_prompt_controls.hpp"

#include <imgui.h>

#include <algorithm>

#include "app/kit/facade.hpp"
#include "app/shell/desktop.hpp"

namespace orbel::app::ui {
namespace {

constexpr ImU32 kNotesColour = IM_COL32(0x9e, 0x9e, 0x9e, 0xff);
constexpr float kNotesGap = 4.0f;
constexpr float kButtonsGap = 8.0f;

}  // namespace

void update_opt_in_buttons(std::uint8_t& answer) {
  if (ImGui::Button("Check automatically")) answer = 1;
  ImGui::SameLine();
  if (ImGui::Button("Don't check")) answer = 0;
}

void release_notes_text(std::string_view notes) {
  if (notes.empty()) return;
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + kNotesGap);
  float const width = ImGui::GetContentRegionAvail().x;
  // The child's scroll bar takes room from the text only when it shows, so
  // the text is measured at the full width first.
  float const text_height =
      ImGui::CalcTextSize(notes.data(), notes.data() + notes.size(), false, std::max(1.0f, width)).y;
  float const height = std::min(text_height, kReleaseNotesMaxHeight);
  if (ImGui::BeginChild("##release-notes", ImVec2(width, height), false)) {
    ImGui::PushStyleColor(ImGuiCol_Text, kNotesColour);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(notes.data(), notes.data() + notes.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
  }
  ImGui::EndChild();
}

void update_prompt_buttons(std::optional<std::string> const& url, bool& dismissed) {
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + kButtonsGap);
  // An address from the network must not reach local files or programs.
  if (url && url->starts_with("https://")) {
    if (ImGui::Button("Download")) {
      open_url_external(*url);
      dismissed = true;
    }
    ImGui::SameLine();
  }
  if (ImGui::Button("Later")) dismissed = true;
}

}  // namespace orbel::app::ui
