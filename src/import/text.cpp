#include "import/text.hpp"

#include "core/unicode_space.hpp"

namespace orbel::import::detail {

bool is_unicode_space(char32_t c) { return core::is_unicode_white_space(c); }

char32_t decode_utf8(std::string_view s, std::size_t i, std::size_t& len) {
  char32_t cp = 0;
  len = core::decode_utf8_at(s, i, cp);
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

}  // namespace orbel::import::detail
