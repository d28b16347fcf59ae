/*
 * Computes the geometry of one tour frame without keeping any state. An anchor rectangle becomes a
 * hole, and the card is put beside that hole, or over as little of it as possible. The easing
 * functions turn clock times into progress values, with which the hole is moved from its old place
 * to the new one. The hole is then outlined with rounded corners, and the same outline forms the
 * inner edge of the dimming mesh.
 */
#include "app/tour/placement.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orbel::app::tour {

namespace {

constexpr float kAnchorGrow = 4.0f;
constexpr float kWindowInset = 2.0f;   // the hole stays this far inside the window
// One point less than kCardMargin, so a card clamped to exactly the margin still passes the fit
// test after float rounding.
constexpr float kFitInset = 13.0f;     // a candidate must lie this far inside the window
constexpr float kWideRatio = 1.6f;
constexpr float kFirstHoleGrow = 80.0f;

// Indices into TOUR_STEPS of the two steps anchored to the canvas; inserting or reordering steps
// there means changing these numbers.
bool whole_canvas_step(std::size_t step) { return step == 1 || step == 9; }

float width(TourRect r) { return r.x1 - r.x0; }
float height(TourRect r) { return r.y1 - r.y0; }

}  // namespace

TourPlacement place_tour_card(TourRect window, std::optional<TourRect> anchor, std::array<float, 2> card_size,
                              std::size_t step) {
  auto const [w, h] = card_size;
  TourPlacement out;
  // Without an anchor the card is centred and the hole has no area, so the dimming layer closes up
  // behind the card; `ring` stays false.
  if (!anchor) {
    out.card_x = (window.x0 + window.x1) * 0.5f - w * 0.5f;
    out.card_y = (window.y0 + window.y1) * 0.5f - h * 0.5f;
    float const cx = out.card_x + w * 0.5f, cy = out.card_y + h * 0.5f;
    out.hole = TourRect{cx, cy, cx, cy};
    return out;
  }
  float const grow = whole_canvas_step(step) ? -kAnchorGrow : kAnchorGrow;
  // std::clamp requires its upper bound not to be below the lower one; the inner max keeps that
  // true for a window under 4 points wide.
  auto clamp_x = [&](float v) { return std::clamp(v, window.x0 + kWindowInset, std::max(window.x1 - kWindowInset, window.x0 + kWindowInset)); };
  auto clamp_y = [&](float v) { return std::clamp(v, window.y0 + kWindowInset, std::max(window.y1 - kWindowInset, window.y0 + kWindowInset)); };
  TourRect const hole{clamp_x(anchor->x0 - grow), clamp_y(anchor->y0 - grow), clamp_x(anchor->x1 + grow),
                      clamp_y(anchor->y1 + grow)};
  out.hole = hole;
  out.ring = true;

  // A card too large for the window makes the upper limit fall below the lower; the max then pins
  // it to the left or top margin.
  float const x_lo = window.x0 + kCardMargin, x_hi = std::max(window.x1 - kCardMargin - w, x_lo);
  float const y_lo = window.y0 + kCardMargin, y_hi = std::max(window.y1 - kCardMargin - h, y_lo);
  float const centre = std::clamp((hole.x0 + hole.x1) * 0.5f - w * 0.5f, x_lo, x_hi);
  float const top = std::clamp(hole.y0, y_lo, y_hi);

  struct Spot {
    float x, y;
  };
  Spot const below{centre, hole.y1 + kCardMargin};
  Spot const above{centre, hole.y0 - kCardMargin - h};
  Spot const right{hole.x1 + kCardMargin, top};
  Spot const left{hole.x0 - kCardMargin - w, top};
  // A 1000 × 40 bar is wide (1000 > 64), so below and above are tried first; a 300 × 700 panel is
  // not (300 < 1120), so the sides come first.
  bool const wide = width(hole) > kWideRatio * height(hole);
  std::array<Spot, 4> const order = wide ? std::array{below, above, right, left} : std::array{right, left, below, above};
  auto fits = [&](Spot s) {
    return s.x >= window.x0 + kFitInset && s.y >= window.y0 + kFitInset && s.x + w <= window.x1 - kFitInset &&
           s.y + h <= window.y1 - kFitInset;
  };
  // The first fit wins. In a 1200 × 800 window with a 340 × 260 card, an anchor from (0, 50) to
  // (300, 750) gives a hole from (2, 46) to (304, 754), and the card goes right of it at (318,
  // 46).
  for (Spot const s : order) {
    if (fits(s)) {
      out.card_x = s.x;
      out.card_y = s.y;
      return out;
    }
  }
  // Nowhere beside it (a small window, or a step that points at the whole
  // canvas): the card goes where it hides least of what the step speaks of,
  // each side's place pushed into the window, then the window's corners.
  auto covered = [&](Spot s) {
    // Both overlaps stop at zero; otherwise two negative ones, for a card diagonally off the hole,
    // would multiply into a positive area.
    float const ox = std::max(0.0f, std::min(s.x + w, hole.x1) - std::max(s.x, hole.x0));
    float const oy = std::max(0.0f, std::min(s.y + h, hole.y1) - std::max(s.y, hole.y0));
    return ox * oy;
  };
  std::array<Spot, 8> candidates{};
  for (std::size_t i = 0; i < order.size(); ++i)
    candidates[i] = Spot{std::clamp(order[i].x, x_lo, x_hi), std::clamp(order[i].y, y_lo, y_hi)};
  candidates[4] = {x_lo, y_lo};
  candidates[5] = {x_hi, y_lo};
  candidates[6] = {x_lo, y_hi};
  candidates[7] = {x_hi, y_hi};
  // The comparison is strict, so on a tie the earlier candidate stays and the preferred side beats
  // the corners. If the hole spans (4, 4) to (1196, 796) of a 1200 × 800 window, a 340 × 260 card
  // covers 88,400 everywhere and ends up at the first candidate, (846, 14).
  Spot best = candidates[0];
  for (Spot const s : candidates)
    if (covered(s) < covered(best)) best = s;
  out.card_x = best.x;
  out.card_y = best.y;
  return out;
}

