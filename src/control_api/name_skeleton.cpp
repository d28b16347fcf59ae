#include "control_api/name_skeleton.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "core/unicode_space.hpp"
#include "core/utf8.hpp"

namespace orbel::control_api {

namespace {

// Letters of other scripts, and Latin letters of other shapes, drawn like a
// Latin letter in common fonts, by code point: case-folded Cyrillic and
// Greek (some look alike only as capitals, which folding made small), and
// symbols and small capitals that compatibility form leaves as they are.
// Applied before folding too, for those folding would turn into another
// letter (a lunate sigma folds to `σ`).
constexpr std::array<std::pair<char32_t, char>, 47> kLookAlikes = {{
    {0x03B1, 'a'}, {0x03B2, 'b'}, {0x03B5, 'e'}, {0x03B6, 'z'}, {0x03B7, 'h'}, {0x03B9, 'i'}, {0x03BA, 'k'},
    {0x03BC, 'm'}, {0x03BD, 'n'}, {0x03BF, 'o'}, {0x03C1, 'p'}, {0x03C4, 't'}, {0x03C5, 'y'}, {0x03C7, 'x'},
    {0x0430, 'a'}, {0x0432, 'b'}, {0x0435, 'e'}, {0x043A, 'k'}, {0x043C, 'm'}, {0x043D, 'h'}, {0x043E, 'o'},
    {0x0440, 'p'}, {0x0441, 'c'}, {0x0442, 't'}, {0x0443, 'y'}, {0x0445, 'x'}, {0x0455, 's'}, {0x0456, 'i'},
    {0x0458, 'j'}, {0x04BB, 'h'}, {0x04CF, 'l'}, {0x0501, 'd'}, {0x051B, 'q'}, {0x051D, 'w'}, {0x0131, 'i'},
    {0x0261, 'g'}, {0x217C, 'l'},
    // Lunate sigma and yot, Armenian o, Latin iota and small capitals, the estimated sign.
    {0x03F2, 'c'}, {0x03F3, 'j'}, {0x0585, 'o'}, {0x0269, 'i'}, {0x026A, 'i'}, {0x1D1B, 't'}, {0x1D04, 'c'},
    {0x1D0F, 'o'}, {0x0280, 'r'}, {0x212E, 'e'},
}};

// Unicode's Default_Ignorable_Code_Point, whole, for what the folding keeps.
constexpr std::array<std::pair<char32_t, char32_t>, 17> kDefaultIgnorable = {{
    {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5},
    {0x180B, 0x180F}, {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164},
    {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF}, {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
}};

bool default_ignorable(char32_t c) {
  return std::ranges::any_of(kDefaultIgnorable, [&](auto const& range) { return c >= range.first && c <= range.second; });
}

// Each code point of `text` through `f` (which appends); none for text that
// is not UTF-8.
template <class F>
bool each_code_point(std::string_view text, F f) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t len = core::decode_utf8_at(text, i, c);
    if (len == 0) return false;
    i += len;
    f(c);
  }
  return true;
}

void append_letter(std::string& out, char32_t c) {
  auto const it = std::ranges::find(kLookAlikes, c, &std::pair<char32_t, char>::first);
  if (it != kLookAlikes.end()) out.push_back(it->second);
  else core::append_utf8(out, c);
}

}  // namespace

std::string name_skeleton(std::string_view name) {
  std::string mapped;
  if (!each_code_point(name, [&](char32_t c) { append_letter(mapped, c); })) return std::string(name);
  const std::string folded = core::nfkc_casefold_unmarked(mapped);
  std::string out;
  if (!each_code_point(folded, [&](char32_t c) {
        if (!core::is_unicode_white_space(c) && !default_ignorable(c)) append_letter(out, c);
      }))
    return folded;
  return out;
}

std::string visible_name(std::string_view name) {
  std::string out;
  if (!each_code_point(name, [&](char32_t c) {
        if (c != U' ' && (default_ignorable(c) || core::is_unicode_white_space(c)))
          out += fmt::format("U+{:04X}", static_cast<std::uint32_t>(c));
        else
          core::append_utf8(out, c);
      }))
    return std::string(name);
  return out;
}

}  // namespace orbel::control_api
