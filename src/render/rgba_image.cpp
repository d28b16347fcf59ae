/*
 * Mixes one colour into one pixel of an RGBA buffer in place, after checking that the pixel lies
 * within both the image and its bytes.
 */
#include "render/rgba_image.hpp"

#include <algorithm>
#include <cstddef>

#include "core/numeric.hpp"

namespace orbel::render {

void blend_coverage_pixel(RgbaImage& image, std::int64_t x, std::int64_t y, Rgba const& color, float coverage) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
  std::size_t const at = (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 4;
  if (at + 4 > image.pixels.size()) return;
  float a = std::clamp(coverage * color[3], 0.0f, 1.0f);
  // std::clamp hands NaN back unchanged, so the negated comparison is what catches it.
  if (!(a >= 0)) a = 0;  // NaN coverage paints nothing
  for (std::size_t c = 0; c < 3; ++c) {
    float const old = static_cast<float>(image.pixels[at + c]) / 255.0f;
    // An old byte of 51 under channel 1.0 at weight 0.5 gives (0.5 + 0.1) × 255 = 153.
    float const blended = (color[c] * a + old * (1 - a)) * 255.0f;
    image.pixels[at + c] = static_cast<std::uint8_t>(std::clamp(core::saturating_round<int>(blended), 0, 255));
  }
  image.pixels[at + 3] = 255;
}

}  // namespace orbel::render
