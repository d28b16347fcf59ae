/*
 * Checks how command-line words become numbers and coordinate pairs, and the UTF-8 check and
 * trimming that go with them. A parser gives either a value or an error text, and the texts are
 * compared in full, so rewording a message breaks these tests. The pair parser trims Unicode white
 * space around each half, whereas the 64-bit integer and double parsers refuse a space in front.
 */
#include "cli/values.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace orbel::cli {
namespace {

TEST(XyPair, ReadsTwoFloatsSplitAtTheFirstComma) {
  struct Case {
    std::string text;
    double x, y;
  };
  const Case ok[] = {
      {"3.5,-2", 3.5, -2.0},
      {" 1 , 2 ", 1.0, 2.0},
      {"\u00a01,\t2\u3000", 1.0, 2.0},
      {"-1.5,2", -1.5, 2.0},
      {"1e3,INF", 1000.0, std::numeric_limits<double>::infinity()},
      {"-.5,+7.", -0.5, 7.0},
  };
  for (auto const& c : ok) {
    auto r = parse_xy_pair(c.text);
    ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error();
    EXPECT_EQ(r->first, c.x) << c.text;
    EXPECT_EQ(r->second, c.y) << c.text;
  }
  // Only the first comma splits, so 1,2,3 leaves 2,3 as its second half, which is no float. A half
  // holding just a space is empty once trimmed, while a space between digits stays and spoils the
  // number.
  const std::pair<std::string, std::string> bad[] = {
      {"1;2", "expected `x,y`"},
      {"12", "expected `x,y`"},
      {"1,", "cannot parse float from empty string"},
      {",1", "cannot parse float from empty string"},
      {" ,1", "cannot parse float from empty string"},
      {"1,2,3", "invalid float literal"},
      {"a,b", "invalid float literal"},
      {"+,1", "invalid float literal"},
      {"1 2,3", "invalid float literal"},
  };
  for (auto const& [text, reason] : bad) {
    auto r = parse_xy_pair(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error(), reason) << text;
  }
  // Not-a-number differs from itself, so this case cannot be a row of the table above, which
  // compares with EXPECT_EQ.
  EXPECT_TRUE(std::isnan(parse_xy_pair("nan,0")->first));
}

TEST(NumberValues, FollowTheIntegerAndFloatGrammars) {
  EXPECT_EQ(parse_u64_value("+7"), 7u);
  EXPECT_EQ(parse_u64_value("18446744073709551615"), 18446744073709551615u);
  EXPECT_EQ(parse_u64_value("18446744073709551616").error(), "number too large to fit in target type");
  EXPECT_EQ(parse_u64_value("-1").error(), "invalid digit found in string");
  EXPECT_EQ(parse_u64_value("+").error(), "invalid digit found in string");
  EXPECT_EQ(parse_u64_value(" 1").error(), "invalid digit found in string");
  EXPECT_EQ(parse_u64_value("").error(), "cannot parse integer from empty string");

  EXPECT_EQ(parse_u32_value("+7"), 7u);
  // The 32-bit parser reads a signed 64-bit integer first and checks the range afterwards. That is
  // why -1 is out of range here but an invalid digit above, and why only 9223372036854775808, one
  // past the signed maximum, is too large to read.
  EXPECT_EQ(parse_u32_value("-0"), 0u);
  EXPECT_EQ(parse_u32_value("4294967295"), 4294967295u);
  EXPECT_EQ(parse_u32_value("4294967296").error(), "4294967296 is not in 0..=4294967295");
  EXPECT_EQ(parse_u32_value("-1").error(), "-1 is not in 0..=4294967295");
  EXPECT_EQ(parse_u32_value("9223372036854775808").error(), "number too large to fit in target type");
  EXPECT_EQ(parse_u32_value("-9223372036854775809").error(), "number too small to fit in target type");
  EXPECT_EQ(parse_u32_value("1.5").error(), "invalid digit found in string");

  EXPECT_EQ(parse_f64_value("3e7"), 3e7);
  EXPECT_EQ(parse_f64_value("1."), 1.0);
  EXPECT_EQ(parse_f64_value("-Infinity"), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(parse_f64_value("").error(), "cannot parse float from empty string");
  for (auto text : {".", "1e", "e5", "0x10", " 1", "1 ", "nan(1)", "--1", "1e+"})
    EXPECT_EQ(parse_f64_value(text).error(), "invalid float literal") << text;
  // Rounded once to the nearest 32-bit float, not through a double.
  EXPECT_EQ(parse_f32_value("0.1"), 0.1f);
  // The text lies just above the midpoint between 1 and the next float. A double would drop the
  // last digits and land on the midpoint, which then rounds to the even neighbour, 1.
  EXPECT_EQ(parse_f32_value("1.00000005960464477539062500000001"), 1.00000012f);
}

TEST(Utf8, ChecksAndTrims) {
  EXPECT_TRUE(is_valid_utf8("Poincaré ×"));
  EXPECT_FALSE(is_valid_utf8("\xff"));
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));      // overlong
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // surrogate
  EXPECT_EQ(trim_unicode_white_space("\u2028 a b\u205f"), "a b");
  EXPECT_EQ(trim_unicode_white_space("  "), "");
}

}  // namespace
}  // namespace orbel::cli
