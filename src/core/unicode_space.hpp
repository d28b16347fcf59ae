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

// What a UTF-8 lead byte of a multi-byte sequence asks of what follows: the
// number of continuation bytes, and the range of the first one (the ranges
// that exclude overlong forms, surrogates and values past U+10FFFF; later
// continuation bytes are 0x80..0xBF). Zero continuations: not a lead byte.
struct Utf8Lead {
  int continuations = 0;
  unsigned char lo = 0x80, hi = 0xbf;
};

constexpr Utf8Lead utf8_lead(unsigned char c) {
  if (c >= 0xc2 && c <= 0xdf) return {1, 0x80, 0xbf};
  if (c == 0xe0) return {2, 0xa0, 0xbf};
  if (c == 0xed) return {2, 0x80, 0x9f};
  if (c >= 0xe1 && c <= 0xef) return {2, 0x80, 0xbf};
  if (c == 0xf0) return {3, 0x90, 0xbf};
  if (c == 0xf4) return {3, 0x80, 0x8f};
  if (c >= 0xf1 && c <= 0xf3) return {3, 0x80, 0xbf};
  return {0, 0x80, 0xbf};
}

// True when the bytes are well-formed UTF-8: no overlong forms, surrogates,
// values above U+10FFFF or truncated sequences.
bool is_valid_utf8(std::string_view text);

// Removes characters with the White_Space property from both ends. Bytes that
// are not valid UTF-8 count as content and are kept.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace orbel::core
