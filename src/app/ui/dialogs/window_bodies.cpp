#include "app/ui/dialogs/window_bodies.hpp"

#include <imgui_internal.h>

#include "app/ui/dialogs/about_box.hpp"

#include <imgui.h>

#include "app/kit/text_looks.hpp"
#include "app/kit/widgets.hpp"
#include "app/shell/desktop.hpp"
#include "app/theme/theme.hpp"
#include "app/ui/menus/shortcut_rows.hpp"

namespace orbel::app::ui {

namespace {
constexpr float kAboutWidth = 320.0f;
}

void about_window_body(std::optional<std::filesystem::path> const& acknowledgements_path) {
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kAboutWidth);
  ImGui::PushItemWidth(kAboutWidth);
  ImGui::Dummy(ImVec2(kAboutWidth, 0.0f));
  ImGui::BeginGroup();
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  float const saved = w->ContentRegionRect.Max.x;
  w->ContentRegionRect.Max.x = ImGui::GetCursorScreenPos().x + kAboutWidth;
  // Looked for once: the program's folder does not change while it runs.
  static std::optional<std::filesystem::path> const readme = find_resource("README.md", std::nullopt);
  about_box(acknowledgements_path, {}, readme);
  w->ContentRegionRect.Max.x = saved;
  ImGui::EndGroup();
  ImGui::PopItemWidth();
  ImGui::PopTextWrapPos();
}

void quit_question_body(std::span<std::string const> running, bool& quit, bool& open) {
  constexpr float kWidth = 360.0f;
  // Wrapped at its own width, not the window's: the window is sized to its
  // content, and in the frame it appears in it is not yet that wide.
  ImGui::Dummy(ImVec2(kWidth, 0.0f));
  styled_label(quit_question_text(running), 11.0f, theme::kHint, FontFamily::Proportional, kWidth);
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  if (kit_button({.text = "Quit", .style = ButtonStyle::Primary}).clicked) quit = true;
  ImGui::SameLine();
  if (kit_button({.text = "Cancel", .style = ButtonStyle::Secondary}).clicked) open = false;
}

void keyboard_shortcuts_body() {
  // A table pads each side of a cell: half the spacing on each side.
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(10.0f, 4.0f));
  constexpr ImGuiTableFlags kGrid = ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoHostExtendX;
  if (ImGui::BeginTable("keys", 2, kGrid)) {
    shortcut_list_rows();
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

}  // namespace orbel::app::ui
