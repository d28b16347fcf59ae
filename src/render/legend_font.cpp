/*
 * Turns legend text into pixel coverage, and finds system fonts for characters the embedded font
 * lacks. lay_out decodes UTF-8, cuts it into runs of one face, level and script, orders them for
 * display and shapes them; draw_laid_out then sends each glyph to the caller's sinks, as a
 * rasterised outline or a scaled colour bitmap. Measuring and drawing use the same layout, so
 * their widths agree. A layout points at the faces it used, which must outlive it. Even const
 * lookups change FreeType state inside a face, so one face serves one thread at a time.
 */
#include "render/legend_font.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <fribidi.h>
#include <hb-ft.h>
#include <hb.h>

#include <fmt/format.h>

#include "core/fd_io.hpp"
#include "core/grapheme.hpp"
#include "core/numeric.hpp"
#include "core/unicode_space.hpp"
#include "render/font_match.hpp"

namespace orbel::render {

// Owns the FreeType and HarfBuzz handles of one face, but not the font's bytes: FreeType reads a
// memory face in place, so whoever calls open must keep the bytes alive and unmoved as long as the
// face.
struct LegendFace::State {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // In the font's own order, which is the order glyph() tries them in.
  std::vector<FT_CharMap> unicode_maps;
  // The same face for HarfBuzz, positions in font units.
  hb_font_t* shaper = nullptr;
  // Users go before what they use: the HarfBuzz font refers to the FreeType face, and closing the
  // library would take its faces with it. The null checks let a State be destroyed when open gave
  // up halfway.
  ~State() {
    if (shaper) hb_font_destroy(shaper);
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

// Hands lay_out the HarfBuzz font of a face without making State known outside this code.
struct LegendShaper {
  static hb_font_t* font(LegendFace const& face) { return face.s_->shaper; }
};

LegendFace::LegendFace(std::unique_ptr<State> s) : s_(std::move(s)) {}
// The moves and the destructor are defined here because destroying a unique_ptr<State> needs the
// complete type.
LegendFace::LegendFace(LegendFace&&) noexcept = default;
LegendFace& LegendFace::operator=(LegendFace&&) noexcept = default;
LegendFace::~LegendFace() = default;

// An early return destroys `s` and with it whatever was opened so far. Face index 0 means that a
// collection gives its first face.
core::Result<LegendFace> LegendFace::open(std::span<std::uint8_t const> bytes) {
  auto s = std::make_unique<State>();
  if (FT_Init_FreeType(&s->library) != 0)
    return std::unexpected(core::CoreError::validation("font reader could not start"));
  if (FT_New_Memory_Face(s->library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &s->face) != 0)
    return std::unexpected(core::CoreError::validation("the font bytes are not a font"));
  for (FT_Int i = 0; i < s->face->num_charmaps; ++i)
    if (s->face->charmaps[i]->encoding == FT_ENCODING_UNICODE) s->unicode_maps.push_back(s->face->charmaps[i]);
  // HarfBuzz reads the tables FreeType reads, not the file: a WOFF file (as
  // fontconfig may name) holds them compressed, and HarfBuzz alone would find
  // no tables in it, shaping every character as the missing glyph.
  hb_face_t* shaped = hb_ft_face_create_referenced(s->face);
  // The font takes its own reference to the HarfBuzz face, so the local one is released at once.
  s->shaper = hb_font_create(shaped);
  hb_face_destroy(shaped);
  // With the scale equal to the units per em, shaping reports positions in font units, as
  // advance() and outline() do; lay_out multiplies them into pixels.
  auto const upem = static_cast<int>(hb_face_get_upem(hb_font_get_face(s->shaper)));
  hb_font_set_scale(s->shaper, upem, upem);
  return LegendFace(std::move(s));
}

// A font may hold several Unicode maps with different coverage, so each is tried until one knows
// the character. 0 is the missing glyph and means that none did. The map tried last stays selected
// on the face, which is harmless here because each lookup selects its own.
std::uint16_t LegendFace::glyph(char32_t c) const {
  for (FT_CharMap map : s_->unicode_maps) {
    if (FT_Set_Charmap(s_->face, map) != 0) continue;
    FT_UInt const g = FT_Get_Char_Index(s_->face, c);
    if (g != 0) return static_cast<std::uint16_t>(g);
  }
  return 0;
}

// In font units, since FT_LOAD_NO_SCALE turns off the conversion to pixels. An index past the last
// glyph, or a failed read, gives 0.
float LegendFace::advance(std::uint16_t glyph) const {
  if (glyph >= s_->face->num_glyphs) return 0;
  FT_Fixed advance = 0;
  if (FT_Get_Advance(s_->face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING, &advance) != 0) return 0;
  return static_cast<float>(advance);
}


// Takes the glyph from the strike with the most pixels per em, so that drawing mostly shrinks it
// instead of enlarging a small one. None when the face has no colour strikes, or when the glyph
// loads as anything but a non-empty BGRA bitmap.
std::optional<LegendFace::ColourBitmap> LegendFace::colour_bitmap(std::uint16_t glyph) const {
  FT_Face const f = s_->face;
  if (!FT_HAS_COLOR(f) || !FT_HAS_FIXED_SIZES(f) || f->num_fixed_sizes <= 0 || glyph >= f->num_glyphs)
    return std::nullopt;
  FT_Int largest = 0;
  for (FT_Int i = 1; i < f->num_fixed_sizes; ++i)
    if (f->available_sizes[i].y_ppem > f->available_sizes[largest].y_ppem) largest = i;
  // The strike stays selected on the face. advance() and outline() load with FT_LOAD_NO_SCALE, so
  // they do not depend on it.
  if (FT_Select_Size(f, largest) != 0 || FT_Load_Glyph(f, glyph, FT_LOAD_COLOR) != 0) return std::nullopt;
  FT_GlyphSlot const slot = f->glyph;
  FT_Bitmap const& bm = slot->bitmap;
  if (slot->format != FT_GLYPH_FORMAT_BITMAP || bm.pixel_mode != FT_PIXEL_MODE_BGRA || bm.width == 0 || bm.rows == 0)
    return std::nullopt;
  ColourBitmap out;
  out.width = bm.width;
  out.rows = bm.rows;
  out.left = static_cast<float>(slot->bitmap_left);
  out.top = static_cast<float>(slot->bitmap_top);
  // Kept at 1 or more because draw_laid_out divides by it.
  out.ppem = std::max(1.0f, static_cast<float>(f->size->metrics.y_ppem));
  out.bgra.resize(std::size_t{bm.width} * bm.rows * 4);
  // Rows are copied one by one because the pitch, the step between rows in FreeType's buffer, may
  // differ from width * 4; the copy is packed without gaps, as draw_colour indexes it.
  for (unsigned r = 0; r < bm.rows; ++r) {
    std::uint8_t const* row = bm.buffer + static_cast<std::ptrdiff_t>(r) * bm.pitch;
    std::copy(row, row + std::size_t{bm.width} * 4, out.bgra.begin() + static_cast<std::ptrdiff_t>(r) * bm.width * 4);
  }
  return out;
}

namespace {

// A face without outlines (colour bitmaps only) leaves FreeType's scalable
// metrics at 0: its font and horizontal headers still have them.
float em_units(FT_Face face) {
  // The face's own value wins and the head table is read only when that is 0. The result is at
  // least 1, even when neither has a value.
  FT_UShort upem = face->units_per_EM;
  if (auto const* head = static_cast<TT_Header const*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD)); upem == 0 && head)
    upem = head->Units_Per_EM;
  return static_cast<float>(std::max<FT_UShort>(1, upem));
}

// Ascender and descender in font units, the descender usually negative. Equal values count as
// absent, since they would give a line no height. The last resort for an em of 1000 units is 800
// and -200.
std::pair<float, float> vertical_extent(FT_Face face) {
  if (face->ascender != face->descender)
    return {static_cast<float>(face->ascender), static_cast<float>(face->descender)};
  if (auto const* hhea = static_cast<TT_HoriHeader const*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
      hhea != nullptr && hhea->Ascender != hhea->Descender)
    return {static_cast<float>(hhea->Ascender), static_cast<float>(hhea->Descender)};
  // Nothing to go by: an em's height.
  float const em = em_units(face);
  return {0.8f * em, -0.2f * em};
}

}  // namespace

float LegendFace::units_per_em() const { return em_units(s_->face); }
float LegendFace::ascender() const { return vertical_extent(s_->face).first; }
float LegendFace::descender() const { return vertical_extent(s_->face).second; }

namespace {

// What the decomposition callbacks share: the segments so far and the current point. FreeType
// passes only the points that follow, so each callback puts `at` in front as the start and moves
// it to the end.
struct OutlineBuilder {
  GlyphOutline out;
  FontPoint at{};
};

FontPoint to_point(FT_Vector const* v) { return {static_cast<float>(v->x), static_cast<float>(v->y)}; }

// Starts a contour without emitting a segment. Like the other callbacks it returns 0, since any
// other value would stop the decomposition.
int move_to(FT_Vector const* to, void* user) {
  static_cast<OutlineBuilder*>(user)->at = to_point(to);
  return 0;
}
int line_to(FT_Vector const* to, void* user) {
  auto& b = *static_cast<OutlineBuilder*>(user);
  // The leading number is the count of points in the segment, 2 for a line, 3 for a quadratic and
  // 4 for a cubic; rasterize_segment picks its formula by it.
  b.out.segments.push_back({2, {b.at, to_point(to)}});
  b.at = to_point(to);
  return 0;
}
int conic_to(FT_Vector const* control, FT_Vector const* to, void* user) {
  auto& b = *static_cast<OutlineBuilder*>(user);
  b.out.segments.push_back({3, {b.at, to_point(control), to_point(to)}});
  b.at = to_point(to);
  return 0;
}
int cubic_to(FT_Vector const* c1, FT_Vector const* c2, FT_Vector const* to, void* user) {
  auto& b = *static_cast<OutlineBuilder*>(user);
  b.out.segments.push_back({4, {b.at, to_point(c1), to_point(c2), to_point(to)}});
  b.at = to_point(to);
  return 0;
}

}  // namespace

// None both for glyphs that fail to load and for those without contours, such as a space or a
// glyph that exists only as a bitmap; draw_laid_out then tries colour_bitmap.
std::optional<GlyphOutline> LegendFace::outline(std::uint16_t glyph) const {
  if (FT_Load_Glyph(s_->face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
    return std::nullopt;
  FT_GlyphSlot slot = s_->face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_contours <= 0) return std::nullopt;
  // Decomposition closes every contour, so the running sums of each row cancel.
  FT_Outline_Funcs const funcs{move_to, line_to, conic_to, cubic_to, 0, 0};
  OutlineBuilder builder;
  if (FT_Outline_Decompose(&slot->outline, &funcs, &builder) != 0) return std::nullopt;
  // The control box encloses the control points as well as the curve. It may be larger than the
  // ink but never cuts it, which is what draw_outline needs to size its raster.
  FT_BBox box{};
  FT_Outline_Get_CBox(&slot->outline, &box);
  builder.out.x_min = static_cast<float>(box.xMin);
  builder.out.y_min = static_cast<float>(box.yMin);
  builder.out.x_max = static_cast<float>(box.xMax);
  builder.out.y_max = static_cast<float>(box.yMax);
  return std::move(builder.out);
}

// Callers get a face or no return at all, so none of them has an error to handle. Each call opens
// a separate face over the same embedded bytes.
LegendFace open_legend_font() {
  auto face = LegendFace::open(embedded_legend_font());
  if (!face) {
    std::fputs("orbel-graph: the embedded legend font does not open (a defect of this build)\n", stderr);
    std::abort();
  }
  return std::move(*face);
}

// The cells start at 0 and hold changes in coverage, not coverage. The spare ones at the end take
// what an edge on the right border of the last row adds one column past it.
CoverageRaster::CoverageRaster(std::uint32_t width, std::uint32_t height)
    : width_(width), height_(height), acc_(std::size_t{width} * height + 4, 0.0f) {}

// An edge on the right border adds to the first cell of the next row. That is intended: the
// running sum in each_cell goes on from row to row, so this amount closes what the row before left
// open. Indexes outside the buffer are dropped.
void CoverageRaster::add(std::int64_t row_start, std::int64_t x, float v) {
  std::int64_t const i = row_start + x;
  if (i >= 0 && static_cast<std::uint64_t>(i) < acc_.size()) acc_[static_cast<std::size_t>(i)] += v;
}

// Adds one edge of a closed shape. In each row it crosses, the edge's signed height is spread over
// the cells so that their running sum is the area to the right of the edge. A downward edge at x =
// 1.25 through a full row adds 0.75 to column 1 and 0.25 to column 2: the sum is 0.75 in column 1
// and 1 from column 2 on. An upward edge adds the negative, which ends the shape.
void CoverageRaster::line(FontPoint p0, FontPoint p1) {
  if (!(std::abs(p0.y - p1.y) > 1e-7f)) return;  // horizontal (or NaN): no area
  float dir = 1;
  if (p0.y > p1.y) {
    std::swap(p0, p1);
    dir = -1;
  }
  float const dxdy = (p1.x - p0.x) / (p1.y - p0.y);
  float x = p0.x;
  // The part above row 0 is cut off, so x moves along the slope to where the edge crosses y = 0.
  if (p0.y < 0) x -= p0.y * dxdy;
  std::int64_t const y_first = std::max<std::int64_t>(0, core::saturating_cast<std::int64_t>(p0.y));
  std::int64_t const y_end =
      std::min<std::int64_t>(height_, core::saturating_cast<std::int64_t>(std::ceil(p1.y)));
  for (std::int64_t y = y_first; y < y_end; ++y) {
    std::int64_t const row = y * std::int64_t{width_};
    // The height of the edge within this row: 1 for rows it crosses fully, less for the first and
    // last.
    float const dy = std::min(static_cast<float>(y + 1), p1.y) - std::max(static_cast<float>(y), p0.y);
    float const x_next = x + dxdy * dy;
    float const d = dy * dir;
    float const x0 = std::min(x, x_next), x1 = std::max(x, x_next);
    float const x0_floor = std::floor(x0);
    float const x1_ceil = std::ceil(x1);
    auto const x0i = core::saturating_cast<std::int64_t>(x0_floor);
    auto const x1i = core::saturating_cast<std::int64_t>(x1_ceil);
    if (x1i <= x0i + 1) {
      // Within one column: the area splits between it and the next by the
      // segment's mean distance into the column.
      float const xmf = 0.5f * (x + x_next) - x0_floor;
      add(row, x0i, d - d * xmf);
      add(row, x0i + 1, d * xmf);
    } else {
      // Across several columns the first and last get triangles, `a0` and `am`, and the columns
      // between grow by `s`, the height gained per column. For x from 0.5 to 2.5 over a full row,
      // s is 0.5, a0 and am are 0.0625, and the cells get 0.0625, 0.4375, 0.4375 and 0.0625. They
      // add up to 1, the height of the edge, and must do so for a closed contour to cancel.
      float const s = 1.0f / (x1 - x0);
      float const x0f = x0 - x0_floor;
      float const a0 = 0.5f * s * (1 - x0f) * (1 - x0f);
      float const x1f = x1 - x1_ceil + 1;
      float const am = 0.5f * s * x1f * x1f;
      add(row, x0i, d * a0);
      if (x1i == x0i + 2) {
        add(row, x0i + 1, d * (1 - a0 - am));
      } else {
        float const a1 = s * (1.5f - x0f);
        add(row, x0i + 1, d * (a1 - a0));
        for (std::int64_t xi = x0i + 2; xi < x1i - 1; ++xi) add(row, xi, d * s);
        float const a2 = a1 + static_cast<float>(x1i - x0i - 3) * s;
        add(row, x1i - 1, d * (1 - a2 - am));
      }
      add(row, x1i, d * am);
    }
    x = x_next;
  }
}

// Visits the cells row by row with the running sum of the changes. The sum is not reset between
// rows, so it relies on closed contours. Its sign depends on the winding direction, which differs
// between font formats, hence the absolute value. It is not limited to 1 here: contours wound the
// same way add up where they overlap.
void CoverageRaster::each_cell(std::function<void(std::uint32_t, std::uint32_t, float)> const& visit) const {
  float sum = 0;
  std::size_t const cells = std::size_t{width_} * height_;
  for (std::size_t i = 0; i < cells; ++i) {
    sum += acc_[i];
    visit(static_cast<std::uint32_t>(i % width_), static_cast<std::uint32_t>(i / width_), std::abs(sum));
  }
}

namespace {

// Segments flattened into lines in pixel space, finer for larger deviations
// from a straight chord (a quarter pixel at most for quadratics).
void rasterize_segment(CoverageRaster& raster, OutlineSegment const& seg, auto const& place) {
  // The control points are placed in pixels first, so that the number of lines depends on the
  // drawn size, not on font units.
  std::array<FontPoint, 4> p{};
  for (std::uint8_t k = 0; k < seg.points; ++k) p[k] = place(seg.p[k]);
  if (seg.points == 2) {
    raster.line(p[0], p[1]);
    return;
  }
  float dev = 0;
  if (seg.points == 3) {
    dev = std::hypot(p[0].x - 2 * p[1].x + p[2].x, p[0].y - 2 * p[1].y + p[2].y);
  } else {
    dev = std::max(std::hypot(p[0].x - 2 * p[1].x + p[2].x, p[0].y - 2 * p[1].y + p[2].y),
                   std::hypot(p[1].x - 2 * p[2].x + p[3].x, p[1].y - 2 * p[2].y + p[3].y));
  }
  // For a quadratic the curve strays from its chord by dev / 4, and n pieces divide that by n².
  // With dev = 12 the root of 36 gives n = 7 and an error of about 0.06 pixel. The cap of 64
  // bounds the work for huge curves; a dev that is not finite gives a single line, which the
  // raster ignores if its height is NaN.
  int const n = std::clamp(1 + static_cast<int>(std::sqrt(std::isfinite(dev) ? dev * 3.0f : 0.0f)), 1, 64);
  FontPoint prev = p[0];
  for (int i = 1; i <= n; ++i) {
    float const t = static_cast<float>(i) / static_cast<float>(n), u = 1 - t;
    FontPoint q{};
    if (seg.points == 3) {
      q = {u * u * p[0].x + 2 * u * t * p[1].x + t * t * p[2].x, u * u * p[0].y + 2 * u * t * p[1].y + t * t * p[2].y};
    } else {
      float const b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
      q = {b0 * p[0].x + b1 * p[1].x + b2 * p[2].x + b3 * p[3].x, b0 * p[0].y + b1 * p[1].y + b2 * p[2].y + b3 * p[3].y};
    }
    raster.line(prev, q);
    prev = q;
  }
}

// The text's characters; a byte that does not start a valid UTF-8 sequence
// stands for U+FFFD.
std::u32string decode(std::string_view text) {
  std::u32string out;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c = 0;
    std::size_t const len = core::decode_utf8_at(text, i, c);
    if (len == 0) c = U'\uFFFD';
    // A bad byte moves on by one, so the loop always ends and a valid character right after it is
    // still read.
    i += len == 0 ? 1 : len;
    out.push_back(c);
  }
  return out;
}

// Characters that belong to the cluster of what precedes them: marks,
// joiners, variation selectors, emoji modifiers and tags.
bool follows_previous(char32_t c) {
  // These ranges are listed because the category test below would miss some of them: joiners and
  // emoji modifiers are not marks.
  if (c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) ||
      (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F))
    return true;
  hb_unicode_general_category_t const g = hb_unicode_general_category(hb_unicode_funcs_get_default(), c);
  return g == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK || g == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
         g == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

// Embedding levels of the characters in a left-to-right line; all 0 when
// the algorithm cannot run.
std::vector<FriBidiLevel> bidi_levels(std::u32string const& text) {
  // One level per character: even reads left to right, odd right to left. When the algorithm
  // fails, the levels are reset, since it may have written part of them.
  std::vector<FriBidiLevel> levels(text.size(), 0);
  if (text.empty()) return levels;
  auto const n = static_cast<FriBidiStrIndex>(text.size());
  std::vector<FriBidiChar> chars(text.begin(), text.end());
  std::vector<FriBidiCharType> types(text.size());
  std::vector<FriBidiBracketType> brackets(text.size());
  fribidi_get_bidi_types(chars.data(), n, types.data());
  fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
  // The base direction is fixed, not taken from the first strong character, so a label that starts
  // with Arabic is still laid out as a left-to-right line.
  FriBidiParType base = FRIBIDI_PAR_LTR;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, levels.data()) == 0)
    std::fill(levels.begin(), levels.end(), FriBidiLevel{0});
  return levels;
}

