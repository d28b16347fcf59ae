/*
 * Checks the readers that turn one token into a number, integer, colour or listed word, and the
 * writers that turn values back into script text. Readers get tokens built by hand, so their
 * errors can be compared as whole messages. Writers are compared with fixed text and then read
 * back: quoted words through tokenize_script, formatted doubles through arg_number. A change to
 * one side of such a pair must keep the other in step.
 */
#include "script/literals.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "script/lexer.hpp"

namespace orbel::script {
namespace {

// The fixed offset 7 is where the `at 7:` in the expected messages comes from.
ScriptToken token(std::string text) { return ScriptToken{7, std::move(text)}; }

TEST(ArgNumber, GrammarThenConversion) {
  struct Case {
    std::string text;
    std::optional<double> value;  // none: refused
  };
  double const min_subnormal = std::numeric_limits<double>::denorm_min();
  // Underflow is accepted but overflow is not: 1e-400 becomes 0, and 2.5e-324, just over half the
  // smallest subnormal, rounds up to it, while 1e400 is refused with the same message as bad
  // syntax.
  std::vector<Case> const cases = {
      {"+5", 5.0},         {".5", 0.5},          {"5.", 5.0},        {"1E3", 1000.0},
      {"-2.5e-1", -0.25},  {"1e+2", 100.0},      {"007", 7.0},       {"1e-400", 0.0},
      {"2.5e-324", min_subnormal}, {"0.0000001", 1e-7}, {"1e400", std::nullopt}, {"-1e400", std::nullopt},
      {"inf", std::nullopt}, {"-inf", std::nullopt}, {"nan", std::nullopt}, {"NaN", std::nullopt},
      {"0x10", std::nullopt}, {"1e", std::nullopt}, {"+", std::nullopt}, {"-", std::nullopt},
      {"-.e1", std::nullopt}, {".", std::nullopt}, {"", std::nullopt}, {"1 ", std::nullopt},
      {"+-1", std::nullopt}, {"1e5.0", std::nullopt}, {"1,5", std::nullopt},
  };
  for (auto const& c : cases) {
    auto r = arg_number(token(c.text));
    if (c.value) {
      ASSERT_TRUE(r) << c.text << ": " << r.error().display();
      EXPECT_EQ(*r, *c.value) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text << " read as " << *r;
      EXPECT_EQ(r.error().display(), "at 7: `" + c.text + "` is not a number");
    }
  }
  auto neg = arg_number(token("-1e-400"));
  ASSERT_TRUE(neg);
  // -0.0 equals 0.0 under ==, so only signbit shows that the sign survived the underflow.
  EXPECT_TRUE(*neg == 0.0 && std::signbit(*neg));
}

TEST(ArgUint, DigitsWithOptionalPlus) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> value;
  };
  // The largest 64-bit value passes and the next one up is refused. A minus sign is refused even
  // before zero.
  std::vector<Case> const cases = {
      {"0", 0},
      {"+7", 7},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", std::nullopt},
      {"-0", std::nullopt},
      {"-1", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"++1", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"", std::nullopt},
  };
  for (auto const& c : cases) {
    auto r = arg_uint(token(c.text));
    if (c.value) {
      ASSERT_TRUE(r) << c.text;
      EXPECT_EQ(*r, *c.value);
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().display(), "at 7: `" + c.text + "` is not a non-negative integer");
    }
  }
  EXPECT_EQ(arg_u32(token("4294967295")).value(), 4294967295u);
  // 2^32 is a valid integer that is one too large for 32 bits, so it gets the limit message,
  // whereas -3 already fails as an integer.
  EXPECT_EQ(arg_u32(token("4294967296")).error().display(), "at 7: `4294967296` is more than 4294967295");
  EXPECT_EQ(arg_u32(token("-3")).error().display(), "at 7: `-3` is not a non-negative integer");
}

TEST(NormalizeColour, ThreeOrSixHexDigits) {
  struct Case {
    std::string text;
    std::optional<std::string> colour;
  };
  // Three digits are doubled one by one, so 0a9 becomes #00aa99. The # is optional on input but
  // present in the result, and letters come out in lower case.
  std::vector<Case> const cases = {
      {"ABC", "#aabbcc"},     {"#e8553f", "#e8553f"}, {"#E8553F", "#e8553f"}, {"0a9", "#00aa99"},
      {"#abcd", std::nullopt}, {"#", std::nullopt},    {"", std::nullopt},      {"##abc", std::nullopt},
      {"#ggg", std::nullopt}, {"#abcde", std::nullopt}, {" abc", std::nullopt},
  };
  for (auto const& c : cases) EXPECT_EQ(normalize_colour(c.text), c.colour) << c.text;
  EXPECT_EQ(arg_colour(token("#12")).error().display(), "at 7: `#12` is not a colour like #e8553f");
}

TEST(ArgChoice, ExactWordOrListedError) {
  constexpr std::string_view kWords[] = {"mean", "max"};
  EXPECT_EQ(arg_choice(token("max"), kWords).value(), "max");
  EXPECT_EQ(arg_choice(token("Max"), kWords).error().display(), "at 7: `Max` is not one of mean, max");
}

TEST(QuoteIfNeeded, QuotesOnlyWhatTheTokenizerWouldSplitAndReadsBack) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  std::vector<Case> const cases = {
      {"alice", "alice"},
      {"a=b", "a=b"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"#abc", "\"#abc\""},
      {"#x", "\"#x\""},
      {"a;b", "\"a;b\""},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"line\nfeed", "\"line\nfeed\""},
      {"nb\xC2\xA0space", "\"nb\xC2\xA0space\""},
      {"ideo\xE3\x80\x80space", "\"ideo\xE3\x80\x80space\""},
  };
  for (auto const& c : cases) {
    std::string q = quote_if_needed(c.text);
    EXPECT_EQ(q, c.quoted) << c.text;
    // The leading x makes the quoted text an argument. A space or semicolon left bare would change
    // the counts of one statement and two tokens checked below.
    auto statements = tokenize_script("x " + q);
    ASSERT_TRUE(statements) << q;
    ASSERT_EQ(statements->size(), 1u) << q;
    ASSERT_EQ(statements->front().size(), 2u) << q;
    EXPECT_EQ(statements->front()[1].text, c.text);
  }
}

TEST(FormatNumber, ShortestWithoutExponent) {
  struct Case {
    double value;
    std::string text;
  };
  // 0.3f widened to double is not the double 0.3 and needs 17 digits to be told apart, whereas
  // format_number_f32 below needs only the digits that identify the float.
  std::vector<Case> const cases = {
      {3.0, "3"},
      {2.6, "2.6"},
      {1e-7, "0.0000001"},
      {-0.0, "-0"},
      {0.0, "0"},
      {1e21, "1000000000000000000000"},
      {-1234.5, "-1234.5"},
      {static_cast<double>(0.3f), "0.30000001192092896"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (auto const& c : cases) EXPECT_EQ(format_number(c.value), c.text);
  EXPECT_EQ(format_number_f32(0.3f), "0.3");
  EXPECT_EQ(format_number_f32(1e-40f), "0.0000000000000000000000000000000000000001");
  // Every written form reads back to the same double.
  for (double v : {0.1, 1.0 / 3.0, 1e300, 5e-324, -2.2250738585072014e-308, 123456789.123456789}) {
    // The comparison is exact, with no tolerance, and the values reach down to the smallest
    // subnormal, 5e-324.
    auto r = arg_number(token(format_number(v)));
    ASSERT_TRUE(r) << format_number(v);
    EXPECT_EQ(*r, v);
  }
}

}  // namespace
}  // namespace orbel::script
