#pragma once
// The fixed text looks of every panel: small grey (11 pt, #7F7F7F), small
// grey wrapped, muted (11 pt, #9E9E9E) and medium text (the "medium" family in
// #EDEDED at a given size). Texts are painted as they are, never used as a
// format string.
#include <string>
#include <string_view>

#include "app/kit/facade.hpp"

namespace orbel::app::ui {

// A text with its look, shown by `label`.
struct StyledText {
  std::string text;
  float size = 12.0f;
  FontFamily family = FontFamily::Proportional;
  ImU32 colour = theme::kText;
};

StyledText medium_text(std::string_view text, float size);

// Each adds one label to the current window and returns its response (hover
// only). Unwrapped looks wrap where the window's text wrap position says.
Response small_grey_label(std::string_view text);
Response small_grey_label_wrapped(std::string_view text);
Response muted_label(std::string_view text);
Response label(StyledText const& text);

// A label of any look; `wrap_width` <= 0 takes the window's wrap position.
Response styled_label(std::string_view text, float size, ImU32 colour, FontFamily family, float wrap_width);

// One line that ends with "…" where it would pass `max_width` points, or the
// window's visible right edge when that comes first; the whole text shows on
// hover once cut. It takes the room of what it paints.
Response cut_label(std::string_view text, float max_width, float size = 12.0f, ImU32 colour = theme::kText,
                   FontFamily family = FontFamily::Proportional);
// The same in the small grey look, across the room left in the window.
Response small_grey_cut_label(std::string_view text);

}  // namespace orbel::app::ui
