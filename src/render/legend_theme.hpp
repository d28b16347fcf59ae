#pragma once
// The colours and the scale of text drawn over a picture, the legend's and
// the node labels': colours for a dark and for a light picture, and a scale
// v that follows the image size (min(width, height) / 1200, within 0.6 … 4).

#include <algorithm>
#include <cstdint>

#include "render/style.hpp"

namespace orbel::render {

struct LegendTheme {
  Rgb panel;
  float panel_opacity;
  Rgb strong;
  Rgb muted;
};

inline constexpr LegendTheme kDarkTheme{{15.0f / 255, 18.0f / 255, 23.0f / 255}, 0.78f, {0.92f, 0.92f, 0.93f},
                                        {0.66f, 0.66f, 0.70f}};
inline constexpr LegendTheme kLightTheme{{1.0f, 1.0f, 1.0f}, 0.82f, {0.1f, 0.1f, 0.12f}, {0.36f, 0.36f, 0.40f}};

inline float legend_raster_scale(std::uint32_t width, std::uint32_t height) {
  return std::clamp(static_cast<float>(std::min(width, height)) / 1200.0f, 0.6f, 4.0f);
}

}  // namespace orbel::render
