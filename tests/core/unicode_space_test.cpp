/*
 * Checks the white space and UTF-8 helpers, from single code points up to whole texts.
 * decode_utf8_at reads one character at an offset and returns its length in bytes, or 0 if the
 * sequence is invalid. The trimmer has to respect those character boundaries and keep bytes that
 * do not decode. The validator is compared with a loop over the decoder on millions of byte
 * strings, so a change to one that the other does not share shows up here.
 */
#include "core/unicode_space.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbel::core {
namespace {

TEST(UnicodeWhiteSpace, ExactlyTheWhiteSpaceProperty) {
  std::vector<char32_t> const spaces = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000,
                                        0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  // Neighbours of the ranges, and look-alikes that are not White_Space
  // (zero-width space, word joiner, BOM, Mongolian vowel separator).
  std::vector<char32_t> const others = {0x08, 0x0E, 0x1F, 0x21, 0x84, 0x86, 0x9F, 0xA1, 0x167F, 0x1FFF,
                                        0x200B, 0x2027, 0x202A, 0x2060, 0xFEFF, 0x180E, 0x2FFF, 0x3001};
  for (char32_t c : spaces) EXPECT_TRUE(is_unicode_white_space(c)) << std::hex << static_cast<unsigned>(c);
  for (char32_t c : others) EXPECT_FALSE(is_unicode_white_space(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(DecodeUtf8At, LengthsAndInvalidSequences) {
  struct Case {
    std::string bytes;
    std::size_t length;  // 0: invalid
    char32_t cp;
  };
  // For a valid pair such as C3 A9 the low bits are joined: 3 shifted left by 6, plus 0x29, is
  // 0xE9.
  std::vector<Case> const cases = {
      {"a", 1, U'a'},
      {"\xC3\xA9", 2, 0xE9},
      {"\xE3\x80\x80", 3, 0x3000},
      {"\xF0\x9F\x98\x80", 4, 0x1F600},
      {"\xC0\x80", 0, 0},          // overlong
      {"\xE0\x80\x80", 0, 0},      // overlong
      {"\xED\xA0\x80", 0, 0},      // surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // above U+10FFFF
      {"\xC3", 0, 0},              // cut short
      {"\xC3(", 0, 0},
      {"\x80", 0, 0},
      {"\xFF", 0, 0},
  };
  for (auto const& c : cases) {
    char32_t cp = 0;
    EXPECT_EQ(decode_utf8_at(c.bytes, 0, cp), c.length) << c.bytes;
    // The code point is compared only for valid sequences; what a failed call leaves in cp is not
    // fixed here.
    if (c.length != 0) {
      EXPECT_EQ(cp, c.cp);
    }
  }
}

TEST(TrimUnicodeWhiteSpace, BothEndsOnlyAndInvalidBytesKept) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  // Trimming stops at the first byte that does not decode: in "x \xC2" the cut lead byte also
  // protects the space before it. E3 80 is only the start of U+3000, so it is kept as well.
  std::vector<Case> const cases = {
      {"", ""},
      {"  ", ""},
      {"\xE2\x80\xA8 a b\xE2\x81\x9F", "a b"},
      {"\xC2\xA0\t x \xE3\x80\x80\r\n", "x"},
      {"a\xC2\xA0" "b", "a\xC2\xA0" "b"},
      {" \xFF ", "\xFF"},
      {"x \xC2", "x \xC2"},
      {"\xE3\x80 x", "\xE3\x80 x"},
      {"\xC2\x85" "caf\xC3\xA9\xC2\x85", "caf\xC3\xA9"},
  };
  for (auto const& c : cases) EXPECT_EQ(trim_unicode_white_space(c.text), c.trimmed) << c.text;
}

// The validator and the one-character decoder are written apart; they must
// agree on every text of up to three bytes and on every four-byte sequence
// after a lead byte of F0..F4 (plus a few bytes that never lead).
TEST(IsValidUtf8, AgreesWithTheCharacterDecoder) {
  // Steps through the text by decoded lengths. A length of 0 must return at once, since adding it
  // to i would loop for ever. An empty text counts as valid.
  auto by_decoder = [](std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
      char32_t cp = 0;
      std::size_t n = decode_utf8_at(s, i, cp);
      if (n == 0) return false;
      i += n;
    }
    return true;
  };
  std::string s;
  // About 16.8 million three-byte texts, plus 65,536 two-byte ones from the middle loop.
  for (unsigned a = 0; a < 256; ++a) {
    for (unsigned b = 0; b < 256; ++b) {
      for (unsigned c = 0; c < 256; ++c) {
        s.assign({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
        ASSERT_EQ(is_valid_utf8(s), by_decoder(s)) << a << " " << b << " " << c;
      }
      s.assign({static_cast<char>(a), static_cast<char>(b)});
      ASSERT_EQ(is_valid_utf8(s), by_decoder(s)) << a << " " << b;
    }
  }
  // EF leads three bytes, so here it tests a character followed by one more byte. F5, F8 and FF
  // must be refused by both sides.
  for (unsigned a : {0xEFu, 0xF0u, 0xF1u, 0xF4u, 0xF5u, 0xF8u, 0xFFu}) {
    // 0x70 to 0xCF covers all continuation bytes (0x80 to 0xBF) with 16 values on either side. The
    // tighter limits after F0 (from 0x90) and F4 (up to 0x8F) fall inside it, and each lead byte
    // costs 96 * 96 * 96 = 884,736 texts.
    for (unsigned b = 0x70; b < 0xD0; ++b) {
      for (unsigned c = 0x70; c < 0xD0; ++c) {
        for (unsigned d = 0x70; d < 0xD0; ++d) {
          s.assign({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)});
          ASSERT_EQ(is_valid_utf8(s), by_decoder(s)) << a << " " << b << " " << c << " " << d;
        }
      }
    }
  }
  EXPECT_TRUE(is_valid_utf8(""));
}

}  // namespace
}  // namespace orbel::core
