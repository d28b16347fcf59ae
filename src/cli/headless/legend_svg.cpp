/*
 * Lays the legend rows out from top to bottom as SVG elements and computes the rectangle behind
 * them. Row heights, text sizes and text columns are fixed in user units; the panel's width
 * follows the measured text, after swatch labels have been cut to the canvas. Measuring and
 * drawing are separate passes: draw_legend_svg takes the rectangle from svg_legend_panel, cuts the
 * same input rows again, then steps down them by the row heights that gave the panel its height. A
 * changed font size or text offset must therefore reach both passes, or text and panel no longer
 * match.
 */
#include "cli/headless/legend_svg.hpp"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "cli/headless/legend_fit.hpp"
#include "render/legend_font.hpp"

namespace orbel::cli::headless {

namespace {

// These offsets depend on each other: text starts 12 units inside the panel (28.8 - 16.8), and the
// ramp's 300 units end at 328.8, again 12 short of the default right edge at 340.8. The first row
// starts 8.4 below the panel's top edge.
constexpr float kPanelEdge = 16.8f;
constexpr float kPanelWidth = 324.0f;
constexpr float kFirstRowTop = 25.2f;
constexpr float kBaseline = 12.96f;
constexpr float kTextX = 28.8f;
constexpr float kSwatchTextX = 48.4f;

// A ramp takes the height of two plain rows, one for its bar and one for the labels under it;
// swatches and notes share the last value.
float row_height(render::LegendRow const& row) {
  if (std::holds_alternative<render::LegendTitleRow>(row)) return 20.7f;
  if (std::holds_alternative<render::LegendRampRow>(row)) return 36.0f;
  return 18.0f;
}

// How far right of the text column a row's text reaches in SVG units, with
// room for the viewer's font (see svg_legend_panel); the ramp's bar and
// labels keep their fixed 300 units.
float row_text_reach(render::LegendFace const& face, render::LegendRow const& row, float text_width) {
  auto measure = [&](std::string_view text, float size) {
    return render::measure_legend_text(face, text, size) * text_width;
  };
  if (auto const* title = std::get_if<render::LegendTitleRow>(&row)) return measure(title->text, 15.0f);
  if (auto const* swatch = std::get_if<render::LegendSwatchRow>(&row))
    return measure(swatch->label, 12.5f) + kSwatchTextX - kTextX;
  if (auto const* note = std::get_if<render::LegendNoteRow>(&row)) return measure(note->text, 11.0f);
  // A ramp asks for no width of its own, because the default panel already holds its bar with both
  // margins.
  return 0.0f;
}

// A viewer's text in units of the embedded face's measure: a viewer draws
// with whichever named family it has, or its own sans-serif, the widest
// usual one (DejaVu Sans) running about a tenth wider than the embedded font.
constexpr float kViewerTextWidth = 1.1f;
// Swatch names cut so that the panel, which keeps the text column's left
// margin on its right, stays inside the canvas with its own margin on both
// sides.
std::vector<render::LegendRow> fitted_rows(render::LegendFace const& face, std::span<render::LegendRow const> rows,
                                           float canvas_width) {
  // On a canvas 400 wide the room is 322.8. A label filling it reaches 342.4 from the text column,
  // the panel becomes 366.4 wide with its two 12-unit margins and ends at 383.2, which leaves 16.8
  // to the canvas edge.
  float const room = canvas_width - kTextX - kSwatchTextX;
  auto const width = [&](std::string_view label) {
    return render::measure_legend_text(face, label, 12.5f) * kViewerTextWidth;
  };
  return fit_swatch_labels(rows, width, room);
}

void draw_ramp(SvgWriter& svg, render::LegendRampRow const& ramp, float top, render::LegendTheme const& theme) {
  std::array<SvgAttr, 1> defs_attrs{};
  svg.open("defs", std::span<SvgAttr>(defs_attrs.data(), 0));
  std::array<SvgAttr, 1> gradient{{{"id", "legend-ramp"}}};
  svg.open("linearGradient", gradient);
  std::size_t const n = ramp.stops.size();
  for (std::size_t i = 0; i <= 8; ++i) {
    // Nine evenly spaced samples stand for a palette of whatever length; integer division picks
    // the stop, so five stops give indices 0, 0, 1, 1, 2, 2, 3, 3, 4. The test for an empty
    // palette also keeps n - 1 from wrapping around.
    render::Rgba const color = n == 0 ? render::Rgba{} : ramp.stops[i * (n - 1) / 8];
    std::array<SvgAttr, 2> stop{{{"offset", fmt::format("{}%", i * 100 / 8)}, {"stop-color", svg_color(color)}}};
    svg.empty("stop", stop);
  }
  svg.close("linearGradient");
  svg.close("defs");
  // The fill refers to the gradient by the id given above, so the two strings have to change
  // together.
  std::array<SvgAttr, 5> bar{{{"x", svg_number(kTextX)},
                              {"y", svg_number(top + 4.5f)},
                              {"width", svg_number(300.0f)},
                              {"height", svg_number(10.8f)},
                              {"fill", "url(#legend-ramp)"}}};
  svg.empty("rect", bar);
  legend_text_element(svg, ramp.low_label, kTextX, top + 31.5f, 11.0f, theme.muted);
  // Anchored at its end, the high label finishes flush with the bar's right edge whatever its
  // length.
  std::array<SvgAttr const, 1> anchor{{{"text-anchor", "end"}}};
  legend_text_element(svg, ramp.high_label, 328.8f, top + 31.5f, 11.0f, theme.muted, anchor);
}

}  // namespace

void legend_text_element(SvgWriter& svg, std::string_view text, float x, float y, float font_size, render::Rgb color,
                         std::span<SvgAttr const> extra) {
  std::vector<SvgAttr> attrs{{"x", svg_number(x)},
                             {"y", svg_number(y)},
                             {"font-size", svg_number(font_size)},
                             {"font-family", std::string(kSvgFontFamily)},
                             {"fill", svg_color(color)}};
  attrs.insert(attrs.end(), extra.begin(), extra.end());
  svg.text("text", attrs, text);
}

LegendPanel svg_legend_panel(std::span<render::LegendRow const> shown, float canvas_width) {
  if (shown.empty()) return {};
  render::LegendFace const face = render::open_legend_font();
  std::vector<render::LegendRow> const rows = fitted_rows(face, shown, canvas_width);
  float width = kPanelWidth;
  for (auto const& row : rows) {
    float const reach = row_text_reach(face, row, kViewerTextWidth);
    // The text column's left margin is counted twice, once for each side; the default width is a
    // minimum that only a longer text raises.
    if (reach + 2 * (kTextX - kPanelEdge) > width) width = reach + 2 * (kTextX - kPanelEdge);
  }
  float height = 0;
  for (auto const& row : rows) height += row_height(row);
  // The extra kPanelEdge in the height is the padding, 8.4 above the first row and 8.4 below the
  // last. A title and two swatches sum to 56.7, so the bottom edge lies at 90.3.
  return {kPanelEdge, kPanelEdge, kPanelEdge + width, kPanelEdge + height + kPanelEdge};
}

void draw_legend_svg(SvgWriter& svg, std::span<render::LegendRow const> shown, bool light, float canvas_width) {
  if (shown.empty()) return;
  render::LegendTheme const& theme = light ? render::kLightTheme : render::kDarkTheme;
  LegendPanel const box = svg_legend_panel(shown, canvas_width);
  // Cut with the same font and canvas width as inside svg_legend_panel, so that the labels drawn
  // are the ones the box was measured for.
  std::vector<render::LegendRow> const rows = fitted_rows(render::open_legend_font(), shown, canvas_width);
  std::array<SvgAttr, 6> panel{{{"x", svg_number(box.x0)},
                                {"y", svg_number(box.y0)},
                                {"width", svg_number(box.x1 - box.x0)},
                                {"height", svg_number(box.y1 - box.y0)},
                                {"fill", svg_color(theme.panel)},
                                {"fill-opacity", svg_number(theme.panel_opacity)}}};
  svg.empty("rect", panel);
  float top = kFirstRowTop;
  for (auto const& row : rows) {
    float const baseline = top + kBaseline;
    if (auto const* title = std::get_if<render::LegendTitleRow>(&row)) {
      legend_text_element(svg, title->text, kTextX, baseline, 15.0f, theme.strong);
    } else if (auto const* swatch = std::get_if<render::LegendSwatchRow>(&row)) {
      // With radius 5 the dot's left edge falls on the text column at 28.8, in line with titles
      // and notes; its centre sits above the baseline, near the middle of the letters.
      std::array<SvgAttr, 4> dot{{{"cx", svg_number(33.8f)},
                                  {"cy", svg_number(baseline - 4.5f)},
                                  {"r", svg_number(5.0f)},
                                  {"fill", svg_color(swatch->color)}}};
      svg.empty("circle", dot);
      if (swatch->whole.empty()) {
        legend_text_element(svg, swatch->label, kSwatchTextX, baseline, 12.5f, theme.strong);
      } else {
        // A shortened name: the whole one is the row's title, which a
        // viewer shows on hover.
        svg.open("g", {});
        svg.text("title", {}, swatch->whole);
        legend_text_element(svg, swatch->label, kSwatchTextX, baseline, 12.5f, theme.strong);
        svg.close("g");
      }
    } else if (auto const* ramp = std::get_if<render::LegendRampRow>(&row)) {
      draw_ramp(svg, *ramp, top, theme);
    } else if (auto const* note = std::get_if<render::LegendNoteRow>(&row)) {
      legend_text_element(svg, note->text, kTextX, baseline, 11.0f, theme.muted);
    }
    top += row_height(row);
  }
}

}  // namespace orbel::cli::headless
