/*
 * Checks colour code against fixed values and against independent implementations. The fixed part
 * covers palette ramps and names, colour blindness simulation, packing into 32 bits and the Oklab
 * conversions. The two peer tests write seeded colours as text, hand them to an external script
 * and read the numbers back in the order they were sent, so writing and reading loops must stay in
 * step. They are skipped when the peer's package is not installed.
 */
#include "render/palette.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include <fmt/format.h>

#include "core/random.hpp"
#include "peer_run.hpp"

namespace orbel::render {
namespace {

// For entries expected to equal a table colour; interpolated or converted colours get wider
// tolerances.
constexpr float kEps = 1e-6f;

// Compares the first three channels only, so alpha needs its own check wherever it matters.
void expect_rgb(Rgba const& got, Rgb want, float eps, std::string const& what) {
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], eps) << what << " channel " << k;
}

// Red is the lowest byte and alpha the highest: 0xff0000ff unpacks to {255, 0, 0, 255}, opaque
// red.
std::array<std::uint32_t, 4> bytes(std::uint32_t packed) {
  return {packed & 0xff, (packed >> 8) & 0xff, (packed >> 16) & 0xff, packed >> 24};
}

TEST(PaletteRamp, Checkpoints) {
  auto const viridis = build_palette_ramp(Palette::Viridis);
  // Entry 0 sits at position 0.08: 0.4 of the way from stop 0 to stop 1.
  expect_rgb(viridis[0], {0.267f + 0.4f * (0.254f - 0.267f), 0.005f + 0.4f * (0.265f - 0.005f),
                          0.329f + 0.4f * (0.530f - 0.329f)}, 1e-5f, "viridis 0");
  auto const ash = build_palette_ramp(Palette::Ash);
  expect_rgb(ash[0], {0.227f, 0.227f, 0.227f}, kEps, "ash 0");
  expect_rgb(ash[255], {0.949f, 0.949f, 0.949f}, kEps, "ash 255");
  struct Last {
    Palette p;
    Rgb last;
  };
  for (Last const& c : {Last{Palette::Viridis, {0.993f, 0.906f, 0.144f}}, Last{Palette::Magma, {0.987f, 0.991f, 0.750f}},
                        Last{Palette::Inferno, {0.988f, 1.000f, 0.645f}}, Last{Palette::Ember, {0.969f, 0.816f, 0.392f}},
                        Last{Palette::Ice, {0.831f, 0.925f, 0.953f}}, Last{Palette::Stellar, {0.620f, 0.710f, 1.000f}}})
    expect_rgb(build_palette_ramp(c.p)[255], c.last, 1e-5f, fmt::format("palette {} entry 255", int(c.p)));
  // Plasma ends at position 0.97, short of its last stop.
  auto const plasma = build_palette_ramp(Palette::Plasma);
  // Blue alone is enough to show that the ramp stops early: it must miss the last stop's 0.131 by
  // more than 0.01.
  EXPECT_GT(std::fabs(plasma[255][2] - 0.131f), 0.01f);

  // The first 32 entries are distinct slots and entry 32 is reserved for Other, where a plain
  // cycle would repeat colour 0. From 33 on the index wraps modulo 32, so 33 repeats 1 and 255
  // repeats 31.
  auto const cat = build_palette_ramp(Palette::Categorical);
  expect_rgb(cat[0], {0x3e / 255.0f, 0xe8 / 255.0f, 0xfb / 255.0f}, kEps, "categorical 0");
  expect_rgb(cat[31], {0x25 / 255.0f, 0x9a / 255.0f, 0xff / 255.0f}, kEps, "categorical 31");
  expect_rgb(cat[32], {0x76 / 255.0f, 0x72 / 255.0f, 0x6c / 255.0f}, kEps, "categorical 32 (Other)");
  EXPECT_EQ(cat[33], cat[1]);
  EXPECT_EQ(cat[255], cat[255 % 32]);
  for (Palette p : {Palette::Viridis, Palette::Categorical, Palette::Stellar})
    for (auto const& e : build_palette_ramp(p)) ASSERT_EQ(e[3], 1.0f);
}

