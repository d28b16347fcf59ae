// Base64 in both alphabets and full Unicode lower case.

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "core/utf8.hpp"
#include "peer_script.hpp"

namespace orbel::core {
namespace {

TEST(Base64, EncodesBothAlphabets) {
  struct Case {
    std::string bytes, standard, url;
  };
  // The bytes fb ff bf split into the six-bit values 62, 63, 62, 63, the two digits in which the
  // alphabets differ. The text with a zero byte is built with its length, as it would otherwise
  // end at that byte.
  std::vector<Case> cases = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/", "-_-_"},
      {std::string("\0\x01", 2), "AAE=", "AAE"},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(encode_base64(c.bytes), c.standard);
    EXPECT_EQ(encode_base64url(c.bytes), c.url);
    EXPECT_EQ(decode_base64url(c.url), c.bytes);
  }
}

TEST(Base64, EveryByteValueAtEveryPlaceRoundTrips) {
  // Long enough (over a megabyte) to be encoded in parallel pieces.
  std::string bytes;
  // 7 is odd, so each full run of 256 positions holds every byte value once, and i / 256 shifts
  // the pattern by one from run to run.
  for (int i = 0; i < 3 * 400'000 + 2; ++i) bytes.push_back(static_cast<char>((i * 7 + i / 256) & 0xFF));
  // The last three lengths leave 0, 1 and 2 bytes after the final group of three, so each form of
  // padding is met at full size too.
  for (std::size_t len : {std::size_t{3 * 256 + 1}, bytes.size() - 2, bytes.size() - 1, bytes.size()}) {
    std::string const part = bytes.substr(0, len);
    std::string const standard = encode_base64(part);
    // The expected URL text is made from the standard one by dropping the padding and swapping two
    // digits, which ties the two encoders to each other.
    std::string url = standard;
    while (!url.empty() && url.back() == '=') url.pop_back();
    for (char& c : url) c = c == '+' ? '-' : c == '/' ? '_' : c;
    EXPECT_EQ(standard.size() % 4, 0u);
    EXPECT_EQ(encode_base64url(part), url);
    EXPECT_EQ(decode_base64url(url), part);
  }
}

TEST(Base64, UrlDecodingIsStrict) {
  // Leftover bits must be zero so that one byte string has one spelling: "Zg" and "Zh" differ only
  // in bits that "f" does not use.
  std::vector<std::string> refused = {
      "Zg==",   // padding
      "Zm8=",   // padding
      "+/+/",   // standard alphabet
      "Zm9 v",  // white space
      "Z",      // a length of 1 modulo 4
      "Zh",     // "f" with non-zero leftover bits
      "Zm9",    // "fo" with non-zero leftover bits
  };
  // A refusal is nullopt, which keeps it apart from the empty text that decodes to an empty
  // string.
  for (auto const& t : refused) EXPECT_EQ(decode_base64url(t), std::nullopt) << t;
}

// Two lower-case digits for each byte, so 0xC3 gives "c3". The loop variable is unsigned because a
// negative char would index outside the digit table.
std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

TEST(LowercaseFull, EveryAssignedCodePointAgreesWithPython) {
  auto out = test::run_peer(test::kPython, "core", "lowercase.py", "");
  if (!out) GTEST_SKIP() << "/usr/bin/python3 is not available";
  std::istringstream lines(*out);
  std::string cp_hex, want;
  std::size_t compared = 0, differing = 0;
  // The peer's output is read as pairs: the code point in hex, then the bytes of its expected
  // lower case in hex.
  while (lines >> cp_hex >> want) {
    auto const cp = static_cast<char32_t>(std::stoul(cp_hex, nullptr, 16));
    std::string one;
    append_utf8(one, cp);
    auto const got = hex(lowercase_full(one));
    ++compared;
    // Every difference is counted, but only the first 20 are printed, so a broken table does not
    // flood the log.
    if (got != want && ++differing <= 20) ADD_FAILURE() << "U+" << cp_hex << ": " << got << " != " << want;
  }
  // Without this, empty or shortened peer output would pass with little or nothing compared.
  EXPECT_GT(compared, 100000u);
  EXPECT_EQ(differing, 0u);
}

TEST(LowercaseFull, WordFinalSigmaAgreesWithPython) {
  // A capital sigma becomes ς at the end of a word and σ elsewhere. Apostrophes and combining
  // accents are skipped when looking for neighbouring letters: "ΑΣ'" ends in ς, "ΑΣ'Α" keeps σ,
  // and so does a lone "Σ".
  std::vector<std::string> texts = {
      "ΟΔΟΣ",       "ΟΔΟΣ ΟΔΟΣ", "Σ",         "ΑΣ.",          "ΑΣΑ",       "ΑΣ'Α",
      "ΑΣ'",        "Α'Σ",       "ΑΣ\u0301",  "İSTANBUL",     "ΣΑ",        "aΣ b",
      "1Σ",         "ΑΣ1",       "ÉCOLE",     "ΑΣ\u0301Α",    "ΑΣΣ",       "x\u00adΣ",
      // Mixed scripts and the dotted capital I on its own.
      "ÀABC",       "İ",         "NODES Ωμέγα ΟΔΟΣ Привет ÅSA İi",
  };
  std::string input;
  // None of the texts contains a line break, so one line of input stands for one text and the
  // answers can be matched by order.
  for (std::size_t i = 0; i < texts.size(); ++i) input += (i ? "\n" : "") + texts[i];
  auto out = test::run_peer(test::kPython, "core", "lowercase.py", input);
  if (!out) GTEST_SKIP() << "/usr/bin/python3 is not available";
  std::istringstream lines(*out);
  for (auto const& t : texts) {
    std::string want;
    // If the peer answers with too few lines, want stays empty and the comparison fails.
    std::getline(lines, want);
    EXPECT_EQ(hex(lowercase_full(t)), want) << t;
  }
}

TEST(CapitalizeFirst, EveryAssignedCodePointAgreesWithPython) {
  auto out = test::run_peer(test::kPython, "core", "uppercase.py", "");
  if (!out) GTEST_SKIP() << "/usr/bin/python3 is not available: the upper case of every character is not compared";
  std::istringstream lines(*out);
  std::string cp_hex, want;
  std::size_t compared = 0, differing = 0;
  // Upper-casing the whole text would change x and ß, and lower-casing the rest would change Y, so
  // either mistake shows.
  std::string const tail = "xY\u00DF";  // left as it is
  while (lines >> cp_hex >> want) {
    auto const cp = static_cast<char32_t>(std::stoul(cp_hex, nullptr, 16));
    std::string one;
    append_utf8(one, cp);
    auto const got = hex(capitalize_first(one + tail));
    ++compared;
    if (got != want + hex(tail) && ++differing <= 20) ADD_FAILURE() << "U+" << cp_hex << ": " << got << " != " << want;
  }
  EXPECT_GT(compared, 100000u);
  EXPECT_EQ(differing, 0u);
}

TEST(CapitalizeFirst, OnlyTheFirstCharacterChanges) {
  struct Case {
    std::string text, want;
  };
  // One character may grow into several, all in upper case: ß gives "SS" and not "Ss". Only the
  // first is touched, so the second ß stays.
  std::vector<Case> const cases = {
      {"", ""},
      {"nodes", "Nodes"},
      {"\u00DFtra\u00DFe", "SStra\u00DFe"},
      {"\uFB03ne", "FFIne"},
      {"\u0149x", "\u02BCNx"},
      {"\u1FB3\u1FB3", "\u0391\u0399\u1FB3"},
      {"\u00E9cole", "\u00C9cole"},
      {"1st", "1st"},
      {"\xFF" "abc", "\xFF" "abc"},  // not UTF-8: unchanged
      {"\xC3", "\xC3"},        // cut sequence: unchanged
  };
  for (auto const& c : cases) EXPECT_EQ(hex(capitalize_first(c.text)), hex(c.want)) << c.text;
}

TEST(CaseInsensitiveContainment, AsciiFoldingAndFullLowerCase) {
  struct Case {
    std::string text, needle;
    bool contains;
  };
  std::vector<Case> cases = {
      {"xABy", "ab", true},  {"xAy", "ab", false},   {"ÉCOLE", "école", true}, {"anything", "", true},
      {"", "a", false},      {"ab", "abc", false},   {"İ", "i\u0307", true},   {"ΟΔΟΣ", "οδος", true},
      {"PARISIAN", "paris", true},
  };
  for (auto const& c : cases) {
    // The needle is passed already in lower case, while the text goes in as it is. Lower case can
    // be longer than its source: "İ" becomes i followed by U+0307, which the needle then matches.
    EXPECT_EQ(contains_case_insensitive(c.text, lowercase_full(c.needle)), c.contains) << c.text << " / " << c.needle;
  }
}

// Control characters in a name a message shows are escaped; the rest of the
// name, multi-byte characters included, stands as it is.
TEST(ShownName, ControlCharactersAreEscaped) {
  struct Case {
    std::string text, shown;
  };
  // Only the control byte itself is rewritten: after an escape byte the "[31m" stays as plain
  // text. DEL (0x7f) counts as a control character, while the bytes of é lie above it and are
  // kept.
  std::vector<Case> const cases = {
      {"plain-name_1", "plain-name_1"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"line\r\nend", "line\\x0d\\x0aend"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {"del\x7f", "del\\x7f"},
      {"café", "café"},
      {"", ""},
  };
  for (auto const& c : cases) EXPECT_EQ(shown_name(c.text), c.shown) << c.shown;
}

}  // namespace
}  // namespace orbel::core
