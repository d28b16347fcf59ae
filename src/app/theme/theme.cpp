#include "app/theme/theme.hpp"

#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <chrono>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/facade.hpp"
#include "app/theme/font_data.hpp"
#include "app/theme/font_fallback.hpp"
#include "core/log.hpp"

namespace orbel::app::theme {
namespace {

// What the embedded faces are asked for: Latin, general punctuation, arrows,
// mathematical operators and shapes; each face claims only the code points
// of these it has, so that a fallback face draws the others.
constexpr ImWchar kEmbeddedRanges[] = {0x0020, 0x024F, 0x0300, 0x036F, 0x0370, 0x03FF, 0x0400, 0x04FF,
                                       0x1E00, 0x1EFF, 0x2000, 0x214F, 0x2190, 0x23FF, 0x2500, 0x25FF,
                                       0};
constexpr ImWchar kArabicRanges[] = {0x0600, 0x06FF, 0x0750, 0x077F, 0x08A0, 0x08FF,
                                     0xFB50, 0xFDFF, 0xFE70, 0xFEFF, 0};
// ▸ ∅ ᵢ ⱼ and the blocks around them.
constexpr ImWchar kSymbolRanges[] = {0x1D00, 0x1DBF, 0x2190, 0x22FF, 0x25A0, 0x25FF, 0x2C60, 0x2C7F, 0};

// Dear ImGui's common CJK ranges (Chinese simplified common, Japanese,
// Korean) as one list, built once.
ImWchar const* cjk_ranges() {
  static ImVector<ImWchar> const ranges = [] {
    ImFontAtlas scratch;
    ImFontGlyphRangesBuilder b;
    b.AddRanges(scratch.GetGlyphRangesChineseSimplifiedCommon());
    b.AddRanges(scratch.GetGlyphRangesJapanese());
    b.AddRanges(scratch.GetGlyphRangesKorean());
    ImVector<ImWchar> out;
    b.BuildRanges(&out);
    return out;
  }();
  return ranges.Data;
}

bool in_ranges(ImWchar const* ranges, unsigned cp) {
  for (; ranges[0] != 0; ranges += 2)
    if (cp >= ranges[0] && cp <= ranges[1]) return true;
  return false;
}

// True when the face in `bytes` (first face of a collection) maps `cp`.
// The answers are kept: the bytes live as long as the process (embedded, or
// the fallbacks found once), and every rebuild asks the same questions.
bool face_has(std::span<std::uint8_t const> bytes, unsigned cp) {
  struct Asked {
    std::uint8_t const* data;
    std::size_t size;
    unsigned cp;
    bool has;
  };
  static std::vector<Asked> asked;  // UI thread only
  for (Asked const& a : asked)
    if (a.data == bytes.data() && a.size == bytes.size() && a.cp == cp) return a.has;
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return false;
  FT_Face face = nullptr;
  bool has = false;
  if (FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) == 0) {
    has = FT_Get_Char_Index(face, cp) != 0;
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  asked.push_back({bytes.data(), bytes.size(), cp, has});
  return has;
}

// The parts of `wanted` (an atlas range list) that the face in `bytes` maps,
// as an atlas range list. A face asked only for what it has never stands in
// front of a later face that has a letter, and the atlas holds no empty
// slots. The lists are kept for the process: the atlas points into them, and
// every rebuild asks the same questions.
ImWchar const* covered_ranges(std::span<std::uint8_t const> bytes, ImWchar const* wanted) {
  struct Asked {
    std::uint8_t const* data;
    std::size_t size;
    ImWchar const* wanted;
    std::vector<ImWchar> ranges;
  };
  static std::list<Asked> asked;  // UI thread only; a list keeps each answer in place
  for (Asked const& a : asked)
    if (a.data == bytes.data() && a.size == bytes.size() && a.wanted == wanted) return a.ranges.data();
  std::vector<ImWchar> out;
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&lib) == 0) {
    if (FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) == 0) {
      FT_UInt index = 0;
      for (FT_ULong cp = FT_Get_First_Char(face, &index); index != 0; cp = FT_Get_Next_Char(face, cp, &index)) {
        if (cp > 0xFFFF) break;  // the atlas's code points are 16-bit
        if (!in_ranges(wanted, static_cast<unsigned>(cp))) continue;
        auto const c = static_cast<ImWchar>(cp);
        if (!out.empty() && out.back() + 1 == c) {
          out.back() = c;
        } else {
          out.push_back(c);
          out.push_back(c);
        }
      }
      FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
  }
  out.push_back(0);
  asked.push_back({bytes.data(), bytes.size(), wanted, std::move(out)});
  return asked.back().ranges.data();
}

