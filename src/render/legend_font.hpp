#pragma once
// Single-line legend text with the font built into the program (Geist
// Regular, the default instance of its weight axis) and, for what it lacks,
// faces found on the system. Text is laid out as it is written: the order of
// mixed-direction text by the Unicode bidirectional algorithm (FriBidi, the
// line's own direction left to right, as an SVG viewer draws it), each run
// shaped by HarfBuzz (joining, reordering, marks and kerning), no hinting.
// Outlines become per-pixel area coverage, accumulated as signed areas along
// each row and read back as the absolute running sum; colour glyphs (emoji)
// are their bitmaps scaled to the text size.
//
// A text size S in pixels is one em of whichever face draws the text, as an
// SVG viewer sizes every face by the font size (the embedded face: S / 1000
// per font unit), so that a PNG and an SVG of the same legend draw their
// texts alike. A face's own ascender and descender do not size it: those of
// tall scripts (Myanmar, Tibetan, Mongolian, Javanese) span twice an em or
// more, and would draw them at a fraction of the size of the rest.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace orbel::render {

// The font file's bytes, part of the program's read-only data.
std::span<std::uint8_t const> embedded_legend_font();

struct FontPoint {
  float x = 0, y = 0;
};

// One piece of a glyph's contours: a line (2 points), a quadratic (3) or a
// cubic curve (4), the first point being where the previous piece ended.
struct OutlineSegment {
  std::uint8_t points = 2;
  std::array<FontPoint, 4> p{};
};

// A glyph's outline in font units (y up) and the bounding box of its points.
struct GlyphOutline {
  std::vector<OutlineSegment> segments;
  float x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

class LegendFace {
 public:
  // Reads the font in place (the bytes must outlive the face); a failure
  // means the bytes are not a font.
  static core::Result<LegendFace> open(std::span<std::uint8_t const> bytes);
  LegendFace(LegendFace&&) noexcept;
  LegendFace& operator=(LegendFace&&) noexcept;
  ~LegendFace();

  // The glyph of a character from the first character map that maps it; 0
  // (the missing-glyph entry) when none does.
  std::uint16_t glyph(char32_t c) const;
  // Horizontal advance in font units; 0 for a glyph beyond the font.
  float advance(std::uint16_t glyph) const;
  float ascender() const;
  float descender() const;
  // Font units to pixels at text size `size`.
  float scale(float size) const { return size / units_per_em(); }
  // None for a glyph without contours, such as the space.
  std::optional<GlyphOutline> outline(std::uint16_t glyph) const;
  float units_per_em() const;
  // A colour glyph's picture from the face's largest bitmap strike, or none
  // (a face without colour glyphs, or a glyph without one).
  struct ColourBitmap {
    std::uint32_t width = 0, rows = 0;
    float left = 0, top = 0;  // strike pixels from the glyph's origin, y up
    float ppem = 1;           // the strike's pixels per em
    std::vector<std::uint8_t> bgra;  // premultiplied, rows top to bottom
  };
  std::optional<ColourBitmap> colour_bitmap(std::uint16_t glyph) const;

