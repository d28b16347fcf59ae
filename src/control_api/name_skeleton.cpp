#include "control_api/name_skeleton.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "core/unicode_space.hpp"
#include "core/utf8.hpp"

namespace orbel::control_api {

namespace {

// Case-folded letters of the Cyrillic and Greek scripts drawn like a Latin
// letter in common fonts (some only as capitals, which folding made small),
// by code point.
constexpr std::array<std::pair<char32_t, char>, 37> kLookAlikes = {{
    {0x03B1, 'a'}, {0x03B2, 'b'}, {0x03B5, 'e'}, {0x03B6, 'z'}, {0x03B7, 'h'}, {0x03B9, 'i'}, {0x03BA, 'k'},
    {0x03BC, 'm'}, {0x03BD, 'n'}, {0x03BF, 'o'}, {0x03C1, 'p'}, {0x03C4, 't'}, {0x03C5, 'y'}, {0x03C7, 'x'},
    {0x0430, 'a'}, {0x0432, 'b'}, {0x0435, 'e'}, {0x043A, 'k'}, {0x043C, 'm'}, {0x043D, 'h'}, {0x043E, 'o'},
    {0x0440, 'p'}, {0x0441, 'c'}, {0x0442, 't'}, {0x0443, 'y'}, {0x0445, 'x'}, {0x0455, 's'}, {0x0456, 'i'},
    {0x0458, 'j'}, {0x04BB, 'h'}, {0x04CF, 'l'}, {0x0501, 'd'}, {0x051B, 'q'}, {0x051D, 'w'}, {0x0131, 'i'},
    {0x0261, 'g'}, {0x217C, 'l'},
}};

constexpr bool invisible(char32_t c) {
  return c == 0x00AD || (c >= 0x200B && c <= 0x200F) || (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF;
}

}  // namespace

std::string name_skeleton(std::string_view name) {
  // Full-width forms first, so that folding sees the ASCII letter.
  std::string narrow;
  for (std::size_t i = 0; i < name.size();) {
    char32_t c = 0;
    const std::size_t len = core::decode_utf8_at(name, i, c);
    if (len == 0) return std::string(name);
    if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
    core::append_utf8(narrow, c);
    i += len;
  }
  const std::string folded = core::nfc_casefold(narrow);
  std::string out;
  for (std::size_t i = 0; i < folded.size();) {
    char32_t c = 0;
    const std::size_t len = core::decode_utf8_at(folded, i, c);
    if (len == 0) return folded;
    i += len;
    if (core::is_unicode_white_space(c) || invisible(c)) continue;
    auto const it = std::ranges::find(kLookAlikes, c, &std::pair<char32_t, char>::first);
    if (it != kLookAlikes.end()) out.push_back(it->second);
    else core::append_utf8(out, c);
  }
  return out;
}

}  // namespace orbel::control_api