float tour_ease(double f) {
  if (!(f > 0.0)) return 0.0f;  // NaN too
  f = std::min(f, 1.0);
  // The two halves meet at 0.5 and mirror each other: 0.25 gives 0.0625 and 0.75 gives 0.9375.
  if (f < 0.5) return static_cast<float>(4.0 * f * f * f);
  double const g = 2.0 - 2.0 * f;
  return static_cast<float>(1.0 - g * g * g / 2.0);
}

// `move` and `content` restart with each new step_time, while `dim` depends on shown_time alone,
// so a step change does not fade the layer again. Each value reaches exactly 1 at its end, which
// lets repaint() turn false.
TourEasing tour_easings(double now, double step_time, double shown_time) {
  return TourEasing{
      .move = tour_ease((now - step_time) / 0.38),
      .dim = tour_ease((now - shown_time) / 0.4),
      .content = tour_ease((now - step_time) / 0.28),
  };
}

TourRect ease_hole(std::optional<TourRect> previous, TourRect window, TourRect target, float move) {
  // Returns the target itself, since interpolating at 1 could miss it by a rounding error.
  if (move >= 1.0f) return target;
  TourRect const from = previous.value_or(TourRect{window.x0 - kFirstHoleGrow, window.y0 - kFirstHoleGrow,
                                                   window.x1 + kFirstHoleGrow, window.y1 + kFirstHoleGrow});
  auto lerp = [&](float a, float b) { return a + (b - a) * move; };
  return TourRect{lerp(from.x0, target.x0), lerp(from.y0, target.y0), lerp(from.x1, target.x1),
                  lerp(from.y1, target.y1)};
}