// A stretch of the decoded text, counted in characters, not bytes. HB_SCRIPT_COMMON means that no
// character so far has settled the script.
struct TextRun {
  std::size_t start = 0, length = 0;
  LegendFace const* face = nullptr;
  FriBidiLevel level = 0;
  hb_script_t script = HB_SCRIPT_COMMON;
};

// Runs of one face, one embedding level and one script, in text order.
// Common and inherited characters (spaces, digits, punctuation) take the
// script of the run they stand in.
template <class Picker, class ClusterFace>
std::vector<TextRun> text_runs(Picker const& pick, ClusterFace const& cluster_face, std::u32string const& text) {
  // One pass that extends the last run or starts a new one. In a single face, "1a, б" gives two
  // runs: "1a, " starts as common, turns Latin at the "a" and keeps the comma and space, then "б"
  // opens a Cyrillic run.
  std::vector<FriBidiLevel> const levels = bidi_levels(text);
  hb_unicode_funcs_t* const ucd = hb_unicode_funcs_get_default();
  std::vector<std::size_t> const ends = core::grapheme_ends(std::u32string_view(text));
  std::vector<TextRun> runs;
  std::size_t cluster = 0, cluster_start = 0;
  LegendFace const* whole = nullptr;  // the face of the whole cluster, where one has it all
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A new grapheme cluster starts here. One face for the whole cluster keeps a base and its
    // marks in one run, where shaping can join them; a null answer leaves the choice to each
    // character.
    if (i == cluster_start) {
      std::size_t const end = cluster < ends.size() ? ends[cluster] : text.size();
      whole = cluster_face(std::u32string_view(text).substr(i, end - i));
      cluster_start = end;
      ++cluster;
    }
    char32_t const c = text[i];
    LegendFace const* face = whole ? whole : pick(c).face;
    // With no face for the whole cluster, a mark stays with the face of what it sits on rather
    // than going alone to another, but only at the same level, as a run cannot span two.
    if (!whole && i > 0 && follows_previous(c) && !runs.empty() && runs.back().level == levels[i])
      face = runs.back().face;
    hb_script_t script = hb_unicode_script(ucd, c);
    bool const neutral = script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
    if (!runs.empty()) {
      TextRun& last = runs.back();
      bool const same_script = neutral || last.script == script || last.script == HB_SCRIPT_COMMON;
      if (last.face == face && last.level == levels[i] && same_script) {
        // A run that began with neutral characters takes the first real script it meets; the
        // characters already in it are then shaped with that script.
        if (last.script == HB_SCRIPT_COMMON && !neutral) last.script = script;
        ++last.length;
        continue;
      }
    }
    runs.push_back({i, 1, face, levels[i], neutral ? HB_SCRIPT_COMMON : script});
  }
  return runs;
}