 private:
  friend struct LegendShaper;
  struct State;
  explicit LegendFace(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

// The embedded font; it always opens (a failure is a defect of the build and
// stops the program).
LegendFace open_legend_font();

// The embedded face and, for the characters it lacks, faces found on the
// system; each character is drawn from the first face that has it, so the
// embedded face keeps every character it has.
class LegendFonts {
 public:
  explicit LegendFonts(LegendFace primary);
  // Reads a face from `bytes` (kept for the face's life) as the next
  // fallback; false, and nothing added, when they are not a font.
  bool add_fallback(std::string bytes);
  struct Pick {
    LegendFace const* face;
    std::uint16_t glyph;  // 0 of the embedded face: no face has the character
  };
  Pick pick(char32_t c) const;
  // The first face with a glyph for every character of a grapheme cluster
  // (joiners and variation selectors aside, which shaping hides), so that a
  // keycap or an emoji with its modifier reaches the face that draws it as
  // one; none when no face has them all.
  LegendFace const* face_for_cluster(std::u32string_view cluster) const;
  LegendFace const& primary() const { return primary_; }
  std::size_t fallbacks() const { return faces_.size(); }

 private:
  LegendFace primary_;
  std::vector<std::unique_ptr<std::string>> bytes_;
  std::vector<LegendFace> faces_;
};

// The characters of `texts` that the embedded face lacks, each once, in the
// order they first appear.
std::vector<char32_t> characters_without_glyph(LegendFace const& face, std::span<std::string const> texts);

// Finds the font file for characters: the path, or none.
using LegendFontFinder = std::function<std::optional<std::string>(std::span<char32_t const> characters)>;

// As the desktop finds its fallbacks: the file fontconfig names for a
// pattern asking for these characters; none when it names nothing.
std::optional<std::string> fontconfig_font_for(std::span<char32_t const> characters);

// The embedded face with fallbacks for what it lacks of `texts`: a face for
// all the missing characters at once, then one for each script still
// missing, however many the texts hold (its first character still without a
// face asked for alone; a script where nothing was found is not asked for
// again); a file that cannot be read, is not a font or has none of the
// characters asked for is passed over.
LegendFonts open_legend_fonts(std::span<std::string const> texts, LegendFontFinder const& find = fontconfig_font_for);

// The characters of `texts` that no face of `fonts` has.
std::vector<char32_t> characters_without_face(LegendFonts const& fonts, std::span<std::string const> texts);

// "no font on this system has U+4E2D, U+6587" (at most eight code points,
// then "…").
std::string missing_font_note(std::span<char32_t const> characters);

// One glyph of laid-out text: its face and index, and its origin in pixels
// from the start of the text on the baseline (x to the right, y up).
struct PlacedGlyph {
  LegendFace const* face = nullptr;
  std::uint16_t glyph = 0;
  float x = 0, y = 0;
};

// Glyphs in drawing order (left to right) and the pen's advance.
struct LaidOutText {
  std::vector<PlacedGlyph> glyphs;
  float width = 0;
};

// `text` at `size` laid out as it is written, each grapheme cluster from the
// face that has all of it (`face_for_cluster`), else each character from the
// face `fonts` picks, marks and joiners with the face of what they follow; a
// byte that does not start a valid UTF-8 sequence stands for U+FFFD.
LaidOutText lay_out_legend_text(LegendFonts const& fonts, std::string_view text, float size);
LaidOutText lay_out_legend_text(LegendFace const& face, std::string_view text, float size);

using CoverageSink = std::function<void(std::int64_t x, std::int64_t y, float coverage)>;
// A colour glyph's pixel: straight (not premultiplied) red, green, blue and
// its alpha, each 0–1.
using ColourSink = std::function<void(std::int64_t x, std::int64_t y, std::array<float, 4> const& rgba)>;

// Width and drawing as below, with the faces `fonts` picks. Colour glyphs go
// to `colour`; without one they reach `sink` as coverage of their alpha.
float measure_legend_text(LegendFonts const& fonts, std::string_view text, float size);
void draw_legend_text(LegendFonts const& fonts, std::string_view text, float size, float x, float baseline,
                      CoverageSink const& sink, ColourSink const& colour = {});

// Area coverage of line segments in a width × height pixel grid: each
// segment adds its signed area to the cells it crosses; the coverage of cell
// i is |sum of cells 0..i| in row-major order. Segments outside the grid are
// clipped to its rows, and no write leaves the buffer.
class CoverageRaster {
 public:
  CoverageRaster(std::uint32_t width, std::uint32_t height);
  void line(FontPoint p0, FontPoint p1);
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  // Visits every cell in row-major order with its coverage.
  void each_cell(std::function<void(std::uint32_t x, std::uint32_t y, float coverage)> const& visit) const;

 private:
  void add(std::int64_t row_start, std::int64_t x, float v);
  std::uint32_t width_, height_;
  std::vector<float> acc_;
};

// Width in pixels of `text` at `size`: the laid-out advances.
float measure_legend_text(LegendFace const& face, std::string_view text, float size);

// Hands every pixel of every glyph's pixel box to `sink` with its coverage
// (also 0), the pen starting at x and the glyphs standing on `baseline`, both
// with sub-pixel fractions kept.
void draw_legend_text(LegendFace const& face, std::string_view text, float size, float x, float baseline,
                      CoverageSink const& sink);

}  // namespace orbel::render
