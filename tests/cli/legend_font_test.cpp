// The embedded legend font (measuring and outline coverage) and the legend
// painted into an RGBA image.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/headless/legend_raster.hpp"
#include "cli/headless/legend_svg.hpp"
#include "core/fd_io.hpp"
#include "core/unicode_space.hpp"
#include "peer_script.hpp"
#include "render/legend_font.hpp"
#include "spawn_program.hpp"
#include "store/bundle_fixture.hpp"
#include "test_paths.hpp"

namespace orbel::cli::headless {
namespace {

render::LegendFace const& face() {
  static render::LegendFace const f = render::open_legend_font();
  return f;
}

struct Pixels {
  std::map<std::pair<std::int64_t, std::int64_t>, float> cover;
  float total() const {
    float t = 0;
    for (auto const& [_, c] : cover) t += std::min(c, 1.0f);
    return t;
  }
};

Pixels draw(std::string_view text, float size, float x, float baseline) {
  Pixels p;
  render::draw_legend_text(face(), text, size, x, baseline,
                           [&](std::int64_t px, std::int64_t py, float c) { p.cover[{px, py}] += c; });
  return p;
}

TEST(LegendFont, IsGeistWithItsMetrics) {
  EXPECT_EQ(render::embedded_legend_font().size(), 169056u);
  EXPECT_EQ(face().ascender(), 1005);
  EXPECT_EQ(face().descender(), -295);
  EXPECT_FLOAT_EQ(face().scale(13), 0.013f);
}

TEST(LegendFont, MissingAndInvalidCharacters) {
  EXPECT_EQ(face().glyph(U'漢'), 0);
  EXPECT_GT(face().advance(0), 0);
  // Not in the font: the missing glyph twice.
  EXPECT_NEAR(render::measure_legend_text(face(), "漢字", 13), 2 * face().advance(0) * 0.013f, 1e-4f);
  EXPECT_EQ(render::measure_legend_text(face(), "", 13), 0);
  // A byte that starts no UTF-8 sequence stands for U+FFFD.
  EXPECT_FLOAT_EQ(render::measure_legend_text(face(), "a\xff", 13),
                  render::measure_legend_text(face(), "a\xef\xbf\xbd", 13));
}

// ---- text as each script is written, against Pillow's complex layout ------

struct SystemFace {
  std::string path;
  std::string bytes;
  std::optional<render::LegendFace> face;
};

// A face from a file the test names; none when it is not installed.
SystemFace const* system_face(std::string const& path) {
  static std::map<std::string, std::unique_ptr<SystemFace>> faces;
  auto& slot = faces[path];
  if (!slot) {
    slot = std::make_unique<SystemFace>();
    slot->path = path;
    if (core::read_file_text(path.c_str(), slot->bytes)) {
      auto f = render::LegendFace::open(std::span<std::uint8_t const>(
          reinterpret_cast<std::uint8_t const*>(slot->bytes.data()), slot->bytes.size()));
      if (f) slot->face.emplace(std::move(*f));
    }
  }
  return slot->face ? slot.get() : nullptr;
}

std::string const kGeistFile = (test::source_dir() / ".npm-peers" / "geist-1.7.2" / "Geist-Variable.ttf").string();
std::string const kDejaVuFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
std::string const kDevanagariFile = "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf";
std::string const kEmojiFile = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

// Our text size for a face drawn at `em` pixels per em: the same for every
// face, as an SVG's font size is.
float size_for_em(render::LegendFace const&, float em) { return em; }

struct PeerJob {
  std::string font;
  int em;
  std::string text;
  int w = 1, h = 1, x = 0, baseline = 0;
  bool colour = false;
};

struct PeerResult {
  double length = 0;
  std::vector<std::uint8_t> pixels;
};

std::optional<std::vector<PeerResult>> shaping_peer(std::vector<PeerJob> const& jobs) {
  nlohmann::json in = nlohmann::json::array();
  for (auto const& j : jobs)
    in.push_back({{"font", j.font}, {"em", j.em}, {"text", j.text}, {"w", j.w}, {"h", j.h}, {"x", j.x},
                  {"baseline", j.baseline}, {"colour", j.colour}});
  auto out = test::run_peer(test::kPython, "cli", "text_layout.py", in.dump());
  if (!out) return std::nullopt;
  std::vector<PeerResult> results;
  for (auto const& r : nlohmann::json::parse(*out)) {
    PeerResult p;
    p.length = r.at("length").get<double>();
    std::string const hex = r.at("pixels").get<std::string>();
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      p.pixels.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    results.push_back(std::move(p));
  }
  return results;
}

// Ink per pixel column of a w × h coverage image.
std::vector<double> column_ink(std::vector<float> const& cover, int w, int h) {
  std::vector<double> cols(static_cast<std::size_t>(w), 0.0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) cols[static_cast<std::size_t>(x)] += cover[static_cast<std::size_t>(y * w + x)];
  return cols;
}

double correlation(std::vector<double> const& a, std::vector<double> const& b) {
  double ma = 0, mb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) ma += a[i], mb += b[i];
  ma /= static_cast<double>(a.size()), mb /= static_cast<double>(b.size());
  double sab = 0, saa = 0, sbb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
}

std::vector<float> coverage_image(int w, int h, auto const& paint) {
  std::vector<float> img(static_cast<std::size_t>(w * h), 0.0f);
  paint([&](std::int64_t px, std::int64_t py, float c) {
    if (px >= 0 && py >= 0 && px < w && py < h) img[static_cast<std::size_t>(py * w + px)] += std::min(c, 1.0f);
  });
  for (float& v : img) v = std::min(v, 1.0f);
  return img;
}

// Each row is laid out by the shaping library and by Pillow's complex layout
// over the same face: the widths agree at a large em (where hinting cannot
// move an advance), and the ink of each pixel column agrees at legend sizes,
// far better than the characters drawn one by one in stored order (what an
// unshaped, left-to-right drawing gives: mirrored Hebrew, unjoined Arabic,
// Devanagari vowel signs after their consonant).
TEST(LegendFont, ScriptsAreLaidOutAsTheShapingPeerLaysThemOut) {
  if (auto missing = test::python_module_missing("PIL"); !missing.empty()) GTEST_SKIP() << missing;
  struct Case {
    char const* label;
    std::string const& font;
    std::string text;
    bool complex;  // one-by-one drawing differs from the written form
  } const cases[] = {
      {"Latin with kerning", kGeistFile, "AVATAR Wave, To", false},
      {"Arabic", kDejaVuFile, "العربية للجميع", true},
      {"Hebrew", kDejaVuFile, "שלום עולם", true},
      {"Hebrew beside Latin and digits", kDejaVuFile, "party שלום עולם 12", true},
      {"Devanagari", kDevanagariFile, "हिन्दी भाषा", true},
  };
  int const w = 420, h = 64, x = 6, baseline = 44, em = 32;
  std::vector<PeerJob> jobs;
  std::vector<Case const*> run;
  for (auto const& c : cases) {
    if (!system_face(c.font)) {
      ADD_FAILURE() << c.label << ": the test's face " << c.font << " is not installed (scripts/install-deps.sh)";
      continue;
    }
    run.push_back(&c);
    jobs.push_back({c.font, 1000, c.text});
    jobs.push_back({c.font, em, c.text, w, h, x, baseline});
  }
  auto peer = shaping_peer(jobs);
  ASSERT_TRUE(peer);
  ASSERT_EQ(peer->size(), jobs.size());
  for (std::size_t i = 0; i < run.size(); ++i) {
    Case const& c = *run[i];
    SCOPED_TRACE(c.label);
    render::LegendFace const& f = *system_face(c.font)->face;
    double const ours = render::measure_legend_text(f, c.text, size_for_em(f, 1000));
    double const theirs = (*peer)[2 * i].length;
    EXPECT_NEAR(ours, theirs, 0.005 * theirs + 1);

    float const size = size_for_em(f, em);
    auto const shaped = coverage_image(w, h, [&](auto const& sink) {
      render::draw_legend_text(f, c.text, size, static_cast<float>(x), static_cast<float>(baseline), sink);
    });
    auto const one_by_one = coverage_image(w, h, [&](auto const& sink) {
      float pen = static_cast<float>(x);
      std::size_t at = 0;
      while (at < c.text.size()) {
        char32_t ch = 0;
        std::size_t const len = std::max<std::size_t>(1, core::decode_utf8_at(c.text, at, ch));
        std::string const one = c.text.substr(at, len);
        at += len;
        render::draw_legend_text(f, one, size, pen, static_cast<float>(baseline), sink);
        pen += render::measure_legend_text(f, one, size);
      }
    });
    std::vector<float> drawn(static_cast<std::size_t>(w * h));
    auto const& px = (*peer)[2 * i + 1].pixels;
    ASSERT_EQ(px.size(), drawn.size());
    for (std::size_t k = 0; k < drawn.size(); ++k) drawn[k] = static_cast<float>(px[k]) / 255.0f;
    auto const peer_cols = column_ink(drawn, w, h);
    double const r_shaped = correlation(column_ink(shaped, w, h), peer_cols);
    double const r_plain = correlation(column_ink(one_by_one, w, h), peer_cols);
    EXPECT_GT(r_shaped, 0.9) << "one by one: " << r_plain;
    if (c.complex) {
      EXPECT_GT(r_shaped, r_plain + 0.1) << "one by one: " << r_plain;
    }
  }
}

// Total coverage of single glyphs against FreeType's own anti-aliased
// rendering at the same em size.
TEST(LegendFont, GlyphCoverageMatchesFreeTypePeer) {
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face ft = nullptr;
  auto const bytes = render::embedded_legend_font();
  ASSERT_EQ(FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &ft), 0);
  float const size = 52;  // em 40 pixels
  ASSERT_EQ(FT_Set_Char_Size(ft, 0, static_cast<FT_F26Dot6>(size * 64), 72, 72), 0);
  for (char const c : std::string("aoIlcsvzeHM8")) {
    ASSERT_EQ(FT_Load_Char(ft, static_cast<FT_ULong>(c), FT_LOAD_RENDER | FT_LOAD_NO_HINTING), 0);
    FT_Bitmap const& bm = ft->glyph->bitmap;
    double peer = 0;
    for (unsigned y = 0; y < bm.rows; ++y)
      for (unsigned x = 0; x < bm.width; ++x) peer += bm.buffer[y * static_cast<unsigned>(bm.pitch) + x] / 255.0;
    float const ours = draw(std::string(1, c), size, 10.3f, 60.7f).total();
    EXPECT_NEAR(ours, peer, 0.02 * peer) << c;
  }
  FT_Done_Face(ft);
  FT_Done_FreeType(lib);
}

