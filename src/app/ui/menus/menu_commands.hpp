#pragma once
// The menu bar's vocabulary: every command the user can give from a menu or a
// key, the five menus in order, when each command is enabled and whether it
// shows a check mark, and the step that matches the shortcuts of a frame.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/kit/row_layout.hpp"

namespace orbel::app {
class AppState;
}

namespace orbel::app::ui {

// 0..47; 4 is the Open recent submenu's "Clear menu" and 47 is Quit, neither
// of them in the table.
using MenuCommand = std::uint8_t;

inline constexpr MenuCommand kClearRecentCommand = 4;
inline constexpr MenuCommand kQuitCommand = 47;
inline constexpr MenuCommand kLastMenuCommand = 47;

// A command entry, or a separator when `separator` is set.
struct MenuEntry {
  bool separator = false;
  MenuCommand command = 0;
  std::string_view label;
  std::optional<char> key;  // one lower-case letter
  bool shift = false;       // only with a key
};

struct Menu {
  std::string_view title;
  std::span<MenuEntry const> entries;
};

// "File", "Edit", "View", "Questions", "Help".
extern std::array<Menu, 5> const kMenuTable;

enum class CheckMark : std::uint8_t { none, off, on };

struct CommandState {
  bool enabled = true;
  CheckMark check = CheckMark::none;
  bool operator==(CommandState const&) const = default;
};

// Evaluated for the current frame: a text field has focus when the toolkit
// wants keyboard input. Values above 47 are enabled exactly while a dataset
// is open, without a check mark.
CommandState menu_command_state(AppState const& state, MenuCommand command);

// The key-down index of the key that types `key` (one letter) in the current
// keyboard layout, as the window's back end fills the key array; -1 when no
// key types it.
int layout_key_code(std::string_view key);
using KeyCodeOf = int (*)(std::string_view key);

// The first shortcut pressed this frame, unless a text field has focus; the
// matched press is hidden from every later reader of the frame. Enabled or
// not: the caller checks. Keys are looked up through `key_code`.
std::optional<MenuCommand> match_shortcuts(KeyCodeOf key_code = layout_key_code);

// Once per frame inside the top bar: the shortcut step, the menus at the
// left end of `area`, then at most one command run. Returns the width the
// menus take.
float menu_bar_with_shortcuts(AppState& state, ImRect const& area, KeyCodeOf key_code = layout_key_code);
// The width the menu bar takes in the current style and font.
float menu_bar_width();

// What the File menu's "Open recent" submenu lists: the preferences' recent
// bundles that still exist as folders, most recent first, and whether any is
// left (the submenu is greyed out otherwise).
// The Recent places still there, in order, and how many were left out
// because they are gone (the menu says so; the welcome sheet lists them).
struct RecentSource {
  std::vector<std::filesystem::path> paths;
  std::size_t missing = 0;
  bool any = false;
};
RecentSource open_recent_source(AppState const& state);

}  // namespace orbel::app::ui
