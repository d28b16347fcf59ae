#pragma once
// The welcome sheet's picture: a 920 x 518 PNG built into the program
// (assets/welcome-hero.png, its making described in assets/README), and a
// decoder for such PNG bytes.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orbel::app::tour {

// The embedded PNG file's bytes.
std::span<std::uint8_t const> welcome_hero_png();

struct DecodedImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // straight alpha, rows top to bottom
};
// Any PNG as 8-bit RGBA; none for bytes that are not a whole PNG image or
// one larger than `max_side` on either side.
std::optional<DecodedImage> decode_png_rgba(std::span<std::uint8_t const> bytes, std::uint32_t max_side = 8192);

}  // namespace orbel::app::tour