// Every range of the scripts fontconfig is asked to cover, as one list.
ImWchar const* script_ranges() {
  static std::vector<ImWchar> const ranges = [] {
    std::vector<ImWchar> out;
    for (ScriptRanges const& script : fallback_scripts())
      for (auto [lo, hi] : script.ranges) {
        out.push_back(static_cast<ImWchar>(lo));
        out.push_back(static_cast<ImWchar>(hi));
      }
    out.push_back(0);
    return out;
  }();
  return ranges.data();
}

struct Source {
  std::span<std::uint8_t const> bytes;
  ImWchar const* ranges;
};

struct ThemeFonts {
  bool fallbacks_searched = false;
  FallbackFonts fallbacks;  // bytes live as long as the process: the atlas points into them
  bool with_fallbacks = true;
  float built_ppp = 0.0f;
};

ThemeFonts& theme_fonts() {
  static ThemeFonts fonts;
  return fonts;
}

std::span<std::uint8_t const> bytes_of(std::string const& s) {
  return {reinterpret_cast<std::uint8_t const*>(s.data()), s.size()};
}

std::span<std::uint8_t const> bytes_of(std::optional<std::string> const& s) {
  if (!s) return {};
  return {reinterpret_cast<std::uint8_t const*>(s->data()), s->size()};
}

// Symbols the window's own texts use that the embedded faces lack. Where no
// face of the atlas has one (no fallback face on the machine, or none that
// maps it), the theme draws it as a shape in a glyph of its own, so that it
// never reads as the fallback "?". The modifier glyphs ⌃ ⌘ ⌥ ⇧ are not among
// them: every text holding one is shown through format_shortcut, which
// spells them as words.
enum class DrawnShape : std::uint8_t { RightTriangle, EmptySet, Delta };
struct DrawnSymbol {
  unsigned cp;
  DrawnShape shape;
  float side_em;     // the square glyph's side
  float advance_em;  // its advance, the side centred in it
  char centre_on;    // the letter whose height centre the symbol's centre meets
};
constexpr DrawnSymbol kDrawnSymbols[] = {{0x25B8, DrawnShape::RightTriangle, 0.42f, 0.62f, 'x'},
                                         {0x2205, DrawnShape::EmptySet, 0.66f, 0.80f, 'H'},
                                         {0x0394, DrawnShape::Delta, 0.66f, 0.74f, 'H'}};

struct PendingSymbol {
  ImFont* font;
  int rect;
  DrawnSymbol symbol;
  float stroke_px;
};

// Filled in by `add_family`, painted once the atlas is built.
std::vector<PendingSymbol>& pending_symbols() {
  static std::vector<PendingSymbol> pending;  // UI thread only
  return pending;
}

