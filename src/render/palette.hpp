#pragma once
// The colour vocabulary: the nine palettes and their 256-entry ramps, the
// colour-vision deficiency simulation, the diverging colour of a value in
// -1 ... 1, sRGB <-> OKLab, and packing a float colour into four bytes. All
// colours are sRGB-encoded floats in [0, 1] unless called linear.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "render/style.hpp"

namespace orbel::render {

inline constexpr std::size_t kRampSize = 256;
using PaletteRamp = std::array<Rgba, kRampSize>;

// Entry i is the palette's colour at position i / 255; alpha is 1. For
// Categorical, entries 0 ... 31 are the category colours, entry 32 is the grey
// of the Other group and the colours repeat from entry 33.
PaletteRamp build_palette_ramp(Palette palette);

// The command-language name ("viridis", "ember", ...): exact and case-sensitive.
std::optional<Palette> parse_palette_name(std::string_view text);
// The script word of a palette; parse_palette_name reads it back.
std::string_view palette_name(Palette palette);

// What a viewer with the deficiency sees, at full severity; alpha unchanged.
Rgba simulate_cvd(Rgba color, Cvd mode);

// Blue for -1, grey for 0, orange for 1 (x clamped to [-1, 1]); alpha 255.
std::uint32_t diverging_color(float x);

// (L, a, b) of an sRGB colour; the transfer function is not clamped.
std::array<float, 3> srgb_to_oklab(Rgb rgb);
// The sRGB colour of (L, a, b), each linear channel clamped to [0, 1].
Rgb oklab_to_srgb(std::array<float, 3> lab);

// RGBA8 with red in the low byte: each channel clamped to [0, 1] and rounded
// to the nearest of 0 ... 255, halves away from zero.
std::uint32_t pack_color_rgba8(Rgba color);

}  // namespace orbel::render
