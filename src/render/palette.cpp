/*
 * Builds palette ramps from a few colour stops and converts colours between sRGB, linear light,
 * OKLab and packed bytes. Conversions that mix channels first decode them to linear light, and
 * those that return sRGB encode the clamped result again. The diverging colour is instead blended
 * directly on the encoded values. The palette tables are indexed by the numeric Palette code, so
 * the stops, the names and the enum have to keep the same order.
 */
#include "render/palette.hpp"

#include <algorithm>
#include <cmath>

#include "core/numeric.hpp"

namespace orbel::render {
namespace {

using Stops = std::array<Rgb, 6>;

// Six evenly spaced stops of the sequential palettes, indexed by Palette code
// (Categorical's row is unused).
constexpr std::array<Stops, 9> kStops{{
    {{{0.267f, 0.005f, 0.329f}, {0.254f, 0.265f, 0.530f}, {0.164f, 0.471f, 0.558f},
      {0.135f, 0.659f, 0.518f}, {0.478f, 0.821f, 0.318f}, {0.993f, 0.906f, 0.144f}}},
    {{{0.001f, 0.000f, 0.014f}, {0.232f, 0.060f, 0.438f}, {0.550f, 0.161f, 0.506f},
      {0.868f, 0.288f, 0.409f}, {0.995f, 0.624f, 0.427f}, {0.987f, 0.991f, 0.750f}}},
    {{{0.050f, 0.030f, 0.528f}, {0.417f, 0.001f, 0.658f}, {0.693f, 0.165f, 0.565f},
      {0.881f, 0.392f, 0.383f}, {0.988f, 0.652f, 0.211f}, {0.940f, 0.975f, 0.131f}}},
    {{{0.001f, 0.000f, 0.014f}, {0.258f, 0.039f, 0.406f}, {0.578f, 0.148f, 0.404f},
      {0.865f, 0.317f, 0.226f}, {0.988f, 0.645f, 0.040f}, {0.988f, 1.000f, 0.645f}}},
    {},
    {{{0.357f, 0.094f, 0.188f}, {0.549f, 0.133f, 0.212f}, {0.749f, 0.231f, 0.184f},
      {0.878f, 0.396f, 0.173f}, {0.941f, 0.604f, 0.251f}, {0.969f, 0.816f, 0.392f}}},
    {{{0.090f, 0.212f, 0.318f}, {0.122f, 0.306f, 0.455f}, {0.184f, 0.435f, 0.596f},
      {0.314f, 0.588f, 0.725f}, {0.549f, 0.765f, 0.847f}, {0.831f, 0.925f, 0.953f}}},
    {{{0.227f, 0.227f, 0.227f}, {0.333f, 0.333f, 0.333f}, {0.463f, 0.463f, 0.463f},
      {0.608f, 0.608f, 0.608f}, {0.776f, 0.776f, 0.776f}, {0.949f, 0.949f, 0.949f}}},
    {{{1.000f, 0.706f, 0.420f}, {1.000f, 0.820f, 0.640f}, {1.000f, 0.918f, 0.843f},
      {0.957f, 0.957f, 1.000f}, {0.800f, 0.859f, 1.000f}, {0.620f, 0.710f, 1.000f}}},
}};

// Written as 0xRRGGBB with red in the high byte, the reverse of the packed RGBA8 that byte_of's
// callers build; from_hex does the decoding.
constexpr std::array<std::uint32_t, 32> kCategorical{
    0x3ee8fb, 0xe8ca19, 0x827ffe, 0xf06714, 0xbce1a9, 0xb778b5, 0xed9092, 0x67b4fc,
    0xd0af50, 0x8cd1c3, 0xb79ccf, 0x4aa961, 0xfe7ef8, 0x30df6b, 0xfcbeea, 0xf04c85,
    0x1fa4b3, 0xb08b5d, 0xfdb993, 0x94ba20, 0xa6ee48, 0x22f7be, 0xc282fb, 0xb8c1fd,
    0x23c4a4, 0xe258c6, 0x7392ce, 0xf99022, 0x989910, 0xfa97d1, 0x96ae7b, 0x259aff};
constexpr std::uint32_t kOtherGrey = 0x76726c;

Rgba from_hex(std::uint32_t rgb) {
  return {static_cast<float>((rgb >> 16) & 0xff) / 255.0f, static_cast<float>((rgb >> 8) & 0xff) / 255.0f,
          static_cast<float>(rgb & 0xff) / 255.0f, 1.0f};
}

// Where ramp position t reads the palette's stops.
float remap(Palette p, float t) {
  // The offsets trim the ends of some palettes: Viridis reads its stops from 0.08 to 1, Plasma
  // from 0.04 to 0.97. The others use the full range.
  switch (p) {
    case Palette::Viridis: return 0.08f + 0.92f * t;
    case Palette::Magma: return 0.22f + 0.78f * t;
    case Palette::Plasma: return 0.97f * t + 0.04f * (1.0f - t);
    case Palette::Inferno: return 0.2f + 0.8f * t;
    default: return t;
  }
}

// Linear-sRGB matrices of the simulation at full severity (Machado, Oliveira
// and Fernandes 2009), indexed by Cvd code.
constexpr std::array<std::array<double, 9>, 3> kCvd{{
    {0.152286, 1.052583, -0.204868, 0.114503, 0.786281, 0.099216, -0.003882, -0.048116, 1.051998},
    {0.367322, 0.860646, -0.227968, 0.280085, 0.672501, 0.047413, -0.011820, 0.042940, 0.968881},
    {1.255528, -0.076749, -0.178779, -0.078411, 0.930809, 0.147602, 0.004733, 0.691367, 0.303900},
}};

// sRGB to linear light. Input above 1 is not clamped, and negative input takes the linear branch,
// so pow does not see a negative base.
double decode(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// Inverse of decode, from linear light to sRGB.
double encode(double c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055; }

// Returns 32 bits rather than a byte so that callers can shift it left by 24 without overflowing a
// signed int.
std::uint32_t byte_of(float c) { return core::saturating_round<std::uint8_t>(std::clamp(c, 0.0f, 1.0f) * 255.0f); }

}  // namespace

PaletteRamp build_palette_ramp(Palette palette) {
  PaletteRamp ramp{};
  if (palette == Palette::Categorical) {
    // Entry 32 would otherwise repeat colour 0. The cycle is not shifted by the grey: entry 33 is
    // colour 1, and colour 0 comes back at entry 64.
    for (std::size_t i = 0; i < kRampSize; ++i) ramp[i] = from_hex(i == 32 ? kOtherGrey : kCategorical[i % 32]);
    return ramp;
  }
  Stops const& stops = kStops[static_cast<std::size_t>(palette)];
  for (std::size_t i = 0; i < kRampSize; ++i) {
    float const t = static_cast<float>(i) / 255.0f;
    // u runs over the five segments between the six stops. For a palette with no remapping, entry
    // 128 gives t = 0.502 and u = 2.51, so it lies 0.51 of the way from stop 2 to stop 3.
    float const u = std::clamp(remap(palette, t), 0.0f, 1.0f) * 5.0f;
    // At u = 5 the floor would select a sixth segment and read past the last stop. Capping it at 4
    // gives f = 1, which is exactly the last stop.
    std::size_t const c = std::min<std::size_t>(static_cast<std::size_t>(std::floor(u)), 4);
    float const f = u - static_cast<float>(c);
    for (std::size_t k = 0; k < 3; ++k) ramp[i][k] = (stops[c + 1][k] - stops[c][k]) * f + stops[c][k];
    ramp[i][3] = 1.0f;
  }
  return ramp;
}

// Position is the Palette code, and both the lookup and the parser depend on it.
constexpr std::array<std::string_view, 9> kPaletteNames{"viridis", "magma", "plasma", "inferno", "categorical",
                                                        "ember",   "ice",   "ash",    "stellar"};

// at() throws std::out_of_range for a code outside the table.
std::string_view palette_name(Palette palette) { return kPaletteNames.at(static_cast<std::size_t>(palette)); }

std::optional<Palette> parse_palette_name(std::string_view text) {
  constexpr auto const& kNames = kPaletteNames;
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == text) return static_cast<Palette>(i);
  return std::nullopt;
}

// Applies one 3 x 3 matrix, stored row by row, in linear light. mode is used as an index
// unchecked, so it must be one of the three codes.
Rgba simulate_cvd(Rgba color, Cvd mode) {
  auto const& m = kCvd[static_cast<std::size_t>(mode)];
  double const lin[3] = {decode(color[0]), decode(color[1]), decode(color[2])};
  Rgba out{0, 0, 0, color[3]};
  for (std::size_t r = 0; r < 3; ++r) {
    double const v = m[3 * r] * lin[0] + m[3 * r + 1] * lin[1] + m[3 * r + 2] * lin[2];
    // The matrices have negative entries and can leave the range: pure blue under the first gives
    // a red of -0.205 and a blue of 1.052, clamped to 0 and 1.
    out[r] = static_cast<float>(encode(std::clamp(v, 0.0, 1.0)));
  }
  return out;
}

std::uint32_t diverging_color(float x) {
  static constexpr Rgb kMiddle{0.6f, 0.6f, 0.62f};
  static constexpr Rgb kNegative{0.25f, 0.55f, 1.0f};
  static constexpr Rgb kPositive{1.0f, 0.55f, 0.1f};
  // NaN compares false both ways and so lands on the middle grey.
  float t = std::clamp(x, -1.0f, 1.0f);
  // std::clamp passes NaN through, so it has to be caught here before it reaches the blend.
  if (std::isnan(t)) t = 0.0f;
  Rgb const& end = t < 0.0f ? kNegative : kPositive;
  t = std::fabs(t);
  std::uint32_t out = 0xffu << 24;
  // For x = -0.5 red is (0.25 - 0.6) * 0.5 + 0.6 = 0.425, which becomes byte 108; green and blue
  // become 147 and 207.
  for (std::size_t k = 0; k < 3; ++k) out |= byte_of((end[k] - kMiddle[k]) * t + kMiddle[k]) << (8 * k);
  return out;
}

std::array<float, 3> srgb_to_oklab(Rgb rgb) {
  double const r = decode(rgb[0]), g = decode(rgb[1]), b = decode(rgb[2]);
  // cbrt accepts negative values, so a channel below 0 does not turn into NaN here.
  double const l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  double const m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  double const s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return {static_cast<float>(0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s),
          static_cast<float>(1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s),
          static_cast<float>(0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s)};
}

// Undoes srgb_to_oklab by cubing where that took cube roots. A colour outside the sRGB gamut is
// changed by the clamp, so it does not survive a round trip.
Rgb oklab_to_srgb(std::array<float, 3> lab) {
  double const L = lab[0], a = lab[1], b = lab[2];
  double const l = std::pow(L + 0.3963377774 * a + 0.2158037573 * b, 3);
  double const m = std::pow(L - 0.1055613458 * a - 0.0638541728 * b, 3);
  double const s = std::pow(L - 0.0894841775 * a - 1.2914855480 * b, 3);
  double const lin[3] = {4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
                         -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
                         -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s};
  Rgb out{};
  for (std::size_t k = 0; k < 3; ++k) out[k] = static_cast<float>(encode(std::clamp(lin[k], 0.0, 1.0)));
  return out;
}

std::uint32_t pack_color_rgba8(Rgba color) {
  return byte_of(color[0]) | byte_of(color[1]) << 8 | byte_of(color[2]) << 16 | byte_of(color[3]) << 24;
}

}  // namespace orbel::render