// Runs from left to right: each maximal sequence at or above a level is
// reversed, from the highest level down to the lowest odd one.
void visual_order(std::vector<TextRun>& runs) {
  if (runs.empty()) return;
  // Without an odd level, `low_odd` stays above every level and nothing moves. For runs A to E at
  // levels 0, 1, 2, 1, 0, level 2 reverses C alone and level 1 turns B C D into D C B, giving A D
  // C B E. Only the runs are reordered: HarfBuzz returns the glyphs of a right-to-left run in
  // display order already.
  int high = 0, low_odd = 1000;
  for (auto const& r : runs) {
    high = std::max<int>(high, r.level);
    if (r.level % 2 == 1) low_odd = std::min<int>(low_odd, r.level);
  }
  for (int level = high; level >= low_odd && level > 0; --level) {
    for (std::size_t i = 0; i < runs.size();) {
      if (runs[i].level < level) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < runs.size() && runs[j].level >= level) ++j;
      std::reverse(runs.begin() + static_cast<std::ptrdiff_t>(i), runs.begin() + static_cast<std::ptrdiff_t>(j));
      i = j;
    }
  }
}

// Shapes the runs in display order with one shared pen, `out.width`, which ends as the width of
// the text. Glyph positions are pixels at `size` relative to the start of the line, with y
// upwards. Empty text gives no glyphs and width 0.
template <class Picker, class ClusterFace>
LaidOutText lay_out(Picker const& pick, ClusterFace const& cluster_face, std::string_view utf8, float size) {
  std::u32string const text = decode(utf8);
  std::vector<TextRun> runs = text_runs(pick, cluster_face, text);
  visual_order(runs);
  LaidOutText out;
  hb_buffer_t* const buffer = hb_buffer_create();
  for (auto const& run : runs) {
    // Clearing also resets direction and script, so nothing of the run before carries over.
    hb_buffer_clear_contents(buffer);
    // The whole text is context, so joining sees across run boundaries.
    hb_buffer_add_utf32(buffer, reinterpret_cast<std::uint32_t const*>(text.data()), static_cast<int>(text.size()),
                        static_cast<unsigned>(run.start), static_cast<int>(run.length));
    hb_buffer_set_direction(buffer, run.level % 2 == 1 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    if (run.script != HB_SCRIPT_COMMON) hb_buffer_set_script(buffer, run.script);
    // Fills in only what is still unset, such as the script of a run made of neutral characters;
    // the direction set from the level stays.
    hb_buffer_guess_segment_properties(buffer);
    hb_font_t* const font = LegendShaper::font(*run.face);
    hb_shape(font, buffer, nullptr, 0);
    unsigned count = 0;
    hb_glyph_info_t const* info = hb_buffer_get_glyph_infos(buffer, &count);
    hb_glyph_position_t const* pos = hb_buffer_get_glyph_positions(buffer, &count);
    float const s = run.face->scale(size);
    for (unsigned k = 0; k < count; ++k) {
      // Offsets shift only this glyph, while the advance moves the pen for those after it. A mark
      // can thus sit over its base without widening the text.
      out.glyphs.push_back({run.face, static_cast<std::uint16_t>(std::min<std::uint32_t>(info[k].codepoint, 0xFFFF)),
                            out.width + static_cast<float>(pos[k].x_offset) * s,
                            static_cast<float>(pos[k].y_offset) * s});
      out.width += static_cast<float>(pos[k].x_advance) * s;
    }
  }
  hb_buffer_destroy(buffer);
  return out;
}

// Rasterises one glyph in a box just large enough for it and passes every cell on, those with
// coverage 0 included. `s` is pixels per font unit; pen and baseline may lie between pixels.
void draw_outline(GlyphOutline const& outline, float s, float pen, float baseline, CoverageSink const& sink) {
  float const tx = std::trunc(pen);
  float const fx = pen - tx;
  auto const tx_i = core::saturating_cast<std::int64_t>(tx);
  float const ty = std::trunc(baseline);
  float const fy = baseline - ty;
  auto const ty_i = core::saturating_cast<std::int64_t>(ty);
  // Rounding is done on the fraction of the pen, and the whole part added as an integer, so
  // precision holds far from the origin. With pen 10.25 and scaled x from 0.5 to 6.5, left is
  // floor(0.75) + 10 = 10 and right is ceil(6.75) + 10 = 17.
  std::int64_t const left = core::saturating_cast<std::int64_t>(std::floor(outline.x_min * s + fx)) + tx_i;
  std::int64_t const right = core::saturating_cast<std::int64_t>(std::ceil(outline.x_max * s + fx)) + tx_i;
  std::int64_t const top = core::saturating_cast<std::int64_t>(std::floor(fy - outline.y_max * s)) + ty_i;
  std::int64_t const bottom = core::saturating_cast<std::int64_t>(std::ceil(fy - outline.y_min * s)) + ty_i;
  // Legend sizes keep glyph boxes small; a box beyond any image is skipped.
  if (!(right > left && bottom > top && right - left <= 1 << 14 && bottom - top <= 1 << 14)) return;
  CoverageRaster raster(static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top));
  auto const lf = static_cast<float>(left), tf = static_cast<float>(top);
  // Font y grows upwards and image y downwards, hence the minus; subtracting left and top moves
  // the glyph into the raster's own cells.
  auto place = [&](FontPoint p) { return FontPoint{pen + p.x * s - lf, baseline - p.y * s - tf}; };
  for (auto const& seg : outline.segments) rasterize_segment(raster, seg, place);
  raster.each_cell([&](std::uint32_t cx, std::uint32_t cy, float coverage) {
    sink(left + std::int64_t{cx}, top + std::int64_t{cy}, coverage);
  });
}

