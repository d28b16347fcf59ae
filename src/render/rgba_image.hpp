#pragma once
// An 8-bit RGBA image painted in place before it is encoded, and the one
// blend every text and mark drawn over a picture goes through.

#include <cstdint>
#include <span>

#include "render/style.hpp"

namespace orbel::render {

// Rows from the top, 4 bytes per pixel (R, G, B, A); pixel (x, y) starts at
// byte 4 × (x + y × width). The buffer holds at least 4 × width × height bytes.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<std::uint8_t> pixels;
};

// Blends `color` (straight alpha, channels in 0 … 1) at pixel (x, y) with
// weight clamp(coverage × alpha, 0, 1) and sets its alpha byte to 255. A
// pixel outside the image is left alone.
void blend_coverage_pixel(RgbaImage& image, std::int64_t x, std::int64_t y, Rgba const& color, float coverage);

}  // namespace orbel::render
