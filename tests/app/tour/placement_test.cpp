/*
 * Checks the geometry of the tour's spotlight: where the card goes beside the hole around an
 * anchor, how the hole and the fades move with time, and how the dimmed area is cut into
 * triangles. The functions under test take plain numbers and return plain values, so no window or
 * ImGui context is needed. The mesh test does not compare triangles one by one; it samples points
 * and checks them against a separate definition of a rounded rectangle.
 */
#include "app/tour/placement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

namespace orbel::app::tour {
namespace {

// Left, top, right and bottom in points, so the window is 1280 by 800. The card below is given as
// width and height.
constexpr TourRect kWindow{0, 0, 1280, 800};
constexpr std::array<float, 2> kCard{340, 260};

TEST(TourPlacement, CandidatesInOrderAndTheCornerWhenNoneFits) {
  struct Case {
    char const* what;
    TourRect window;
    std::optional<TourRect> anchor;
    std::size_t step;
    TourRect hole;
    float x, y;
  };
  // The first row, traced: the anchor grown by 4 is (-4, -4, 1284, 48), and keeping it 2 inside
  // the window gives (2, 2, 1278, 48). The card is centred at (1280 - 340) / 2 = 470 and sits 14
  // below the hole, at 62. Above a hole that starts at 556 it goes to 556 - 14 - 260 = 282; to the
  // right of one ending at 328 it goes to 342. Steps 1 and 9 shrink the anchor by 4 instead.
  Case const cases[] = {
      {"wide hole: below first", kWindow, TourRect{0, 0, 1280, 44}, 2, {2, 2, 1278, 48}, 470, 62},
      {"wide hole at the bottom: above", kWindow, TourRect{8, 560, 1272, 792}, 5, {4, 556, 1276, 796}, 470, 282},
      {"narrow hole: right first", kWindow, TourRect{8, 52, 324, 772}, 3, {4, 48, 328, 776}, 342, 48},
      {"narrow hole at the right: left", kWindow, TourRect{952, 52, 1272, 772}, 4, {948, 48, 1276, 776}, 594, 48},
      // Fitting nowhere beside the hole, the card covers as little of it as
      // a place inside the window can: here over the top bar, the least of
      // the canvas a 260-point card can leave out of 720.
      {"the canvas shrinks by 4 and fits nowhere", kWindow, TourRect{0, 44, 1280, 772}, 1, {4, 48, 1276, 768}, 470,
       14},
      {"step 9 shrinks the canvas too", kWindow, TourRect{0, 44, 1280, 772}, 9, {4, 48, 1276, 768}, 470, 14},
      {"the same rectangle grows on another step", kWindow, TourRect{0, 44, 1280, 772}, 7, {2, 40, 1278, 776}, 470,
       14},
      // At 800 by 600 the canvas between the side panels is narrower than
      // the card: a corner over the panels hides a strip of its edge only.
      {"a narrow canvas in a small window: a corner over the panels", TourRect{0, 0, 800, 600},
       TourRect{240, 44, 560, 578}, 1, {244, 48, 556, 574}, 14, 14},
      {"too small a window: the corner that covers least", TourRect{0, 0, 400, 300}, TourRect{20, 20, 380, 280}, 3,
       {16, 16, 384, 284}, 14, 14},
      {"no anchor: centred on a point hole", kWindow, std::nullopt, 0, {640, 400, 640, 400}, 470, 270},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    TourPlacement const p = place_tour_card(c.window, c.anchor, kCard, c.step);
    EXPECT_EQ(p.hole, c.hole);
    // The ring is asked for exactly when there is an anchor; the centre point used without one
    // gets none.
    EXPECT_EQ(p.ring, c.anchor.has_value());
    EXPECT_FLOAT_EQ(p.card_x, c.x);
    EXPECT_FLOAT_EQ(p.card_y, c.y);
  }
}

TEST(TourPlacement, EasingIsCubicInOutOfAClampedFraction) {
  // The first half follows 4t³, so 0.25 gives 0.0625. The second half mirrors it, so 0.75 gives
  // 0.9375, and both meet at 0.5.
  EXPECT_FLOAT_EQ(tour_ease(0.25), 4 * 0.25f * 0.25f * 0.25f);
  EXPECT_FLOAT_EQ(tour_ease(0.75), 1.0f - 0.5f * 0.5f * 0.5f / 2.0f);
  EXPECT_FLOAT_EQ(tour_ease(0.5), 0.5f);
  EXPECT_EQ(tour_ease(-1.0), 0.0f);
  EXPECT_EQ(tour_ease(3.0), 1.0f);
  // A plain std::clamp would let NaN through and on into the card's and the hole's positions, so
  // NaN has to become 0.
  EXPECT_EQ(tour_ease(std::numeric_limits<double>::quiet_NaN()), 0.0f);

  // Card content 0.28 s, hole 0.38 s after the step began, dimming 0.4 s
  // after the card first showed.
  TourEasing const early = tour_easings(10.3, 10.0, 10.0);
  // At 0.3 s the content's 0.28 s are over but the hole's 0.38 s are not, so another frame is
  // still needed.
  EXPECT_FLOAT_EQ(early.content, 1.0f);
  EXPECT_LT(early.move, 1.0f);
  EXPECT_TRUE(early.repaint());
  // At 0.39 s the hole has arrived and only the dimming, 0.4 s long, still runs; that alone must
  // keep the repaints coming.
  TourEasing const dimming = tour_easings(10.39, 10.0, 10.0);
  EXPECT_EQ(dimming.move, 1.0f);
  EXPECT_LT(dimming.dim, 1.0f);
  EXPECT_TRUE(dimming.repaint());
  // Here 0.4 s have passed since the step and 10 s since the card first showed, so every fade has
  // ended and the tour stops asking for frames.
  EXPECT_FALSE(tour_easings(20.0, 19.6, 10.0).repaint());
}

TEST(TourPlacement, HoleTravelsFromThePreviousOrTheGrownWindow) {
  TourRect const target{100, 100, 200, 150};
  // Each edge moves on its own: halfway, the left edge is (0 + 100) / 2 = 50 and the right one
  // (100 + 200) / 2 = 150. Without a previous hole the travel starts 80 points outside the window
  // on every side, so the window starts undimmed.
  EXPECT_EQ(ease_hole(TourRect{0, 0, 100, 50}, kWindow, target, 0.5f), (TourRect{50, 50, 150, 100}));
  EXPECT_EQ(ease_hole(std::nullopt, kWindow, target, 0.0f), (TourRect{-80, -80, 1360, 880}));
  EXPECT_EQ(ease_hole(std::nullopt, kWindow, target, 1.0f), target);
}

TEST(TourSpotlight, CornersAreNinePointArcsWithACappedRadius) {
  struct Case {
    TourRect hole;
    float radius;
  };
  // The radius is 8 at most and never more than half the shorter side: a width of 10 gives 5, a
  // height of 6 gives 3, and a point gives 0.
  for (auto const& c : {Case{{10, 10, 310, 210}, 8.0f}, Case{{10, 10, 20, 210}, 5.0f}, Case{{10, 10, 300, 16}, 3.0f},
                        Case{{40, 40, 40, 40}, 0.0f}}) {
    EXPECT_FLOAT_EQ(hole_radius(c.hole), c.radius);
    auto const outline = hole_outline(c.hole);
    // Four corners of nine points each; a point hole keeps the same count, so the outline's size
    // does not depend on the hole.
    ASSERT_EQ(outline.size(), 36u);
    // With radius 0 the arc's points all lie on its centre and have no angle to measure.
    if (c.radius == 0.0f) continue;
    // Top-left corner: centred at (x0 + r, y0 + r), from due left to due up.
    float const cx = c.hole.x0 + c.radius, cy = c.hole.y0 + c.radius;
    for (int i = 0; i < 9; ++i) {
      // Y grows downwards, so 180 degrees is left and 270 is up. Nine points have eight gaps of
      // 11.25 degrees. atan2 may give -180 or 180 for due left, and adding 360 before the
      // remainder makes both 180.
      double const a = std::atan2(outline[i][1] - cy, outline[i][0] - cx) * 180.0 / std::numbers::pi;
      double const want = 180.0 + 11.25 * i;
      EXPECT_NEAR(std::fmod(a + 360.0, 360.0), std::fmod(want, 360.0), 1e-3) << i;
      EXPECT_NEAR(std::hypot(outline[i][0] - cx, outline[i][1] - cy), c.radius, 1e-3);
    }
  }
}

// The point is inside when the three cross products do not differ in sign. That holds for either
// winding, and a point on an edge, where one product is 0, counts as inside.
bool in_triangle(std::array<float, 2> p, std::array<float, 2> a, std::array<float, 2> b, std::array<float, 2> c) {
  auto cross = [](std::array<float, 2> o, std::array<float, 2> u, std::array<float, 2> v) {
    return static_cast<double>(u[0] - o[0]) * (v[1] - o[1]) - static_cast<double>(u[1] - o[1]) * (v[0] - o[0]);
  };
  double const d1 = cross(a, b, p), d2 = cross(b, c, p), d3 = cross(c, a, p);
  bool const neg = d1 < 0 || d2 < 0 || d3 < 0, pos = d1 > 0 || d2 > 0 || d3 > 0;
  return !(neg && pos);
}

bool in_rounded_hole(std::array<float, 2> p, TourRect h, float r) {
  if (p[0] < h.x0 || p[0] > h.x1 || p[1] < h.y0 || p[1] > h.y1) return false;
  // Clamps the point to the rectangle of the corner centres and measures the distance to it. For
  // the hole from (100, 60) with r = 8, the point (101, 61) is nearest to (108, 68), 9.9 away, and
  // so lies outside the rounding. The radius must not exceed half a side, because std::clamp needs
  // its low bound no higher than its high one.
  float const cx = std::clamp(p[0], h.x0 + r, h.x1 - r), cy = std::clamp(p[1], h.y0 + r, h.y1 - r);
  return std::hypot(p[0] - cx, p[1] - cy) <= r;
}

TEST(TourSpotlight, MeshCoversTheWindowOutsideTheHoleOnly) {
  for (TourRect const hole : {TourRect{100, 60, 1180, 120}, TourRect{900, 300, 1260, 780}, TourRect{640, 400, 640, 400},
                              TourRect{2, 2, 1278, 798}}) {
    SpotlightMesh const mesh = spotlight_mesh(kWindow, hole);
    ASSERT_EQ(mesh.indices.size() % 3, 0u);
    float const r = hole_radius(hole);
    int outside = 0;
    // The odd starting offsets keep the samples off whole coordinates, where the edges of the
    // window and the holes lie.
    for (float y = 0.37f; y < 800; y += 9.0f) {
      for (float x = 0.41f; x < 1280; x += 9.0f) {
        std::array<float, 2> const p{x, y};
        bool covered = false;
        for (std::size_t t = 0; t + 2 < mesh.indices.size() && !covered; t += 3)
          covered = in_triangle(p, mesh.positions[mesh.indices[t]], mesh.positions[mesh.indices[t + 1]],
                                mesh.positions[mesh.indices[t + 2]]);
        // Points within half a point of the outline may fall either way.
        TourRect const inner{hole.x0 + 0.5f, hole.y0 + 0.5f, hole.x1 - 0.5f, hole.y1 - 0.5f};
        TourRect const outer{hole.x0 - 0.5f, hole.y0 - 0.5f, hole.x1 + 0.5f, hole.y1 + 0.5f};
        if (!in_rounded_hole(p, outer, r + 0.5f)) {
          ++outside;
          EXPECT_TRUE(covered) << x << "," << y;
        } else if (inner.x1 > inner.x0 && in_rounded_hole(p, inner, std::max(r - 0.5f, 0.0f))) {
          EXPECT_FALSE(covered) << x << "," << y;
        }
      }
    }
    // Shows that the loop really tested dimmed points. In the largest hole only a rim of 2 points
    // is left, which the first row and column, at 0.37 and 0.41, still hit.
    EXPECT_GT(outside, 0);
  }
}

TEST(TourSpotlight, AlphasFollowTheFades) {
  EXPECT_EQ(spotlight_alpha(1.0f), 150);
  EXPECT_EQ(spotlight_alpha(0.5f), 75);
  // 2.0 would give 300, more than a colour byte holds, so it is capped at 255.
  EXPECT_EQ(spotlight_alpha(2.0f), 255);
  EXPECT_EQ(ring_alpha(1.0f, 1.0f), 70);
  // The ring's alpha is 70 times both fades, so halving one of them halves it.
  EXPECT_EQ(ring_alpha(1.0f, 0.5f), 35);
}

}  // namespace
}  // namespace orbel::app::tour
