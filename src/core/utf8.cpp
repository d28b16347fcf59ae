#include "core/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include <utf8proc.h>

namespace orbel::core {

namespace {

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kFinalSigma = 0x03C2;

struct Decoded {
  std::int32_t cp = -1;  // -1: not a valid sequence
  std::size_t len = 1;
};

// On bytes that do not decode, the result is -1 with length 1, so a caller can step over a single
// byte and go on.
Decoded decode_at(std::string_view s, std::size_t i) {
  utf8proc_int32_t cp = -1;
  auto const n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                  static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
  if (n <= 0) return {};
  return {cp, static_cast<std::size_t>(n)};
}

// The start of the character that ends just before byte i (i > 0).
std::size_t previous_start(std::string_view s, std::size_t i) {
  // Goes back four bytes at most, the longest sequence. In broken text the place found may fail to
  // decode, which `final_sigma` takes as no letter.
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
  // Punctuation that the categories above do not cover, such as the apostrophe in a word.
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
  // U+2160, the Roman numeral one, is a number by category but lowers to U+2170, so it counts as
  // cased here.
  return utf8proc_tolower(c) != c || utf8proc_toupper(c) != c;
}

// True when the nearest character before the sigma that is not case-ignorable is cased and the
// nearest such after it is not. In "ΟΔΟΣ" the last letter has Ο before it and nothing after, so it
// becomes ς; a lone "Σ" has nothing before it and becomes σ.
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

// The unconditional rows of Unicode's special casing whose upper case is more
// than one character, sorted by code point.
struct UpperExpansion {
  char32_t cp;
  std::string_view upper;
};
// `capitalize_first` searches this table by halves, so a new row must keep the order.
constexpr UpperExpansion kUpperExpansions[] = {
    {0x00DF, "SS"}, {0x0149, "\u02BCN"}, {0x01F0, "J\u030C"}, {0x0390, "\u0399\u0308\u0301"},
    {0x03B0, "\u03A5\u0308\u0301"}, {0x0587, "\u0535\u0552"}, {0x1E96, "H\u0331"}, {0x1E97, "T\u0308"},
    {0x1E98, "W\u030A"}, {0x1E99, "Y\u030A"}, {0x1E9A, "A\u02BE"}, {0x1F50, "\u03A5\u0313"},
    {0x1F52, "\u03A5\u0313\u0300"}, {0x1F54, "\u03A5\u0313\u0301"}, {0x1F56, "\u03A5\u0313\u0342"},
    {0x1F80, "\u1F08\u0399"}, {0x1F81, "\u1F09\u0399"}, {0x1F82, "\u1F0A\u0399"}, {0x1F83, "\u1F0B\u0399"},
    {0x1F84, "\u1F0C\u0399"}, {0x1F85, "\u1F0D\u0399"}, {0x1F86, "\u1F0E\u0399"}, {0x1F87, "\u1F0F\u0399"},
    {0x1F88, "\u1F08\u0399"}, {0x1F89, "\u1F09\u0399"}, {0x1F8A, "\u1F0A\u0399"}, {0x1F8B, "\u1F0B\u0399"},
    {0x1F8C, "\u1F0C\u0399"}, {0x1F8D, "\u1F0D\u0399"}, {0x1F8E, "\u1F0E\u0399"}, {0x1F8F, "\u1F0F\u0399"},
    {0x1F90, "\u1F28\u0399"}, {0x1F91, "\u1F29\u0399"}, {0x1F92, "\u1F2A\u0399"}, {0x1F93, "\u1F2B\u0399"},
    {0x1F94, "\u1F2C\u0399"}, {0x1F95, "\u1F2D\u0399"}, {0x1F96, "\u1F2E\u0399"}, {0x1F97, "\u1F2F\u0399"},
    {0x1F98, "\u1F28\u0399"}, {0x1F99, "\u1F29\u0399"}, {0x1F9A, "\u1F2A\u0399"}, {0x1F9B, "\u1F2B\u0399"},
    {0x1F9C, "\u1F2C\u0399"}, {0x1F9D, "\u1F2D\u0399"}, {0x1F9E, "\u1F2E\u0399"}, {0x1F9F, "\u1F2F\u0399"},
    {0x1FA0, "\u1F68\u0399"}, {0x1FA1, "\u1F69\u0399"}, {0x1FA2, "\u1F6A\u0399"}, {0x1FA3, "\u1F6B\u0399"},
    {0x1FA4, "\u1F6C\u0399"}, {0x1FA5, "\u1F6D\u0399"}, {0x1FA6, "\u1F6E\u0399"}, {0x1FA7, "\u1F6F\u0399"},
    {0x1FA8, "\u1F68\u0399"}, {0x1FA9, "\u1F69\u0399"}, {0x1FAA, "\u1F6A\u0399"}, {0x1FAB, "\u1F6B\u0399"},
    {0x1FAC, "\u1F6C\u0399"}, {0x1FAD, "\u1F6D\u0399"}, {0x1FAE, "\u1F6E\u0399"}, {0x1FAF, "\u1F6F\u0399"},
    {0x1FB2, "\u1FBA\u0399"}, {0x1FB3, "\u0391\u0399"}, {0x1FB4, "\u0386\u0399"}, {0x1FB6, "\u0391\u0342"},
    {0x1FB7, "\u0391\u0342\u0399"}, {0x1FBC, "\u0391\u0399"}, {0x1FC2, "\u1FCA\u0399"}, {0x1FC3, "\u0397\u0399"},
    {0x1FC4, "\u0389\u0399"}, {0x1FC6, "\u0397\u0342"}, {0x1FC7, "\u0397\u0342\u0399"}, {0x1FCC, "\u0397\u0399"},
    {0x1FD2, "\u0399\u0308\u0300"}, {0x1FD3, "\u0399\u0308\u0301"}, {0x1FD6, "\u0399\u0342"},
    {0x1FD7, "\u0399\u0308\u0342"}, {0x1FE2, "\u03A5\u0308\u0300"}, {0x1FE3, "\u03A5\u0308\u0301"},
    {0x1FE4, "\u03A1\u0313"}, {0x1FE6, "\u03A5\u0342"}, {0x1FE7, "\u03A5\u0308\u0342"}, {0x1FF2, "\u1FFA\u0399"},
    {0x1FF3, "\u03A9\u0399"}, {0x1FF4, "\u038F\u0399"}, {0x1FF6, "\u03A9\u0342"}, {0x1FF7, "\u03A9\u0342\u0399"},
    {0x1FFC, "\u03A9\u0399"}, {0xFB00, "FF"}, {0xFB01, "FI"}, {0xFB02, "FL"}, {0xFB03, "FFI"}, {0xFB04, "FFL"},
    {0xFB05, "ST"}, {0xFB06, "ST"}, {0xFB13, "\u0544\u0546"}, {0xFB14, "\u0544\u0535"}, {0xFB15, "\u0544\u053B"},
    {0xFB16, "\u054E\u0546"}, {0xFB17, "\u0544\u053D"},
};

// Works on bytes: those of multi-byte characters are 0x80 or above and pass unchanged.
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
    // A bad byte is copied as it stands, and the walk goes on with the next byte.
    if (d.cp < 0) {
      out.push_back(text[i]);
      ++i;
      continue;
    }
    // U+0130 lowers to two characters, "i" and the combining dot U+0307, which a one-to-one
    // mapping cannot give.
    if (d.cp == 0x0130) {
      out.append("i\xCC\x87");
    } else if (d.cp == kCapitalSigma) {
      // The neighbours are read from the input, not from `out`, so the byte positions stay right
      // even where lowering changes lengths.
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
  out.reserve(text.size() + 4);
  auto const cp = static_cast<char32_t>(d.cp);
  auto const row = std::ranges::lower_bound(kUpperExpansions, cp, {}, &UpperExpansion::cp);
  // The search stops at the first row not below `cp`, so the row must still be compared: "ß"
  // matches and gives "SS", while "a" lands on that same row and goes to utf8proc.
  if (row != std::end(kUpperExpansions) && row->cp == cp) {
    out.append(row->upper);
  } else {
    append_utf8(out, static_cast<char32_t>(utf8proc_toupper(d.cp)));
  }
  out.append(text.substr(d.len));
  return out;
}

bool is_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string shown_name(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char const c : text) {
    auto const byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass, so UTF-8 letters stay readable; a newline becomes "\x0a".
    if (byte >= 0x20 && byte != 0x7f) {
      out += c;
      continue;
    }
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xf];
  }
  return out;
}

