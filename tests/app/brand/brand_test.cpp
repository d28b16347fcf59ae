/*
 * Checks the animated logo, the choice of its drawing by size, and the window icon as raw pixels.
 * The animation tests follow one chain: hop distances from a source node set how long a phase
 * lasts, the time selects a phase and its source, and the strokes of that moment follow from both.
 * Expected times are worked out by hand from those rules, so a change to one duration moves the
 * numbers in several tests. Only the painting test needs a GUI frame.
 */
#include "app/brand/brand.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "app/support/gui_harness.hpp"
#include "app/shell/painted_text.hpp"

namespace orbel::app {
namespace {

// Entry i of a row is the number of links from the source to node i. The ones give the links 0-1,
// 0-2, 1-2, 1-3 and 2-4. The largest entry is 2 for sources 0, 1 and 2, and 3 for sources 3 and 4.
TEST(BrandLogo, HopDistancesFromEveryNode) {
  std::map<int, std::array<int, 5>> const expected = {
      {0, {0, 1, 1, 2, 2}}, {1, {1, 0, 1, 1, 2}}, {2, {1, 1, 0, 2, 1}},
      {3, {2, 1, 2, 0, 3}}, {4, {2, 2, 1, 3, 0}},
  };
  for (auto const& [source, d] : expected) EXPECT_EQ(logo_hop_distances(source), d) << source;
}

// A phase lasts 9.1 s when the farthest node is 2 hops away and 10.25 s when it is 3, so a cycle
// is 3 x 9.1 + 2 x 10.25 = 47.8 s. Sources run 0, 3, 2, 1, 4, with phases starting at 0, 9.1,
// 19.35, 28.45 and 37.55 s. The counter does not restart with the cycle.
TEST(BrandLogo, PhasesAndCycle) {
  EXPECT_NEAR(logo_phase_seconds(0), 9.1, 1e-9);
  EXPECT_NEAR(logo_phase_seconds(3), 10.25, 1e-9);
  EXPECT_NEAR(logo_cycle_seconds(), 47.8, 1e-9);
  struct Case {
    double time;
    int source;
    double into;
    std::int64_t counter;
  };
  Case const cases[] = {
      {0.0, 0, 0.0, 0},
      {9.2, 3, 0.1, 1},              // second phase is source 3
      {9.1 + 10.25 + 0.5, 2, 0.5, 2},
      {47.8 + 1.0, 0, 1.0, 5},       // next cycle counts on
      {std::nextafter(47.8, 0.0), 4, std::nextafter(47.8, 0.0) - 37.55, 4},
  };
  for (auto const& c : cases) {
    LogoPhase const p = logo_phase_at(c.time);
    EXPECT_EQ(p.source, c.source) << c.time;
    EXPECT_NEAR(p.into, c.into, 1e-6) << c.time;
    EXPECT_EQ(p.counter, c.counter) << c.time;
  }
}

// The strokes of the mark's links (not accents) whose endpoints are nodes a and b.
std::vector<LogoStroke> links_between(std::vector<LogoStroke> const& strokes, int a, int b) {
  // Endpoints are compared exactly, which works only while strokes take their coordinates
  // unchanged from this variant's node table. Either direction matches, so callers check from and
  // to themselves when direction matters.
  auto const& n = logo_variant_200().nodes;
  std::vector<LogoStroke> out;
  for (auto const& s : strokes) {
    if (s.accent) continue;
    bool const ab = s.from.x == n[a].x && s.from.y == n[a].y && s.to.x == n[b].x && s.to.y == n[b].y;
    bool const ba = s.from.x == n[b].x && s.from.y == n[b].y && s.to.x == n[a].x && s.to.y == n[a].y;
    if (ab || ba) out.push_back(s);
  }
  return out;
}

TEST(BrandLogo, FirstPhaseLinksGrowInOrder) {
  // Just before 0.35 s nothing is drawn; links 0-1 and 0-2 start then.
  EXPECT_TRUE(logo_strokes(0.34).empty());
  auto const at_035 = logo_strokes(0.36);
  ASSERT_EQ(links_between(at_035, 0, 1).size(), 1u);
  ASSERT_EQ(links_between(at_035, 0, 2).size(), 1u);
  EXPECT_TRUE(links_between(at_035, 1, 2).empty());
  auto const grow = links_between(at_035, 0, 1)[0];
  EXPECT_EQ(grow.from.y, logo_variant_200().nodes[0].y) << "grows from the source";
  EXPECT_TRUE(grow.tip_radius.has_value());
  EXPECT_FLOAT_EQ(grow.width, 3.4f);

  // At 1.15 s + 0.3: 1-2 grows from both ends (0.6 s), 1-3 from node 1 (0.8 s).
  auto const later = logo_strokes(1.45);
  // Nodes 1 and 2 are both one hop from source 0, so their link grows from both ends, while 1-3
  // starts at node 1, the nearer one.
  auto const mid = links_between(later, 1, 2);
  ASSERT_EQ(mid.size(), 1u);
  EXPECT_TRUE(mid[0].two_halves);
  EXPECT_NEAR(mid[0].progress, 0.5, 1e-6) << "half of the 0.6 s growth, in-out eased";
  auto const leg = links_between(later, 1, 3);
  ASSERT_EQ(leg.size(), 1u);
  EXPECT_FALSE(leg[0].two_halves);
  EXPECT_EQ(leg[0].from.x, logo_variant_200().nodes[1].x) << "grows from the nearer end";
  // In-out cubic easing is 4t³ in its first half: 0.3 / 0.8 = 0.375 gives about 0.211.
  EXPECT_NEAR(leg[0].progress, 4 * std::pow(0.3 / 0.8, 3), 1e-5);
}

TEST(BrandLogo, AccentsAlternateByPhaseCounter) {
  auto const& n = logo_variant_200().nodes;
  auto accents = [](double t) {
    std::vector<LogoStroke> out;
    for (auto const& s : logo_strokes(t))
      if (s.accent) out.push_back(s);
    return out;
  };
  // Phase 0 (k = 0, source 0, E = 2): first accent at 0.8 E + 1.75 = 3.35 s is entry 0, (3, 4), forward.
  auto const even = accents(3.35 + 1.0);
  ASSERT_EQ(even.size(), 1u);
  EXPECT_EQ(even[0].from.x, n[3].x);
  EXPECT_EQ(even[0].to.x, n[4].x);
  EXPECT_FLOAT_EQ(even[0].opacity, 0.6f);
  // Phase 1 (k = 1, source 3, E = 3): first accent at 4.15 s is entry (3 + 2) mod 3 = 2, (2, 3), backward.
  auto const odd = accents(9.1 + 4.15 + 1.0);
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_EQ(odd[0].from.x, n[3].x);
  EXPECT_EQ(odd[0].to.x, n[2].x);
  // Both accents at once: the second runs the other way.
  auto const both = accents(3.35 + 1.6 + 0.1);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1].from.x, n[4].x) << "entry 1, (1, 4), second to first when k is even";
  EXPECT_EQ(both[1].to.x, n[1].x);
}

