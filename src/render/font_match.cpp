/*
 * Asks fontconfig for the font file that best fits a pattern: the text is parsed, completed from
 * the configuration, matched, and the file name copied out.
 */
#include "render/font_match.hpp"

#include <fontconfig/fontconfig.h>

#include <mutex>

#include "core/unicode_space.hpp"

namespace orbel::render {

std::optional<std::string> fontconfig_match_file(std::string_view pattern) {
  // The library's configuration is loaded once; matching under one lock
  // keeps its caches out of concurrent updates.
  static std::mutex lock;
  std::lock_guard<std::mutex> const held(lock);
  // A failed start is remembered too: each later call then returns none.
  static bool const ready = FcInit() == FcTrue;
  if (!ready) return std::nullopt;
  std::string const text(pattern);
  FcPattern* pat = FcNameParse(reinterpret_cast<FcChar8 const*>(text.c_str()));
  if (pat == nullptr) return std::nullopt;
  // FcFontMatch expects both substitutions to have been made on the pattern.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pat, &result);
  FcPatternDestroy(pat);
  if (match == nullptr) return std::nullopt;
  std::optional<std::string> found;
  FcChar8* file = nullptr;
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr) {
    // The string belongs to `match`, so it is copied before that is destroyed.
    std::string path(reinterpret_cast<char const*>(file));
    if (!path.empty() && core::is_valid_utf8(path)) found = std::move(path);
  }
  FcPatternDestroy(match);
  return found;
}

}  // namespace orbel::render
