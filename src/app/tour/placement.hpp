#pragma once
// Where the tour's card and spotlight go, as pure functions of the window,
// the anchor's rectangle, the card's size, the step and the clock: the hole
// around the anchor, the card's position beside it, the eased hole while a
// step change animates, and the dimming mesh with its rounded hole. Units
// are points; y grows downwards.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/tour/tour_state.hpp"

namespace orbel::app::tour {

// The card's size before it was drawn once.
inline constexpr std::array<float, 2> kDefaultCardSize{340.0f, 260.0f};
inline constexpr float kCardMargin = 14.0f;      // from the window's edges and from the hole
inline constexpr float kHoleRadius = 8.0f;
inline constexpr int kCornerPoints = 9;          // per rounded corner, 11.25° apart

struct TourPlacement {
  TourRect hole;     // a point at the card's centre when there is no anchor
  bool ring = false; // the step has an anchor and it was found
  float card_x = 0.0f, card_y = 0.0f;
};

// The hole and the card's top-left corner. `anchor` is the anchor's
// rectangle recorded this frame, none when the step has no anchor or it was
// not recorded. Steps 1 and 9 point at the whole canvas, whose hole is the
// anchor shrunk by 4 instead of grown by 4. The card goes beside the hole
// where it fits whole; where it fits nowhere beside it, at the place inside
// the window that covers least of the hole.
TourPlacement place_tour_card(TourRect window, std::optional<TourRect> anchor, std::array<float, 2> card_size,
                              std::size_t step);

// Cubic ease-in-out of f clamped to [0, 1]: 4f³ below one half, else
// 1 − (2 − 2f)³ ÷ 2.
float tour_ease(double f);

struct TourEasing {
  float move = 1.0f;     // the hole travelling to the new step's
  float dim = 1.0f;      // the dimming layer fading in when the card first shows
  float content = 1.0f;  // the card fading in and rising
  bool repaint() const { return move < 1.0f || dim < 1.0f || content < 1.0f; }
};
TourEasing tour_easings(double now, double step_time, double shown_time);

// The hole drawn while `move` < 1: from the previous step's hole (or, with
// none, the window grown by 80 on every side) towards `target`.
TourRect ease_hole(std::optional<TourRect> previous, TourRect window, TourRect target, float move);

// The corner radius of a hole: 8, never more than half its width or height.
float hole_radius(TourRect hole);
// The hole's rounded outline, clockwise on screen from the top-left corner:
// 4 corners of 9 points each.
std::vector<std::array<float, 2>> hole_outline(TourRect hole);

// Triangles covering everything outside the rounded hole, reaching out to
// the hole's diagonal plus twice the window's diagonal from the outline.
struct SpotlightMesh {
  std::vector<std::array<float, 2>> positions;
  std::vector<std::uint32_t> indices;  // triples
};
SpotlightMesh spotlight_mesh(TourRect window, TourRect hole);

// The dimming layer's alpha: min(255, 150 × dim); the ring's: min(255, 70 × dim × move).
std::uint8_t spotlight_alpha(float dim);
std::uint8_t ring_alpha(float dim, float move);

}  // namespace orbel::app::tour