float hole_radius(TourRect hole) {
  // Half the shorter side keeps opposite corner arcs from crossing: a hole 10 wide gets radius 5.
  // An inverted rectangle gets 0.
  return std::max(0.0f, std::min({kHoleRadius, width(hole) * 0.5f, height(hole) * 0.5f}));
}

namespace {

// Each outline point with its outward direction (the corner arc's normal).
struct OutlinePoint {
  std::array<float, 2> at;
  std::array<float, 2> normal;
};

std::vector<OutlinePoint> outline_with_normals(TourRect hole) {
  float const r = hole_radius(hole);
  struct Corner {
    float cx, cy, start_degrees;
  };
  // Clockwise on a y-down screen: top-left, top-right, bottom-right, bottom-left.
  std::array<Corner, 4> const corners{{
      {hole.x0 + r, hole.y0 + r, 180.0f},
      {hole.x1 - r, hole.y0 + r, 270.0f},
      {hole.x1 - r, hole.y1 - r, 0.0f},
      {hole.x0 + r, hole.y1 - r, 90.0f},
  }};
  constexpr double kStep = 90.0 / (kCornerPoints - 1);  // 11.25°
  std::vector<OutlinePoint> out;
  out.reserve(4 * kCornerPoints);
  // The last point of one corner and the first of the next share a normal, so the straight side
  // between them needs no points of its own. With radius 0 a corner's nine points coincide, but
  // their normals still fan out.
  for (Corner const& c : corners) {
    for (int i = 0; i < kCornerPoints; ++i) {
      double const a = (c.start_degrees + kStep * i) * std::numbers::pi / 180.0;
      float const nx = static_cast<float>(std::cos(a)), ny = static_cast<float>(std::sin(a));
      out.push_back({{c.cx + r * nx, c.cy + r * ny}, {nx, ny}});
    }
  }
  return out;
}

}  // namespace

std::vector<std::array<float, 2>> hole_outline(TourRect hole) {
  std::vector<std::array<float, 2>> out;
  for (auto const& p : outline_with_normals(hole)) out.push_back(p.at);
  return out;
}

// Joins two rings of 36 points, inner ones at indices 0 to 35 and outer ones at 36 to 71, with two
// triangles per segment: 216 indices in all.
SpotlightMesh spotlight_mesh(TourRect window, TourRect hole) {
  auto const points = outline_with_normals(hole);
  float const reach = std::hypot(width(hole), height(hole)) + 2.0f * std::hypot(width(window), height(window));
  SpotlightMesh mesh;
  std::size_t const n = points.size();
  mesh.positions.reserve(2 * n);
  for (auto const& p : points) mesh.positions.push_back(p.at);
  // Each outline point pushed out along its normal: a corner's outer points
  // lie on a circle around the corner's centre, a straight side's pair is
  // the side moved out, so the outer ring encloses the whole window.
  for (auto const& p : points)
    mesh.positions.push_back({p.at[0] + p.normal[0] * reach, p.at[1] + p.normal[1] * reach});
  mesh.indices.reserve(6 * n);
  for (std::size_t i = 0; i < n; ++i) {
    // The modulo closes the ring: for i = 35, b is 0 and ob is 36.
    auto const a = static_cast<std::uint32_t>(i), b = static_cast<std::uint32_t>((i + 1) % n);
    auto const oa = static_cast<std::uint32_t>(i + n), ob = static_cast<std::uint32_t>(b + n);
    mesh.indices.insert(mesh.indices.end(), {a, b, ob, a, ob, oa});
  }
  return mesh;
}

std::uint8_t spotlight_alpha(float dim) {
  // Clamped before the cast, because converting a float outside the byte's range is undefined. The
  // cast truncates.
  return static_cast<std::uint8_t>(std::clamp(150.0f * dim, 0.0f, 255.0f));
}

std::uint8_t ring_alpha(float dim, float move) {
  // Multiplying by `move` fades the ring in again at each step: dim 1 and move 0.5 give 35.
  return static_cast<std::uint8_t>(std::clamp(70.0f * dim * move, 0.0f, 255.0f));
}

}  // namespace orbel::app::tour
