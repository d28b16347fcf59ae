// The shell's pure decisions: window size, surface format, the loop's wake
// rule, the packet band rule, the node-size factor and the canvas
// parameters, and the view-dependent restyle.
#include <chrono>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/frame_rules.hpp"
#include "app/shell/wake.hpp"
#include "app/shell/window_rules.hpp"

namespace orbel::app {
namespace {

using namespace std::chrono_literals;

// The default is 85 % of the monitor's logical size, capped at 1680 x 1050: 3840 x 2160 at scale 2
// is 1920 x 1080 logical, and 0.85 of that is 1632 x 918. The 2560 x 1440 monitor would give 2176
// x 1224, so both sides hit the cap. Without a monitor, or with a scale of 0, the cap itself is
// the size.
TEST(WindowRules, DefaultSizeFromMonitor) {
  struct Case {
    std::optional<MonitorInfo> monitor;
    LogicalSize size;
  };
  Case const cases[] = {
      {MonitorInfo{1920, 1080, 1.0}, {1632, 918}},
      {MonitorInfo{3840, 2160, 2.0}, {1632, 918}},
      {MonitorInfo{2560, 1440, 1.0}, {1680, 1050}},
      {std::nullopt, {1680, 1050}},
      {MonitorInfo{1920, 1080, 0.0}, {1680, 1050}},
  };
  for (auto const& c : cases) EXPECT_EQ(default_window_size(c.monitor), c.size);
}

// A format without sRGB encoding wins over an sRGB one even when it is listed later, and a lone
// sRGB format is still taken. An empty offer yields nullopt, which a caller has to handle.
TEST(WindowRules, SurfaceFormatChoice) {
  using F = SurfaceFormat;
  struct Case {
    std::vector<F> offered;
    std::optional<F> chosen;
  };
  Case const cases[] = {
      {{F::Bgra8UnormSrgb, F::Bgra8Unorm}, F::Bgra8Unorm},
      {{F::Rgba8UnormSrgb, F::Rgba16Float}, F::Rgba16Float},
      {{F::Bgra8UnormSrgb}, F::Bgra8UnormSrgb},
      {{F::Rgba8UnormSrgb, F::Rgba8Unorm}, F::Rgba8Unorm},
      {{}, std::nullopt},
  };
  for (auto const& c : cases) EXPECT_EQ(choose_surface_format(c.offered), c.chosen) << format_list_text(c.offered);
  // Channel depths of 8 yield the plain format first and the flag adds its sRGB twin; 5-6-5
  // without alpha yields nothing, even with the flag set.
  EXPECT_EQ(format_list_text(formats_of_config(8, 8, 8, 8, false)), "[Rgba8Unorm]");
  EXPECT_EQ(format_list_text(formats_of_config(8, 8, 8, 8, true)), "[Rgba8Unorm, Rgba8UnormSrgb]");
  EXPECT_TRUE(formats_of_config(5, 6, 5, 0, true).empty());
}

// A WakeDecision pairs the wake deadline with whether a frame is due. Age limits are strict: at
// exactly 100 ms a job gets no frame, one nanosecond later it does. Animations and render requests
// have the shorter limit of 30 ms. Settling takes precedence over a running job, and occlusion
// drops the periodic frame but keeps the wake, except while a screenshot is pending.
TEST(WakeRule, IntervalsRedrawsAndOcclusion) {
  BusyReasons const idle;
  BusyReasons job;
  job.job_unfinished = true;
  BusyReasons anim;
  anim.animation = true;
  BusyReasons render;
  render.render_request = true;
  BusyReasons shot;
  shot.screenshot_pending = true;
  BusyReasons script;
  script.script_queued = true;
  struct Case {
    char const* name;
    BusyReasons busy;
    bool occluded;
    std::chrono::nanoseconds since;
    bool settling;
    WakeDecision want;
  };
  Case const cases[] = {
      {"idle waits without deadline", idle, false, 10s, false, {}},
      {"settling wakes at 150 ms without a frame", job, false, 10s, true, {kSettleWake, false}},
      {"job, last frame 100 ms ago: not strictly older", job, false, 100ms, false, {kBusyWake, false}},
      {"job, last frame older than 100 ms", job, false, 100ms + 1ns, false, {kBusyWake, true}},
      {"queued script, last frame older than 100 ms", script, false, 100ms + 1ns, false, {kBusyWake, true}},
      {"animation at 30 ms: not strictly older", anim, false, 30ms, false, {kFastWake, false}},
      {"animation older than 30 ms", anim, false, 31ms, false, {kFastWake, true}},
      {"render request older than 30 ms", render, false, 31ms, false, {kFastWake, true}},
      {"occluded job: no periodic frame", job, true, 1s, false, {kBusyWake, false}},
      {"occluded with a screenshot pending: frames go on", shot, true, 1s, false, {kBusyWake, true}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decide_wake(c.busy, c.occluded, c.since, c.settling), c.want);
  }
}

// The view must lie wholly within the packet's rectangle: one from 50 to 150 overlaps a packet
// that ends at 100 and still needs a new one. The zoom may range from 0.75 to 1.35 times the
// packet's, both ends included.
TEST(FrameRules, PacketBandRule) {
  // Scaling by a zoom of 2 is exact in binary, so 2.0 * 1.35 over 2.0 is the double 1.35 again and
  // the rows at the band's ends do not hang on rounding.
  PacketSummary const packet{2.0, {-100, -100, 100, 100}, 10, false};
  std::array<float, 4> const inside{-50, -50, 50, 50};
  struct Case {
    char const* name;
    std::optional<PacketSummary> last;
    std::array<float, 4> view;
    double zoom;
    bool dirty;
    bool wanted;
  };
  Case const cases[] = {
      {"no packet yet", std::nullopt, inside, 2.0, false, true},
      {"pan inside the packet", packet, {-90, -90, 10, 10}, 2.0, false, false},
      {"pan outside the packet", packet, {50, 50, 150, 150}, 2.0, false, true},
      {"zoom ratio 0.74", packet, inside, 2.0 * 0.74, false, true},
      {"zoom ratio 0.75", packet, inside, 2.0 * 0.75, false, false},
      {"zoom ratio 1.35", packet, inside, 2.0 * 1.35, false, false},
      {"zoom ratio 1.36", packet, inside, 2.0 * 1.36, false, true},
      {"dirty", packet, inside, 2.0, true, true},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(packet_request_needed(c.last, c.view, c.zoom, c.dirty), c.wanted);
  }
}

TEST(FrameRules, NodeSizeFactorAndCanvasParameters) {
  // 100 nodes over 400 x 400 pixels: sqrt(160000 / 100) = 40 pixels apart.
  PacketSummary const sparse{1.0, {0, 0, 400, 400}, 100, false};
  PacketSummary overview = sparse;
  overview.overview = true;
  EXPECT_FLOAT_EQ(node_size_factor(std::nullopt, 2.0f, 4.0f), 2.0f);
  EXPECT_FLOAT_EQ(node_size_factor(overview, 1.0f, 4.0f), 1.0f);
  EXPECT_FLOAT_EQ(node_size_factor(sparse, 1.0f, 4.0f), 40.0f / 24.0f);
  EXPECT_FLOAT_EQ(node_size_factor(sparse, 1.0f, 0.5f), 3.5f);                 // clamped above
  // 1000 nodes in one square pixel are about 0.03 pixels apart; the factor is raised to 1 and then
  // multiplied by the scale of 2.
  EXPECT_FLOAT_EQ(node_size_factor(PacketSummary{1.0, {0, 0, 1, 1}, 1000, false}, 2.0f, 4.0f), 2.0f);  // below 1
  // A node size of 0 has no ratio to the spacing, so the factor stays neutral.
  EXPECT_FLOAT_EQ(node_size_factor(sparse, 1.0f, 0.0f), 1.0f);

  render::Style style;
  style.base_node_px = 4;
  style.edge_px = 1.5f;
  // Out of range on purpose: the marked row must bring 2.0 down to 1.0, while rows without marks
  // expect 0.
  style.dim_unmarked = 2.0f;
  struct Case {
    char const* name;
    bool focus, crossing_dim, marked, directed, arrows;  // arrows and taper
    float dim, edge_dim, cross_dim, unmarked_dim;
  };
  Case const cases[] = {
      {"no focus", false, true, false, true, true, 1.0f, 1.0f, 0.0f, 0.0f},
      {"focus with crossing dim", true, true, false, true, true, 0.25f, 0.7f, 0.9f, 0.0f},
      {"focus without crossing dim", true, false, false, true, true, 0.25f, 0.25f, 0.0f, 0.0f},
      {"marked nodes clamp the dim", false, true, true, true, true, 1.0f, 1.0f, 0.0f, 1.0f},
      {"arrows and taper off on an undirected dataset", false, true, false, false, false, 1.0f, 1.0f, 0.0f, 0.0f},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    style.crossing_dim = c.crossing_dim;
    // Both switches are on for each row, so in the undirected row it is the dataset that turns
    // arrows and taper off.
    style.show_arrows = true;
    style.taper = true;
    // Both scale arguments are 2, yet 4 becomes 8 and 1.5 becomes 3: a length is scaled once, not
    // by their product.
    auto const looks = canvas_looks(style, 2.0f, 2.0f, c.focus, c.marked, c.directed);
    EXPECT_EQ(looks.main.taper, c.arrows);
    EXPECT_EQ(looks.main.undirected, !c.directed) << "ink by degree reads both ends";
    EXPECT_FLOAT_EQ(looks.main.node_px, 8.0f);
    EXPECT_FLOAT_EQ(looks.main.size_min, style.size.min_px * 2);
    EXPECT_FLOAT_EQ(looks.main.edge_px, 3.0f);
    EXPECT_FLOAT_EQ(looks.main.dim, c.dim);
    EXPECT_FLOAT_EQ(looks.main.edge_dim, c.edge_dim);
    EXPECT_FLOAT_EQ(looks.main.cross_dim, c.cross_dim);
    EXPECT_FLOAT_EQ(looks.main.unmarked_dim, c.unmarked_dim);
    EXPECT_EQ(looks.main.arrows, c.arrows);
    // The overlay keeps full strength under focus and takes over just the unmarked dim. Its edges
    // are widened before scaling: (1.5 + 0.8) * 2 = 4.6.
    EXPECT_FLOAT_EQ(looks.overlay.edge_px, (1.5f + 0.8f) * 2.0f);
    EXPECT_FLOAT_EQ(looks.overlay.edge_alpha, 0.9f);
    EXPECT_FLOAT_EQ(looks.overlay.dim, 1.0f);
    EXPECT_FLOAT_EQ(looks.overlay.edge_dim, 1.0f);
    EXPECT_FLOAT_EQ(looks.overlay.cross_dim, 0.0f);
    EXPECT_FLOAT_EQ(looks.overlay.unmarked_dim, c.unmarked_dim);
    EXPECT_EQ(looks.overlay.edge_norm, render::EdgeNorm::None);
  }
}

// The style holds for zoom ratios up to and including 1.5 (2 to 3), and zooming out to 1.3, a
// ratio of 0.65, is too far as well.
TEST(FrameRules, RestyleForTheViewport) {
  render::Camera const at{{0, 0}, 2.0};
  std::array<float, 2> const canvas{800, 400};
  EXPECT_TRUE(restyle_needed(std::nullopt, at, canvas));
  EXPECT_FALSE(restyle_needed(at, render::Camera{{0, 0}, 3.0}, canvas));
  EXPECT_TRUE(restyle_needed(at, render::Camera{{0, 0}, 3.01}, canvas));
  EXPECT_TRUE(restyle_needed(at, render::Camera{{0, 0}, 1.3}, canvas));
  // A quarter of 800 / 2 is 100 world units.
  EXPECT_FALSE(restyle_needed(at, render::Camera{{100, 0}, 2.0}, canvas));
  // Neither offset exceeds 100 alone, but the straight-line distance is about 100.4, so the pan is
  // measured by its length and not per axis.
  EXPECT_TRUE(restyle_needed(at, render::Camera{{60, 80.5}, 2.0}, canvas));
}

}  // namespace
}  // namespace orbel::app
