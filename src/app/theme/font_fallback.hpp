#pragma once
// Fallback fonts found on the system for what the embedded faces lack: a
// wide-coverage font (CJK and more), an Arabic font, a font with the
// symbols ▸ ∅ ᵢ ⱼ and the faces fontconfig names for other scripts. Any of them may be absent; only the wide-coverage one logs
// its absence.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orbel::app::theme {

// The font file fontconfig's library names for `pattern`, read whole; none
// when it names none, the name is not UTF-8, or (with
// fragments given) the lower-cased path holds none of them, or the file
// cannot be read.
std::optional<std::string> fc_match_font(std::string_view pattern, std::span<std::string_view const> fragments);

// The files tried first for the wide-coverage font, in order, with the
// Windows folder taken from WINDIR when set.
std::vector<std::string> wide_coverage_candidates();
// A "C:\Windows\..." path with its prefix (and the backslashes after it)
// replaced by `windir` joined with the rest; other paths unchanged.
std::string with_windows_folder(std::string_view path, std::optional<std::string_view> windir);

// The first candidate that can be read whole, else fontconfig's answer.
std::optional<std::string> find_wide_coverage_font(std::span<std::string const> candidates);
std::optional<std::string> find_arabic_font();
std::optional<std::string> find_symbol_font();

// A script the embedded faces lack: what fontconfig is asked to cover (a few
// of its letters as a `charset` list of hexadecimal code points) and the code
// point ranges (inclusive pairs) a face found for it may give.
struct ScriptRanges {
  std::string_view name;
  std::string_view charset;
  std::vector<std::pair<char32_t, char32_t>> ranges;
};
std::span<ScriptRanges const> fallback_scripts();

// The file fontconfig names for `pattern`, unread; none as fc_match_font.
std::optional<std::string> fc_match_path(std::string_view pattern);

// What answers for fontconfig: its library unless replaced (the tests put a
// table of answers in its place).
using FontMatcher = std::function<std::optional<std::string>(std::string_view pattern)>;
FontMatcher& font_matcher();

struct FallbackFonts {
  std::optional<std::string> unicode;
  std::optional<std::string> arabic;
  std::optional<std::string> symbol;
  // One face per distinct file fontconfig names for the scripts, in the
  // scripts' order. A face may cover less than it was asked for (fontconfig
  // answers with its best match): the atlas takes only what the face has.
  std::vector<std::string> scripts;
};
FallbackFonts find_fallback_fonts(std::span<std::string const> wide_candidates);

}  // namespace orbel::app::theme
