#pragma once
// Small bodies that floating windows and panels place inside their own grids
// and frames: the keyboard shortcut list, the session history rows, the agent
// access panel's copy and stop rows, the heading and scroll area of a side
// tab's page, and the check with which the frame loop learns that agent work
// still needs frames. Also the spelling of modifier glyphs as words.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "app/state/history.hpp"

namespace orbel::app {
class AppState;
}

namespace orbel::app::ui {

// A text with the modifier glyphs ⌃ ⌘ ⌥ ⇧ spelled as words: the caller's own
// text when it holds none (nothing is copied), else a new text.
class ShortcutText {
 public:
  explicit ShortcutText(std::string_view borrowed) : text_(borrowed) {}
  explicit ShortcutText(std::string owned) : text_(std::move(owned)) {}
  std::string_view view() const {
    return std::holds_alternative<std::string>(text_) ? std::string_view(std::get<std::string>(text_))
                                                      : std::get<std::string_view>(text_);
  }
  // True when the text is the caller's, untouched.
  bool borrowed() const { return std::holds_alternative<std::string_view>(text_); }

 private:
  std::variant<std::string_view, std::string> text_;
};

// Each maximal run of modifier glyphs becomes its words joined by "+" ("Ctrl"
// for ⌃ or ⌘, then "Alt" for ⌥, then "Shift" for ⇧, each once), followed by
// one more "+" unless the run ends the text or is followed by white space,
// ",", ";", ":", "." or ")". "⇧⌘Z" gives "Ctrl+Shift+Z".
ShortcutText format_shortcut(std::string_view text);

// One line of the keyboard shortcut list as written, glyphs included.
struct ShortcutListRow {
  std::string_view key;
  std::string_view description;
};
// The canvas and menu keys in display order.
std::span<ShortcutListRow const> shortcut_list();

// Inside a 2-column table: per row the key as a tag chip and the description
// in the dim colour, both through format_shortcut.
void shortcut_list_rows();

// Inside a 3-column table: per entry "+{:.0f}s" of its offset, the command's
// canonical text and a compact "Run" button; a click sets `replay` to the
// entry's position.
void session_history_rows(std::span<SessionEntry const> entries, std::optional<std::size_t>& replay);

// A label with `shown`, then a "Copy" button that puts `full` on the clipboard.
void copy_command_row(std::string_view shown, std::string_view full);

// A label with `shown`, then a "Stop" button that sets `stop` to `item_id`.
void stop_item_row(std::string_view shown, std::string_view item_id, std::optional<std::string>& stop);

// A side tab's page: the heading row (32 points high, with the subtitle when
// given), then a vertical scroll area identified by ("tab", number) that holds
// `body` and fills the rest of the region.
void side_tab_header(std::string_view heading, std::optional<std::string_view> subtitle, std::uint32_t number,
                     std::function<void()> const& body);

// Whether the agent bridge still has work that needs frames: pending requests
// or jobs in the control server's table. False while the program runs
// without an agent bridge.
bool agent_activity_pending(AppState const& state);

}  // namespace orbel::app::ui