TEST(LegendFont, PenAndBaselineKeepTheirFractions) {
  // Whole-pixel moves shift the pixels (to the rounding of single
  // precision, far below a byte's step); fractional ones change the
  // coverage but keep its total.
  Pixels const base = draw("Hd", 15, 10, 38);
  Pixels const moved = draw("Hd", 15, 13, 40);
  ASSERT_EQ(base.cover.size(), moved.cover.size());
  for (auto const& [at, c] : base.cover) EXPECT_NEAR(moved.cover.at({at.first + 3, at.second + 2}), c, 1e-4f);
  Pixels const sub = draw("Hd", 15, 10.4f, 38.16f);
  EXPECT_NE(sub.cover, base.cover);
  EXPECT_NEAR(sub.total(), base.total(), 0.01f * base.total());
  // The glyph boxes follow the fractions: the first pixel column is floor(x_min s + 0.4) + 10.
  auto const h = face().outline(face().glyph('H'));
  ASSERT_TRUE(h);
  float const s = face().scale(15);
  std::int64_t left = sub.cover.begin()->first.first;
  for (auto const& [at, _] : sub.cover) left = std::min(left, at.first);
  EXPECT_EQ(left, static_cast<std::int64_t>(std::floor(h->x_min * s + 0.4f)) + 10);
  std::int64_t top = sub.cover.begin()->first.second;
  for (auto const& [at, _] : sub.cover) top = std::min(top, at.second);
  auto const d = face().outline(face().glyph('d'));
  float const y_max = std::max(h->y_max, d->y_max);
  EXPECT_EQ(top, static_cast<std::int64_t>(std::floor(0.16f - y_max * s)) + 38);
}

