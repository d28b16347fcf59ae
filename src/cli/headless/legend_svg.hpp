#pragma once
// The legend rows drawn as a panel in the top-left corner of an SVG picture,
// in fixed user units (one unit is one output pixel), on top of everything
// drawn before it.

#include <span>
#include <string>
#include <string_view>

#include "cli/headless/svg_writer.hpp"
#include "render/legend_rows.hpp"

namespace orbel::cli::headless {

inline constexpr std::string_view kSvgFontFamily = "Geist, Helvetica, Arial, sans-serif";

// One text element of the legend (and the caption): x, y and font size with
// two decimals, the font family and the fill colour.
void legend_text_element(SvgWriter& svg, std::string_view text, float x, float y, float font_size,
                         render::Rgb color, std::span<SvgAttr const> extra = {});

// The panel and its rows; nothing for an empty row list. `light` picks the
// light theme (white panel, dark text).
void draw_legend_svg(SvgWriter& svg, std::span<render::LegendRow const> rows, bool light);

}  // namespace orbel::cli::headless