// `needle` must already be in lower case, because just the text's side is folded: a needle "A"
// would match nothing.
bool contains_ascii_folded(std::string_view text, std::string_view needle) {
  if (needle.empty()) return true;
  if (needle.size() > text.size()) return false;
  auto const it = std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                              [](char a, char b) { return ascii_lower(a) == b; });
  return it != text.end();
}

bool contains_case_insensitive(std::string_view text, std::string_view lowered_needle) {
  // ASCII text needs no lowered copy. An ASCII needle in other text still takes the second way,
  // since U+212A, the Kelvin sign, lowers to "k".
  if (is_ascii(text) && is_ascii(lowered_needle)) return contains_ascii_folded(text, lowered_needle);
  return lowercase_full(text).find(lowered_needle) != std::string::npos;
}

namespace {

// utf8proc allocates the result, which is freed here on both ways out. Failure, as on invalid
// UTF-8, returns the text unchanged, so callers cannot tell it from text that needed no change.
std::string mapped(std::string_view text, int options) {
  utf8proc_uint8_t* out = nullptr;
  auto const n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                              static_cast<utf8proc_ssize_t>(text.size()), &out,
                              static_cast<utf8proc_option_t>(options));
  if (n < 0 || !out) {
    std::free(out);
    return std::string(text);
  }
  std::string result(reinterpret_cast<char const*>(out), static_cast<std::size_t>(n));
  std::free(out);
  return result;
}

}  // namespace

std::string nfc(std::string_view text) {
  // ASCII is already in this form. The casefolding variants below take no such shortcut, as
  // folding changes capitals.
  if (is_ascii(text)) return std::string(text);
  return mapped(text, UTF8PROC_STABLE | UTF8PROC_COMPOSE);
}

std::string nfc_casefold(std::string_view text) {
  return mapped(text, UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD);
}

// The loosest of the three: compatibility forms, case, ignorable characters and marks fall away,
// so "É" and a fullwidth "Ｅ" both become "e".
std::string nfkc_casefold_unmarked(std::string_view text) {
  return mapped(text, UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_COMPAT | UTF8PROC_CASEFOLD | UTF8PROC_IGNORE |
                          UTF8PROC_STRIPMARK);
}

}  // namespace orbel::core
