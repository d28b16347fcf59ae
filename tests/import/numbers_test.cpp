/*
 * Pins down which texts parse as a double or as a signed or unsigned 64-bit integer, and what each
 * yields. A text outside the grammar gives nullopt. Values past the range part ways: a decimal
 * float becomes an infinity or a zero, while an integer is refused.
 */
#include "import/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orbel::import {
namespace {

TEST(NumbersTest, DecimalFloatGrammarAndRange) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  // The whole text must match, so spaces, hex, `inf` and `nan` are refused. The 20-digit exponent
  // fits no 64-bit integer, yet the text still has to give infinity.
  const Case cases[] = {
      {"1.5", 1.5},
      {"+1.5", 1.5},
      {"-2", -2.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"1e3", 1000.0},
      {"1E+3", 1000.0},
      {"2.5e-3", 0.0025},
      {"1e400", inf},
      {"-1e400", -inf},
      {"123456789e99999999999999999999", inf},
      {"1e-400", 0.0},
      {"0.000001e-400", 0.0},
      {"4.9e-324", 4.9e-324},  // smallest subnormal stays a number
      {"1e-310", 1e-310},
      {"0e999999", 0.0},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {".", std::nullopt},
      {"++1", std::nullopt},
      {"+-1", std::nullopt},
      {"e5", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"0x10", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"1,5", std::nullopt},
  };
  for (auto const& c : cases) {
    auto got = parse_decimal_f64(c.text);
    // Presence is compared first because both values are dereferenced below.
    ASSERT_EQ(got.has_value(), c.value.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(*got, *c.value) << c.text;
    }
  }
  // -0.0 == 0.0, so only the sign bit shows that an underflow keeps its minus.
  EXPECT_TRUE(std::signbit(*parse_decimal_f64("-1e-400")));
}

TEST(NumbersTest, IntegerTextsAreCheckedAtTheLimits) {
  // Each limit is paired with its neighbour one past it, so an off-by-one or a wrapped result
  // shows.
  EXPECT_EQ(parse_i64_text("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(parse_i64_text("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(parse_i64_text("-9223372036854775809"), std::nullopt);
  EXPECT_EQ(parse_i64_text("9223372036854775808"), std::nullopt);
  EXPECT_EQ(parse_i64_text("99999999999999999999999"), std::nullopt);
  EXPECT_EQ(parse_i64_text("+007"), 7);
  EXPECT_EQ(parse_i64_text("-0"), 0);
  EXPECT_EQ(parse_i64_text("-"), std::nullopt);
  EXPECT_EQ(parse_i64_text(""), std::nullopt);
  EXPECT_EQ(parse_i64_text("1 "), std::nullopt);

  EXPECT_EQ(parse_u64_text("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(parse_u64_text("18446744073709551616"), std::nullopt);
  EXPECT_EQ(parse_u64_text("+5"), 5u);
  EXPECT_EQ(parse_u64_text("-5"), std::nullopt);
  EXPECT_EQ(parse_u64_text("+"), std::nullopt);
}

}  // namespace
}  // namespace orbel::import
