#include "app/kit/icons.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/kit/kit_test_support.hpp"
#include "app/support/gui_harness.hpp"

namespace orbel::app {
namespace {

using test::added_vertices;
using test::Vertex;

// Icons painted without anti-aliasing, so every stroke segment is one quad
// (p1 + n, p2 + n, p2 - n, p1 - n) and a fill adds just its corners.
class IconDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    ImGui::GetStyle().AntiAliasedLines = false;
    ImGui::GetStyle().AntiAliasedFill = false;
    ImGui::GetStyle().AntiAliasedLinesUseTex = false;
  }
  std::vector<Vertex> draw(IconKind kind, ImRect rect, ImU32 colour = kKitBright) {
    std::vector<Vertex> out;
    gui.frame([&] {
      test::in_window([&] {
        out = added_vertices([&] { paint_icon(Painter(ImGui::GetWindowDrawList(), ImRect(-100, -100, 900, 900)), rect, kind, colour); });
      });
    });
    return out;
  }
  test::GuiHarness gui;
};

ImVec2 segment_start(std::vector<Vertex> const& v, std::size_t segment) {
  return ImVec2((v[4 * segment].pos.x + v[4 * segment + 3].pos.x) / 2, (v[4 * segment].pos.y + v[4 * segment + 3].pos.y) / 2);
}

TEST_F(IconDrawing, FitsTheCentredSquareWithTheStrokeFloor) {
  // 48 x 24: the centred 24 x 24 square, u = 1, stroke 1.6.
  auto const wide = draw(IconKind::Minus, ImRect(100, 100, 148, 124));
  ASSERT_EQ(wide.size(), 4u);
  EXPECT_FLOAT_EQ(segment_start(wide, 0).x, 112 + 5);
  EXPECT_FLOAT_EQ(segment_start(wide, 0).y, 112);
  // The thickness comes from a normal the toolkit normalises: exact only to
  // the processor's reciprocal square-root estimate.
  EXPECT_NEAR(wide[0].pos.y - wide[3].pos.y, -1.6f, test::normal_length_tolerance(1.6f, 124)) << "stroke 1.6 at u = 1";
  // 12 x 12: u = 0.5 gives 0.9, not 0.8.
  auto const small = draw(IconKind::Minus, ImRect(0, 0, 12, 12));
  EXPECT_NEAR(std::fabs(small[0].pos.y - small[3].pos.y), 0.9f, test::normal_length_tolerance(0.9f, 12));
  // A height that is not a number: the width fits.
  auto const nan_height = draw(IconKind::Minus, ImRect(0, 0, 24, std::nanf("")));
  ASSERT_EQ(nan_height.size(), 4u);
  EXPECT_FLOAT_EQ(segment_start(nan_height, 0).x, 5);
}

TEST_F(IconDrawing, PaletteArcAndCurvePoints) {
  auto const v = draw(IconKind::Palette, ImRect(0, 0, 24, 24));
  // The closed outline: 19 arc points, 12 + 12 curve points, one point, 10 arc points, 12 curve points.
  std::size_t const points = 19 + 12 + 12 + 1 + 10 + 12;
  ASSERT_GE(v.size(), 4 * points);
  struct Case {
    std::size_t index;
    ImVec2 at;
  };
  for (auto const c : {Case{0, {12, 3}}, Case{9, {3, 12}}, Case{18, {12, 21}}, Case{19 + 11, {13.2f, 19.1f}},
                       Case{19 + 23, {14.4f, 16.8f}}, Case{19 + 24, {17, 16.8f}}, Case{19 + 25, {17, 16.8f}},
                       Case{points - 1, {12, 3}}}) {
    ImVec2 const p = segment_start(v, c.index);
    EXPECT_NEAR(p.x, c.at.x, 1e-4) << c.index;
    EXPECT_NEAR(p.y, c.at.y, 1e-4) << c.index;
  }
  // The curve's first point follows its start (t = 1/12).
  float const t = 1.0f / 12, s = 1 - t;
  float const x = s * s * s * 12 + 3 * s * s * t * 13.2f + 3 * s * t * t * 13.7f + t * t * t * 13.2f;
  EXPECT_NEAR(segment_start(v, 19).x, x, 1e-4);
}

TEST_F(IconDrawing, BoxRadiusRoundsToWholeUnits) {
  auto const table = draw(IconKind::Table, ImRect(0, 0, 24, 24));
  std::vector<Vertex> reference;
  gui.frame([&] {
    test::in_window([&] {
      reference = added_vertices([&] { ImGui::GetWindowDrawList()->AddRect(ImVec2(3.5f, 4.5f), ImVec2(20.5f, 19.5f), kKitBright, 2.0f, 0, 1.6f); });
    });
  });
  ASSERT_GE(table.size(), reference.size());
  for (std::size_t i = 0; i < reference.size(); ++i) {
    EXPECT_NEAR(table[i].pos.x, reference[i].pos.x, 1e-4) << i;
    EXPECT_NEAR(table[i].pos.y, reference[i].pos.y, 1e-4) << i;
  }
}