// The bitmap scaled by `k` (pixels per strike pixel), its origin at the pen
// on the baseline: each pixel the area-weighted mean of the strike pixels it
// covers.
void draw_colour(LegendFace::ColourBitmap const& bm, float k, float pen, float baseline, CoverageSink const& sink,
                 ColourSink const& colour) {
  // Also refuses NaN, and keeps the division by `k` below defined.
  if (!(k > 0) || !std::isfinite(k)) return;
  float const x0 = pen + bm.left * k, y0 = baseline - bm.top * k;
  float const x1 = x0 + static_cast<float>(bm.width) * k, y1 = y0 + static_cast<float>(bm.rows) * k;
  auto const px0 = core::saturating_cast<std::int64_t>(std::floor(x0));
  auto const px1 = core::saturating_cast<std::int64_t>(std::ceil(x1));
  auto const py0 = core::saturating_cast<std::int64_t>(std::floor(y0));
  auto const py1 = core::saturating_cast<std::int64_t>(std::ceil(y1));
  if (px1 - px0 > 1 << 14 || py1 - py0 > 1 << 14) return;
  float const inv = 1.0f / k;
  for (std::int64_t py = py0; py < py1; ++py) {
    // The pixel's edges in strike pixels, cut to the bitmap, so border pixels average in the empty
    // area outside and fade out. At k = 0.125 a full pixel spans 8 by 8 strike pixels: the weights
    // add up to 64, and k * k = 1/64 turns the sum into a mean.
    float const sy0 = std::max(0.0f, (static_cast<float>(py) - y0) * inv);
    float const sy1 = std::min(static_cast<float>(bm.rows), (static_cast<float>(py + 1) - y0) * inv);
    for (std::int64_t px = px0; px < px1; ++px) {
      float const sx0 = std::max(0.0f, (static_cast<float>(px) - x0) * inv);
      float const sx1 = std::min(static_cast<float>(bm.width), (static_cast<float>(px + 1) - x0) * inv);
      std::array<float, 4> sum{};  // premultiplied b, g, r, a
      for (auto sy = static_cast<std::uint32_t>(sy0); static_cast<float>(sy) < sy1 && sy < bm.rows; ++sy) {
        float const wy = std::min(sy1, static_cast<float>(sy + 1)) - std::max(sy0, static_cast<float>(sy));
        for (auto sx = static_cast<std::uint32_t>(sx0); static_cast<float>(sx) < sx1 && sx < bm.width; ++sx) {
          float const w = wy * (std::min(sx1, static_cast<float>(sx + 1)) - std::max(sx0, static_cast<float>(sx)));
          std::uint8_t const* p = &bm.bgra[(std::size_t{sy} * bm.width + sx) * 4];
          for (int c = 0; c < 4; ++c) sum[static_cast<std::size_t>(c)] += w * static_cast<float>(p[c]) / 255.0f;
        }
      }
      // The pixel's area in strike pixels is inv²: the mean is sum / inv².
      float const norm = k * k;
      float const a = std::clamp(sum[3] * norm, 0.0f, 1.0f);
      // Without a colour sink the glyph's alpha goes out as coverage, so an emoji appears as a
      // silhouette.
      if (!colour) {
        sink(px, py, a);
        continue;
      }
      // FreeType's BGRA is premultiplied, while the colour sink gets plain red, green and blue
      // with alpha beside them. Empty pixels are skipped, which also avoids dividing by 0.
      if (a <= 0) continue;
      colour(px, py,
             {std::clamp(sum[2] * norm / a, 0.0f, 1.0f), std::clamp(sum[1] * norm / a, 0.0f, 1.0f),
              std::clamp(sum[0] * norm / a, 0.0f, 1.0f), a});
    }
  }
}

