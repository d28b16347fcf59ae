// Maps keyed by an unsigned 32-bit index: key rules from text and from value
// trees, numeric order in text, text order in value trees.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string_view>

#include "core/json/json.hpp"

namespace orbel::json {
namespace {

using IndexMap = std::map<std::uint32_t, std::uint8_t>;

// Both routes must refuse the same keys. In the refused cases shown, the two messages differ by
// nothing but the position, which a value tree no longer has.
TEST(JsonIndexMap, KeysFromTextAndValueTrees) {
  struct Case {
    std::string_view text;
    std::string_view from_text;  // empty: reads
    std::string_view from_tree;
  };
  // The key faults stand at the closing quote, since the key string is read whole before its
  // number is checked: in `{"4294967296":1}` the digits fill columns 3 to 12 and the error is at
  // 13.
  const Case cases[] = {
      {R"({"0":1,"4294967295":2})", "", ""},
      {R"({"a":1})", "invalid value: expected key to be a number in quotes at line 1 column 4",
       "invalid value: expected key to be a number in quotes"},
      {R"({"":1})", "invalid value: expected key to be a number in quotes at line 1 column 3",
       "invalid value: expected key to be a number in quotes"},
      {R"({"-1":1})", "invalid value: integer `-1`, expected u32 at line 1 column 5",
       "invalid value: integer `-1`, expected u32"},
      {R"({"4294967296":1})", "invalid value: integer `4294967296`, expected u32 at line 1 column 13",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"1 ":1})", "expected `\"` at line 1 column 5", "expected `\"`"},
      {R"({"1.5":1})", "expected `\"` at line 1 column 6", "expected `\"`"},
      {R"({"01":1})", "invalid number at line 1 column 5", "invalid number"},
      {R"([1])", "invalid type: sequence, expected a map at line 1 column 3", "invalid type: sequence, expected a map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = read<IndexMap>(c.text);
    auto tree = from_value<IndexMap>(parse(c.text).value());
    // An empty `from_text` marks a case that must read by both routes; `from_tree` is not looked
    // at then.
    if (c.from_text.empty()) {
      EXPECT_TRUE(t);
      EXPECT_TRUE(tree);
      continue;
    }
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().display(), c.from_text);
    ASSERT_FALSE(tree);
    EXPECT_EQ(tree.error().display(), c.from_tree);
  }
}

TEST(JsonIndexMap, OrderAndRepeatedKeys) {
  // The second "10" replaces the first, so 3 is kept and not 1.
  auto m = read<IndexMap>(R"({"10":1,"2":2,"10":3})");
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, (IndexMap{{2, 2}, {10, 3}}));
  EXPECT_EQ(write_compact(*m).value(), R"({"2":2,"10":3})");
  // An object in a value tree sorts its keys as text, and "10" comes before "2" because '1' is
  // less than '2'.
  EXPECT_EQ(write_compact(to_value(*m)).value(), R"({"10":3,"2":2})");
  EXPECT_EQ(from_value<IndexMap>(to_value(*m)).value(), *m);
}

}  // namespace
}  // namespace orbel::json
