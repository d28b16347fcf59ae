#pragma once
// The bodies of the "About Orbel", "Quit Orbel?" and "Keyboard shortcuts" floating windows.
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace orbel::app::ui {

inline constexpr char kAboutTitle[] = "About Orbel";
inline constexpr char kKeyboardShortcutsTitle[] = "Keyboard shortcuts";

// Fixes the content width at 320 points for the about box.
void about_window_body(std::optional<std::filesystem::path> const& acknowledgements_path);

// The quit question's text for the running jobs, then "Quit" (sets `quit`)
// and "Cancel" (clears `open`); Escape is the loop's (see question_hold.hpp).
void quit_question_body(std::span<std::string const> running, bool& quit, bool& open);

// The shortcut list in a 2-column grid, 20 points between the columns and 8
// between the rows.
void keyboard_shortcuts_body();

}  // namespace orbel::app::ui