TEST(LegendFont, SpacesAndMissingCharacters) {
  EXPECT_FALSE(face().outline(face().glyph(' ')));
  EXPECT_TRUE(draw(" ", 15, 5, 20).cover.empty());
  // "a b" is "a" and "b" with b moved by the advances of "a" and the space.
  Pixels const ab = draw("a b", 26, 0, 30);
  Pixels const a = draw("a", 26, 0, 30);
  float const shift = (face().advance(face().glyph('a')) + face().advance(face().glyph(' '))) * 0.02f;
  Pixels const b = draw("b", 26, shift, 30);
  EXPECT_NEAR(ab.total(), a.total() + b.total(), 0.01f);
  // An unmapped character draws the missing-glyph box.
  Pixels const cjk = draw("漢", 26, 0, 30);
  Pixels const notdef = [&] {
    Pixels p;
    auto outline = face().outline(0);
    EXPECT_TRUE(outline);
    return draw("\xef\xbf\xbf", 26, 0, 30);  // U+FFFF, also unmapped
  }();
  EXPECT_FALSE(cjk.cover.empty());
  EXPECT_EQ(cjk.cover, notdef.cover);
}

// ---- faces for what the embedded one lacks -------------------------------

// A fixture face with one Han ideograph, U+4E2D, as the system's fallback.
std::string const kHanFace = std::string(ORBEL_TEST_DATA) + "/app/fonts/han-ideograph.ttf";

render::LegendFontFinder finder_of(std::optional<std::string> path, std::vector<std::u32string>* asked = nullptr) {
  return [path, asked](std::span<char32_t const> chars) {
    if (asked) asked->emplace_back(chars.begin(), chars.end());
    return path;
  };
}

Pixels draw_with(render::LegendFonts const& fonts, std::string_view text, float size, float x, float baseline) {
  Pixels p;
  render::draw_legend_text(fonts, text, size, x, baseline,
                           [&](std::int64_t px, std::int64_t py, float c) { p.cover[{px, py}] += c; });
  return p;
}

TEST(LegendFonts, CharactersTheEmbeddedFaceLacksComeFromTheFallback) {
  std::vector<std::string> const texts{"a中"};
  std::vector<std::u32string> asked;
  render::LegendFonts const fonts = render::open_legend_fonts(texts, finder_of(kHanFace, &asked));
  ASSERT_EQ(fonts.fallbacks(), 1u);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0], U"中");  // only what Geist lacks is asked for
  EXPECT_TRUE(render::characters_without_face(fonts, texts).empty());
  // "a" keeps Geist; "中" is the fixture face's glyph, drawn at its own
  // scale right after the advance of "a": the same pixels as each alone.
  auto han_bytes = [] {
    std::string b;
    EXPECT_TRUE(core::read_file_text(kHanFace.c_str(), b));
    return b;
  }();
  auto han = render::LegendFace::open(
      std::span<std::uint8_t const>(reinterpret_cast<std::uint8_t const*>(han_bytes.data()), han_bytes.size()));
  ASSERT_TRUE(han);
  float const size = 26, baseline = 30;
  Pixels const both = draw_with(fonts, "a中", size, 3.25f, baseline);
  Pixels expected = draw("a", size, 3.25f, baseline);
  float const pen = 3.25f + face().advance(face().glyph('a')) * face().scale(size);
  render::draw_legend_text(*han, "中", size, pen, baseline,
                           [&](std::int64_t px, std::int64_t py, float c) { expected.cover[{px, py}] += c; });
  ASSERT_EQ(both.cover.size(), expected.cover.size());
  for (auto const& [at, c] : expected.cover) {
    auto it = both.cover.find(at);
    ASSERT_NE(it, both.cover.end());
    EXPECT_NEAR(it->second, c, 1e-4f) << at.first << "," << at.second;
  }
  // Not the box the embedded face draws for it.
  EXPECT_NE(draw_with(fonts, "中", size, 0, baseline).cover, draw("中", size, 0, baseline).cover);
  EXPECT_FLOAT_EQ(render::measure_legend_text(fonts, "a中", size),
                  render::measure_legend_text(face(), "a", size) + han->advance(han->glyph(U'中')) * han->scale(size));
}

// A cluster is shaped whole in the first face that has all of it: a keycap
// whose digit the embedded face has, and an emoji with its skin tone, come
// out as the emoji face's one glyph each, not a digit beside a box.
// The same font as a WOFF file (version 1, its tables stored uncompressed),
// as fontconfig may name one.
std::string woff_of(std::string const& sfnt) {
  auto u16 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(sfnt[at]) << 8 |
                                      static_cast<unsigned char>(sfnt[at + 1]));
  };
  auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
  auto put32 = [](std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift & 0xff));
  };
  auto pad4 = [](std::uint32_t v) { return (v + 3) / 4 * 4; };
  std::uint32_t const tables = u16(4);
  std::uint32_t sfnt_size = 12 + 16 * tables, at = 44 + 20 * tables;
  std::string directory, data;
  for (std::uint32_t i = 0; i < tables; ++i) {
    std::size_t const record = 12 + 16 * std::size_t{i};
    std::uint32_t const offset = u32(record + 8), length = u32(record + 12);
    directory.append(sfnt, record, 4);
    put32(directory, at + static_cast<std::uint32_t>(data.size()));
    put32(directory, length);
    put32(directory, length);
    put32(directory, u32(record + 4));
    data.append(sfnt, offset, length);
    data.resize(pad4(static_cast<std::uint32_t>(data.size())), '\0');
    sfnt_size += pad4(length);
  }
  std::string out = "wOFF";
  out.append(sfnt, 0, 4);
  put32(out, at + static_cast<std::uint32_t>(data.size()));
  out.push_back(static_cast<char>(tables >> 8));
  out.push_back(static_cast<char>(tables & 0xff));
  out.append(2, '\0');
  put32(out, sfnt_size);
  out.append(4 + 20, '\0');  // version 0.0; no metadata or private block
  return out + directory + data;
}

