/*
 * Draws menu contents from a command table and reports a click by storing the command in `chosen`.
 * menu_bar hands draw_menu_items to ui::menu_bar_menus as the body of a menu; from there
 * command_entry draws the table's entries, and the extra items are picked by the menu's title.
 * Enabled and check states are asked of ui::menu_command_state while drawing, so no copy of them
 * is kept here.
 */
#include "app/menus/menu_bar.hpp"

#include <imgui.h>

#include <cctype>

#include "app/menus/open_recent.hpp"
#include "app/shell/update_check.hpp"
#include "app/state/app_state.hpp"
#include "app/ui/menus/menu_bar_menus.hpp"

namespace orbel::app::menus {
namespace {

// Marks a place in the File menu: the Open recent submenu is drawn just before the entry with this
// command, so without such an entry it would not appear.
constexpr ui::MenuCommand kImportCommand = 5;

// A table entry as a button or, when the command has a check state, a check
// box. The check box shows the state but never writes it: the executor
// toggles, once, when the command runs.
void command_entry(AppState const& state, ui::MenuEntry const& entry, std::optional<ui::MenuCommand>& chosen) {
  ui::CommandState const command_state = ui::menu_command_state(state, entry.command);
  std::string const label(entry.label);
  if (command_state.check == ui::CheckMark::none) {
    std::string const keys = shortcut_text(entry);
    if (ImGui::MenuItem(label.c_str(), keys.empty() ? nullptr : keys.c_str(), false, command_state.enabled))
      chosen = entry.command;
    return;
  }
  // Checkbox flips the bool it is given, so it gets a local copy; a click on a checked entry only
  // turns `shown` to false.
  bool shown = command_state.check == ui::CheckMark::on;
  ImGui::BeginDisabled(!command_state.enabled);
  bool const changed = ImGui::Checkbox(label.c_str(), &shown);
  ImGui::EndDisabled();
  if (changed && command_state.enabled) {
    chosen = entry.command;
    // Unlike MenuItem, a clicked Checkbox leaves its popup open.
    ImGui::CloseCurrentPopup();
  }
}

void quit_entry(AppState const& state, std::optional<ui::MenuCommand>& chosen) {
  ImGui::Separator();
  if (ImGui::MenuItem("Quit", "Ctrl+Q", false, ui::menu_command_state(state, ui::kQuitCommand).enabled))
    chosen = ui::kQuitCommand;
}

void help_tail(AppState& state) {
  ImGui::Separator();
  update_menu_items(state);
  ImGui::Separator();
  // MenuItem closes the menu on its own.
  if (ImGui::MenuItem("About Orbel")) state.show_about = true;
}

}  // namespace

std::string shortcut_text(ui::MenuEntry const& entry) {
  if (entry.separator || !entry.key) return {};
  std::string text = entry.shift ? "Ctrl+Shift+" : "Ctrl+";
  // toupper is undefined for a negative char, hence the unsigned cast. Key 's' with shift gives
  // "Ctrl+Shift+S".
  text += static_cast<char>(std::toupper(static_cast<unsigned char>(*entry.key)));
  return text;
}

void menu_bar(AppState& state, std::optional<ui::MenuCommand>& chosen) {
  ui::menu_bar_menus([&](ui::Menu const& menu) { draw_menu_items(state, menu, chosen); });
}

void draw_menu_items(AppState& state, ui::Menu const& menu, std::optional<ui::MenuCommand>& chosen) {
  bool const file = menu.title == "File";
  for (ui::MenuEntry const& entry : menu.entries) {
    if (entry.separator) {
      ImGui::Separator();
      continue;
    }
    if (file && entry.command == kImportCommand) open_recent_menu(state, chosen);
    command_entry(state, entry, chosen);
  }
  if (file) quit_entry(state, chosen);
  if (menu.title == "Help") help_tail(state);
}

}  // namespace orbel::app::menus