// `size` must be the one the text was laid out with, since glyph positions are already pixels at
// that size. The outline is tried first and the bitmap only without one; a glyph with neither,
// such as a space, draws nothing.
void draw_laid_out(LaidOutText const& text, float size, float x, float baseline, CoverageSink const& sink,
                   ColourSink const& colour) {
  for (auto const& g : text.glyphs) {
    LegendFace const& face = *g.face;
    float const s = face.scale(size);
    float const pen = x + g.x, base = baseline - g.y;
    if (auto outline = face.outline(g.glyph)) {
      draw_outline(*outline, s, pen, base, sink);
    } else if (auto bitmap = face.colour_bitmap(g.glyph)) {
      // The strike's em is the face's em at this size.
      draw_colour(*bitmap, s * face.units_per_em() / bitmap->ppem, pen, base, sink, colour);
    }
  }
}

// This and fonts_face give lay_out and characters_without one way to ask for a character's face
// and glyph. The returned function refers to its argument, which must outlive it.
auto single_face(LegendFace const& face) {
  return [&face](char32_t c) { return LegendFonts::Pick{&face, face.glyph(c)}; };
}

auto fonts_face(LegendFonts const& fonts) {
  return [&fonts](char32_t c) { return fonts.pick(c); };
}

// Collects the characters that `pick` answers with glyph 0 of the primary face, which is how
// LegendFonts::pick says that no face has them. Each is listed once, in order of first appearance.
// Unlike in decode, bytes that are not UTF-8 are passed over, so a broken label starts no font
// search.
template <class Picker>
std::vector<char32_t> characters_without(Picker const& pick, LegendFace const& primary,
                                         std::span<std::string const> texts) {
  std::vector<char32_t> out;
  for (auto const& text : texts) {
    std::size_t i = 0;
    while (i < text.size()) {
      char32_t c = 0;
      std::size_t const len = core::decode_utf8_at(text, i, c);
      i += len == 0 ? 1 : len;
      if (len == 0) continue;
      LegendFonts::Pick const p = pick(c);
      // Characters drawn as nothing (spaces, controls) need no glyph.
      bool const blank = c < 0x20 || c == 0x7F || core::is_unicode_white_space(c);
      if (!blank && p.face == &primary && p.glyph == 0 && std::find(out.begin(), out.end(), c) == out.end())
        out.push_back(c);
    }
  }
  return out;
}

