#pragma once
// The one table of Unicode white space shared by every text reader (the view
// commands, the import, the command line), and UTF-8 decoding of single
// characters for the readers that walk text code point by code point.

#include <cstddef>
#include <string_view>

namespace orbel::core {

// The Unicode White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
constexpr bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the UTF-8 sequence starting at s[i] (i < s.size()) into `cp`.
// Returns its length in bytes, or 0 when the bytes there are not a valid
// sequence (overlong forms, surrogates and values above U+10FFFF included).
std::size_t decode_utf8_at(std::string_view s, std::size_t i, char32_t& cp);

// True when the bytes are well-formed UTF-8: no overlong forms, surrogates,
// values above U+10FFFF or truncated sequences.
bool is_valid_utf8(std::string_view text);

// Removes characters with the White_Space property from both ends. Bytes that
// are not valid UTF-8 count as content and are kept.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace orbel::core
