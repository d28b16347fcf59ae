#pragma once
// Pieces of the product tour's card: the chapter table the tour's steps are
// counted in, the chapter progress bar (where the user is, and jumps to a
// chapter's first step), the step header with the close control, and the two
// buttons of the welcome card. The pieces read the current step and report
// requests back to the tour; they change nothing else.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "app/kit/facade.hpp"

namespace orbel::app::ui {

struct TourChapter {
  std::string_view title;
  std::size_t steps = 0;  // consecutive steps, following the previous chapter's
};

// The tour's chapters in order; their steps add up to kTourStepCount.
inline constexpr std::array<TourChapter, 4> kTourChapters{{
    {"The window", 7},
    {"Find and inspect", 3},
    {"Ask questions", 4},
    {"Keep and share", 3},
}};
inline constexpr std::size_t kTourStepCount = [] {
  std::size_t n = 0;
  for (auto const& c : kTourChapters) n += c.steps;
  return n;
}();

// The chapter that holds `step`; steps past the end count as the last one's.
std::size_t tour_chapter_of(std::size_t step);
// The index of the chapter's first step (kTourStepCount past the last chapter).
std::size_t tour_chapter_first_step(std::size_t chapter);

// 128 x 24: one 3-high segment per chapter, as wide as its share of the
// steps and 4 apart, filled up to the current step. Hovering a segment shows
// the chapter's title; clicking it asks for the chapter's first step unless
// that is the current step already.
void tour_chapter_bar(std::size_t current_step, std::optional<std::size_t>& jump_request);

// The card's close control: the Close icon button, never active, with the
// tooltip "End the tour"; a click sets `end_requested`.
Response tour_end_button(bool& end_requested);

// A row 22 high: "{chapter}  ·  {step} of {total}" in 11-point grey, and
// the close control at its right end.
void tour_step_header(std::size_t current_step, bool& end_requested);

// "Open bundle…" and "Import data…", compact and Secondary, 6 apart; each
// click sets its flag.
void tour_welcome_actions(bool& open_bundle, bool& import_data);

}  // namespace orbel::app::ui
