#pragma once
// What each menu command does: flip a window or panel flag, or ask for a file
// or folder through the state's file dialogs and hand the answer, once the
// user has given it, to an operation of the application state. Failures
// become notices; a cancelled dialog changes nothing.
#include <filesystem>
#include <functional>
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

// Asks for a folder under `title` and hands the chosen one to `then` once the
// user has answered (the window keeps drawing meanwhile); nothing happens
// when the user cancelled, a failed dialog is the notice "file dialog: {}".
void pick_folder_titled(AppState& state, std::string const& title,
                        std::function<void(AppState&, std::filesystem::path)> then);

// Asks for a file and writes the session as script text there, replacing any
// file durably: a failed write leaves the earlier file as it was.
void save_session_script(AppState& state);

}  // namespace orbel::app::ui
