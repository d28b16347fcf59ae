#include "app/theme/font_fallback.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include <fmt/format.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "core/fd_io.hpp"
#include "core/log.hpp"
#include "core/unicode_space.hpp"
#include "render/font_match.hpp"

namespace orbel::app::theme {
namespace {

constexpr std::string_view kTarget = "orbel_app::theme";

std::optional<std::string> read_whole(std::string const& path) {
  std::string bytes;
  if (!core::read_file_text(path.c_str(), bytes)) return std::nullopt;
  return bytes;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// True when the first face in `bytes` maps every one of `cps`.
bool face_maps(std::string const& bytes, std::span<char32_t const> cps) {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return false;
  FT_Face face = nullptr;
  bool all = false;
  if (FT_New_Memory_Face(lib, reinterpret_cast<FT_Byte const*>(bytes.data()), static_cast<FT_Long>(bytes.size()), 0,
                         &face) == 0) {
    all = std::all_of(cps.begin(), cps.end(), [&](char32_t cp) { return FT_Get_Char_Index(face, cp) != 0; });
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  return all;
}

}  // namespace

FontMatcher& font_matcher() {
  static FontMatcher matcher = render::fontconfig_match_file;
  return matcher;
}

std::optional<std::string> fc_match_path(std::string_view pattern) {
  FontMatcher const& match = font_matcher();
  return match ? match(pattern) : std::nullopt;
}

std::span<ScriptRanges const> fallback_scripts() {
  static std::vector<ScriptRanges> const scripts{
      {"Greek", "0391 03b1 03c9", {{0x0370, 0x03FF}, {0x1F00, 0x1FFF}}},
      {"Cyrillic", "0416 0436 044f", {{0x0400, 0x052F}}},
      {"Armenian", "0531 0561", {{0x0530, 0x058F}}},
      {"Hebrew", "05d0 05e9", {{0x0590, 0x05FF}, {0xFB1D, 0xFB4F}}},
      {"Devanagari", "0915 0939", {{0x0900, 0x097F}}},
      {"Bengali", "0995 09b8", {{0x0980, 0x09FF}}},
      {"Tamil", "0b95 0bb8", {{0x0B80, 0x0BFF}}},
      {"Thai", "0e01 0e2a", {{0x0E00, 0x0E7F}}},
      {"Georgian", "10d0 10e1", {{0x10A0, 0x10FF}}},
      {"Ethiopic", "1200 12a0", {{0x1200, 0x137F}}},
  };
  return scripts;
}

std::optional<std::string> fc_match_font(std::string_view pattern, std::span<std::string_view const> fragments) {
  auto const named = fc_match_path(pattern);
  if (!named) return std::nullopt;
  std::string const path = ascii_lower(*named);
  if (!fragments.empty()) {
    bool found = false;
    for (auto f : fragments) found = found || path.find(f) != std::string::npos;
    if (!found) return std::nullopt;
  }
  core::log_info(kTarget, "fallback font from fontconfig for {}: {}", pattern, path);
  // The lower-cased text is only matched and logged: the file is opened under
  // the name fontconfig gave (DejaVuSans.ttf, not dejavusans.ttf).
  return read_whole(*named);
}

std::string with_windows_folder(std::string_view path, std::optional<std::string_view> windir) {
  constexpr std::string_view prefix = "C:\\Windows";
  if (!windir || !path.starts_with(prefix)) return std::string(path);
  std::string_view rest = path.substr(prefix.size());
  while (rest.starts_with('\\')) rest.remove_prefix(1);
  std::string out(*windir);
  if (!rest.empty()) {
    if (!out.empty() && out.back() != '\\' && out.back() != '/') out += '\\';
    out += rest;
  }
  return out;
}

std::vector<std::string> wide_coverage_candidates() {
  static constexpr std::array<std::string_view, 12> kFiles{
      "/System/Library/Fonts/Supplemental/Arial Unicode.ttf",
      "/Library/Fonts/Arial Unicode.ttf",
      "C:\\Windows\\Fonts\\msyh.ttc",
      "C:\\Windows\\Fonts\\YuGothR.ttc",
      "C:\\Windows\\Fonts\\malgun.ttf",
      "C:\\Windows\\Fonts\\seguisym.ttf",
      "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
      "/usr/share/fonts/truetype/noto/NotoSansCJK-Regular.ttc",
      "/usr/share/fonts/google-noto-sans-cjk-vf-fonts/NotoSansCJK-VF.ttc",
      "/usr/share/fonts/google-noto-cjk/NotoSansCJK-Regular.ttc",
      "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc",
      // Debian's fonts-droid-fallback indexes DroidSansFallbackFull.ttf,
      // which has Han and kana but no hangul syllables; the package's other
      // face, outside fontconfig's folders, has them too.
      "/usr/share/fonts-droid-fallback/truetype/DroidSansFallback.ttf",
  };
  std::optional<std::string_view> windir;
  if (char const* w = std::getenv("WINDIR")) windir = w;
  std::vector<std::string> out;
  for (auto f : kFiles) out.push_back(with_windows_folder(f, windir));
  return out;
}

std::optional<std::string> find_wide_coverage_font(std::span<std::string const> candidates) {
  for (auto const& c : candidates)
    if (auto bytes = read_whole(c)) return bytes;
  // Asked by the letters it must have (a Han ideograph, a kana, a hangul
  // syllable), not by language: for `lang=zh-cn` fontconfig prefers the
  // default sans face when the only CJK font is one without a language tag
  // (Droid Sans Fallback), and the answer is a face that has no Han at all.
  // fontconfig answers with its best match whatever it is, so the face must
  // be seen to map an ideograph before it is taken.
  constexpr std::string_view kPattern = "sans-serif:charset=4e2d 3042 ac00";
  if (auto const named = fc_match_path(kPattern)) {
    if (auto bytes = read_whole(*named)) {
      constexpr std::array<char32_t, 1> kIdeograph{U'\u4E2D'};
      if (face_maps(*bytes, kIdeograph)) {
        core::log_info(kTarget, "fallback font from fontconfig for {}: {}", kPattern, *named);
        return bytes;
      }
    }
  }
  core::log_info(kTarget, "no wide-coverage fallback font found; non-Latin labels may not render");
  return std::nullopt;
}

std::optional<std::string> find_arabic_font() {
  static constexpr std::array<std::string_view, 5> kFragments{"arab", "dejavusans", "freesans", "kacst", "amiri"};
  return fc_match_font("sans-serif:lang=ar", kFragments);
}

std::optional<std::string> find_symbol_font() {
  return fc_match_font("sans-serif:charset=25b8 2205 1d62 2c7c", {});
}

FallbackFonts find_fallback_fonts(std::span<std::string const> wide_candidates) {
  FallbackFonts out{find_wide_coverage_font(wide_candidates), find_arabic_font(), find_symbol_font(), {}};
  std::vector<std::string> paths;
  for (ScriptRanges const& script : fallback_scripts()) {
    auto path = fc_match_path(fmt::format("sans-serif:charset={}", script.charset));
    if (!path || std::find(paths.begin(), paths.end(), *path) != paths.end()) continue;
    paths.push_back(*path);
    if (auto bytes = read_whole(*path)) {
      core::log_info(kTarget, "fallback font from fontconfig for {}: {}", script.name, *path);
      out.scripts.push_back(std::move(*bytes));
    }
  }
  return out;
}

}  // namespace orbel::app::theme
