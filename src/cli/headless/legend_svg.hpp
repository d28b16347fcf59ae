#pragma once
// The legend rows drawn as a panel in the top-left corner of an SVG picture,
// in fixed user units (one unit is one output pixel), on top of everything
// drawn before it.

#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "cli/headless/svg_writer.hpp"
#include "render/legend_rows.hpp"
#include "render/legend_theme.hpp"

namespace orbel::cli::headless {

inline constexpr std::string_view kSvgFontFamily = "Geist, Helvetica, Arial, sans-serif";

// One text element of the legend (and the caption): x, y and font size with
// two decimals, the font family and the fill colour.
void legend_text_element(SvgWriter& svg, std::string_view text, float x, float y, float font_size,
                         render::Rgb color, std::span<SvgAttr const> extra = {});

// A legend panel's rectangle in output pixels, corners (x0, y0) and (x1, y1).
struct LegendPanel {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The SVG panel of these rows: 324 units wide, or as wide as its widest
// text needs when that is more (measured with the embedded font, the first
// family the SVG names, with room for wider fallback families), so a long
// note stays inside it. On a canvas `canvas_width` units wide a swatch name
// is cut (on a cluster boundary) so that its row keeps the panel's margins
// inside the canvas. An empty row list has no panel (all zero).
LegendPanel svg_legend_panel(std::span<render::LegendRow const> rows,
                             float canvas_width = std::numeric_limits<float>::infinity());

// The panel and its rows, cut as above; nothing for an empty row list.
// `light` picks the light theme (white panel, dark text).
void draw_legend_svg(SvgWriter& svg, std::span<render::LegendRow const> rows, bool light,
                     float canvas_width = std::numeric_limits<float>::infinity());

}  // namespace orbel::cli::headless