// A face read from a WOFF file shapes text as the same font's TrueType file
// does, reordering and all, rather than as missing glyphs.
TEST(LegendFace, AWoffFileShapesAsItsTrueTypeFile) {
  std::string const path =
      std::string(ORBEL_SOURCE_DIR) + "/.npm-peers/noto-sans-myanmar-0.4.2/NotoSansMyanmar_400Regular.ttf";
  std::string ttf;
  ASSERT_TRUE(core::read_file_text(path.c_str(), ttf)) << path << " is missing (scripts/install-deps.sh)";
  std::string const woff = woff_of(ttf);
  auto bytes = [](std::string const& b) {
    return std::span<std::uint8_t const>(reinterpret_cast<std::uint8_t const*>(b.data()), b.size());
  };
  auto plain = render::LegendFace::open(bytes(ttf));
  auto packed = render::LegendFace::open(bytes(woff));
  ASSERT_TRUE(plain && packed);
  std::string const text = "\u1019\u103c\u1014\u103a\u1019\u102c\u1005\u102c";
  render::LaidOutText const a = render::lay_out_legend_text(*plain, text, 20);
  render::LaidOutText const b = render::lay_out_legend_text(*packed, text, 20);
  ASSERT_EQ(a.glyphs.size(), b.glyphs.size());
  for (std::size_t i = 0; i < a.glyphs.size(); ++i) {
    EXPECT_NE(b.glyphs[i].glyph, 0) << i;
    EXPECT_EQ(b.glyphs[i].glyph, a.glyphs[i].glyph) << i;
    EXPECT_FLOAT_EQ(b.glyphs[i].x, a.glyphs[i].x) << i;
    EXPECT_FLOAT_EQ(b.glyphs[i].y, a.glyphs[i].y) << i;
  }
  EXPECT_FLOAT_EQ(b.width, a.width);
}

TEST(LegendFonts, KeycapsAndSkinTonesAreOneGlyphOfTheFaceThatHasThem) {
  SystemFace const* emoji = system_face(kEmojiFile);
  ASSERT_TRUE(emoji) << "the test's face " << kEmojiFile << " is not installed (scripts/install-deps.sh)";
  render::LegendFonts fonts(render::open_legend_font());
  ASSERT_TRUE(fonts.add_fallback(emoji->bytes));
  render::LegendFace const* const emoji_face = fonts.face_for_cluster(U"\U0001F44D");
  ASSERT_NE(emoji_face, &fonts.primary());
  struct Case {
    char const* label;
    char const* text;
    std::size_t glyphs;  // of the emoji face, each not its missing glyph
    std::size_t plain;   // of the embedded face
  };
  Case const cases[] = {
      {"keycap", "1\uFE0F\u20E3", 1, 0},
      {"keycap without the selector", "#\u20E3", 1, 0},
      {"thumbs up with a skin tone", "\U0001F44D\U0001F3FD", 1, 0},
      {"between Latin words", "a 1\uFE0F\u20E3 \U0001F44D\U0001F3FD b", 2, 5},
      {"a digit alone keeps the embedded face", "12", 0, 2},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.label);
    render::LaidOutText const laid = render::lay_out_legend_text(fonts, c.text, 12.5f);
    std::size_t coloured = 0, plain = 0;
    for (auto const& g : laid.glyphs) {
      EXPECT_NE(g.glyph, 0);
      if (g.face == emoji_face) ++coloured;
      if (g.face == &fonts.primary()) ++plain;
    }
    EXPECT_EQ(coloured, c.glyphs);
    EXPECT_EQ(plain, c.plain);
  }
}

TEST(LegendFonts, WhatNoFaceHasIsNamedAndNothingUsableIsTaken) {
  std::vector<std::string> const texts{"Ελληνικά 中文组", "plain"};
  struct Case {
    char const* label;
    std::optional<std::string> path;
  };
  Case const cases[] = {
      {"no font found", std::nullopt},
      {"a file that is not a font", std::string(ORBEL_TEST_DATA) + "/app/fonts/../../cli"},
      {"the fixture face has only 中", kHanFace},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.label);
    render::LegendFonts const fonts = render::open_legend_fonts(texts, finder_of(c.path));
    std::vector<char32_t> const left = render::characters_without_face(fonts, texts);
    // Each character Geist lacks (it has λ) once, in order of appearance,
    // but for what the fallback has; the space needs no glyph.
    std::u32string want;
    for (char32_t ch : std::u32string_view(U"Ελληνικά中文组"))
      if (face().glyph(ch) == 0 && want.find(ch) == std::u32string::npos && !(c.path == kHanFace && ch == U'中'))
        want.push_back(ch);
    EXPECT_GE(want.size(), 8u);
    EXPECT_EQ(std::u32string(left.begin(), left.end()), want);
  }
  std::vector<char32_t> const two{U'中', U'文'};
  EXPECT_EQ(render::missing_font_note(two), "no font on this system has U+4E2D, U+6587");
  std::vector<char32_t> many(10, U'α');
  EXPECT_EQ(render::missing_font_note(many), "no font on this system has U+03B1, U+03B1, U+03B1, U+03B1, U+03B1, U+03B1, "
                                     "U+03B1, U+03B1, …");
}

