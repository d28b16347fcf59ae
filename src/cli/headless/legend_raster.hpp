#pragma once
// The legend rows painted into an 8-bit RGBA image in place, before it is
// encoded: the SVG legend's layout times a scale v that follows the image
// size (min(width, height) / 1200, within 0.6 … 4), with a panel as wide as
// its texts need (at most 0.6 of the image width). Rectangles blend their
// area coverage, dots a distance ramp and glyphs their outline coverage.

#include <cstdint>
#include <span>

#include "cli/headless/legend_font.hpp"
#include "cli/headless/legend_svg.hpp"
#include "render/legend_rows.hpp"
#include "render/style.hpp"

namespace orbel::cli::headless {

// Rows from the top, 4 bytes per pixel (R, G, B, A); pixel (x, y) starts at
// byte 4 × (x + y × width). The buffer holds at least 4 × width × height bytes.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<std::uint8_t> pixels;
};

// The legend's scale for an image of this size.
float legend_raster_scale(std::uint32_t width, std::uint32_t height);

// Blends `color` (straight alpha, channels in 0 … 1) at pixel (x, y) with
// weight clamp(coverage × alpha, 0, 1) and sets its alpha byte to 255. A
// pixel outside the image is left alone.
void blend_coverage_pixel(RgbaImage& image, std::int64_t x, std::int64_t y, render::Rgba const& color, float coverage);

// The panel these rows get on an image of this size; all zero for an empty
// row list.
LegendPanel raster_legend_panel(std::span<render::LegendRow const> rows, std::uint32_t width, std::uint32_t height,
                                LegendFontFinder const& find = fontconfig_font_for);

// Paints the panel and its rows in the top-left corner; nothing for an empty
// row list. `light` picks the light theme. Characters the embedded face
// lacks are drawn from faces `find` names (`open_legend_fonts`); those no
// face has show as boxes, and a last note names them.
void draw_legend_raster(RgbaImage& image, std::span<render::LegendRow const> rows, bool light,
                        LegendFontFinder const& find = fontconfig_font_for);

}  // namespace orbel::cli::headless
