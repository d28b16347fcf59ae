/*
 * Checks how attribute texts are given a type and then turned into typed values. Observations go
 * one by one into a ValueTypeDetector, two detectors can be merged, and settling reads the
 * collected marks, count and distinct values to pick a type, with or without a declared one.
 * Converting a text to a given type is a separate step that keeps no state and is looser in what
 * it accepts than the detector. Node IDs take a path of their own, into byte keys whose order
 * follows the numbers.
 */
#include "import/attribute_typing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbel::import {
namespace {

using store::PropKind;
using store::PropType;
using store::PropValue;

// Feeds all values to a fresh detector under one kind, so the result depends on nothing but the
// list.
ValueTypeDetector observe_all(std::vector<std::string> const& values, ValueKind kind = ValueKind::Plain) {
  ValueTypeDetector d;
  for (auto const& v : values) observe_value(d, kind, v);
  return d;
}

TEST(ValueTypeDetector, SettlesWithoutDeclaredType) {
  struct Case {
    std::vector<std::string> values;
    ValueKind kind;
    PropKind expected;
  };
  // The edge cases sit right at the 64-bit limits: 18446744073709551615 is the largest U64, and
  // one more falls back to text, as does -9223372036854775809, one below the smallest I64. Quoting
  // alone also keeps digits as text.
  const Case cases[] = {
      {{"1", "2", "3"}, ValueKind::Plain, PropKind::I64},
      {{"1", "2", "3"}, ValueKind::Quoted, PropKind::Utf8},  // 5 x 3 distinct is not below 3
      {{"007", "8"}, ValueKind::Plain, PropKind::F64},       // leading zero: not canonical
      {{"true", "FALSE"}, ValueKind::Plain, PropKind::Bool},
      {{" 4 ", "-5"}, ValueKind::Plain, PropKind::I64},
      {{"1.5", "nan", "2"}, ValueKind::Plain, PropKind::F64},
      {{"1", "2"}, ValueKind::Real, PropKind::F64},
      {{"true"}, ValueKind::Boolean, PropKind::Bool},
      {{}, ValueKind::Plain, PropKind::Utf8},
      {{"", ""}, ValueKind::Plain, PropKind::Utf8},  // empty plain values are not observed
      // Past both 64-bit ranges integers stay text, which keeps them apart.
      {{"18446744073709551616", "18446744073709551617"}, ValueKind::Plain, PropKind::Utf8},
      {{"-9223372036854775809", "3"}, ValueKind::Integer, PropKind::Utf8},
      {{"18446744073709551615", "3"}, ValueKind::Integer, PropKind::U64},
  };
  for (auto const& c : cases) {
    auto d = observe_all(c.values, c.kind);
    auto settled = settle_value_type(d, std::nullopt);
    EXPECT_EQ(settled.type.kind, c.expected) << testing::PrintToString(c.values);
    // Without a declared type there is nothing to contradict, whatever the values were.
    EXPECT_FALSE(settled.contradicted);
  }
}

TEST(ValueTypeDetector, EmptyValuesCountOnlyWhenQuoted) {
  ValueTypeDetector d;
  observe_value(d, ValueKind::Plain, "");
  observe_value(d, ValueKind::Integer, "");
  EXPECT_EQ(d.count, 0u);
  observe_value(d, ValueKind::Quoted, "");
  EXPECT_EQ(d.count, 1u);
}

TEST(ValueTypeDetector, ManyRepeatsAreCategoricalAndManyDistinctOverflow) {
  ValueTypeDetector colours;
  const char* words[] = {"red", "green", "blue"};
  // 10000 observations of 3 distinct words: 5 x 3 = 15 is far below the count, so the text becomes
  // categorical.
  for (int i = 0; i < 10000; ++i) observe_value(colours, ValueKind::Plain, words[i % 3]);
  EXPECT_EQ(settle_value_type(colours, std::nullopt).type.kind, PropKind::Categorical);

  ValueTypeDetector names;
  // Runs to 1000 inclusive, which makes 1001 distinct values, and the detector has not overflowed
  // yet. The next observation trips it although "n0" is a repeat.
  for (int i = 0; i <= 1000; ++i) observe_value(names, ValueKind::Plain, "n" + std::to_string(i));
  EXPECT_FALSE(names.overflow);
  observe_value(names, ValueKind::Plain, "n0");
  EXPECT_TRUE(names.overflow);
  EXPECT_TRUE(names.distinct.empty());
  // Even with many repeats afterwards, an overflowed detector stays text.
  for (int i = 0; i < 20000; ++i) observe_value(names, ValueKind::Plain, "n0");
  EXPECT_EQ(settle_value_type(names, std::nullopt).type.kind, PropKind::Utf8);
}

TEST(ValueTypeDetector, SettlesAgainstDeclaredType) {
  struct Case {
    std::vector<std::string> values;
    PropType declared;
    PropKind expected;
    bool contradicted;
  };
  // A declared type is kept if the values can be read as it: "007" fits a declared I64, though
  // undeclared it settles as F64. Six times "a" narrows Utf8 to Categorical (5 x 1 is below 6)
  // without counting as a contradiction, while six times "1" stays Utf8.
  const Case cases[] = {
      {{"yes"}, PropType::of(PropKind::Bool), PropKind::Utf8, true},
      {{"2.5"}, PropType::of(PropKind::I64), PropKind::F64, true},
      {{"x"}, PropType::of(PropKind::U64), PropKind::Utf8, true},
      {{"007", "8"}, PropType::of(PropKind::I64), PropKind::I64, false},
      {{}, PropType::of(PropKind::F64), PropKind::F64, false},
      {{"1", "2"}, PropType::of(PropKind::F32), PropKind::F32, false},
      {{"a", "a", "a", "a", "a", "a"}, PropType::of(PropKind::Utf8), PropKind::Categorical, false},
      {{"1", "1", "1", "1", "1", "1"}, PropType::of(PropKind::Utf8), PropKind::Utf8, false},
      {{"zzz"}, PropType::timestamp("ms"), PropKind::Timestamp, false},
      {{"q"}, PropType::of(PropKind::Categorical), PropKind::Categorical, false},
      // Integers past the declared kind's range widen instead of failing.
      {{"18446744073709551615", "5"}, PropType::of(PropKind::I64), PropKind::U64, true},
      {{"-1", "7"}, PropType::of(PropKind::U64), PropKind::I64, true},
      // Integers that neither type holds stay text, each value exact.
      {{"-1", "18446744073709551615"}, PropType::of(PropKind::I64), PropKind::Utf8, true},
      {{"99999999999999999999999"}, PropType::of(PropKind::U64), PropKind::Utf8, true},
      {{"-1", "2.5e30"}, PropType::of(PropKind::U64), PropKind::F64, true},
  };
  for (auto const& c : cases) {
    auto settled = settle_value_type(observe_all(c.values), c.declared);
    EXPECT_EQ(settled.type.kind, c.expected) << testing::PrintToString(c.values);
    EXPECT_EQ(settled.contradicted, c.contradicted) << testing::PrintToString(c.values);
  }
}

TEST(ValueTypeDetector, MergeCombinesMarksCountsAndDistinctValues) {
  auto a = observe_all({"1", "2"});
  auto b = observe_all({"x", "2"});
  merge_detectors(a, b);
  // Counts add up, repeats included, while the distinct sets unite: "2" occurs on both sides,
  // which leaves "1", "2" and "x". The integer mark survives only if both sides had it, and "x"
  // clears it.
  EXPECT_EQ(a.count, 4u);
  EXPECT_FALSE(a.canonical_int_fit);
  EXPECT_EQ(a.distinct.size(), 3u);

  // Neither side overflows with 600 values, but together they hold 1200. The merge has to apply
  // the limit itself and drop the set, as observing does.
  ValueTypeDetector big;
  for (int i = 0; i < 600; ++i) observe_value(big, ValueKind::Plain, "a" + std::to_string(i));
  ValueTypeDetector other;
  for (int i = 0; i < 600; ++i) observe_value(other, ValueKind::Plain, "b" + std::to_string(i));
  merge_detectors(big, other);
  EXPECT_TRUE(big.overflow);
  EXPECT_TRUE(big.distinct.empty());
}

TEST(ConvertAttributeText, ConvertsByTypeOrSaysWhy) {
  // An empty value means that the conversion must fail with the message. That differs from a Null
  // value, which is a success: blank text gives Null for an integer.
  struct Case {
    std::string text;
    PropKind kind;
    std::optional<PropValue> value;
    std::string message;
  };
  // Surrounding blanks are ignored for numbers but kept in text. "+007" converts to 7 even though
  // such a spelling is not canonical for the detector.
  const Case cases[] = {
      {" 42 ", PropKind::I64, PropValue(PropValue::I64{42}), ""},
      {" 42 ", PropKind::Utf8, PropValue(PropValue::Str{" 42 "}), ""},
      {"  ", PropKind::I64, PropValue(PropValue::Null{}), ""},
      {"1", PropKind::Bool, PropValue(PropValue::Bool{true}), ""},
      {"FALSE", PropKind::Bool, PropValue(PropValue::Bool{false}), ""},
      {"maybe", PropKind::Bool, std::nullopt, "`maybe` is not a boolean"},
      {"+007", PropKind::I64, PropValue(PropValue::I64{7}), ""},
      {"-", PropKind::I64, std::nullopt, "`-` is not an integer"},
      {"-3", PropKind::U64, std::nullopt, "`-3` is not an unsigned integer"},
      {"18446744073709551615", PropKind::U64, PropValue(PropValue::U64{18446744073709551615ull}), ""},
      {"1e3", PropKind::F64, PropValue(PropValue::F64{1000.0}), ""},
      {"abc", PropKind::F32, std::nullopt, "`abc` is not a number"},
      {"12", PropKind::Categorical, PropValue(PropValue::Str{"12"}), ""},
  };
  for (auto const& c : cases) {
    auto v = convert_attribute_text(c.text, PropType::of(c.kind));
    if (c.value) {
      ASSERT_TRUE(v.has_value()) << c.text << ": " << v.error();
      EXPECT_EQ(*v, *c.value) << c.text;
    } else {
      ASSERT_FALSE(v.has_value()) << c.text;
      EXPECT_EQ(v.error(), c.message);
    }
  }
}

TEST(NodeIdKey, EncodesByIdTypeOrSaysWhy) {
  // Starts with old content to show that the key is replaced and not appended to.
  std::string key = "stale";
  ASSERT_TRUE(node_id_key("abc", store::IdType::Utf8, key));
  EXPECT_EQ(key, "abc");

  ASSERT_TRUE(node_id_key("-1", store::IdType::I64, key));
  // A signed key is the big-endian value with its sign bit flipped, so -1 goes from ff...ff to 7f
  // ff...ff. The length is passed because the key is raw bytes.
  EXPECT_EQ(key, std::string("\x7f\xff\xff\xff\xff\xff\xff\xff", 8));
  std::string k0, k1;
  ASSERT_TRUE(node_id_key("-2", store::IdType::I64, k0));
  ASSERT_TRUE(node_id_key("5", store::IdType::I64, k1));
  // -2 begins with byte 7f and 5 with 80. std::string compares bytes as unsigned, so negative
  // numbers sort before positive ones.
  EXPECT_LT(k0, k1);  // byte order is numeric order

  ASSERT_TRUE(node_id_key("007", store::IdType::U64, key));
  // Unsigned keys are plain big-endian with no flipped bit. Without the explicit length the
  // literal would end at its first zero byte and give an empty string.
  EXPECT_EQ(key, std::string("\0\0\0\0\0\0\0\x07", 8));

  EXPECT_EQ(node_id_key("", store::IdType::Utf8, key).error(), "empty node ID");
  // The same "007" was accepted as a U64 above; a signed ID has to be written canonically.
  EXPECT_EQ(node_id_key("007", store::IdType::I64, key).error(), "node ID `007` is not an integer");
  EXPECT_EQ(node_id_key("-5", store::IdType::U64, key).error(), "node ID `-5` is not an unsigned integer");
}

}  // namespace
}  // namespace orbel::import
