/*
 * Works out the window's default size and ranks surface formats, without touching the window
 * system. formats_of_config can supply the list that choose_surface_format picks from, and an
 * empty list there gives no format.
 */
#include "app/shell/window_rules.hpp"

#include <algorithm>
#include <cmath>

namespace orbel::app {

LogicalSize default_window_size(std::optional<MonitorInfo> monitor) {
  constexpr double kMaxW = 1680, kMaxH = 1050;
  // Written as a negated comparison so that a NaN scale is caught along with zero and negative
  // ones, before the division.
  if (!monitor || !(monitor->scale > 0)) return {kMaxW, kMaxH};
  // A 2560 x 1440 monitor at scale 2 gives 1088 x 612; a 3840 x 2160 one at scale 1 gives 3264 x
  // 1836, capped to 1680 x 1050.
  double const w = std::round(monitor->width / monitor->scale * 0.85);
  double const h = std::round(monitor->height / monitor->scale * 0.85);
  return {std::min(w, kMaxW), std::min(h, kMaxH)};
}

std::string_view surface_format_name(SurfaceFormat format) {
  switch (format) {
    case SurfaceFormat::Bgra8Unorm: return "Bgra8Unorm";
    case SurfaceFormat::Bgra8UnormSrgb: return "Bgra8UnormSrgb";
    case SurfaceFormat::Rgba8Unorm: return "Rgba8Unorm";
    case SurfaceFormat::Rgba8UnormSrgb: return "Rgba8UnormSrgb";
    case SurfaceFormat::Rgba16Float: return "Rgba16Float";
    case SurfaceFormat::Rgb10a2Unorm: return "Rgb10a2Unorm";
  }
  return "Unknown";
}

bool is_srgb_format(SurfaceFormat format) {
  return format == SurfaceFormat::Bgra8UnormSrgb || format == SurfaceFormat::Rgba8UnormSrgb;
}

unsigned bytes_per_texel(SurfaceFormat format) { return format == SurfaceFormat::Rgba16Float ? 8 : 4; }

std::optional<SurfaceFormat> choose_surface_format(std::span<const SurfaceFormat> offered) {
  if (offered.empty()) return std::nullopt;
  // The order of this list decides, not the order in which the formats were offered.
  for (auto wanted : {SurfaceFormat::Bgra8Unorm, SurfaceFormat::Rgba8Unorm})
    if (std::ranges::find(offered, wanted) != offered.end()) return wanted;
  for (auto f : offered)
    if (!is_srgb_format(f)) return f;
  return offered.front();
}

std::string format_list_text(std::span<const SurfaceFormat> formats) {
  std::string out = "[";
  for (std::size_t i = 0; i < formats.size(); ++i) {
    if (i) out += ", ";
    out += surface_format_name(formats[i]);
  }
  return out + "]";
}

std::vector<SurfaceFormat> formats_of_config(int red, int green, int blue, int alpha, bool srgb_capable) {
  std::vector<SurfaceFormat> out;
  // All four channels must match exactly: 10-bit colour or a missing alpha channel gives an empty
  // list.
  if (red == 8 && green == 8 && blue == 8 && alpha == 8) {
    out.push_back(SurfaceFormat::Rgba8Unorm);
    if (srgb_capable) out.push_back(SurfaceFormat::Rgba8UnormSrgb);
  }
  return out;
}

}  // namespace orbel::app
