// Frames sampled from a composition's timeline.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compose/composition_io.hpp"
#include "compose/look.hpp"
#include "compose/sampling.hpp"
#include "peer_script.hpp"
#include "render/palette.hpp"

namespace orbel::compose {
namespace {

// A script that does not parse fails the test here, and the empty timeline lets the rest of it run
// without touching a missing value.
Timeline parse(std::string const& script) {
  auto t = parse_timeline_script(script);
  EXPECT_TRUE(t) << t.error().display();
  return t ? *t : Timeline{};
}

// Camera, seed and bloom get values of their own, so a sampled frame shows whether they were
// carried over from here.
Composition composition() {
  Composition c;
  c.schema = 1;
  c.camera = render::Camera{{100.0, -50.0}, 0.75};
  c.seed = 99;
  c.look.bloom = 0.5f;
  return c;
}

const LayoutBounds kBounds{{-10.0f, -10.0f}, {50.0f, 50.0f}};  // centre (20, 20)

TEST(Sampling, CameraFollowsTheTimeline) {
  const Composition c = composition();
  const double fit = fit_zoom(c.output, kBounds);
  EXPECT_FLOAT_EQ(static_cast<float>(fit), 0.92f * 1080.0f / 60.0f);
  struct Case {
    std::string label;
    std::string script;
    double t;
    std::array<double, 2> center;
    double zoom;  // times fit
  };
  // Zooms are multiples of the fit zoom. Halfway from 1 to 4 the zoom is 2, not 2.5, as it mixes
  // by ratio. The point held still satisfies (p - 20) * 1 = (p - 0) * 4, so p is -20/3 and the
  // centre at zoom 2 is 20/3. Easing belongs to the later keyframe and is in-out unless named: a
  // quarter of the way becomes 4 * 0.25^3 = 0.0625, and the centre 0.625, 1.25.
  const Case cases[] = {
      {"one keyframe holds before", "at 3s look 10 20 2", 0.0, {10, 20}, 2.0},
      {"one keyframe holds after", "at 3s look 10 20 2", 100.0, {10, 20}, 2.0},
      {"geometric zoom about a fixed point", "at 0s fit\nat 10s look 0 0 4", 5.0, {20.0 / 3.0, 20.0 / 3.0}, 2.0},
      {"the first keyframe's time", "at 0s fit\nat 10s look 0 0 4", 0.0, {20, 20}, 1.0},
      {"the last keyframe's time", "at 0s fit\nat 10s look 0 0 4", 10.0, {0, 0}, 4.0},
      {"equal zooms move the centre linearly", "at 0s look 0 0 2\nat 10s look 10 20 2 ease linear", 2.5, {2.5, 5},
       2.0},
      {"in-out shapes the mix", "at 0s look 0 0 2\nat 10s look 10 20 2", 2.5, {0.625, 1.25}, 2.0},
  };
  for (Case const& k : cases) {
    SCOPED_TRACE(k.label);
    const SampledFrame f = sample_timeline(parse(k.script), c, kBounds, k.t);
    EXPECT_NEAR(f.center[0], k.center[0], 1e-9);
    EXPECT_NEAR(f.center[1], k.center[1], 1e-9);
    EXPECT_NEAR(f.zoom, k.zoom * fit, 1e-9 * fit);
    // The camera track moves zoom but not this value, which stays the composition's own zoom.
    EXPECT_EQ(f.reference_zoom, 0.75);
    EXPECT_EQ(f.time, k.t);
    EXPECT_EQ(f.seed, 99u);
  }
}

TEST(Sampling, EmptyTimelineGivesTheComposition) {
  const Composition c = composition();
  const SampledFrame f = sample_timeline(Timeline{}, c, kBounds, 4.0);
  EXPECT_EQ(f.look, c.look);
  EXPECT_EQ(f.center, c.camera.center);
  // Without a camera track the zoom is taken as it stands, not multiplied by the fit zoom.
  EXPECT_EQ(f.zoom, 0.75);
}

// A document's values beyond the sliders are drawn at their ends with or
// without a timeline, as the timeline's own values are.
TEST(Sampling, LookValuesBeyondTheSlidersAreDrawnAtTheirEnds) {
  Composition c = composition();
  c.look.glow_radius = 1e30f;
  c.look.bloom = -4.0f;
  // The second timeline has an exposure track only, so the two values out of range still come from
  // the composition and must be clamped there too.
  for (Timeline const& timeline : {Timeline{}, parse("at 0s exposure 1\nat 1s exposure 2")}) {
    const SampledFrame f = sample_timeline(timeline, c, kBounds, 0.5);
    EXPECT_EQ(f.look.glow_radius, 400.0f);
    EXPECT_EQ(f.look.bloom, 0.0f);
  }
}

TEST(Sampling, LookValuesMixByTheEasedFraction) {
  const Composition c = composition();
  struct Case {
    std::string script;
    double t;
    LookParam param;
    float value;
  };
  // At half the time, ease out gives 1 - 0.5^3 = 0.875 and ease in 0.5^3 = 0.125. In-out is
  // symmetric: 0.0625 at a quarter and 0.9375 at three quarters. Outside the keyframes the nearest
  // value holds, as 4 does before the first one.
  const Case cases[] = {
      {"at 0s node-glow 0\nat 2s node-glow 8 ease linear", 0.5, LookParam::NodeGlow, 2.0f},
      {"at 0s node-glow 0\nat 2s node-glow 8 ease linear", 3.0, LookParam::NodeGlow, 8.0f},
      {"at 1s node-glow 4\nat 2s node-glow 8 ease linear", 0.0, LookParam::NodeGlow, 4.0f},
      {"at 1s bloom 0\nat 3s bloom 1 ease out", 2.0, LookParam::Bloom, 0.875f},
      {"at 1s bloom 0\nat 3s bloom 1 ease in", 2.0, LookParam::Bloom, 0.125f},
      {"at 0s bloom 0\nat 4s bloom 1", 1.0, LookParam::Bloom, 0.0625f},
      {"at 0s bloom 0\nat 4s bloom 1", 3.0, LookParam::Bloom, 0.9375f},
      {"at 0s edge-alpha 0.2\nat 1s edge-alpha 0.4 ease linear", 0.5, LookParam::EdgeAlpha, 0.3f},
  };
  for (Case const& k : cases) {
    SCOPED_TRACE(k.script);
    const SampledFrame f = sample_timeline(parse(k.script), c, kBounds, k.t);
    EXPECT_FLOAT_EQ(look_param_value(f.look, k.param), k.value);
  }
  // The setter clamps a hand-made track; other values and the composition stay.
  Timeline hand;
  // Look parameters use their own number as the track kind. Filling the track directly bypasses
  // the script parser, so the 0 reaches the sampler and has to be raised to 1 there.
  hand[static_cast<TrackKind>(LookParam::GlowRadius)].push_back(Keyframe{0.0f, 0.0});
  const SampledFrame f = sample_timeline(hand, c, kBounds, 0.0);
  EXPECT_EQ(f.look.glow_radius, 1.0f);
  Look expected = c.look;
  expected.glow_radius = 1.0f;
  EXPECT_EQ(f.look, expected);
}

TEST(Sampling, FitZoomOfDegenerateBoundsAndOutputs) {
  Output o;
  // A single point has no extent to divide by; 0.001 is used in its place and keeps the zoom
  // finite.
  const double point = fit_zoom(o, LayoutBounds{{5, 5}, {5, 5}});
  EXPECT_TRUE(std::isfinite(point));
  EXPECT_FLOAT_EQ(static_cast<float>(point), 0.92f * 1080.0f / 0.001f);
  o.width = 0;  // counts as 1
  // At a width of 1 the width is the tight side: 0.92 * 1 / 10 is 0.092.
  EXPECT_FLOAT_EQ(static_cast<float>(fit_zoom(o, LayoutBounds{{0, 0}, {10, 10}})), 0.92f * (1080.0f / 1080.0f) / 10.0f);
  o.height = 0;
  EXPECT_TRUE(std::isfinite(fit_zoom(o, LayoutBounds{{0, 0}, {10, 10}})));
}

TEST(Sampling, KeyframeTimesAndTracks) {
  // Times from all tracks are merged: 5 occurs in both and is listed once, and 2.0000005 is close
  // enough to 2 to count as the same.
  const Timeline t = parse("at 0s bloom 1; at 2s bloom 1; at 5s bloom 1\nat 2.0000005s fit; at 5s fit");
  EXPECT_EQ(keyframe_times(t), (std::vector<double>{0.0, 2.0, 5.0}));
  EXPECT_TRUE(has_track(t, kCameraTrack));
  EXPECT_TRUE(has_track(t, static_cast<TrackKind>(LookParam::Bloom)));
  EXPECT_FALSE(has_track(t, kBackgroundTrack));
  for (TrackKind k = 0; k < 16; ++k) EXPECT_FALSE(has_track(Timeline{}, k));
  EXPECT_TRUE(keyframe_times(Timeline{}).empty());
}

// The background mixed in OKLab, checked against culori's interpolation.
TEST(Sampling, BackgroundMixMatchesCuloriPeer) {
  if (auto why = orbel::test::npm_package_missing("culori"); !why.empty()) GTEST_SKIP() << why;
  const Composition c = composition();
  struct Mix {
    std::string from, to;
    double t;
  };
  const std::vector<Mix> mixes = {
      {"#000000", "#ffffff", 5.0}, {"#101820", "#ff8800", 2.5}, {"#00ff00", "#0000ff", 7.5},
      {"#ff0000", "#00ffff", 9.0}, {"#123456", "#123456", 3.0}, {"#fedcba", "#010203", 1.0},
  };
  std::string input;
  std::vector<render::Rgb> ours;
  for (Mix const& m : mixes) {
    const Timeline t = parse(fmt::format("at 0s background {}\nat 10s background {} ease linear", m.from, m.to));
    const auto& keys = t.at(kBackgroundTrack);
    // The peer gets the parsed keys rather than the hex text, so both sides mix from the same
    // numbers and only the mixing and the way back to RGB are compared.
    const auto a = std::get<ColourKey>(keys[0].value), b = std::get<ColourKey>(keys[1].value);
    input += fmt::format("{:.9g} {:.9g} {:.9g} {:.9g} {:.9g} {:.9g} {:.9g}\n", a[0], a[1], a[2], b[0], b[1], b[2],
                         m.t / 10.0);
    ours.push_back(sample_timeline(t, c, kBounds, m.t).look.background);
  }
  // One run serves all the mixes: a line goes in for each, and three channels come back for each
  // in the same order.
  auto out = orbel::test::run_peer("node", "compose", "mix_culori.cjs", input);
  ASSERT_TRUE(out) << "the culori peer failed";
  std::istringstream in(*out);
  for (std::size_t i = 0; i < mixes.size(); ++i)
    for (float channel : ours[i]) {
      // If the peer's output ends early the read leaves this 99, which no colour channel comes
      // near, so missing output fails instead of passing.
      double peer = 99;
      in >> peer;
      EXPECT_NEAR(channel, peer, 1e-5) << mixes[i].from << " to " << mixes[i].to;
    }
}

}  // namespace
}  // namespace orbel::compose