std::string hex_list(std::span<char32_t const> characters) {
  std::string out;
  for (char32_t c : characters) out += fmt::format("{}{:x}", out.empty() ? "" : " ", static_cast<std::uint32_t>(c));
  return out;
}

}  // namespace

// With a single face there is nothing to choose: the cluster lookup always answers null, and every
// character gets this face, shaped as the missing glyph where it has none.
LaidOutText lay_out_legend_text(LegendFace const& face, std::string_view text, float size) {
  return lay_out(single_face(face), [](std::u32string_view) { return static_cast<LegendFace const*>(nullptr); }, text,
                 size);
}

LaidOutText lay_out_legend_text(LegendFonts const& fonts, std::string_view text, float size) {
  return lay_out(fonts_face(fonts), [&fonts](std::u32string_view cluster) { return fonts.face_for_cluster(cluster); },
                 text, size);
}

// Shapes the whole text and keeps nothing, so drawing it afterwards shapes it again. Adding up
// advances would miss kerning and ligatures.
float measure_legend_text(LegendFace const& face, std::string_view text, float size) {
  return lay_out_legend_text(face, text, size).width;
}

// The empty colour sink makes draw_colour send alpha to `sink`.
void draw_legend_text(LegendFace const& face, std::string_view text, float size, float x, float baseline,
                      CoverageSink const& sink) {
  draw_laid_out(lay_out_legend_text(face, text, size), size, x, baseline, sink, {});
}