// Names match exactly, without case folding or trimming, and an unknown or empty name gives no
// palette. The round trip loop counts from 0 to Stellar, so it relies on the enumerators being
// contiguous and Stellar being last; a palette added after it would go untested.
TEST(PaletteName, ExactLowerCase) {
  EXPECT_EQ(parse_palette_name("viridis"), Palette::Viridis);
  EXPECT_EQ(parse_palette_name("categorical"), Palette::Categorical);
  EXPECT_EQ(parse_palette_name("stellar"), Palette::Stellar);
  EXPECT_EQ(parse_palette_name("Viridis"), std::nullopt);
  EXPECT_EQ(parse_palette_name(" ash"), std::nullopt);
  EXPECT_EQ(parse_palette_name(""), std::nullopt);
  // Every palette's written name reads back as itself.
  for (int i = 0; i <= static_cast<int>(Palette::Stellar); ++i)
    EXPECT_EQ(parse_palette_name(palette_name(static_cast<Palette>(i))), static_cast<Palette>(i)) << i;
  EXPECT_EQ(palette_name(Palette::Ember), "ember");
}

TEST(Cvd, WhiteStaysWhiteAndAlphaIsKept) {
  for (Cvd mode : {Cvd::Protan, Cvd::Deutan, Cvd::Tritan}) {
    Rgba const w = simulate_cvd({1, 1, 1, 0.5f}, mode);
    expect_rgb(w, {1, 1, 1}, 1e-5f, "white");
    EXPECT_EQ(w[3], 0.5f);
    // Black is compared with tolerance 0, since scaling and adding zeros leaves no rounding error;
    // white needs a small one because its channels are sums of rounded coefficients.
    Rgba const k = simulate_cvd({0, 0, 0, 1}, mode);
    expect_rgb(k, {0, 0, 0}, 0, "black");
  }
  // A saturated red is seen darker and yellowish by a protanope.
  Rgba const red = simulate_cvd({1, 0, 0, 1}, Cvd::Protan);
  EXPECT_LT(red[0], 0.6f);
  EXPECT_GT(red[1], red[2]);
}

TEST(Packing, DivergingAndRgba8Checkpoints) {
  using B = std::array<std::uint32_t, 4>;
  EXPECT_EQ(bytes(diverging_color(-1.0f)), (B{64, 140, 255, 255}));
  EXPECT_EQ(bytes(diverging_color(0.0f)), (B{153, 153, 158, 255}));
  EXPECT_EQ(bytes(diverging_color(1.0f)), (B{255, 140, 26, 255}));
  // Values beyond -1 and 1 clamp to the end colours, and NaN gives the neutral middle instead of
  // either side.
  EXPECT_EQ(diverging_color(2.0f), diverging_color(1.0f));
  EXPECT_EQ(diverging_color(-7.0f), diverging_color(-1.0f));
  EXPECT_EQ(diverging_color(std::nanf("")), diverging_color(0.0f));
  // Channels are clamped and then rounded: 1.2 becomes 255, -0.1 becomes 0, and 0.5 * 255 = 127.5
  // goes up to 128. A NaN channel packs as 0, unlike in diverging_color, where NaN means the
  // middle.
  EXPECT_EQ(bytes(pack_color_rgba8({1.2f, -0.1f, 0.5f, 1.0f})), (B{255, 0, 128, 255}));
  EXPECT_EQ(pack_color_rgba8({1.0f, 0.0f, 0.0f, 1.0f}), 0xff0000ffu);
  EXPECT_EQ(bytes(pack_color_rgba8({std::nanf(""), 0.25f, 1.0f, 0.0f})), (B{0, 64, 255, 0}));
}

TEST(Oklab, KnownValuesAndRoundTrip) {
  auto white = srgb_to_oklab({1, 1, 1});
  EXPECT_NEAR(white[0], 1.0f, 1e-4f);
  EXPECT_NEAR(white[1], 0.0f, 1e-4f);
  EXPECT_NEAR(white[2], 0.0f, 1e-4f);
  core::Xoshiro256 rng(7);
  for (int i = 0; i < 200; ++i) {
    Rgb c{float(rng.unit()), float(rng.unit()), float(rng.unit())};
    Rgb back = oklab_to_srgb(srgb_to_oklab(c));
    for (std::size_t k = 0; k < 3; ++k) ASSERT_NEAR(back[k], c[k], 2e-5f);
  }
  // Out of gamut: every linear channel is clamped.
  Rgb const clamped = oklab_to_srgb({1.2f, 0.3f, -0.3f});
  // Both comparisons are false for NaN, so this also catches a negative linear value reaching the
  // fractional power of the sRGB curve.
  for (float ch : clamped) EXPECT_TRUE(ch >= 0.0f && ch <= 1.0f);
}