// A legend of many scripts, one of them CJK, where the system has a face
// for the CJK only (as fontconfig answers a lookup for one character): the
// search asks for every script, not a few, and finds the CJK face however
// many scripts come before it; no character is asked for twice.
TEST(LegendFonts, EveryScriptGetsALookup) {
  std::vector<std::string> const texts{"Ελληνικά", "Кириллица", "العربية", "עברית", "हिन्दी", "বাংলা",
                                       "தமிழ்", "ไทย", "ខ្មែរ", "中 and 🙂"};
  std::vector<std::u32string> asked;
  render::LegendFontFinder const find = [&](std::span<char32_t const> chars) -> std::optional<std::string> {
    asked.emplace_back(chars.begin(), chars.end());
    if (chars.size() == 1 && chars[0] == U'中') return kHanFace;
    return std::nullopt;
  };
  render::LegendFonts const fonts = render::open_legend_fonts(texts, find);
  EXPECT_EQ(fonts.fallbacks(), 1u);
  std::vector<char32_t> const left = render::characters_without_face(fonts, texts);
  EXPECT_EQ(std::find(left.begin(), left.end(), U'中'), left.end());
  EXPECT_FALSE(left.empty());  // the other scripts: no face for them here
  // After the lookup for all of them at once, single characters, each once,
  // one per script at most: ten scripts and the emoji.
  ASSERT_GE(asked.size(), 2u);
  std::set<char32_t> singles;
  for (std::size_t k = 1; k < asked.size(); ++k) {
    ASSERT_EQ(asked[k].size(), 1u);
    EXPECT_TRUE(singles.insert(asked[k][0]).second) << "asked twice for U+" << std::hex << std::uint32_t(asked[k][0]);
  }
  EXPECT_TRUE(singles.contains(U'中'));
  EXPECT_LE(singles.size(), 11u);
}

// ---- the raster legend --------------------------------------------------

struct Canvas {
  std::uint32_t w, h;
  std::vector<std::uint8_t> px;
  Canvas(std::uint32_t width, std::uint32_t height, std::uint8_t fill = 40)
      : w(width), h(height), px(std::size_t{width} * height * 4, fill) {
    for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 0;
  }
  render::RgbaImage image() { return {w, h, px}; }
  std::uint8_t const* at(std::uint32_t x, std::uint32_t y) const { return &px[(std::size_t{y} * w + x) * 4]; }
  // The bounding box of pixels that changed against `before`.
  std::array<std::int64_t, 4> changed(Canvas const& before) const {
    std::array<std::int64_t, 4> box{w, h, -1, -1};
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x)
        if (!std::equal(at(x, y), at(x, y) + 4, before.at(x, y))) {
          box = {std::min<std::int64_t>(box[0], x), std::min<std::int64_t>(box[1], y),
                 std::max<std::int64_t>(box[2], x), std::max<std::int64_t>(box[3], y)};
        }
    return box;
  }
};

TEST(LegendRaster, ScaleFollowsTheImageSize) {
  struct Case {
    std::uint32_t w, h;
    float v;
  } const cases[] = {{1000, 800, 800.0f / 1200}, {600, 400, 0.6f}, {4800, 3000, 2.5f}, {20000, 20000, 4.0f}};
  for (auto const& c : cases) EXPECT_FLOAT_EQ(render::legend_raster_scale(c.w, c.h), c.v) << c.w << "x" << c.h;
}

// A name wider than the panel an image takes is cut to it: nothing is drawn
// right of the panel, and the panel keeps its cap.
TEST(LegendRaster, ANameWiderThanThePanelIsCutToIt) {
  std::string name;
  for (int i = 0; i < 40; ++i) name += "W\u0301";  // wide letters with their marks: 40 characters
  std::vector<render::LegendRow> const rows{render::LegendTitleRow{"kind"},
                                            render::LegendSwatchRow{name + "  1,234", {1, 0, 0, 1}, {}}};
  Canvas canvas(300, 300);  // v = 0.6; the text column at most 180 px, the name about 220
  Canvas const before = canvas;
  auto img = canvas.image();
  render::LegendFontFinder const none = [](std::span<char32_t const>) { return std::nullopt; };
  LegendPanel const panel = raster_legend_panel(rows, 300, 300, none);
  draw_legend_raster(img, rows, false, none);
  auto const box = canvas.changed(before);
  EXPECT_LE(static_cast<float>(box[2]), std::ceil(panel.x1));
  EXPECT_LE(panel.x1 - panel.x0, 0.6f * 300 + 24.0f * 0.6f + 1e-3f);
}

TEST(LegendRaster, BlendCoverageTable) {
  struct Case {
    render::Rgba color;
    float coverage;
    std::array<int, 4> expected;  // over (40, 40, 40, 0)
  } const cases[] = {
      {{1, 0, 0, 1}, 1, {255, 0, 0, 255}},
      {{1, 1, 1, 1}, 0.5f, {148, 148, 148, 255}},   // 0.5 + 0.0784 x 0.5 = 0.539 → 147.5 → 148
      {{1, 1, 1, 0.5f}, 1, {148, 148, 148, 255}},   // alpha multiplies the coverage
      {{0, 1, 0, 1}, 3, {0, 255, 0, 255}},          // coverage x alpha capped at 1
      {{0, 0, 1, 0}, 1, {40, 40, 40, 255}},         // alpha 0: only the alpha byte
      {{1, 1, 1, 1}, std::nanf(""), {40, 40, 40, 255}},
  };
  for (auto const& c : cases) {
    Canvas canvas(2, 2);
    auto img = canvas.image();
    render::blend_coverage_pixel(img, 1, 1, c.color, c.coverage);
    std::array<int, 4> got{canvas.at(1, 1)[0], canvas.at(1, 1)[1], canvas.at(1, 1)[2], canvas.at(1, 1)[3]};
    EXPECT_EQ(got, c.expected) << c.coverage;
    EXPECT_EQ(canvas.at(0, 0)[3], 0);
  }
  // Outside the image: nothing happens, nothing else changes.
  Canvas canvas(2, 2);
  Canvas const before = canvas;
  auto img = canvas.image();
  for (auto [x, y] : {std::pair<std::int64_t, std::int64_t>{-1, 0}, {0, -1}, {2, 0}, {0, 2}})
    render::blend_coverage_pixel(img, x, y, {1, 1, 1, 1}, 1);
  EXPECT_EQ(canvas.px, before.px);
}

