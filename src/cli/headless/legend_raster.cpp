/*
 * Paints a legend panel into RGBA pixels, and can also compute that panel's rectangle without
 * painting. Both entry points take the same path: a scale from the image size, fonts for the
 * texts, labels cut to the room, then the rows measured, so the two boxes agree for the same rows,
 * size and font finder. Painting goes from back to front, the panel first and then the rows from
 * top to bottom. The measuring helpers and the drawing loop repeat the same font sizes and
 * offsets, so a change to one needs the same change in the other.
 */
#include "cli/headless/legend_raster.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "cli/headless/legend_fit.hpp"
#include "cli/headless/legend_svg.hpp"
#include "core/numeric.hpp"
#include "render/legend_font.hpp"

namespace orbel::cli::headless {

namespace {

// The text column is at most this share of the image's width; a swatch's
// text starts this far into it (times the legend's scale), after its dot.
constexpr float kMaxContentShare = 0.6f;
// Equals the label's start at 48.4 less the column's start at 28.8, both used in the drawing loop,
// so the three change together.
constexpr float kSwatchTextOffset = 19.6f;

render::Rgba opaque(render::Rgb const& c, float alpha = 1.0f) { return {c[0], c[1], c[2], alpha}; }

// Area coverage of [x0, x1] × [y0, y1] over the pixels it touches.
void paint_rect(render::RgbaImage& image, float x0, float y0, float x1, float y1, render::Rgba const& color) {
  // Clipping to the image comes before the loops: a rectangle wholly outside gives an empty range,
  // and huge coordinates saturate instead of overflowing the cast.
  std::int64_t const px0 = std::max<std::int64_t>(0, core::saturating_cast<std::int64_t>(std::floor(x0)));
  std::int64_t const py0 = std::max<std::int64_t>(0, core::saturating_cast<std::int64_t>(std::floor(y0)));
  std::int64_t const px1 =
      std::min<std::int64_t>(image.width, core::saturating_cast<std::int64_t>(std::ceil(x1)));
  std::int64_t const py1 =
      std::min<std::int64_t>(image.height, core::saturating_cast<std::int64_t>(std::ceil(y1)));
  for (std::int64_t y = py0; y < py1; ++y) {
    auto const fy = static_cast<float>(y);
    // The part of this pixel row inside the rectangle. With y0 = 2.25 and y1 = 5, row 2 is covered
    // 0.75 and row 3 fully, which softens edges that fall between pixels.
    float const cover_y = std::clamp(std::min(fy + 1, y1) - std::max(y0, fy), 0.0f, 1.0f);
    for (std::int64_t x = px0; x < px1; ++x) {
      auto const fx = static_cast<float>(x);
      float const cover_x = std::clamp(std::min(fx + 1, x1) - std::max(x0, fx), 0.0f, 1.0f);
      render::blend_coverage_pixel(image, x, y, color, cover_x * cover_y);
    }
  }
}

void paint_dot(render::RgbaImage& image, float cx, float cy, float r, render::Rgba const& color) {
  // The extra pixel on each side keeps the soft edge, which reaches half a pixel beyond the
  // radius, inside the loops.
  auto const x0 = core::saturating_cast<std::int64_t>(cx - r - 1);
  auto const x1 = core::saturating_cast<std::int64_t>(cx + r + 1);
  auto const y0 = core::saturating_cast<std::int64_t>(cy - r - 1);
  auto const y1 = core::saturating_cast<std::int64_t>(cy + r + 1);
  for (std::int64_t y = y0; y <= y1; ++y) {
    for (std::int64_t x = x0; x <= x1; ++x) {
      float const d = std::hypot(static_cast<float>(x) + 0.5f - cx, static_cast<float>(y) + 0.5f - cy);
      // Distance runs from the pixel's centre. With r = 5, a pixel is full up to 4.5, half covered
      // at 5 and empty from 5.5.
      render::blend_coverage_pixel(image, x, y, color, std::clamp(r - d + 0.5f, 0.0f, 1.0f));
    }
  }
}

// Borrows the image and the fonts, which have to outlive it. Its const methods still change
// pixels, because const does not reach through the reference.
struct Painter {
  render::RgbaImage& image;
  render::LegendFonts const& face;
  float measure(std::string_view text, float size) const { return render::measure_legend_text(face, text, size); }
  void text(std::string_view text, float x, float baseline, float size, render::Rgb const& color) const {
    render::Rgba const c = opaque(color);
    render::draw_legend_text(
        face, text, size, x, baseline,
        [&](std::int64_t px, std::int64_t py, float coverage) {
          render::blend_coverage_pixel(image, px, py, c, coverage);
        },
        [&](std::int64_t px, std::int64_t py, std::array<float, 4> const& rgba) {
          // Pixels that bring their own colour: their alpha is passed as the coverage and the
          // colour's alpha set to 1, so transparency counts once.
          render::blend_coverage_pixel(image, px, py, {rgba[0], rgba[1], rgba[2], 1.0f}, rgba[3]);
        });
  }
};

// The drawing loop moves down by these same heights, which is what keeps the rows inside the
// measured panel.
float row_height(render::LegendRow const& row, float v) {
  if (std::holds_alternative<render::LegendTitleRow>(row)) return 20.7f * v;
  if (std::holds_alternative<render::LegendRampRow>(row)) return 36.0f * v;
  return 18.0f * v;
}

float row_width(render::LegendFonts const& face, render::LegendRow const& row, float v) {
  auto measure = [&](std::string_view text, float size) { return render::measure_legend_text(face, text, size); };
  if (auto const* title = std::get_if<render::LegendTitleRow>(&row)) return measure(title->text, 15.0f * v);
  if (auto const* swatch = std::get_if<render::LegendSwatchRow>(&row))
    return measure(swatch->label, 12.5f * v) + kSwatchTextOffset * v;
  // At least 160 wide, or both end labels with a gap of 12: at v = 1, labels of 90 and 80 give
  // 182.
  if (auto const* ramp = std::get_if<render::LegendRampRow>(&row))
    return std::max(160.0f * v,
                    measure(ramp->low_label, 11.0f * v) + measure(ramp->high_label, 11.0f * v) + 12.0f * v);
  // Only a note is left after the tests above; a new row type would make std::get throw until it
  // has its own branch.
  return measure(std::get<render::LegendNoteRow>(row).text, 11.0f * v);
}

// The width of the text column (W) and the rows' height (F).
struct RasterExtent {
  float content = 0;
  float height = 0;
};

RasterExtent raster_extent(render::LegendFonts const& face, std::span<render::LegendRow const> rows, float v,
                           std::uint32_t image_width) {
  RasterExtent e;
  for (auto const& row : rows) {
    float const w = row_width(face, row, v);
    if (!std::isnan(w)) e.content = std::max(e.content, w);
  }
  // The cap wins over the widest row: a 1000 pixel wide image allows a column of at most 600.
  e.content = std::min(e.content, kMaxContentShare * static_cast<float>(image_width));
  for (auto const& row : rows) e.height += row_height(row, v);
  return e;
}

// At v = 1 the box starts at 16.8. Text starts at 28.8, which leaves 12 on each side, hence the
// 24. Rows start at 25.2, which leaves 8.4 above and below, hence the 33.6.
LegendPanel panel_of(RasterExtent const& e, float v) {
  float const edge = 16.8f * v;
  return {edge, edge, edge + e.content + 24.0f * v, e.height + 33.6f * v};
}

// Every text the rows show.
std::vector<std::string> row_texts(std::span<render::LegendRow const> rows) {
  std::vector<std::string> texts;
  for (auto const& row : rows) {
    if (auto const* t = std::get_if<render::LegendTitleRow>(&row)) texts.push_back(t->text);
    else if (auto const* s = std::get_if<render::LegendSwatchRow>(&row)) texts.push_back(s->label);
    else if (auto const* r = std::get_if<render::LegendRampRow>(&row)) texts.push_back(r->low_label), texts.push_back(r->high_label);
    else texts.push_back(std::get<render::LegendNoteRow>(row).text);
  }
  return texts;
}

// The rows as drawn: with the faces found for them, and a note naming the
// characters no face has (they show as the embedded face's box).
struct FontedRows {
  render::LegendFonts fonts;
  std::vector<render::LegendRow> rows;
};

// Swatch names are cut to the widest panel the image takes, so that no
// name runs past its panel.
FontedRows fonted_rows(std::span<render::LegendRow const> rows, render::LegendFontFinder const& find,
                       std::uint32_t width, float v) {
  // Collected before the cut, because the cut measures with the fonts that these texts select.
  std::vector<std::string> const texts = row_texts(rows);
  FontedRows out{render::open_legend_fonts(texts, find), {}};
  auto const label_width = [&](std::string_view label) {
    return render::measure_legend_text(out.fonts, label, 12.5f * v);
  };
  // The label gets the column's cap less the dot's offset: a width of 1000 at v = 1 leaves 600 -
  // 19.6 = 580.4 pixels.
  out.rows = fit_swatch_labels(rows, label_width, kMaxContentShare * static_cast<float>(width) - kSwatchTextOffset * v);
  std::vector<char32_t> const missing = render::characters_without_face(out.fonts, texts);
  // Added before the caller measures the rows, so the panel has room for the note.
  if (!missing.empty()) out.rows.push_back(render::LegendNoteRow{render::missing_font_note(missing)});
  return out;
}

}  // namespace

LegendPanel raster_legend_panel(std::span<render::LegendRow const> rows, std::uint32_t width, std::uint32_t height,
                                render::LegendFontFinder const& find) {
  if (rows.empty()) return {};
  float const v = render::legend_raster_scale(width, height);
  // The rows have to be prepared as for drawing, since cut labels and an added note change the
  // panel's size.
  FontedRows const drawn = fonted_rows(rows, find, width, v);
  return panel_of(raster_extent(drawn.fonts, drawn.rows, v, width), v);
}

void draw_legend_raster(render::RgbaImage& image, std::span<render::LegendRow const> shown, bool light,
                        render::LegendFontFinder const& find) {
  if (shown.empty()) return;
  float const v = render::legend_raster_scale(image.width, image.height);
  FontedRows const drawn = fonted_rows(shown, find, image.width, v);
  render::LegendFonts const& face = drawn.fonts;
  // The fitted rows replace `shown` from here on; they are a view into `drawn`, which has to stay
  // alive through the loop.
  std::span<render::LegendRow const> const rows = drawn.rows;
  Painter const p{image, face};
  render::LegendTheme const& theme = light ? render::kLightTheme : render::kDarkTheme;
  render::Rgb const panel = light ? render::Rgb{1, 1, 1} : render::Rgb{0.06f, 0.07f, 0.09f};

  RasterExtent const extent = raster_extent(face, rows, v, image.width);
  float const content = extent.content;
  LegendPanel const box = panel_of(extent, v);
  // Painted before the rows, since each blend goes over what is already there.
  paint_rect(image, box.x0, box.y0, box.x1, box.y1, opaque(panel, theme.panel_opacity));

  float const text_x = 28.8f * v;
  float top = 25.2f * v;
  for (auto const& row : rows) {
    float const baseline = top + 12.96f * v;
    if (auto const* title = std::get_if<render::LegendTitleRow>(&row)) {
      p.text(title->text, text_x, baseline, 15.0f * v, theme.strong);
    } else if (auto const* swatch = std::get_if<render::LegendSwatchRow>(&row)) {
      float const r = 5.0f * v;
      // Adding r puts the dot's left edge at the start of the column, in line with the titles.
      paint_dot(image, text_x + r, baseline - 4.5f * v, r, swatch->color);
      p.text(swatch->label, 48.4f * v, baseline, 12.5f * v, theme.strong);
    } else if (auto const* ramp = std::get_if<render::LegendRampRow>(&row)) {
      std::size_t const n = ramp->stops.size();
      auto const columns = core::saturating_cast<std::int64_t>(std::ceil(content));
      // Testing n first means a ramp without stops draws no bar and n - 1 never wraps below zero.
      for (std::int64_t c = 0; n > 0 && c < columns; ++c) {
        // Spreads the stops over the column: with 5 stops and a content of 160, column 80 gives 80
        // / 160 × 4 = 2, the middle stop.
        float const at = static_cast<float>(c) / content * static_cast<float>(n - 1);
        // Takes the nearest stop without blending; the min keeps the index within the list.
        std::size_t const stop = std::min(n - 1, core::saturating_round<std::size_t>(at));
        auto const x = text_x + static_cast<float>(c);
        paint_rect(image, x, top + 4.5f * v, x + 1, top + 15.3f * v, ramp->stops[stop]);
      }
      float const label_size = 11.0f * v;
      p.text(ramp->low_label, text_x, top + 31.5f * v, label_size, theme.muted);
      // Right-aligned: the label starts its own width before the column's end.
      p.text(ramp->high_label, text_x + content - p.measure(ramp->high_label, label_size), top + 31.5f * v,
             label_size, theme.muted);
    } else {
      p.text(std::get<render::LegendNoteRow>(row).text, text_x, baseline, 11.0f * v, theme.muted);
    }
    // After the last row `top` lies 8.4 × v above the panel's bottom edge, as panel_of laid it
    // out.
    top += row_height(row, v);
  }
}

}  // namespace orbel::cli::headless
