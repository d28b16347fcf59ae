#pragma once
// The controls inside the two update-check windows: the answers of the opt-in
// question, the offered release's notes, and "Download" / "Later". The shell
// draws the windows' frames and texts and acts on the values afterwards.
// UI thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orbel::app::ui {

// The opt-in answer: 2 none yet, 1 check automatically, 0 don't check.
inline constexpr std::uint8_t kUpdateAnswerNone = 2;

// "Check automatically" (sets 1) and "Don't check" (sets 0), left to right.
void update_opt_in_buttons(std::uint8_t& answer);

// The tallest the notes' scroll area grows.
inline constexpr float kReleaseNotesMaxHeight = 180.0f;
// 4 points of space, then the notes wrapped in #9E9E9E inside a scroll area
// as high as they are, at most 180; nothing at all for empty notes.
void release_notes_text(std::string_view notes);

// 8 points of space, then "Download" when there is an address (it opens the
// address with the desktop's opener and sets `dismissed`) and "Later" (sets
// `dismissed`). An address not beginning with "https://" counts as none.
void update_prompt_buttons(std::optional<std::string> const& url, bool& dismissed);

}  // namespace orbel::app::ui
