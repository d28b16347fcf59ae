#pragma once
// The five menus of the menu bar, from the command table: top-level menu
// buttons inside a menu bar, submenu entries opening to the side inside an
// open menu. UI thread only.
#include <functional>

#include "app/ui/menus/menu_commands.hpp"

namespace orbel::app::ui {

// Draws the entries of one open menu (its slice of the command table).
using DrawMenuItems = std::function<void(Menu const& menu)>;

// Walks kMenuTable in order; the entries of an open menu come from
// `draw_items`, called once per frame while that menu is open.
void menu_bar_menus(DrawMenuItems const& draw_items);

}  // namespace orbel::app::ui
