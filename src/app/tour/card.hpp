#pragma once
// The tour card's pieces: the body (header, title, paragraphs, task row,
// footer), the task row with its status mark and "Show me", the footer with
// the chapter bar and the navigation buttons, and the dimming layer with its
// rounded hole. The pieces report what was clicked; the tour acts on it.
// UI thread only.
#include <cstddef>
#include <optional>
#include <string_view>

#include "app/kit/facade.hpp"
#include "app/tour/steps.hpp"
#include "app/tour/tour_state.hpp"

namespace orbel::app::tour {

inline constexpr float kCardContentWidth = 308.0f;
inline constexpr float kCardPadding = 16.0f;

struct TourCardRequests {
  bool show_me = false;
  bool end = false;  // the close button
  bool open_bundle = false;
  bool import_data = false;
  std::optional<std::size_t> jump;  // a chapter's first step
  bool back = false;
  bool advance = false;
};

// The card's contents at the layout cursor of the current window.
void tour_card_body(std::size_t step, bool done, TourSample const& sample, TourCardRequests& requests);
// A rounded row as tall as the wrapped label plus 18 (at least 36): the
// status mark, the label, and "Show me" or "Done".
void tour_task_row(std::string_view label, bool done, bool& show_me);
// On the last step "Open bundle…" and "Import data…", then the chapter bar
// with the navigation buttons at the right.
void tour_footer(std::size_t step, TourCardRequests& requests);

// The dimming layer over everything but the rounded hole, black at
// min(255, 150 × dim).
void paint_tour_spotlight(Painter const& painter, TourRect window, TourRect hole, float dim);
// The 1-point rounded outline of the hole.
void paint_tour_ring(Painter const& painter, TourRect hole, float dim, float move);

}  // namespace orbel::app::tour
