#pragma once
// File ▸ Open recent: the recent bundles that still exist as folders, each
// opened with a click, then "Clear menu". UI thread only.
#include <optional>

#include "app/ui/menus/menu_commands.hpp"

namespace orbel::app {
class AppState;
}

namespace orbel::app::menus {

// The submenu button, greyed out while no recent bundle is left, and its
// items while it is open.
void open_recent_menu(AppState& state, std::optional<ui::MenuCommand>& chosen);

// Inside the open submenu: one entry per bundle of `source`, labelled by its
// folder name with the whole path as hover text (a click starts opening it),
// then a separator and "Clear menu", which chooses the clearing command.
void open_recent_items(AppState& state, ui::RecentSource const& source, std::optional<ui::MenuCommand>& chosen);

}  // namespace orbel::app::menus