float measure_legend_text(LegendFonts const& fonts, std::string_view text, float size) {
  return lay_out_legend_text(fonts, text, size).width;
}

void draw_legend_text(LegendFonts const& fonts, std::string_view text, float size, float x, float baseline,
                      CoverageSink const& sink, ColourSink const& colour) {
  draw_laid_out(lay_out_legend_text(fonts, text, size), size, x, baseline, sink, colour);
}

LegendFonts::LegendFonts(LegendFace primary) : primary_(std::move(primary)) {}

// The bytes go on the heap before the face is opened, because the face reads them in place: their
// address must survive later additions to the list. If they do not open as a font, nothing is
// added. The order of additions is the order pick tries.
bool LegendFonts::add_fallback(std::string bytes) {
  auto kept = std::make_unique<std::string>(std::move(bytes));
  auto face = LegendFace::open(
      std::span<std::uint8_t const>(reinterpret_cast<std::uint8_t const*>(kept->data()), kept->size()));
  if (!face) return false;
  bytes_.push_back(std::move(kept));
  faces_.push_back(std::move(*face));
  return true;
}

// The primary face wins whenever it has the character, then the fallbacks in order. When none has
// it, the answer is the primary with glyph 0, never a null face; characters_without and text_runs
// rely on that. The pointers lead into this object, so they must not be used after it is moved or
// destroyed.
LegendFonts::Pick LegendFonts::pick(char32_t c) const {
  if (std::uint16_t const g = primary_.glyph(c); g != 0) return {&primary_, g};
  for (auto const& face : faces_)
    if (std::uint16_t const g = face.glyph(c); g != 0) return {&face, g};
  return {&primary_, 0};
}

// The first face that has every character of the cluster. With a letter in the primary face and
// its accent only in a fallback, a fallback holding both wins, so the accent can attach. Joiners
// and variation selectors show nothing themselves and do not count against a face. Null when no
// face has it all.
LegendFace const* LegendFonts::face_for_cluster(std::u32string_view cluster) const {
  auto has_all = [&](LegendFace const& face) {
    return std::all_of(cluster.begin(), cluster.end(), [&](char32_t c) {
      bool const hidden = c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
      return hidden || face.glyph(c) != 0;
    });
  };
  if (has_all(primary_)) return &primary_;
  for (auto const& face : faces_)
    if (has_all(face)) return &face;
  return nullptr;
}

std::vector<char32_t> characters_without_glyph(LegendFace const& face, std::span<std::string const> texts) {
  return characters_without(single_face(face), face, texts);
}

std::vector<char32_t> characters_without_face(LegendFonts const& fonts, std::span<std::string const> texts) {
  return characters_without(fonts_face(fonts), fonts.primary(), texts);
}

