#pragma once
// A CPU evaluation of the offline renderer's finishing for one output pixel
// at supersample 1 and without bloom, for comparing chosen pixels of a
// drawn tile.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace orbel::compose::testing {

using Rgb3 = std::array<double, 3>;

inline double to_linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
inline double to_srgb(double c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055; }

inline Rgb3 tone_curve(Rgb3 c) {
  double const m = std::max({c[0], c[1], c[2]});
  if (m <= 0.8) return c;
  double const mm = 0.8 + 0.2 * (1 - std::exp(-(m - 0.8) / 0.2));
  double const white = std::clamp((m - 1) / 4, 0.0, 1.0) * 0.7;
  Rgb3 out;
  for (int i = 0; i < 3; ++i) out[i] = c[i] * mm / m * (1 - white) + mm * white;
  return out;
}

// What lies on one pixel (linear light).
struct PixelLayers {
  Rgb3 bg{0, 0, 0};
  double edge_weight = 0;  // true summed weight
  Rgb3 edge_rgb{0, 0, 0};  // weighted mean colour
  double opacity = 0;      // the look's edge opacity
  double edge_glow = 0;
  std::array<double, 4> node{0, 0, 0, 0};  // premultiplied
  double exposure = 1;                     // linear multiplier
};

// The 8-bit value of each channel before dithering.
inline std::array<double, 3> expected_pixel(PixelLayers const& p) {
  Rgb3 c = p.bg;
  Rgb3 light{0, 0, 0};
  if (p.edge_weight > 1e-6) {
    double const a1 = std::min(p.opacity, 0.999);
    double const alpha = 1 - std::pow(1 - a1, std::log2(1 + std::min(p.edge_weight, 1e9)));
    for (int i = 0; i < 3; ++i) {
      c[i] = c[i] + (p.edge_rgb[i] - c[i]) * alpha;
      light[i] += p.edge_rgb[i] * alpha * (1 - 0.65 * alpha * alpha) * p.edge_glow;
    }
  }
  for (int i = 0; i < 3; ++i) c[i] = c[i] * (1 - p.node[3]) + p.node[i];
  Rgb3 s;
  for (int i = 0; i < 3; ++i) s[i] = (c[i] + light[i] * (1 - std::min(c[i], 1.0))) * p.exposure;
  s = tone_curve(s);
  std::array<double, 3> out;
  for (int i = 0; i < 3; ++i) out[i] = std::clamp(to_srgb(std::max(s[i], 0.0)), 0.0, 1.0) * 255;
  return out;
}

inline std::uint32_t pack_srgb8(std::array<std::uint8_t, 4> c) {
  return std::uint32_t{c[0]} | std::uint32_t{c[1]} << 8 | std::uint32_t{c[2]} << 16 | std::uint32_t{c[3]} << 24;
}

}  // namespace orbel::compose::testing
