#pragma once
// What each menu command does: flip a window or panel flag, or ask for a file
// or folder through the state's file dialogs and hand the answer to an
// operation of the application state. Failures become notices; a cancelled
// dialog changes nothing.
#include <filesystem>
#include <optional>
#include <string>

#include "app/ui/menus/menu_commands.hpp"

namespace orbel::app {
class AppState;
}

namespace orbel::app::ui {

// Runs one command from the menu bar, its shortcut or the pending-command
// list; does nothing while the command is disabled. File operations started
// here are the user's own requests (their exports replace existing files).
void run_menu_command(AppState& state, MenuCommand command);

// Asks for a bundle folder and starts opening it.
void open_bundle_dialog(AppState& state);

// Asks for a folder under `title`; none when the user cancelled or the dialog
// failed (then with the notice "file dialog: {}").
std::optional<std::filesystem::path> pick_folder_titled(AppState& state, std::string const& title);

// Asks for a file and writes the session as script text there, replacing any
// file durably: a failed write leaves the earlier file as it was.
void save_session_script(AppState& state);

}  // namespace orbel::app::ui
