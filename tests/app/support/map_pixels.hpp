#pragma once
// Bright pixels inside the canvas panel of the driver's last frame, away
// from its edges: the drawn nodes of a map (the canvas is black without one).
#include <array>
#include <cstdint>

#include "app/support/app_driver.hpp"

namespace orbel::test {

inline int pixel_luminance(std::array<std::uint8_t, 4> const& p) { return (p[0] * 3 + p[1] * 6 + p[2]) / 10; }

inline std::uint64_t canvas_map_pixels(AppDriver& driver) {
  auto const canvas = driver.panel_rect("canvas");
  auto const frame = driver.read_frame();
  if (!canvas || !frame) return 0;
  std::uint64_t bright = 0;
  for (std::uint32_t y = static_cast<std::uint32_t>(canvas->Min.y) + 8; y + 8 < canvas->Max.y && y < frame->height;
       ++y)
    for (std::uint32_t x = static_cast<std::uint32_t>(canvas->Min.x) + 8; x + 8 < canvas->Max.x && x < frame->width;
         ++x)
      if (pixel_luminance(frame->at(x, y)) >= 200) ++bright;
  return bright;
}

}  // namespace orbel::test