std::vector<Rgb> random_colours(std::uint64_t seed, int n) {
  core::Xoshiro256 rng(seed);
  std::vector<Rgb> out{{0, 0, 0}, {1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.02f, 0.5f, 0.98f}};
  for (int i = 0; i < n; ++i) out.push_back({float(rng.unit()), float(rng.unit()), float(rng.unit())});
  return out;
}

TEST(CvdColorspaciousPeer, MatchesWithin1e4) {
  if (auto why = testing::python_module_missing("colorspacious"); !why.empty()) GTEST_SKIP() << why;
  auto const colours = random_colours(11, 60);
  // The order must match the values of Cvd, because the reading loop turns the index into the mode
  // by a cast.
  char const* names[] = {"protan", "deutan", "tritan"};
  // Nine significant digits carry a float through text without loss, so both sides start from the
  // same colour.
  std::string input;
  for (Rgb const& c : colours)
    for (char const* name : names) input += fmt::format("{:.9g} {:.9g} {:.9g} {}\n", c[0], c[1], c[2], name);
  auto out = testing::run_peer("/usr/bin/python3", "cvd_colorspacious.py", input);
  ASSERT_TRUE(out) << "the colorspacious peer failed";
  std::istringstream in(*out);
  for (Rgb const& c : colours)
    for (int mode = 0; mode < 3; ++mode) {
      Rgba const ours = simulate_cvd({c[0], c[1], c[2], 1.0f}, static_cast<Cvd>(mode));
      for (std::size_t k = 0; k < 3; ++k) {
        // When the output runs out, the extraction leaves -1 in place, far from a colour channel,
        // so a short answer fails.
        double peer = -1;
        in >> peer;
        ASSERT_NEAR(ours[k], peer, 1e-4) << names[mode] << " of " << c[0] << ' ' << c[1] << ' ' << c[2];
      }
    }
}

TEST(OklabCuloriPeer, BothWaysWithin1e5) {
  if (auto why = testing::npm_package_missing("culori"); !why.empty()) GTEST_SKIP() << why;
  auto const colours = random_colours(5, 100);
  std::string input;
  // Keeps the Lab values that were sent, so the second half compares both inverse conversions on
  // the same input and does not depend on how well the peer's forward conversion agrees.
  std::vector<std::array<float, 3>> labs;
  for (Rgb const& c : colours) input += fmt::format("rgb {:.9g} {:.9g} {:.9g}\n", c[0], c[1], c[2]);
  for (Rgb const& c : colours) {
    labs.push_back(srgb_to_oklab(c));
    input += fmt::format("lab {:.9g} {:.9g} {:.9g}\n", labs.back()[0], labs.back()[1], labs.back()[2]);
  }
  auto out = testing::run_peer("node", "oklab_culori.cjs", input);
  ASSERT_TRUE(out) << "the culori peer failed";
  std::istringstream in(*out);
  for (Rgb const& c : colours)
    for (float ours : srgb_to_oklab(c)) {
      double peer = 99;
      in >> peer;
      ASSERT_NEAR(ours, peer, 1e-5) << "oklab of " << c[0] << ' ' << c[1] << ' ' << c[2];
    }
  // Continues in the same stream after three numbers per colour, which works because all rgb lines
  // were written before the lab lines.
  for (auto const& lab : labs)
    for (float ours : oklab_to_srgb(lab)) {
      double peer = 99;
      in >> peer;
      ASSERT_NEAR(ours, peer, 1e-5) << "srgb of " << lab[0] << ' ' << lab[1] << ' ' << lab[2];
    }
}

}  // namespace
}  // namespace orbel::render
