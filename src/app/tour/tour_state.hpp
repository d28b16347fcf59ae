#pragma once
// What the product tour keeps for the run of the program: whether it runs,
// where it is, which tasks were seen done, and the card's and the spotlight
// hole's last geometry for the next frame's easing. Only `tour_offered` and
// `tour_done` outlive the run, in the preferences. UI thread only.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace orbel::app::tour {

// A screen rectangle in points: left, top, right, bottom.
struct TourRect {
  float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
  bool operator==(TourRect const&) const = default;
};

struct TourState {
  bool active = false;
  bool shown = false;            // the card was drawn once in this run of the tour
  bool entered = false;          // the current step's entry action ran
  bool sheet_dismissed = false;  // the welcome sheet stays away for this run of the program
  std::string dataset_id;        // the sample's, from its manifest; may be empty
  std::uint32_t step = 0;
  double shown_time = 0.0;  // GUI seconds when the card was first drawn
  double step_time = 0.0;   // GUI seconds when the current step began
  std::uint64_t done = 0;   // bit n: the task of step n was seen done
  double zoom_baseline = 1.0;
  std::array<float, 2> card_size{};  // as last drawn; zero before the first draw
  std::optional<TourRect> previous_hole, current_hole;
  // At the end of the last frame, whether Escape had something else to
  // leave first (a selection or focus on the map, an open menu): then it
  // does that, and only a later Escape leaves the tour.
  bool escape_taken_elsewhere = false;
  // The card took the keyboard for the current step.
  bool keyboard_given = false;
};

}  // namespace orbel::app::tour