float symbol_segment_distance(float px, float py, float ax, float ay, float bx, float by) {
  float const dx = bx - ax, dy = by - ay;
  float t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
  t = std::clamp(t, 0.0f, 1.0f);
  return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

// Whether the point (x, y) of the unit square (y downwards) is ink; `half`
// is half the stroke width in the same units.
bool shape_covers(DrawnShape shape, float x, float y, float half) {
  switch (shape) {
    case DrawnShape::RightTriangle: {
      // Apex right at mid-height; the left edge at x = 0.12.
      if (x < 0.12f) return false;
      float const reach = 0.88f * (1.0f - (x - 0.12f) / 0.80f);
      return std::abs(y - 0.5f) <= reach * 0.5f * 0.95f && x <= 0.92f;
    }
    case DrawnShape::EmptySet: {
      float const r = std::hypot(x - 0.5f, y - 0.5f);
      return std::abs(r - 0.34f) <= half || symbol_segment_distance(x, y, 0.14f, 0.92f, 0.86f, 0.08f) <= half;
    }
    case DrawnShape::Delta: {
      // A triangle's outline, apex up, its base on the glyph's bottom.
      constexpr float top = 0.06f, base = 0.94f, spread = 0.46f / (base - top);
      if (y < top || y > base) return false;
      float const reach = spread * (y - top), from_middle = std::abs(x - 0.5f);
      if (from_middle > reach) return false;
      // A side's stroke measured across, for its slope.
      float const across = 2.0f * half * std::sqrt(1.0f + spread * spread);
      return y >= base - 2.0f * half || from_middle >= reach - across;
    }
  }
  return false;
}

// The atlas packs added rectangles edge to edge, where it keeps glyphs
// kGlyphPadding apart: each drawn symbol's rectangle carries a blank margin
// of its own, so that a widened quad (widen_glyph_quads) samples no
// neighbour's ink.
constexpr int kSymbolMargin = 2;

// Each pending symbol's shape into the built atlas, four by four samples a
// texel, and its glyph set on the height centre of its reference letter.
void paint_pending_symbols(ImFontAtlas& atlas) {
  for (PendingSymbol const& p : pending_symbols()) {
    ImFontAtlasCustomRect const* rect = atlas.GetCustomRectByIndex(p.rect);
    if (!rect || !rect->IsPacked()) continue;
    float const side = static_cast<float>(rect->Width - 2 * kSymbolMargin);
    float const half = p.stroke_px * 0.5f / side;
    for (int ty = 0; ty < rect->Height; ++ty)
      for (int tx = 0; tx < rect->Width; ++tx) {
        int ink = 0;
        for (int sy = 0; sy < 4; ++sy)
          for (int sx = 0; sx < 4; ++sx) {
            float const x = (static_cast<float>(tx - kSymbolMargin) + (static_cast<float>(sx) + 0.5f) / 4.0f) / side;
            float const y = (static_cast<float>(ty - kSymbolMargin) + (static_cast<float>(sy) + 0.5f) / 4.0f) / side;
            bool const inside = x >= 0.0f && x <= 1.0f && y >= 0.0f && y <= 1.0f;
            ink += inside && shape_covers(p.symbol.shape, x, y, half);
          }
        auto const alpha = static_cast<unsigned char>(ink * 255 / 16);
        std::size_t const at = static_cast<std::size_t>(rect->Y + ty) * static_cast<std::size_t>(atlas.TexWidth) +
                               static_cast<std::size_t>(rect->X + tx);
        if (atlas.TexPixelsAlpha8) atlas.TexPixelsAlpha8[at] = alpha;
        if (atlas.TexPixelsRGBA32) atlas.TexPixelsRGBA32[at] = IM_COL32(255, 255, 255, alpha);
      }
    ImFontGlyph* glyph = const_cast<ImFontGlyph*>(p.font->FindGlyphNoFallback(static_cast<ImWchar>(p.symbol.cp)));
    ImFontGlyph const* reference = p.font->FindGlyphNoFallback(static_cast<ImWchar>(p.symbol.centre_on));
    if (!glyph || !reference) continue;
    float const centre = (reference->Y0 + reference->Y1) * 0.5f;
    float const height = glyph->Y1 - glyph->Y0;
    glyph->Y0 = centre - height * 0.5f;
    glyph->Y1 = glyph->Y0 + height;
    // widen_glyph_quads grows every quad by a texel on each side; a drawn
    // symbol's quad starts a texel inside its rectangle, so the widened one
    // is the rectangle itself, never past the atlas's edge where the
    // rectangle lies on it.
    float const du = 1.0f / static_cast<float>(atlas.TexWidth), dv = 1.0f / static_cast<float>(atlas.TexHeight);
    glyph->X0 += 1.0f, glyph->Y0 += 1.0f, glyph->X1 -= 1.0f, glyph->Y1 -= 1.0f;
    glyph->U0 += du, glyph->V0 += dv, glyph->U1 -= du, glyph->V1 -= dv;
  }
  pending_symbols().clear();
}

ImFont* add_family(ImFontAtlas& atlas, EmbeddedFace face, float pixels, bool with_cjk) {
  ThemeFonts const& tf = theme_fonts();
  std::vector<Source> sources{{embedded_face(face), kEmbeddedRanges}};
  if (tf.with_fallbacks) {
    if (with_cjk && tf.fallbacks.unicode) sources.push_back({bytes_of(tf.fallbacks.unicode), cjk_ranges()});
    if (tf.fallbacks.arabic) sources.push_back({bytes_of(tf.fallbacks.arabic), kArabicRanges});
    if (tf.fallbacks.symbol) sources.push_back({bytes_of(tf.fallbacks.symbol), kSymbolRanges});
    for (std::string const& face_bytes : tf.fallbacks.scripts) sources.push_back({bytes_of(face_bytes), script_ranges()});
  }
  for (Source& s : sources) s.ranges = covered_ranges(s.bytes, s.ranges);
  ImFont* font = nullptr;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    // A fallback face with nothing to give is left out of the atlas.
    if (i > 0 && sources[i].ranges[0] == 0) continue;
    ImFontConfig cfg;
    cfg.FontDataOwnedByAtlas = false;
    cfg.MergeMode = i > 0;
    cfg.OversampleH = 1;
    cfg.PixelSnapH = false;
    ImFont* f = atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(sources[i].bytes.data()),
                                           static_cast<int>(sources[i].bytes.size()), pixels, &cfg,
                                           sources[i].ranges);
    if (i == 0) font = f;
  }
  // The embedded faces have no thin space, which every grouped count uses:
  // without a glyph it would draw as the fallback "?".
  for (unsigned cp : {0x2009u, 0x202Fu}) {
    bool covered = false;
    for (auto const& s : sources) covered = covered || (in_ranges(s.ranges, cp) && face_has(s.bytes, cp));
    if (!covered) atlas.AddCustomRectFontGlyph(font, static_cast<ImWchar>(cp), 1, 1, pixels / 5.0f);
  }
  for (DrawnSymbol const& symbol : kDrawnSymbols) {
    bool covered = false;
    for (auto const& s : sources)
      covered = covered || (in_ranges(s.ranges, symbol.cp) && face_has(s.bytes, symbol.cp));
    if (covered) continue;
    int const side = std::max(3, static_cast<int>(std::lround(pixels * symbol.side_em)));
    float const advance = std::round(pixels * symbol.advance_em);
    int const outer = side + 2 * kSymbolMargin;
    ImVec2 const offset(std::floor((advance - static_cast<float>(side)) * 0.5f) - kSymbolMargin, 0);
    int const rect = atlas.AddCustomRectFontGlyph(font, static_cast<ImWchar>(symbol.cp), outer, outer, advance, offset);
    pending_symbols().push_back({font, rect, symbol, std::max(1.0f, pixels / 12.0f)});
  }
  return font;
}

