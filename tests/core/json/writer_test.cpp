// The pretty and compact writers, the number text per float width, string
// escapes and the printing of value trees.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/json/json.hpp"
#include "core/unicode_space.hpp"

namespace orbel::json {
namespace {

// Each test feeds fixed input to the JSON output code and compares the resulting text byte for
// byte, so a change in spacing, digits or escapes shows up as a failure. Writer tests open a
// container, give each object value its key first, close what they opened and then call finish(),
// whose result holds either the text or an error. The string and number helpers are called
// directly, without a Writer, over tables of inputs and expected text.
TEST(JsonWriter, PrettyAndCompactLayouts) {
  Writer p(Layout::Pretty);
  Writer c(Layout::Compact);
  // Both writers get the same calls, so the two expected texts may differ only in whitespace.
  // Empty containers stay on one line as {} and [] even in the pretty layout.
  for (Writer* w : {&p, &c}) {
    w->begin_object();
    w->key("name");
    w->string("a");
    w->key("center");
    w->begin_array();
    w->f64(0.5);
    w->f64(-1.0);
    w->end_array();
    w->key("fingerprints");
    w->begin_object();
    w->end_object();
    w->key("list");
    w->begin_array();
    w->end_array();
    w->key("nested");
    w->begin_object();
    w->key("k");
    w->begin_array();
    w->u64(1);
    w->end_array();
    w->end_object();
    w->end_object();
  }
  EXPECT_EQ(*p.finish(),
            "{\n"
            "  \"name\": \"a\",\n"
            "  \"center\": [\n"
            "    0.5,\n"
            "    -1.0\n"
            "  ],\n"
            "  \"fingerprints\": {},\n"
            "  \"list\": [],\n"
            "  \"nested\": {\n"
            "    \"k\": [\n"
            "      1\n"
            "    ]\n"
            "  }\n"
            "}");
  EXPECT_EQ(*c.finish(), R"({"name":"a","center":[0.5,-1.0],"fingerprints":{},"list":[],"nested":{"k":[1]}})");
}

TEST(JsonWriter, StringEscapes) {
  std::string out;
  // The length 14 is needed because the input ends in a NUL byte, which would otherwise end the
  // string early and leave that case untested.
  append_string(out, std::string("\t\"\x01\xc3\xa9/\x7f\\\b\f\n\r\x1f\0", 14));
  // The slash, the 0x7f byte and the two-byte character pass through unchanged. Control bytes
  // without a short escape become four lowercase hex digits, as 0x1f does.
  EXPECT_EQ(out, std::string("\"\\t\\\"\\u0001\xc3\xa9/\x7f\\\\\\b\\f\\n\\r\\u001f\\u0000\""));
}

TEST(JsonWriter, InvalidUtf8IsWrittenAsReplacementCharacters) {
  // A stray continuation byte, a truncated sequence at the end, an overlong
  // form and a surrogate: each bad byte becomes U+FFFD, escapes still apply.
  struct Case {
    std::string in, out;
  };
  // The literals are split after a hex escape because a following b would be read as another hex
  // digit.
  const Case cases[] = {
      {"a\x80" "b", "\"a\xef\xbf\xbd" "b\""},
      {"\"\xc3", "\"\\\"\xef\xbf\xbd\""},
      {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"x\xed\xa0\x80\n", "\"x\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\\n\""},
  };
  for (auto const& c : cases) {
    std::string out;
    append_string(out, c.in);
    EXPECT_EQ(out, c.out) << ::testing::PrintToString(c.in);
    EXPECT_TRUE(core::is_valid_utf8(out));
  }
}

struct FloatCase {
  double value;
  const char* text;
};

TEST(JsonWriter, Float64Text) {
  // Plain notation runs from 0.00001 to below 1e16: 1e15 is written out, 1e16 turns to an exponent
  // with a plus sign. NaN and the infinities have no JSON number, so they become null.
  const FloatCase cases[] = {
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.25e-6, "1.25e-6"},
      {100.0, "100.0"},
      {12.5, "12.5"},
      {0.001, "0.001"},
      {0.1, "0.1"},
      {-2.0, "-2.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {123456789.125, "123456789.125"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {static_cast<double>(0.1f), "0.10000000149011612"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(f64_text(c.value), c.text);
  }
}

TEST(JsonWriter, Float32TextIsJudgedAtItsOwnWidth) {
  struct F32Case {
    float value;
    const char* text;
  };
  // The limits differ from the 64-bit ones: 1e13 already takes an exponent, while 0.000001 is
  // still plain. Digits stop once they identify the float, hence 0.85882354.
  const F32Case cases[] = {
      {1e12f, "1000000000000.0"},
      {1e13f, "1e+13"},
      {0.000001f, "0.000001"},
      {0.0000001f, "1e-7"},
      {0.1f, "0.1"},
      {16777216.0f, "16777216.0"},
      {0.8588235378265381f, "0.85882354"},
      {3.4028235e38f, "3.4028235e+38"},
      {-0.0f, "-0.0"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(f32_text(c.value), c.text);
  }
}

TEST(JsonWriter, FloatDescriptionsInMessages) {
  EXPECT_EQ(f64_describe_text(1e21), "1e21");
  EXPECT_EQ(f64_describe_text(3.0), "3.0");
  EXPECT_EQ(f64_describe_text(1.5e-7), "1.5e-7");
  // Unlike the message text above, this form writes 1e21 and 1.5e-7 out in full, without an
  // exponent.
  EXPECT_EQ(f64_describe_protocol(1e21), "1000000000000000000000.0");
  EXPECT_EQ(f64_describe_protocol(2.0), "2.0");
  EXPECT_EQ(f64_describe_protocol(1.5e-7), "0.00000015");
}

TEST(JsonWriter, ValueTreePrintsSortedKeysAndWidensFloats) {
  Object o;
  o.set("zeta", Value(0.1f));
  o.set("alpha", Value(std::int64_t{-3}));
  o.set("mid", Value(std::numeric_limits<double>::quiet_NaN()));
  o.set("alpha", Value(std::int64_t{4}));  // replaces
  Writer w(Layout::Compact);
  w.value(Value(std::move(o)));
  // 0.1f shows its widened double digits here, where f32_text would give 0.1.
  EXPECT_EQ(*w.finish(), R"({"alpha":4,"mid":null,"zeta":0.10000000149011612})");
}

TEST(JsonWriter, PathThatIsNotUtf8FailsWithoutOutput) {
  Writer w(Layout::Compact);
  w.begin_array();
  Codec<std::filesystem::path>::write(w, std::filesystem::path("ok/\xc3\xa9"));
  // The bad path raises nothing at this call; the array is closed as usual and the error surfaces
  // at finish().
  Codec<std::filesystem::path>::write(w, std::filesystem::path("bad/\xff"));
  w.end_array();
  auto r = w.finish();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace orbel::json
