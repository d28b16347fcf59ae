/*
 * Checks the JSON form of EdgeSelector in both directions. Writing is compared with exact text,
 * reading with selectors built by the same `make` helper, and a round trip through the pretty form
 * ties the two together. Malformed input must produce an error that tells both the cause and the
 * position.
 */
#include "analysis/edge_selector_json.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace orbel::analysis {
namespace {

using Window = std::pair<std::int64_t, std::int64_t>;
using Names = std::vector<std::string>;

// An empty optional leaves the member out, which differs from an empty list: `Names{}` is still
// written, as "types": [].
EdgeSelector make(std::optional<Names> types, std::optional<Window> window, std::optional<float> w) {
  EdgeSelector s;
  s.types = std::move(types);
  s.window = window;
  s.min_weight = w;
  return s;
}

TEST(EdgeSelectorJson, WritesPresentMembersInOrder) {
  // Covers two number cases besides member order. JSON has no NaN, so it is written as null, which
  // reads back as an absent weight. And 0.01f must come out as 0.01, not with the extra digits it
  // shows once widened to double.
  EXPECT_EQ(*json::write_compact(EdgeSelector{}), "{}");
  EXPECT_EQ(*json::write_compact(make(Names{"a", "b"}, Window{-1, 5}, 0.5f)),
            R"({"types":["a","b"],"window":[-1,5],"min_weight":0.5})");
  EXPECT_EQ(*json::write_compact(make({}, {}, std::numeric_limits<float>::quiet_NaN())), R"({"min_weight":null})");
  EXPECT_EQ(*json::write_compact(make({}, {}, 0.01f)), R"({"min_weight":0.01})");
  EXPECT_EQ(*json::write_pretty(make(Names{}, {}, {})), "{\n  \"types\": []\n}");
}

TEST(EdgeSelectorJson, ReadsObjectAndArrayForms) {
  struct Case {
    char const* text;
    EdgeSelector expected;
  };
  // The array form is positional: types, window, min_weight. A short array leaves the remaining
  // members absent, null does the same for one member, and an unknown object key is skipped.
  std::vector<Case> const cases = {
      {"{}", {}},
      {"[]", {}},
      {R"({"types":null,"window":null,"min_weight":null})", {}},
      {R"({"window":[5,3]})", make({}, Window{5, 3}, {})},  // bounds are not compared
      {R"({"min_weight":2,"future":{"x":[1]}})", make({}, {}, 2.0f)},
      {R"([["t"]])", make(Names{"t"}, {}, {})},
      {R"([null,[1,2],0.25])", make({}, Window{1, 2}, 0.25f)},
      {" { \"types\" : [\"a\"] }\n", make(Names{"a"}, {}, {})},
  };
  for (auto const& c : cases) {
    auto r = json::read<EdgeSelector>(c.text);
    ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error().display();
    EXPECT_EQ(*r, c.expected) << c.text;
  }
  // The window bounds need all 64 bits; passing through a double would round INT64_MAX.
  auto roundtrip = make(Names{"x,y", "é"}, Window{INT64_MIN, INT64_MAX}, -3.5f);
  EXPECT_EQ(*json::read<EdgeSelector>(*json::write_pretty(roundtrip)), roundtrip);
}

TEST(EdgeSelectorJson, RefusesMalformedMembers) {
  // Each must fail; the message names what was wrong, with a position.
  struct Case {
    char const* text;
    char const* needle;
  };
  std::vector<Case> const cases = {
      {R"({"window":[1]})", "invalid length 1"},
      {R"({"window":[1,2,3]})", "trailing characters"},
      {R"({"window":"soon"})", "invalid type"},
      {R"({"window":[1.5,2]})", "invalid type"},
      {R"({"types":[null]})", "invalid type"},
      {R"({"types":["a"],"types":["b"]})", "duplicate field `types`"},
      {R"([null,null,1,2])", "trailing characters"},
      {R"("all")", "invalid type"},
      {R"({} {})", "trailing characters"},
  };
  for (auto const& c : cases) {
    auto r = json::read<EdgeSelector>(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_NE(r.error().display().find(c.needle), std::string::npos) << c.text << ": " << r.error().display();
    EXPECT_NE(r.error().display().find(" at line 1 column "), std::string::npos) << r.error().display();
  }
}

}  // namespace
}  // namespace orbel::analysis
