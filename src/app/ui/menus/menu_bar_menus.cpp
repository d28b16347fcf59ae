#include "app/ui/menus/menu_bar_menus.hpp"

#include <imgui.h>

#include <string>

namespace orbel::app::ui {

void menu_bar_menus(DrawMenuItems const& draw_items) {
  // BeginMenu is a menu button inside a menu bar and a side-opening entry
  // inside an open menu, which is exactly the choice the bar needs.
  for (Menu const& menu : kMenuTable) {
    std::string const title(menu.title);
    if (!ImGui::BeginMenu(title.c_str())) continue;
    if (draw_items) draw_items(menu);
    ImGui::EndMenu();
  }
}

}  // namespace orbel::app::ui
