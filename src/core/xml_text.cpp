/*
 * Replaces what XML 1.0 cannot carry with U+FFFD and copies only when it has to. A first pass
 * returns ASCII without forbidden controls as it came; non-ASCII input goes through lossy_utf8,
 * and the text is then rescanned into the caller's scratch. The result views either the input or
 * scratch, so both must outlive it.
 */
#include "core/xml_text.hpp"

#include "core/error.hpp"

namespace orbel::core {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool forbidden_control(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

// U+FFFE and U+FFFF are EF BF BE and EF BF BF.
bool forbidden_at(std::string_view s, std::size_t i) {
  return i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xEF &&
         static_cast<unsigned char>(s[i + 1]) == 0xBF &&
         (static_cast<unsigned char>(s[i + 2]) == 0xBE || static_cast<unsigned char>(s[i + 2]) == 0xBF);
}

}  // namespace

std::string_view xml_safe_text(std::string_view text, std::string& scratch) {
  bool ascii = true;
  bool clean = true;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) ascii = false;
    else if (forbidden_control(c)) clean = false;
  }
  if (ascii && clean) return text;
  // Valid UTF-8 first, so the scan below sees whole characters only.
  std::string valid = ascii ? std::string(text) : lossy_utf8(text);
  // Bytes mended by lossy_utf8 count as a change even if the scan replaces nothing more.
  bool changed = valid.size() != text.size() || valid != text;
  scratch.clear();
  scratch.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    auto c = static_cast<unsigned char>(valid[i]);
    if (forbidden_control(c)) {
      scratch += kReplacement;
      changed = true;
      ++i;
    } else if (forbidden_at(valid, i)) {
      scratch += kReplacement;
      changed = true;
      i += 3;
    } else {
      scratch.push_back(valid[i]);
      ++i;
    }
  }
  // Valid non-ASCII text ends here: scratch was filled, yet the view goes back to the input.
  if (!changed) return text;
  return scratch;
}

}  // namespace orbel::core
