#pragma once
// The legend rows painted into an 8-bit RGBA image in place, before it is
// encoded: the SVG legend's layout times a scale v that follows the image
// size (min(width, height) / 1200, within 0.6 … 4), with a panel as wide as
// its texts need (at most 0.6 of the image width). Rectangles blend their
// area coverage, dots a distance ramp and glyphs their outline coverage.

#include <cstdint>
#include <span>

#include "cli/headless/legend_svg.hpp"
#include "render/legend_font.hpp"
#include "render/legend_rows.hpp"
#include "render/legend_theme.hpp"
#include "render/rgba_image.hpp"
#include "render/style.hpp"

namespace orbel::cli::headless {

// The panel these rows get on an image of this size; all zero for an empty
// row list.
LegendPanel raster_legend_panel(std::span<render::LegendRow const> rows, std::uint32_t width, std::uint32_t height,
                                render::LegendFontFinder const& find = render::fontconfig_font_for);

// Paints the panel and its rows in the top-left corner; nothing for an empty
// row list. `light` picks the light theme. Characters the embedded face
// lacks are drawn from faces `find` names (`render::open_legend_fonts`); those no
// face has show as boxes, and a last note names them.
void draw_legend_raster(render::RgbaImage& image, std::span<render::LegendRow const> rows, bool light,
                        render::LegendFontFinder const& find = render::fontconfig_font_for);

}  // namespace orbel::cli::headless