// Answers are kept per pattern for the life of the process, failures included, so a font installed
// later is not noticed. The same characters in another order form another pattern.
std::optional<std::string> fontconfig_font_for(std::span<char32_t const> characters) {
  if (characters.empty()) return std::nullopt;
  std::string const pattern = ":charset=" + hex_list(characters);
  // The panel is measured before it is drawn: each pattern is asked once.
  static std::mutex lock;
  static std::map<std::string, std::optional<std::string>> answers;
  {
    std::lock_guard<std::mutex> const held(lock);
    if (auto it = answers.find(pattern); it != answers.end()) return it->second;
  }
  // The search runs without this lock, so a slow lookup does not hold up cached answers. Two
  // threads may then search for the same pattern; emplace keeps the first answer.
  std::optional<std::string> found = render::fontconfig_match_file(pattern);
  std::lock_guard<std::mutex> const held(lock);
  answers.emplace(pattern, found);
  return found;
}

namespace {

// A coarse script of a code point for the face search: its block of 128
// code points, except that the large ranges one face covers whole (CJK
// ideographs and their extensions, Hangul syllables, Yi, the emoji planes)
// count as one script each.
std::uint32_t script_of(char32_t c) {
  // U+0915 and U+0939 both give 18, U+0980 gives 19. The shift by 8 keeps the named groups apart
  // from plain blocks: the highest code point gives 0x21FF, far below 0x4E00 << 8.
  auto const u = static_cast<std::uint32_t>(c);
  if ((u >= 0x3400 && u <= 0x4DBF) || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) ||
      (u >= 0x20000 && u <= 0x3FFFF))
    return 0x4E00u << 8;
  if (u >= 0xAC00 && u <= 0xD7AF) return 0xAC00u << 8;
  if (u >= 0xA000 && u <= 0xA4CF) return 0xA000u << 8;
  if (u >= 0x1F000 && u <= 0x1FAFF) return 0x1F000u << 8;
  return u >> 7;
}

}  // namespace

// Starts with the embedded face and adds fallbacks only for characters the texts hold and it
// lacks. Without such characters, or without a finder, no lookup is made. Characters that no face
// was found for are no error: they stay missing, and characters_without_face reports them.
LegendFonts open_legend_fonts(std::span<std::string const> texts, LegendFontFinder const& find) {
  LegendFonts fonts(open_legend_font());
  std::vector<char32_t> missing = characters_without_glyph(fonts.primary(), texts);
  if (missing.empty() || !find) return fonts;
  std::vector<std::string> tried;
  // A face that has none of the characters asked for adds nothing.
  auto take = [&](std::span<char32_t const> asked) {
    auto path = find(asked);
    // A path is used once, even if it could not be read or did not help, so the same file is not
    // loaded again when lookups agree.
    if (!path || std::find(tried.begin(), tried.end(), *path) != tried.end()) return;
    tried.push_back(*path);
    std::string bytes;
    if (!core::read_file_text(path->c_str(), bytes)) return;
    // The candidate is tested in a separate set, so a useless face never enters `fonts`. The
    // characters asked for are missing from the embedded face, so a glyph other than 0 can only
    // come from the candidate. The probe gets a copy of the bytes; the original is moved in once
    // it has proved useful.
    LegendFonts probe(open_legend_font());
    if (!probe.add_fallback(bytes)) return;
    bool const helps = std::any_of(asked.begin(), asked.end(), [&](char32_t c) { return probe.pick(c).glyph != 0; });
    if (helps) fonts.add_fallback(std::move(bytes));
  };
  take(missing);
  // Then a lookup for each script still missing, however many the texts
  // hold: the first character still without a face is asked for alone, and
  // what the face found covers is dropped from what is left. A script where
  // a lookup found nothing (`script_of`) is not asked for again, so that a
  // thousand ideographs no installed face has cost one lookup, not a
  // thousand; every character is asked for at most once.
  std::string joined;
  // The newline keeps a sequence cut off at the end of one text from merging with the start of the
  // next, and counts as white space, so it asks for no font itself.
  for (auto const& t : texts) joined += t, joined += '\n';
  std::vector<std::string> const one{joined};
  std::set<char32_t> asked;
  std::set<std::uint32_t> unfound;
  for (std::vector<char32_t> left = characters_without_face(fonts, one); !left.empty();) {
    auto const next = std::find_if(left.begin(), left.end(), [&](char32_t c) {
      return !asked.contains(c) && !unfound.contains(script_of(c));
    });
    // What is left has been asked for or shares a script with a failed lookup. Each round before
    // this adds a new character to `asked`, so the loop ends.
    if (next == left.end()) break;
    asked.insert(*next);
    take(std::span<char32_t const>(&*next, 1));
    std::vector<char32_t> now = characters_without_face(fonts, one);
    if (std::find(now.begin(), now.end(), *next) != now.end()) unfound.insert(script_of(*next));
    // `next` points into `left`, so the list is replaced only after its last use.
    left = std::move(now);
  }
  return fonts;
}

// Names at most 8 characters and marks the rest with an ellipsis, so the message stays short.
// Codes have at least four digits, as in U+0915 or U+1F600.
std::string missing_font_note(std::span<char32_t const> characters) {
  std::string list;
  std::size_t const shown = std::min<std::size_t>(characters.size(), 8);
  for (std::size_t i = 0; i < shown; ++i)
    list += fmt::format("{}U+{:04X}", i ? ", " : "", static_cast<std::uint32_t>(characters[i]));
  if (characters.size() > shown) list += ", …";
  return fmt::format("no font on this system has {}", list);
}

}  // namespace orbel::render
