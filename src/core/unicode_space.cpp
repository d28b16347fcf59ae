/*
 * Decodes, trims and validates UTF-8 text. The trimmer decodes one character at a time from either
 * end, while the validity check walks the text by the lead-byte ranges of `utf8_lead` and never
 * builds a code point.
 */
#include "core/unicode_space.hpp"

namespace orbel::core {

std::size_t decode_utf8_at(std::string_view s, std::size_t i, char32_t& cp) {
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len = 0;
  char32_t min = 0;
  char32_t v = 0;
  if ((b0 & 0xE0) == 0xC0) len = 2, v = b0 & 0x1F, min = 0x80;
  else if ((b0 & 0xF0) == 0xE0) len = 3, v = b0 & 0x0F, min = 0x800;
  else if ((b0 & 0xF8) == 0xF0) len = 4, v = b0 & 0x07, min = 0x10000;
  else return 0;
  if (len > s.size() - i) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    v = (v << 6) | (b & 0x3F);
  }
  // `min` catches overlong forms: C0 80 decodes to 0, below 0x80, and is refused.
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  cp = v;
  return len;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp = 0;
    std::size_t n = decode_utf8_at(text, begin, cp);
    if (n == 0 || !is_unicode_white_space(cp)) break;
    begin += n;
  }
  text.remove_prefix(begin);
  // From the back: step to the lead byte of the last character (at most three
  // continuation bytes back) and drop it while it decodes to white space that
  // ends exactly at the end.
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    char32_t cp = 0;
    std::size_t n = decode_utf8_at(text, start, cp);
    if (n == 0 || start + n != text.size() || !is_unicode_white_space(cp)) break;
    text.remove_suffix(n);
  }
  return text;
}

bool is_valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    const Utf8Lead lead = utf8_lead(c);
    const int n = lead.continuations;
    // A sequence takes n + 1 bytes: E2 82 at the end of the text asks for two continuations but
    // leaves 2 bytes, and 2 <= 2 refuses it.
    if (n == 0 || end - p <= n) return false;
    // The first continuation byte settles the value limits: ED A0 would begin a surrogate, and A0
    // is above the 0x9F allowed after ED.
    if (p[1] < lead.lo || p[1] > lead.hi) return false;
    for (int i = 2; i <= n; ++i)
      if (p[i] < 0x80 || p[i] > 0xbf) return false;
    p += n + 1;
  }
  return true;
}

}  // namespace orbel::core