TEST(BrandLogo, NodesAreDrawnAtEveryTime) {
  test::GuiHarness gui;
  // The times cover the start before any link is drawn, the end of the first phase at 9.1 s, a
  // later phase, the last instant of the cycle, and a time many cycles on.
  for (double t : {0.0, 0.2, 8.5, 9.09, 20.0, std::nextafter(47.8, 0.0), 1000.0}) {
    std::size_t circles = 0;
    gui.frame([&] {
      ImDrawList* list = ImGui::GetForegroundDrawList();
      // Only vertices added by this call are counted, since the list may already hold others. At
      // 0.0 and 0.2 s no link stroke exists to make up the number.
      int const before = list->VtxBuffer.Size;
      paint_brand_logo(Painter(list, ImRect(0, 0, 2000, 2000)), ImRect(0, 0, 200, 200), kKitBright, t);
      circles = static_cast<std::size_t>(list->VtxBuffer.Size - before);
    });
    EXPECT_GT(circles, 5u * 8u) << "five node discs at t = " << t;
  }
}

// The size is in pixels, not points: 20 points at 1.5 is 30 and takes the 32 grid, while 28 still
// takes 24. The limit of 64 is inclusive, and 65 moves to the 200 grid.
TEST(BrandMark, VariantByPhysicalSize) {
  EXPECT_EQ(logo_variant(20.0f).grid, 16.0f);
  EXPECT_EQ(logo_variant(20.0f * 1.5f).grid, 32.0f) << "20 points at 1.5 pixels per point";
  EXPECT_EQ(logo_variant(28.0f).grid, 24.0f);
  EXPECT_EQ(logo_variant(64.0f).grid, 32.0f);
  EXPECT_EQ(logo_variant(65.0f).grid, 200.0f);
}

TEST(WindowIcon, SizeCornersAndCentre) {
  auto const icon = render_window_icon(256);
  // Four bytes per pixel, rows from the top, alpha last: 256 x 256 x 4 = 262144.
  ASSERT_EQ(icon.size(), 262144u);
  auto alpha = [&](int x, int y) { return icon[(static_cast<std::size_t>(y) * 256 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(255, 255), 0);
  EXPECT_EQ(alpha(128, 128), 255);
  EXPECT_EQ(alpha(128, 2), 255) << "the rounded square reaches the top edge's middle";
  // Node 0 of the mark sits at (128, 128 - 68.27 + 4 x 4.27): white there, black between nodes.
  float const e = 256.0f * 64.0f / 120.0f / 32.0f;
  float const left = (256.0f - 32.0f * e) / 2.0f;
  int const nx = static_cast<int>(left + 16 * e), ny = static_cast<int>(left + 4 * e);
  EXPECT_EQ(icon[(static_cast<std::size_t>(ny) * 256 + nx) * 4], 255);
  EXPECT_EQ(icon[(static_cast<std::size_t>(20) * 256 + 128) * 4], 0);
  EXPECT_TRUE(render_window_icon(0).empty());
}

}  // namespace
}  // namespace orbel::app
