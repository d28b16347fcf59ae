#pragma once
// Start-up rules as pure functions: the window's default size and the
// surface format.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orbel::app {

struct MonitorInfo {
  double width = 0;   // physical pixels
  double height = 0;
  double scale = 1.0;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(LogicalSize const&) const = default;
};

// 85 % of the monitor's logical size, each axis capped at 1680 x 1050;
// 1680 x 1050 without a monitor.
LogicalSize default_window_size(std::optional<MonitorInfo> monitor);

enum class SurfaceFormat { Bgra8Unorm, Bgra8UnormSrgb, Rgba8Unorm, Rgba8UnormSrgb, Rgba16Float, Rgb10a2Unorm };

std::string_view surface_format_name(SurfaceFormat format);
bool is_srgb_format(SurfaceFormat format);
// 4 for the 8-bit four-channel formats and the other 32-bit ones.
unsigned bytes_per_texel(SurfaceFormat format);

// First match: Bgra8Unorm; Rgba8Unorm; the first non-sRGB format; the first
// format. None for an empty list.
std::optional<SurfaceFormat> choose_surface_format(std::span<const SurfaceFormat> offered);

// "[Rgba8Unorm, Rgba8UnormSrgb]".
std::string format_list_text(std::span<const SurfaceFormat> formats);

// What an EGL config offers: 8-bit RGBA gives Rgba8Unorm, and an
// sRGB-capable config adds Rgba8UnormSrgb.
std::vector<SurfaceFormat> formats_of_config(int red, int green, int blue, int alpha, bool srgb_capable);

}  // namespace orbel::app