TEST_F(IconDrawing, PlayIsFilledAndEyeOffIsEyePlusSlash) {
  auto const play = draw(IconKind::Play, ImRect(0, 0, 24, 24), kit_rgba(255, 255, 255, 0));
  ASSERT_EQ(play.size(), 3u) << "one filled triangle, no outline";
  for (auto const& x : play) EXPECT_EQ(x.col >> IM_COL32_A_SHIFT, 0u);
  auto const eye = draw(IconKind::Eye, ImRect(0, 0, 24, 24));
  auto const off = draw(IconKind::EyeOff, ImRect(0, 0, 24, 24));
  ASSERT_EQ(off.size(), eye.size() + 4);
  for (std::size_t i = 0; i < eye.size(); ++i) EXPECT_EQ(off[i].pos.x, eye[i].pos.x) << i;
  EXPECT_FLOAT_EQ(segment_start(off, eye.size() / 4).x, 4);
  EXPECT_FLOAT_EQ(segment_start(off, eye.size() / 4).y, 20);
}

TEST_F(IconDrawing, EveryIconStaysInsideItsSquare) {
  for (float side : {24.0f, 48.0f, 13.0f}) {
    float const half_stroke = std::max(1.6f * side / 24, 0.9f) / 2;
    for (int k = 0; k < kIconCount; ++k) {
      auto const v = draw(static_cast<IconKind>(k), ImRect(10, 10, 10 + side, 10 + side));
      ASSERT_FALSE(v.empty()) << k;
      for (auto const& x : v) {
        EXPECT_GE(x.pos.x, 10 - half_stroke - 1e-3) << k << " at " << side;
        EXPECT_LE(x.pos.x, 10 + side + half_stroke + 1e-3) << k << " at " << side;
        EXPECT_GE(x.pos.y, 10 - half_stroke - 1e-3) << k << " at " << side;
        EXPECT_LE(x.pos.y, 10 + side + half_stroke + 1e-3) << k << " at " << side;
      }
    }
  }
}


// The eye's lids are one closed outline meeting at two corners on the middle
// line. An outline that doubles back (lids run past their crossing) turns
// sharply there, and the toolkit's joins then stick out as spikes: the eye
// of the marks list looked garbled at 14 points.
TEST_F(IconDrawing, EyeLidsMeetAtTwoCornersWithoutSharpTurns) {
  auto const v = draw(IconKind::Eye, ImRect(0, 0, 24, 24));  // one unit a point
  // The outline's segments come first, each one quad; it ends where it began.
  std::vector<ImVec2> points;
  for (std::size_t s = 0; 4 * s + 3 < v.size(); ++s) {
    points.push_back(segment_start(v, s));
    ImVec2 const end((v[4 * s + 1].pos.x + v[4 * s + 2].pos.x) / 2, (v[4 * s + 1].pos.y + v[4 * s + 2].pos.y) / 2);
    if (std::fabs(end.x - points[0].x) < 1e-3f && std::fabs(end.y - points[0].y) < 1e-3f) break;
  }
  ASSERT_GE(points.size(), 8u);
  float left = 24, right = 0, top = 24, bottom = 0;
  for (ImVec2 p : points) {
    left = std::min(left, p.x), right = std::max(right, p.x);
    top = std::min(top, p.y), bottom = std::max(bottom, p.y);
  }
  EXPECT_NEAR(top, 9.0f, 0.05f) << "the upper lid passes through (12, 9)";
  EXPECT_NEAR(bottom, 15.0f, 0.05f) << "the lower lid passes through (12, 15)";
  for (std::size_t i = 0; i < points.size(); ++i) {
    ImVec2 const a = points[i], b = points[(i + 1) % points.size()], c = points[(i + 2) % points.size()];
    ImVec2 const d0(b.x - a.x, b.y - a.y), d1(c.x - b.x, c.y - b.y);
    float const cosine = (d0.x * d1.x + d0.y * d1.y) / std::sqrt((d0.x * d0.x + d0.y * d0.y) * (d1.x * d1.x + d1.y * d1.y));
    EXPECT_GT(cosine, std::cos(120.0f * 3.14159265f / 180.0f)) << "a turn of more than 120 degrees at " << b.x << ", " << b.y;
    // The corners: the outline's leftmost and rightmost points, on the middle line.
    if (b.x == left || b.x == right) {
      EXPECT_NEAR(b.y, 12.0f, 1e-3f) << b.x;
    }
  }
}

}  // namespace
}  // namespace orbel::app