TEST(LegendRaster, TitleOnlyPanelAndEmptyRows) {
  Canvas canvas(1200, 1200);  // v = 1
  Canvas const before = canvas;
  auto img = canvas.image();
  draw_legend_raster(img, {}, false);
  EXPECT_EQ(canvas.px, before.px);

  std::vector<render::LegendRow> rows{render::LegendTitleRow{"kind"}};
  draw_legend_raster(img, rows, false);
  // Panel from (16.8, 16.8) to (16.8 + W + 24, 54.3): pixels 16..54 high.
  auto const box = canvas.changed(before);
  EXPECT_EQ(box[0], 16);
  EXPECT_EQ(box[1], 16);
  EXPECT_EQ(box[3], 54);
  float const w = render::measure_legend_text(face(), "kind", 15);
  EXPECT_EQ(box[2], static_cast<std::int64_t>(std::ceil(16.8f + w + 24)) - 1);
  // Fractional edge rows are painted with alpha 255 all the same.
  EXPECT_EQ(canvas.at(16, 16)[3], 255);
  EXPECT_EQ(canvas.at(40, 54)[3], 255);
  EXPECT_EQ(canvas.at(40, 55)[3], 0);
  // Dark panel blended at 0.78 over the grey: (0.06 x 0.78 + 40/255 x 0.22) x 255 = 20.7 → 21.
  EXPECT_EQ(canvas.at(20, 50)[0], 21);
}

TEST(LegendRaster, RampColumnsTakeTheNearestStop) {
  // v = 1.25 puts the bar's left edge on pixel 36 and makes it 200 columns
  // wide, so each bar pixel shows exactly one column's stop.
  Canvas canvas(1500, 1500);
  std::vector<render::Rgba> stops(256);
  for (std::size_t i = 0; i < stops.size(); ++i) stops[i] = {static_cast<float>(i) / 255.0f, 0, 0, 1};
  std::vector<render::LegendRow> rows{render::LegendRampRow{stops, "", ""}};
  auto img = canvas.image();
  draw_legend_raster(img, rows, false);
  std::uint32_t const y = 44;  // inside the bar (37.1 … 50.6)
  struct Case {
    std::uint32_t column;
    int stop;  // round(column / 200 x 255)
  } const cases[] = {{0, 0}, {1, 1}, {2, 3}, {100, 128}, {199, 254}};
  for (auto const& c : cases) EXPECT_EQ(canvas.at(36 + c.column, y)[0], c.stop) << c.column;
  // Beyond the last column: panel only.
  EXPECT_LT(canvas.at(236, y)[0], 30);
  EXPECT_EQ(canvas.at(236, y)[3], 255);
  // A ramp without stops paints no bar.
  Canvas bare(1500, 1500);
  std::vector<render::LegendRow> empty{render::LegendRampRow{{}, "", ""}};
  auto e = bare.image();
  draw_legend_raster(e, empty, false);
  EXPECT_LT(bare.at(36, y)[0], 30);
}

TEST(LegendRaster, SwatchDotAndCapsAndBorders) {
  // A transparent swatch leaves the colour under its dot as the panel made
  // it: the same as under an empty note row of the same height.
  Canvas with(600, 400), panel_only(600, 400);
  std::vector<render::LegendRow> clear{render::LegendSwatchRow{"", {1, 0, 0, 0}}};
  auto a = with.image();
  draw_legend_raster(a, clear, true);
  std::vector<render::LegendRow> note{render::LegendNoteRow{""}};
  auto c = panel_only.image();
  draw_legend_raster(c, note, true);
  float const v = 0.6f;
  float const cx = 33.8f * v, cy = 25.2f * v + 12.96f * v - 4.5f * v;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      auto const* p = with.at(static_cast<std::uint32_t>(cx) + dx, static_cast<std::uint32_t>(cy) + dy);
      auto const* q = panel_only.at(static_cast<std::uint32_t>(cx) + dx, static_cast<std::uint32_t>(cy) + dy);
      EXPECT_TRUE(std::equal(p, p + 3, q));
      EXPECT_EQ(p[3], 255);
    }

  // A title wider than 0.6 x width caps the panel and runs past it, clipped
  // at the image border without touching other pixels.
  Canvas narrow(100, 100);
  Canvas const before = narrow;
  auto n = narrow.image();
  std::vector<render::LegendRow> long_title{render::LegendTitleRow{"a very long legend title indeed"}};
  draw_legend_raster(n, long_title, false);
  float const panel_right = 16.8f * v + 60 + 24 * v;  // W capped at 60
  auto const box = narrow.changed(before);
  EXPECT_EQ(box[2], 99);  // the text reaches the right border
  // Below the text's rows and right of the panel nothing changed.
  EXPECT_EQ(narrow.at(static_cast<std::uint32_t>(panel_right) + 2, 40)[3], 0);
  EXPECT_EQ(narrow.at(static_cast<std::uint32_t>(panel_right) - 2, 20)[3], 255);
}

