/*
 * Checks what the embedded faces give each font family with no system fallback merged in: names,
 * sizes, blanks, symbols and drawn coverage. Each test first opens a GUI harness, because the
 * theme installs into its ImGui context, then installs the theme and builds the atlas, and only
 * then looks glyphs up. Results are read from glyph records, from atlas pixels, or from the
 * vertices that drawn text adds to a draw list. One test takes its list of characters from a scan
 * of the program's own sources.
 */
#include "app/theme/theme.hpp"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <limits>
#include <string>

#include "app/kit/facade.hpp"
#include "app/support/gui_harness.hpp"
#include "app/theme/font_data.hpp"
#include "app/ui/menus/shortcut_rows.hpp"
#include "test_paths.hpp"

namespace orbel::app::theme {
namespace {

// Family and style names from the face's own name table.
std::string face_names(void const* data, int size) {
  // Gives "family / style", or an empty string when FreeType cannot start or cannot open the
  // bytes. The names belong to the face, so they are copied into the result before the face is
  // released, and the face goes before its library.
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return {};
  FT_Face face = nullptr;
  std::string out;
  if (FT_New_Memory_Face(lib, static_cast<FT_Byte const*>(data), size, 0, &face) == 0) {
    out = std::string(face->family_name) + " / " + face->style_name;
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  return out;
}

// The theme installed into the harness's context with the embedded faces alone.
void install_without_fallbacks() {
  install_theme(false);
  ImGuiIO& io = ImGui::GetIO();
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  // Asking for the pixels makes ImGui build the atlas if that has not happened yet; glyph lookups
  // and text measuring need it built.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(1)));
}

// Compares the first source of each family's font with the embedded bytes. Entry 0 is the base
// face; a face merged into the font would come after it, which is why the count is only required
// to be at least one.
TEST(Theme, EachFamilyIsBakedFromItsEmbeddedFace) {
  test::GuiHarness gui;
  install_without_fallbacks();
  struct Case {
    Family family;
    EmbeddedFace face;
    std::string names;
    float baked;
  };
  Case const cases[] = {
      {Family::Proportional, EmbeddedFace::Regular, "Geist / Regular", 13.0f},
      {Family::Medium, EmbeddedFace::Medium, "Geist / Medium", 13.0f},
      {Family::Light, EmbeddedFace::Light, "Geist / Light", 26.0f},
      {Family::Monospace, EmbeddedFace::Mono, "Geist Mono / Regular", 12.0f},
  };
  for (auto const& c : cases) {
    ImFont const* font = family_font(c.family);
    ASSERT_NE(font, nullptr);
    ASSERT_GE(font->ConfigDataCount, 1);
    ImFontConfig const& cfg = font->ConfigData[0];
    // The atlas keeps its own copy of the bytes.
    auto const embedded = embedded_face(c.face);
    // The sizes must agree before the memcmp, or it could read past the end of the shorter block.
    ASSERT_EQ(cfg.FontDataSize, static_cast<int>(embedded.size())) << c.names;
    EXPECT_EQ(std::memcmp(cfg.FontData, embedded.data(), embedded.size()), 0) << c.names;
    // The names are read from the atlas's copy, so this also shows that the embedded bytes are a
    // font FreeType can open.
    EXPECT_EQ(face_names(cfg.FontData, cfg.FontDataSize), c.names);
    EXPECT_FLOAT_EQ(font->FontSize, c.baked) << c.names;
  }
  EXPECT_EQ(medium_font(13.0f).font, family_font(Family::Medium));
  EXPECT_FLOAT_EQ(medium_font(13.0f).size, 13.0f);
  EXPECT_FLOAT_EQ(ImGui::GetStyle().DisabledAlpha, 0.38f);
  EXPECT_FLOAT_EQ(ImGui::GetStyle().FrameRounding, kRadius);
  EXPECT_EQ(ImGui::GetColorU32(ImGuiCol_Text), kText);
}

TEST(Theme, ThinSpaceIsANarrowBlankNeverTheFallbackGlyph) {
  test::GuiHarness gui;
  install_without_fallbacks();
  std::string const thin = "1\u2009234\u2009567", narrow = "1\u202F234\u202F567", spaced = "1 234 567";
  for (Family f : {Family::Proportional, Family::Medium, Family::Light, Family::Monospace}) {
    ImFont* font = family_font(f);
    SCOPED_TRACE(static_cast<int>(f));
    for (ImWchar cp : {ImWchar{0x2009}, ImWchar{0x202F}}) {
      ImFontGlyph const* g = font->FindGlyphNoFallback(cp);
      ASSERT_NE(g, nullptr);
      // A blank may have no quad at all, or one at most a pixel wide. A wider visible quad would
      // be a drawn shape such as the "?" box.
      EXPECT_FALSE(g->Visible && g->X1 > g->X0 + 1.0f);
    }
    if (f == Family::Monospace) continue;  // every advance is the same there
    float const with_space = measure_text(spaced, 12.0f, f).x;
    EXPECT_LT(measure_text(thin, 12.0f, f).x, with_space);
    EXPECT_LT(measure_text(narrow, 12.0f, f).x, with_space);
  }
  // Drawn: no fallback "?" glyph among the text's quads.
  ImFontGlyph const* question = family_font(Family::Proportional)->FindGlyphNoFallback('?');
  ASSERT_NE(question, nullptr);
  std::vector<ImVec2> uvs;
  gui.frame([&] {
    ImGui::Begin("t");
    ImDrawList* list = ImGui::GetWindowDrawList();
    int const before = list->VtxBuffer.Size;
    list->AddText(family_font(Family::Proportional), 12.0f, ImVec2(10, 10), IM_COL32_WHITE, thin.c_str());
    // Only the vertices this AddText call appended are kept; those before the remembered count
    // belong to the window itself.
    for (int i = before; i < list->VtxBuffer.Size; ++i) uvs.push_back(list->VtxBuffer[i].uv);
    ImGui::End();
  });
  // Every glyph has its own rectangle in the atlas, so a vertex at the top-left texture corner of
  // "?" would mean that "?" was drawn in place of a space.
  for (ImVec2 uv : uvs) EXPECT_FALSE(uv.x == question->U0 && uv.y == question->V0);
}

// The code points above ASCII that the string literals of the window's
// sources show (comments left out), each with the first place that uses
// it. A literal is taken as format_shortcut shows it, as every text with a
// modifier glyph is.
std::map<unsigned, std::string> literal_code_points(std::filesystem::path const& root) {
  std::map<unsigned, std::string> out;
  auto add_shown = [&](std::string const& literal, std::string const& where) {
    ui::ShortcutText const spelled = ui::format_shortcut(literal);
    std::string_view const shown = spelled.view();
    for (std::size_t i = 0; i < shown.size(); ++i) {
      auto const lead = static_cast<unsigned char>(shown[i]);
      if (lead < 0x80) continue;
      // The lead byte tells how many bytes follow, and the mask drops its length bits. U+2009 is
      // E2 80 89: two bytes follow, the mask is 0x0F and leaves 2, then 2 becomes 0x80 and 0x80
      // becomes 0x2009.
      int const more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
      unsigned cp = lead & (0x3Fu >> more);
      // The index moves inside this loop, so the outer loop resumes at the next lead byte. The
      // bound stops a sequence cut short at the end of the text.
      for (int k = 0; k < more && i + 1 < shown.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(shown[++i]) & 0x3Fu);
      if (!out.contains(cp)) out[cp] = where;
    }
  };
  for (auto const& entry : std::filesystem::recursive_directory_iterator(root)) {
    auto const ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".hpp") continue;
    std::ifstream in(entry.path());
    std::size_t line_number = 0;
    for (std::string line; std::getline(in, line);) {
      ++line_number;
      std::string const where = entry.path().lexically_relative(root).string() + ":" + std::to_string(line_number);
      // The open literal is forgotten at the end of each line, so a quote left open on one line
      // cannot swallow the next.
      std::optional<std::string> literal;
      for (std::size_t i = 0; i < line.size(); ++i) {
        char const c = line[i];
        if (!literal) {
          // Two slashes end the line only outside a literal; inside one they are ordinary text.
          if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') break;
          // Moves to the closing quote of a one-character literal, and the loop's own step passes
          // it.
          if (c == '\'' && i + 2 < line.size() && line[i + 2] == '\'') i += 2;  // '"' is no string
          else if (c == '"') literal.emplace();
          continue;
        }
        if (c == '"') {
          add_shown(*literal, where);
          literal.reset();
        } else if (c == '\\' && i + 1 < line.size() && line[i + 1] == 'u' && i + 5 < line.size()) {
          // Four hex digits reach at most 0xFFFF, so three UTF-8 bytes are enough. For 2009 the
          // last branch gives E2, 80 and 89.
          auto const cp = static_cast<char32_t>(std::stoul(line.substr(i + 2, 4), nullptr, 16));
          if (cp < 0x80) literal->push_back(static_cast<char>(cp));
          else if (cp < 0x800)
            *literal += {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
          else
            *literal += {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                         static_cast<char>(0x80 | (cp & 0x3F))};
          // The escape is six characters long: five are skipped here and the loop's step takes the
          // sixth.
          i += 5;
        } else if (c == '\\' && i + 1 < line.size()) {
          // Skips the escaped character, so that an escaped quote does not close the literal.
          ++i;
        } else {
          literal->push_back(c);
        }
      }
    }
  }
  return out;
}

// Every character the window's texts use has a glyph of its own in every
// family from the shipped faces alone (drawn by the theme where they lack
// it), never the fallback "?"; a drawn symbol has ink.
TEST(Theme, EveryCharacterOfTheWindowsTextsHasAGlyphWithoutFallbackFaces) {
  test::GuiHarness gui;
  install_without_fallbacks();
  auto const used = literal_code_points(std::filesystem::path(ORBEL_SOURCE_DIR) / "src" / "app");
  // Guards the scan itself: if it found nothing, the loop over the used characters would pass
  // without checking any.
  for (unsigned const cp : {0x25B8u, 0x2205u, 0x0394u, 0x2026u, 0x00B7u, 0x2265u, 0x2264u, 0x00D7u, 0x2192u})
    EXPECT_TRUE(used.contains(cp)) << std::hex << cp << ": the scan of the sources missed a symbol they use";
  for (Family f : {Family::Proportional, Family::Medium, Family::Light, Family::Monospace}) {
    ImFont* font = family_font(f);
    for (auto const& [cp, where] : used)
      EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr)
          << "U+" << std::hex << cp << " (" << where << ") has no glyph in family " << static_cast<int>(f);
  }
  ImGuiIO& io = ImGui::GetIO();
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  for (unsigned const cp : {0x25B8u, 0x2205u, 0x0394u}) {
    ImFontGlyph const* g = family_font(Family::Proportional)->FindGlyphNoFallback(static_cast<ImWchar>(cp));
    ASSERT_NE(g, nullptr);
    EXPECT_GT(g->AdvanceX, 0.0f);
    long ink = 0, edge_ink = 0;
    // Texture coordinates are fractions of the atlas size. Multiplying and rounding gives back the
    // whole texel edges, with x1 and y1 exclusive.
    int const x0 = static_cast<int>(std::lround(g->U0 * w)), x1 = static_cast<int>(std::lround(g->U1 * w));
    int const y0 = static_cast<int>(std::lround(g->V0 * h)), y1 = static_cast<int>(std::lround(g->V1 * h));
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        // Four bytes a texel, alpha last: coverage is read from alpha, as the atlas's RGB is white
        // for plain glyphs.
        int const a = pixels[(y * w + x) * 4 + 3];
        ink += a;
        // The quad's outer texels are blank: a neighbour's ink would show.
        if (x == x0 || x == x1 - 1 || y == y0 || y == y1 - 1) edge_ink += a;
      }
    // 1020 is the alpha of four fully opaque texels, so a few faint specks do not pass as a
    // symbol.
    EXPECT_GT(ink, 255 * 4) << std::hex << cp;
    EXPECT_EQ(edge_ink, 0) << std::hex << cp;
  }
}

// The calls form a sequence, since each answer depends on the scale the call before it left. The
// first gives false because the install already baked at 1.0.
TEST(Theme, RebuildsOnlyWhenPixelsPerPointChange) {
  test::GuiHarness gui;
  install_without_fallbacks();
  EXPECT_FALSE(rebuild_fonts_if_scale_changed(1.0f));
  EXPECT_TRUE(rebuild_fonts_if_scale_changed(2.0f));
  // 13 points at 2 pixels per point are baked at 26.
  EXPECT_FLOAT_EQ(family_font(Family::Proportional)->FontSize, 26.0f);
  // Still drawn at points: the measure at 12 points is the same as before.
  EXPECT_FALSE(rebuild_fonts_if_scale_changed(2.0f));
  // NaN differs from every number, itself included, so a bare inequality test would ask for a
  // rebuild each time. It must be refused and leave the scale at 2, which makes the return to 1.0
  // below a change again.
  EXPECT_FALSE(rebuild_fonts_if_scale_changed(std::numeric_limits<float>::quiet_NaN()));
  EXPECT_TRUE(rebuild_fonts_if_scale_changed(1.0f));
}


// Text is drawn smaller than its face is baked (the toolkit puts a text's
// start on whole pixels). A glyph quad that spans no pixel centre in height
// or width is not drawn at all: the bar of "-" in "1.87e-4" at 10.5 points
// went missing that way.
TEST(Theme, EveryGlyphReachesPixelsWhenDrawnBelowItsBakedSize) {
  test::GuiHarness gui;
  install_without_fallbacks();
  // Finds the last pixel centre at or before hi and asks whether it is still at or after lo. From
  // 10.6 to 11.4 that centre is 10.5, so nothing is drawn; from 10.4 to 11.4 it lies inside.
  auto spans_a_pixel_centre = [](float lo, float hi) { return std::floor(hi - 0.5f) + 0.5f >= lo; };
  int checked = 0;
  for (Family f : {Family::Proportional, Family::Medium, Family::Light, Family::Monospace}) {
    ImFont* font = family_font(f);
    for (float scale : {0.7f, 0.77f, 0.81f, 0.85f, 0.92f}) {
      // For the 13-point families a scale of 0.81 gives 10.53 points, close to the size at which
      // the bar was lost.
      float const size = baked_size_points(f) * scale;
      gui.frame([&] {
        ImDrawList* list = ImGui::GetForegroundDrawList();
        // Starts after the space, which has no ink and would fail the check that something was
        // drawn.
        for (char c = '!'; c <= '~'; ++c) {
          char const text[2] = {c, 0};
          int const before = list->VtxBuffer.Size;
          list->AddText(font, size, ImVec2(20.0f, 20.0f), IM_COL32_WHITE, text);
          // The box starts inside out, so the first vertex sets both corners.
          ImVec2 lo(FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX);
          for (int i = before; i < list->VtxBuffer.Size; ++i) {
            lo = ImMin(lo, list->VtxBuffer[i].pos);
            hi = ImMax(hi, list->VtxBuffer[i].pos);
          }
          ASSERT_GT(list->VtxBuffer.Size, before) << "'" << c << "' drew nothing";
          EXPECT_TRUE(spans_a_pixel_centre(lo.y, hi.y) && spans_a_pixel_centre(lo.x, hi.x))
              << "'" << c << "' of family " << static_cast<int>(f) << " at " << size << " pt: quad " << lo.x << ","
              << lo.y << " to " << hi.x << "," << hi.y;
          ++checked;
        }
      });
    }
  }
  // Four families, five scales and the 94 characters from "!" to "~" make 1880; a smaller count
  // would mean that a frame's body did not run to its end.
  EXPECT_EQ(checked, 4 * 5 * 94);
}

}  // namespace
}  // namespace orbel::app::theme
