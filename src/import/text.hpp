#pragma once
// Small text helpers of the import: Unicode white space, UTF-8 checks and
// ASCII case folding.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orbel::import::detail {

// The Unicode White_Space property.
bool is_unicode_space(char32_t c);

// Decodes one UTF-8 character at s[i]; on an invalid sequence returns
// U+FFFD and a length of 1.
char32_t decode_utf8(std::string_view s, std::size_t i, std::size_t& len);

bool is_valid_utf8(std::string_view s);

// Removes leading and trailing Unicode white space (valid UTF-8 assumed where
// it matters; other bytes are kept).
std::string_view trim_unicode(std::string_view s);

// Blank bytes: tab, line feed, form feed, carriage return, space.
inline bool is_blank_byte(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
std::string_view trim_blank(std::string_view s);

std::string ascii_lower(std::string_view s);

// `s` without the UTF-8 byte order marks it begins with.
std::string_view without_bom(std::string_view s);

// Whether two rows hold the same fields, blanks around them and a byte order
// mark before the first aside: a header line repeated by files joined end to
// end, each of which began with a mark.
// Whether two texts are equal but for the case of ASCII letters.
bool equal_ignoring_case(std::string_view a, std::string_view b);

bool same_fields_but_bom(std::span<const std::string_view> a, std::span<const std::string_view> b);

}  // namespace orbel::import::detail
