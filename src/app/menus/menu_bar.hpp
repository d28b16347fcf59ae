#pragma once
// The drawing of the menu bar: the five menus of the command table with their
// check marks, greyed entries and shortcut texts, the Open recent submenu in
// File, Quit at the end of File, and the update items and About at the end of
// Help. Drawing never runs a command: a chosen entry goes into the frame's
// slot, and the top bar hands it to the one executor. UI thread only.
#include <optional>
#include <string>

#include "app/ui/menus/menu_commands.hpp"

namespace orbel::app {
class AppState;
}

namespace orbel::app::menus {

// "Ctrl+" and, with Shift, "Shift+", then the key in upper case; empty for
// an entry without a key.
std::string shortcut_text(ui::MenuEntry const& entry);

// The five menus in one row inside the current menu bar; a chosen command
// replaces whatever `chosen` held.
void menu_bar(AppState& state, std::optional<ui::MenuCommand>& chosen);

// The entries of one open menu in table order, with the items File and Help
// add around the table. About sets `show_about` itself; an Open recent bundle
// starts opening at once.
void draw_menu_items(AppState& state, ui::Menu const& menu, std::optional<ui::MenuCommand>& chosen);

}  // namespace orbel::app::menus
