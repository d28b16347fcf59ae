#pragma once
// UTF-8 encoding of one code point, shared by the text readers that decode
// escapes and character references; full Unicode lower case, the upper case
// of a first character and the case-insensitive containment test.

#include <string>
#include <string_view>

namespace orbel::core {

// Appends the UTF-8 form of `c`; the caller has checked that it is a valid
// Unicode scalar value.
inline void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Full Unicode lower case of UTF-8 text: each character's lower-case mapping,
// plus the two rules that go beyond one character per character: U+0130 (I
// with dot above) becomes "i" followed by U+0307, and a capital sigma that
// ends a word (a cased letter before it, none after it, case-ignorable marks
// skipped both ways) becomes the final form U+03C2. Bytes that are not valid
// UTF-8 are copied unchanged.
std::string lowercase_full(std::string_view text);

// The text with its first character in full upper case: the character's
// upper-case mapping, or its expansion where Unicode upper-cases one
// character into several (U+00DF to "SS", U+FB01 to "FI", U+1FB3 to
// U+0391 U+0399). The rest is unchanged, as is text that does not start with a
// valid UTF-8 sequence.
std::string capitalize_first(std::string_view text);

bool is_ascii(std::string_view text);

// A name read from a file or a caller as a message shows it: each control
// character (below U+0020, and DEL) as \xHH, so a NUL or a line end in the
// name can neither cut nor split the line that names it. Other bytes are
// copied unchanged.
std::string shown_name(std::string_view text);

// Whether `text` contains `needle` when ASCII letters of `text` are folded to
// lower case on the fly (no copy is made); `needle` must already be lower
// case. Meant for pure-ASCII texts, where it agrees with lowercase_full.
bool contains_ascii_folded(std::string_view text, std::string_view needle);

// Whether the lower case of `text` contains `lowered_needle` (already passed
// through lowercase_full): folds in place when both are ASCII, else lowers a
// copy of `text`.
bool contains_case_insensitive(std::string_view text, std::string_view lowered_needle);

// `text` in Unicode normalization form C (canonical decomposition, then
// composition), so that one name typed with precomposed or combining marks is
// one string; text that is not valid UTF-8 is returned as it is.
std::string nfc(std::string_view text);
// `text` in form C with its case folded (full Unicode case folding): names
// that differ only in case compare equal.
std::string nfc_casefold(std::string_view text);
// `text` in compatibility form KC, case folded, with its combining marks and
// the characters Unicode calls default ignorable removed: the letters a
// reader sees, whatever their font variant, accent or invisible company.
std::string nfkc_casefold_unmarked(std::string_view text);

}  // namespace orbel::core