TEST(LegendRaster, CategoryNamesTheEmbeddedFaceLacks) {
  std::vector<render::LegendRow> const rows{render::LegendTitleRow{"group"},
                                            render::LegendSwatchRow{"中", render::Rgba{1, 0, 0, 1}}};
  auto paint = [&](render::LegendFontFinder const& find) {
    Canvas canvas(1200, 1200);
    auto img = canvas.image();
    draw_legend_raster(img, rows, false, find);
    return canvas;
  };
  Canvas const found = paint(finder_of(kHanFace));
  Canvas const none = paint(finder_of(std::nullopt));
  // Without a face the panel gains the note that names the character.
  LegendPanel const with_face = raster_legend_panel(rows, 1200, 1200, finder_of(kHanFace));
  LegendPanel const without = raster_legend_panel(rows, 1200, 1200, finder_of(std::nullopt));
  EXPECT_FLOAT_EQ(without.y1 - with_face.y1, 18.0f);
  Canvas const blank(1200, 1200);
  EXPECT_EQ(found.changed(blank)[3], static_cast<std::int64_t>(std::ceil(with_face.y1)) - 1);
  EXPECT_EQ(none.changed(blank)[3], static_cast<std::int64_t>(std::ceil(without.y1)) - 1);
  // The swatch label's pixels are the fixture glyph, not the box.
  auto label_rows_differ = [&] {
    for (std::uint32_t y = 45; y < 70; ++y)
      for (std::uint32_t x = 48; x < 80; ++x)
        if (!std::equal(found.at(x, y), found.at(x, y) + 4, none.at(x, y))) return true;
    return false;
  };
  EXPECT_TRUE(label_rows_differ());
}


// The columns and rows holding text ink in RGBA pixels: bright grey, where
// the swatch (pure red) and the dark panel have no green. {x0, y0, x1, y1},
// or x1 < x0 when there is none.
std::array<std::int64_t, 4> text_ink(std::uint8_t const* px, std::uint32_t w, std::uint32_t h) {
  std::array<std::int64_t, 4> box{w, h, -1, -1};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      if (px[(std::size_t{y} * w + x) * 4 + 1] > 96)
        box = {std::min<std::int64_t>(box[0], x), std::min<std::int64_t>(box[1], y),
               std::max<std::int64_t>(box[2], x), std::max<std::int64_t>(box[3], y)};
  return box;
}

// A name in each script whose face is tall (its ascender to descender spans
// two ems or more), and a Latin one in the embedded face, takes as much room
// in the PNG legend as librsvg gives it in the SVG legend, both drawing from
// the same face files (the test faces scripts/install-deps.sh fetches): the
// same ink width and height within a few pixels, as two rasterisers agree.
TEST(LegendRaster, TallScriptsDrawAsLargeAsRsvgDrawsTheSvg) {
  namespace fs = std::filesystem;
  std::optional<fs::path> rsvg;
  for (std::string_view dirs = std::getenv("PATH") ? std::getenv("PATH") : ""; !rsvg && !dirs.empty();) {
    std::size_t const colon = std::min(dirs.find(':'), dirs.size());
    fs::path const candidate = fs::path(dirs.substr(0, colon)) / "rsvg-convert";
    if (::access(candidate.c_str(), X_OK) == 0) rsvg = candidate;
    dirs.remove_prefix(std::min(colon + 1, dirs.size()));
  }
  if (!rsvg) GTEST_SKIP() << "rsvg-convert is not installed (librsvg2-bin, scripts/install-deps.sh)";
  fs::path const peers = fs::path(ORBEL_SOURCE_DIR) / ".npm-peers";
  struct Case {
    char const* script;
    char const* face;  // under .npm-peers
    std::string name;
  } const cases[] = {
      {"Latin, the embedded face", "geist-1.7.2/Geist-Variable.ttf", "Legend"},
      {"Myanmar", "noto-sans-myanmar-0.4.2/NotoSansMyanmar_400Regular.ttf",
       "\u1019\u103c\u1014\u103a\u1019\u102c\u1005\u102c"},
      {"Tibetan", "noto-serif-tibetan-0.4.2/NotoSerifTibetan_400Regular.ttf",
       "\u0f56\u0f7c\u0f51\u0f0b\u0f61\u0f72\u0f42"},
      {"Mongolian", "noto-sans-mongolian-0.4.1/NotoSansMongolian_400Regular.ttf",
       "\u182e\u1823\u1829\u182d\u1823\u182f"},
      {"Javanese", "noto-sans-javanese-0.4.2/NotoSansJavanese_400Regular.ttf",
       "\ua9a7\ua9b1\ua997\ua9ae"},
  };
  store::testing::ScratchDir dir;
  fs::path const config = dir / "fonts.conf";
  {
    std::ofstream out(config);
    out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n";
    for (Case const& c : cases) out << "  <dir>" << (peers / c.face).parent_path().string() << "</dir>\n";
    out << "  <cachedir>" << (dir / "cache").string() << "</cachedir>\n</fontconfig>\n";
  }
  std::uint32_t const side = 1200;  // the legend's scale 1: one SVG unit is one pixel
  for (Case const& c : cases) {
    SCOPED_TRACE(c.script);
    fs::path const face = peers / c.face;
    if (!fs::exists(face)) {
      ADD_FAILURE() << "the test face " << face << " is missing (scripts/install-deps.sh)";
      continue;
    }
    std::vector<render::LegendRow> const rows{render::LegendSwatchRow{c.name, render::Rgba{1, 0, 0, 1}}};
    Canvas png(side, side, 0);
    auto image = png.image();
    draw_legend_raster(image, rows, false, finder_of(face.string()));

    std::string svg_text;
    SvgWriter svg([&](std::string_view bytes) -> core::Status {
      svg_text += bytes;
      return {};
    });
    std::array<SvgAttr, 3> root{{{"xmlns", "http://www.w3.org/2000/svg"},
                                 {"width", std::to_string(side)},
                                 {"height", std::to_string(side)}}};
    svg.root(root);
    std::array<SvgAttr, 3> black{{{"width", "100%"}, {"height", "100%"}, {"fill", "#000000"}}};
    svg.empty("rect", black);
    draw_legend_svg(svg, rows, false, static_cast<float>(side));
    ASSERT_TRUE(svg.finish());
    fs::path const svg_path = dir / "legend.svg", drawn_path = dir / "legend.png";
    std::ofstream(svg_path) << svg_text;
    auto ran = test::run_program({rsvg->string(), "-o", drawn_path.string(), svg_path.string()},
                                 {{"FONTCONFIG_FILE", config.string()}});
    ASSERT_TRUE(ran && ran->status == 0) << (ran ? ran->err : "rsvg-convert did not start");
    png_image read{};
    read.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&read, drawn_path.c_str()));
    read.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> drawn(PNG_IMAGE_SIZE(read));
    ASSERT_TRUE(png_image_finish_read(&read, nullptr, drawn.data(), 0, nullptr));
    ASSERT_EQ(read.width, side);

    auto const ours = text_ink(png.px.data(), side, side);
    auto const theirs = text_ink(drawn.data(), read.width, read.height);
    ASSERT_GE(theirs[2], theirs[0]) << "librsvg drew no text";
    ASSERT_GE(ours[2], ours[0]) << "the PNG legend drew no text";
    double const width = static_cast<double>(theirs[2] - theirs[0] + 1);
    double const height = static_cast<double>(theirs[3] - theirs[1] + 1);
    EXPECT_NEAR(static_cast<double>(ours[2] - ours[0] + 1), width, 3 + 0.05 * width);
    EXPECT_NEAR(static_cast<double>(ours[3] - ours[1] + 1), height, 3 + 0.05 * height);
    EXPECT_NEAR(static_cast<double>(ours[0]), static_cast<double>(theirs[0]), 3);
  }
}

