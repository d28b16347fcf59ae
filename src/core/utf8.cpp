#include "core/utf8.hpp"

#include <algorithm>
#include <cstdint>

#include <utf8proc.h>

namespace orbel::core {

namespace {

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kFinalSigma = 0x03C2;

struct Decoded {
  std::int32_t cp = -1;  // -1: not a valid sequence
  std::size_t len = 1;
};

Decoded decode_at(std::string_view s, std::size_t i) {
  utf8proc_int32_t cp = -1;
  auto const n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                  static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
  if (n <= 0) return {};
  return {cp, static_cast<std::size_t>(n)};
}

// The start of the character that ends just before byte i (i > 0).
std::size_t previous_start(std::string_view s, std::size_t i) {
  std::size_t j = i - 1;
  while (j > 0 && i - j < 4 && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) --j;
  return j;
}

// Case_Ignorable: nonspacing and enclosing marks, format controls, modifier
// letters and symbols, and the word-internal punctuation of word breaking.
bool case_ignorable(std::int32_t c) {
  switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_SK: return true;
    default: break;
  }
  switch (c) {
    case 0x0027: case 0x002E: case 0x003A: case 0x00B7: case 0x0387: case 0x055F: case 0x05F4:
    case 0x2018: case 0x2019: case 0x2024: case 0x2027: case 0xFE13: case 0xFE52: case 0xFE55:
    case 0xFF07: case 0xFF0E: case 0xFF1A: return true;
    default: return false;
  }
}

// Cased: letters with a case (upper, lower, title) and the symbols and
// letters that have a case mapping (circled letters, Roman numerals).
bool cased(std::int32_t c) {
  switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT: return true;
    default: break;
  }
  return utf8proc_tolower(c) != c || utf8proc_toupper(c) != c;
}

bool final_sigma(std::string_view s, std::size_t start, std::size_t end) {
  bool before = false;
  for (std::size_t i = start; i > 0;) {
    i = previous_start(s, i);
    auto const d = decode_at(s, i);
    if (d.cp >= 0 && case_ignorable(d.cp)) continue;
    before = d.cp >= 0 && cased(d.cp);
    break;
  }
  if (!before) return false;
  for (std::size_t i = end; i < s.size();) {
    auto const d = decode_at(s, i);
    if (d.cp >= 0 && case_ignorable(d.cp)) {
      i += d.len;
      continue;
    }
    return !(d.cp >= 0 && cased(d.cp));
  }
  return true;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

}  // namespace

std::string lowercase_full(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto const c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(ascii_lower(static_cast<char>(c)));
      ++i;
      continue;
    }
    auto const d = decode_at(text, i);
    if (d.cp < 0) {
      out.push_back(text[i]);
      ++i;
      continue;
    }
    if (d.cp == 0x0130) {
      out.append("i\xCC\x87");
    } else if (d.cp == kCapitalSigma) {
      append_utf8(out, final_sigma(text, i, i + d.len) ? kFinalSigma : 0x03C3);
    } else {
      append_utf8(out, static_cast<char32_t>(utf8proc_tolower(d.cp)));
    }
    i += d.len;
  }
  return out;
}

std::string capitalize_first(std::string_view text) {
  if (text.empty()) return {};
  auto const d = decode_at(text, 0);
  if (d.cp < 0) return std::string(text);
  std::string out;
  out.reserve(text.size() + 2);
  append_utf8(out, static_cast<char32_t>(utf8proc_toupper(d.cp)));
  out.append(text.substr(d.len));
  return out;
}

bool is_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool contains_ascii_folded(std::string_view text, std::string_view needle) {
  if (needle.empty()) return true;
  if (needle.size() > text.size()) return false;
  auto const it = std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                              [](char a, char b) { return ascii_lower(a) == b; });
  return it != text.end();
}

bool contains_case_insensitive(std::string_view text, std::string_view lowered_needle) {
  if (is_ascii(text) && is_ascii(lowered_needle)) return contains_ascii_folded(text, lowered_needle);
  return lowercase_full(text).find(lowered_needle) != std::string::npos;
}

}  // namespace orbel::core