// The 1-pixel blank glyphs `add_family` adds for the thin spaces.
bool added_blank(ImFontGlyph const& g) {
  return (g.Codepoint == 0x2009 || g.Codepoint == 0x202F) && g.Visible != 0 && g.X1 - g.X0 <= 1.0f;
}

// The builder rounds advances to whole pixels, so a face's space may come out
// no wider than a fifth of an em: the added blank thin spaces are kept to at
// most four fifths of the space as baked, so that they stay narrower.
void narrow_blank_spaces(ImFont& font) {
  ImFontGlyph const* space = font.FindGlyphNoFallback(' ');
  if (!space) return;
  float const most = space->AdvanceX * 0.8f;
  for (ImFontGlyph& g : font.Glyphs) {
    // Only the added blanks: a fallback face's own thin space keeps its width.
    if (!added_blank(g) || g.AdvanceX <= most) continue;
    g.AdvanceX = most;
    if (g.Codepoint < static_cast<unsigned>(font.IndexAdvanceX.Size)) font.IndexAdvanceX[static_cast<int>(g.Codepoint)] = most;
  }
}

// Text is drawn smaller than it is baked (13-pixel faces at 10 to 12 points)
// and the texture is sampled between texels. A quad under one pixel in
// height or width covers no pixel centre at some positions and is not drawn
// at all: the 1-pixel bar of "-" in "1.87e-4" at 10.5 points vanished. Each
// glyph's quad is widened by one blank texel on every side, so that it spans
// pixel centres at any position and the sampling blends its ink into them;
// the packing leaves two blank texels between glyphs, so the widened quads
// never reach a neighbour.
constexpr int kGlyphPadding = 2;

void widen_glyph_quads(ImFontAtlas const& atlas, ImFont& font) {
  float const du = 1.0f / static_cast<float>(atlas.TexWidth), dv = 1.0f / static_cast<float>(atlas.TexHeight);
  for (ImFontGlyph& g : font.Glyphs) {
    if (g.Visible == 0 || added_blank(g)) continue;
    g.X0 -= 1.0f, g.Y0 -= 1.0f, g.X1 += 1.0f, g.Y1 += 1.0f;
    g.U0 -= du, g.V0 -= dv, g.U1 += du, g.V1 += dv;
  }
}