// An emoji category: the row keeps its label beside a colour glyph scaled to
// the text, whose colours and ink are the face's bitmap (as Pillow draws it
// at the strike's own size) scaled down.
TEST(LegendRaster, EmojiRowsKeepTheirTextAndColours) {
  if (auto missing = test::python_module_missing("PIL"); !missing.empty()) GTEST_SKIP() << missing;
  SystemFace const* emoji = system_face(kEmojiFile);
  ASSERT_TRUE(emoji) << "the test's face " << kEmojiFile << " is not installed (scripts/install-deps.sh)";
  std::string const party = "\xf0\x9f\x8e\x89";  // U+1F389
  std::vector<render::LegendRow> const rows{
      render::LegendTitleRow{"mood"}, render::LegendSwatchRow{party + " party", render::Rgba{1, 0, 0, 1}}};
  std::vector<render::LegendRow> const plain{render::LegendTitleRow{"mood"},
                                             render::LegendSwatchRow{" party", render::Rgba{1, 0, 0, 1}}};
  LegendPanel const with = raster_legend_panel(rows, 1200, 1200, finder_of(kEmojiFile));
  LegendPanel const without = raster_legend_panel(plain, 1200, 1200, finder_of(kEmojiFile));
  EXPECT_FLOAT_EQ(with.y1, without.y1);  // no note: the face has it
  // The panel grows by the glyph's advance at the label's size, no more.
  render::LegendFace const& f = *emoji->face;
  float const advance = f.advance(f.glyph(U'\U0001F389')) * f.scale(12.5f);
  EXPECT_GT(advance, 8.0f);
  EXPECT_LT(advance, 25.0f);
  EXPECT_NEAR((with.x1 - with.x0) - (without.x1 - without.x0), advance, 0.5f);

  Canvas canvas(1200, 1200);
  Canvas const blank = canvas;
  auto img = canvas.image();
  draw_legend_raster(img, rows, false, finder_of(kEmojiFile));
  // Colour in the glyph, and the label's ink after it.
  int coloured = 0, label_ink = 0;
  for (std::uint32_t y = 40; y < 72; ++y)
    for (std::uint32_t x = 40; x < 160; ++x) {
      std::uint8_t const* p = canvas.at(x, y);
      int const spread = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
      if (spread > 60) ++coloured;
      if (x > 44 + static_cast<std::uint32_t>(advance) + 4 && !std::equal(p, p + 4, blank.at(x, y)) && spread < 30)
        ++label_ink;
    }
  EXPECT_GT(coloured, 20);
  EXPECT_GT(label_ink, 40);

  // The glyph alone against the peer's bitmap at the strike size.
  auto bitmap = f.colour_bitmap(f.glyph(U'\U0001F389'));
  ASSERT_TRUE(bitmap);
  int const strike = static_cast<int>(bitmap->ppem);
  PeerJob job{kEmojiFile, strike, party, 160, 160, 10, 130, true};
  auto peer = shaping_peer({job});
  ASSERT_TRUE(peer);
  ASSERT_EQ((*peer)[0].pixels.size(), std::size_t{160} * 160 * 4);
  auto mean_colour = [](auto const& each) {
    std::array<double, 4> sum{};  // alpha-weighted r, g, b and the alpha
    each([&](double r, double g, double b, double a) {
      sum[0] += r * a, sum[1] += g * a, sum[2] += b * a, sum[3] += a;
    });
    return sum;
  };
  auto const theirs = mean_colour([&](auto const& visit) {
    auto const& px = (*peer)[0].pixels;
    for (std::size_t i = 0; i + 3 < px.size(); i += 4) visit(px[i] / 255.0, px[i + 1] / 255.0, px[i + 2] / 255.0, px[i + 3] / 255.0);
  });
  float const size = 12.5f;
  auto const ours = mean_colour([&](auto const& visit) {
    render::LegendFonts fonts(render::open_legend_font());
    ASSERT_TRUE(fonts.add_fallback(emoji->bytes));
    render::draw_legend_text(
        fonts, party, size, 3, 20, [](std::int64_t, std::int64_t, float) {},
        [&](std::int64_t, std::int64_t, std::array<float, 4> const& c) { visit(c[0], c[1], c[2], c[3]); });
  });
  ASSERT_GT(ours[3], 0);
  ASSERT_GT(theirs[3], 0);
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(ours[static_cast<std::size_t>(c)] / ours[3], theirs[static_cast<std::size_t>(c)] / theirs[3], 0.06) << c;
  // Ink scales with the square of the size.
  double const k = f.scale(size) * f.units_per_em() / bitmap->ppem;
  EXPECT_NEAR(ours[3], theirs[3] * k * k, 0.1 * theirs[3] * k * k);
}

}  // namespace
}  // namespace orbel::cli::headless
