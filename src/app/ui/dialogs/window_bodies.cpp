#include "app/ui/dialogs/window_bodies.hpp"

#include <imgui_internal.h>

#include "app/ui/dialogs/about_box.hpp"

#include <imgui.h>

#include "app/shell/desktop.hpp"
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