void build_fonts(float ppp) {
  ImGuiIO& io = ImGui::GetIO();
  ImFontAtlas& atlas = *io.Fonts;
  atlas.Clear();
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  // Light hinting: glyphs snap to the pixel grid vertically only, keeping
  // the faces' own shapes and spacing, and FreeType runs no font bytecode,
  // which makes the build about four times quicker than full hinting.
  atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
  atlas.TexGlyphPadding = kGlyphPadding;
  pending_symbols().clear();
  std::array<ImFont*, kFamilyCount> fonts{};
  fonts[static_cast<int>(Family::Proportional)] =
      add_family(atlas, EmbeddedFace::Regular, baked_size_points(Family::Proportional) * ppp, true);
  fonts[static_cast<int>(Family::Monospace)] =
      add_family(atlas, EmbeddedFace::Mono, baked_size_points(Family::Monospace) * ppp, false);
  fonts[static_cast<int>(Family::Medium)] =
      add_family(atlas, EmbeddedFace::Medium, baked_size_points(Family::Medium) * ppp, false);
  fonts[static_cast<int>(Family::Light)] =
      add_family(atlas, EmbeddedFace::Light, baked_size_points(Family::Light) * ppp, false);
  auto const t0 = std::chrono::steady_clock::now();
  atlas.Build();
  // The atlas is one texture: its size against the GPU's limit, and the
  // build's share of the start-up, are what a CJK face changes.
  core::log_debug("orbel_app::theme", "font atlas {}x{} texels, {} glyphs in the body font, built in {} ms",
                  atlas.TexWidth, atlas.TexHeight, fonts[0]->Glyphs.Size,
                  std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
  paint_pending_symbols(atlas);
  for (ImFont* f : fonts) {
    narrow_blank_spaces(*f);
    widen_glyph_quads(atlas, *f);
  }
  for (int i = 0; i < kFamilyCount; ++i) {
    // The toolkit's own widgets draw the proportional font at the body size.
    fonts[i]->Scale = (i == 0 ? kBody.size / baked_size_points(Family::Proportional) : 1.0f) / ppp;
    install_family_font(static_cast<Family>(i), fonts[i]);
  }
  io.FontDefault = fonts[0];
  theme_fonts().built_ppp = ppp;
}

ImVec4 straight(Premultiplied p) {
  return ImGui::ColorConvertU32ToFloat4(straight_from_premultiplied(p.r, p.g, p.b, p.a));
}

void install_style() {
  ImGuiStyle& s = ImGui::GetStyle();
  s = ImGuiStyle();
  ImGui::StyleColorsDark(&s);
  s.Alpha = 1.0f;
  s.DisabledAlpha = kDisabledAlpha;
  s.WindowRounding = 0.0f;
  s.ChildRounding = kRadius;
  s.FrameRounding = kRadius;
  s.PopupRounding = kRadius;
  s.GrabRounding = kRadius;
  s.TabRounding = kRadius;
  s.ScrollbarRounding = kRadius;
  s.WindowBorderSize = 0.0f;
  s.PopupBorderSize = 1.0f;
  s.FrameBorderSize = 0.0f;
  s.WindowPadding = ImVec2(10, 10);
  s.FramePadding = ImVec2(8, 4);
  s.ItemSpacing = ImVec2(8, 6);
  s.ItemInnerSpacing = ImVec2(6, 4);
  s.ScrollbarSize = 10.0f;
  s.GrabMinSize = 8.0f;
  ImVec4* c = s.Colors;
  ImVec4 const text = ImGui::ColorConvertU32ToFloat4(kText);
  ImVec4 const glass = straight(kGlassFill);
  c[ImGuiCol_Text] = text;
  c[ImGuiCol_TextDisabled] = ImGui::ColorConvertU32ToFloat4(kHint);
  // The panel colour: the glass pass recognises it in the frame's shapes.
  c[ImGuiCol_WindowBg] = glass;
  c[ImGuiCol_ChildBg] = glass;
  c[ImGuiCol_PopupBg] = glass;
  c[ImGuiCol_MenuBarBg] = glass;
  c[ImGuiCol_Border] = ImVec4(1, 1, 1, 0.08f);
  c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_FrameBg] = ImVec4(1, 1, 1, 0.06f);
  c[ImGuiCol_FrameBgHovered] = ImVec4(1, 1, 1, 0.10f);
  c[ImGuiCol_FrameBgActive] = ImVec4(1, 1, 1, 0.14f);
  c[ImGuiCol_TitleBg] = ImGui::ColorConvertU32ToFloat4(kOpaquePanel);
  c[ImGuiCol_TitleBgActive] = ImGui::ColorConvertU32ToFloat4(kOpaquePanel);
  c[ImGuiCol_TitleBgCollapsed] = ImGui::ColorConvertU32ToFloat4(kOpaquePanel);
  c[ImGuiCol_ScrollbarBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_ScrollbarGrab] = ImVec4(1, 1, 1, 0.12f);
  c[ImGuiCol_ScrollbarGrabHovered] = ImVec4(1, 1, 1, 0.20f);
  c[ImGuiCol_ScrollbarGrabActive] = ImVec4(1, 1, 1, 0.28f);
  c[ImGuiCol_CheckMark] = text;
  c[ImGuiCol_SliderGrab] = ImVec4(text.x, text.y, text.z, 0.7f);
  c[ImGuiCol_SliderGrabActive] = text;
  c[ImGuiCol_Button] = ImVec4(1, 1, 1, 0.06f);
  c[ImGuiCol_ButtonHovered] = ImVec4(1, 1, 1, 0.12f);
  c[ImGuiCol_ButtonActive] = ImVec4(1, 1, 1, 0.18f);
  c[ImGuiCol_Header] = ImVec4(1, 1, 1, 0.08f);
  c[ImGuiCol_HeaderHovered] = ImVec4(1, 1, 1, 0.12f);
  c[ImGuiCol_HeaderActive] = ImVec4(1, 1, 1, 0.16f);
  c[ImGuiCol_Separator] = ImVec4(1, 1, 1, 0.08f);
  c[ImGuiCol_SeparatorHovered] = ImVec4(1, 1, 1, 0.20f);
  c[ImGuiCol_SeparatorActive] = ImVec4(1, 1, 1, 0.30f);
  c[ImGuiCol_ResizeGrip] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_ResizeGripHovered] = ImVec4(1, 1, 1, 0.12f);
  c[ImGuiCol_ResizeGripActive] = ImVec4(1, 1, 1, 0.20f);
  c[ImGuiCol_Tab] = ImVec4(1, 1, 1, 0.0f);
  c[ImGuiCol_TabHovered] = ImVec4(1, 1, 1, 0.10f);
  c[ImGuiCol_TabActive] = ImVec4(1, 1, 1, 0.14f);
  c[ImGuiCol_TabUnfocused] = ImVec4(1, 1, 1, 0.0f);
  c[ImGuiCol_TabUnfocusedActive] = ImVec4(1, 1, 1, 0.10f);
  c[ImGuiCol_TableHeaderBg] = ImVec4(1, 1, 1, 0.05f);
  c[ImGuiCol_TableBorderStrong] = ImVec4(1, 1, 1, 0.10f);
  c[ImGuiCol_TableBorderLight] = ImVec4(1, 1, 1, 0.06f);
  c[ImGuiCol_TableRowBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_TableRowBgAlt] = ImVec4(1, 1, 1, 0.03f);
  c[ImGuiCol_TextSelectedBg] = ImVec4(1, 1, 1, 0.20f);
  c[ImGuiCol_NavHighlight] = ImVec4(text.x, text.y, text.z, 0.6f);
  c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 0.5f);
}

}  // namespace

float baked_size_points(Family family) {
  switch (family) {
    case Family::Proportional:
    case Family::Medium: return 13.0f;
    case Family::Light: return 26.0f;
    case Family::Monospace: return 12.0f;
  }
  return 13.0f;
}

void install_theme(bool look_for_fallbacks) {
  ThemeFonts& tf = theme_fonts();
  tf.with_fallbacks = look_for_fallbacks;
  if (look_for_fallbacks && !tf.fallbacks_searched) {
    tf.fallbacks = find_fallback_fonts(wide_coverage_candidates());
    tf.fallbacks_searched = true;
  }
  float const ppp = ImGui::GetIO().DisplayFramebufferScale.x > 0.0f ? ImGui::GetIO().DisplayFramebufferScale.x : 1.0f;
  build_fonts(ppp);
  install_style();
}

bool rebuild_fonts_if_scale_changed(float pixels_per_point) {
  if (!(pixels_per_point > 0.0f) || pixels_per_point == theme_fonts().built_ppp) return false;
  build_fonts(pixels_per_point);
  return true;
}

SizedFont medium_font(float size) { return {family_font(Family::Medium), size}; }

}  // namespace orbel::app::theme
