/*
 * Text helpers for the import: the Unicode ones delegate to core, while the blank trimming, case
 * folding and row comparison are written here and work on bytes. The trimming functions return
 * views into their argument, so the argument's bytes must outlive the result.
 */
#include "import/text.hpp"

#include <algorithm>

#include "core/unicode_space.hpp"

namespace orbel::import::detail {

bool is_unicode_space(char32_t c) { return core::is_unicode_white_space(c); }

char32_t decode_utf8(std::string_view s, std::size_t i, std::size_t& len) {
  char32_t cp = 0;
  len = core::decode_utf8_at(s, i, cp);
  // A length of zero marks an invalid sequence; reporting 1 instead lets a caller that advances by
  // `len` get past the bad byte.
  if (len == 0) {
    len = 1;
    return 0xFFFD;
  }
  return cp;
}

bool is_valid_utf8(std::string_view s) { return core::is_valid_utf8(s); }

std::string_view trim_unicode(std::string_view s) { return core::trim_unicode_white_space(s); }

std::string_view trim_blank(std::string_view s) {
  while (!s.empty() && is_blank_byte(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank_byte(s.back())) s.remove_suffix(1);
  return s;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view without_bom(std::string_view s) {
  while (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
  return s;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

bool same_fields_but_bom(std::span<const std::string_view> a, std::span<const std::string_view> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    std::string_view x = trim_blank(a[k]), y = trim_blank(b[k]);
    // Only the first field can carry the mark. Blanks are trimmed again after it is removed, so a
    // mark followed by " ID" equals "id".
    if (k == 0) {
      x = trim_blank(without_bom(x));
      y = trim_blank(without_bom(y));
    }
    if (!equal_ignoring_case(x, y)) return false;
  }
  return true;
}

}  // namespace orbel::import::detail
