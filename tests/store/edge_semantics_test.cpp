/*
 * Pins the JSON form of the edge semantics record in both directions. Records built in memory are
 * written and compared as whole strings, accepted texts are read back to a record, and malformed
 * texts are matched by their full message, so a change of key order, number format or wording
 * fails here. The last test covers the default distance conversion for four weight kinds. The
 * tests share no state and can run in any order.
 */
#include "store/edge_semantics.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "store/record_json_util.hpp"

namespace orbel::store {
namespace {

using testing_util::read_from;
using testing_util::write_to;

// A role that is absent leaves no key at all, while an absent value inside a present role is
// written as null, as "end" shows below.
TEST(EdgeSemantics, CompactTextHoldsOnlyDeclaredRoles) {
  EXPECT_EQ(edge_semantics_compact_json({}), "{}");
  EXPECT_EQ(write_to(EdgeSemantics{}, write_edge_semantics, json::Layout::Pretty), "{}");

  EdgeSemantics time_only;
  // The initialisers follow the member order start, end, semantics, nulls, min_us, max_us, so the
  // last two empty values are the time bounds.
  time_only.time = TimeInfo{"t0", std::nullopt, TimeSemantics::ValidInterval, 0, std::nullopt, std::nullopt};
  EXPECT_EQ(edge_semantics_compact_json(time_only),
            R"({"time":{"start":"t0","end":null,"semantics":"valid-interval","nulls":0,"min_us":null,"max_us":null}})");

  EdgeSemantics all;
  // Empty lists are still written, as [], because the role itself is present.
  all.type = EdgeTypeInfo{"rel", {}, {}, 2};
  all.weight = WeightInfo{"w", WeightKind::Cost, DistanceConversion::Identity, 1,
                          -std::numeric_limits<double>::infinity(), 3.0};
  all.time = TimeInfo{"a", "b", TimeSemantics::Event, 0, -1, 5};
  EXPECT_EQ(edge_semantics_compact_json(all),
            R"({"type":{"field":"rel","names":[],"counts":[],"nulls":2},)"
            R"("weight":{"field":"w","kind":"cost","distance":"identity","nulls":1,"min":null,"max":3.0},)"
            R"("time":{"start":"a","end":"b","semantics":"event","nulls":0,"min_us":-1,"max_us":5}})");
  // An infinite bound is written as null and reads back as absent.
  auto back = read_from(edge_semantics_compact_json(all), read_edge_semantics);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->weight->min);
  EXPECT_EQ(back->weight->max, 3.0);
}

TEST(EdgeSemantics, AcceptedFormsReadToTheSameRecord) {
  WeightInfo const weight{"w", WeightKind::Count, DistanceConversion::NegLogShare, 4, 3.0, std::nullopt};
  // The first text leaves out max and gives min as the integer 3. The second reorders the keys,
  // spells variants as one-key objects holding null, and carries unknown keys that must be
  // skipped, nested values included. The third gives the fields by position and stops before the
  // time slot.
  char const* const inputs[] = {
      R"({"weight":{"field":"w","kind":"count","distance":"neg-log-share","nulls":4,"min":3}})",
      R"({"weight":{"max":null,"min":3.0,"nulls":4,"distance":{"neg-log-share":null},"kind":{"count":null},"field":"w",)"
      R"("extra":[{"x":1}]},"type":null,"time":null,"other":"x"})",
      R"([null,["w","count","neg-log-share",4,3,null]])",
  };
  for (char const* input : inputs) {
    auto got = read_from(input, read_edge_semantics);
    ASSERT_TRUE(got) << input << ": " << got.error().display();
    EXPECT_FALSE(got->type);
    EXPECT_FALSE(got->time);
    ASSERT_TRUE(got->weight);
    EXPECT_EQ(*got->weight, weight) << input;
  }
  // The outer record may be cut short as an array, down to nothing. The roles inside it may not:
  // the next test refuses a weight of five elements.
  auto empty = read_from("[]", read_edge_semantics);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, EdgeSemantics{});
}

TEST(EdgeSemantics, RefusedFormsGiveExactMessages) {
  struct Case {
    char const* input;
    char const* message;
  };
  // Where a text has several faults, the message shows which one wins: the fourth case lacks both
  // kind and nulls, and kind is named. A repeated key is refused even if its second value is null.
  Case const cases[] = {
      {R"({"weight":{"field":"w","kind":"Count","distance":"inverse","nulls":0}})",
       "unknown variant `Count`, expected one of `count`, `similarity`, `strength`, `distance`, `cost`"},
      {R"({"weight":{"field":"w","kind":"count","distance":"log","nulls":0}})",
       "unknown variant `log`, expected one of `inverse`, `neg-log-share`, `identity`"},
      {R"({"time":{"start":"t","semantics":"events","nulls":0}})",
       "unknown variant `events`, expected one of `event`, `valid-interval`, `observed-first`, `observed-interval`, "
       "`unknown`"},
      {R"({"weight":{"field":"w","distance":"inverse"}})", "missing field `kind`"},
      {R"({"weight":{"field":"w","kind":"count","distance":"inverse","nulls":-1}})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"weight":{"field":"w","kind":"count","distance":"inverse","nulls":1.5}})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"type":{"field":null,"names":[],"counts":[],"nulls":0}})", "invalid type: null, expected a string"},
      {R"({"type":{"field":"t","names":[],"counts":[],"nulls":0},"type":null})", "duplicate field `type`"},
      {R"({"time":["t",null,"event",0,null]})", "invalid length 5, expected struct TimeInfo with 6 elements"},
      {R"({"weight":["w","count","inverse",0,null]})", "invalid length 5, expected struct WeightInfo with 6 elements"},
      {R"({"type":["t",[],[]]})", "invalid length 3, expected struct EdgeTypeInfo with 4 elements"},
      {R"({"type":"t"})", "invalid type: string \"t\", expected struct EdgeTypeInfo"},
      {R"(7)", "invalid type: integer `7`, expected struct EdgeSemantics"},
  };
  for (auto const& c : cases) {
    auto got = read_from(c.input, read_edge_semantics);
    ASSERT_FALSE(got) << c.input;
    EXPECT_EQ(got.error().message, c.message) << c.input;
  }
}

// Count and strength are inverted because a larger value there means a closer tie; distance and
// cost already grow with length and pass unchanged.
TEST(EdgeSemantics, BuilderDistanceConversionByKind) {
  EXPECT_EQ(default_distance_conversion(WeightKind::Count), DistanceConversion::Inverse);
  EXPECT_EQ(default_distance_conversion(WeightKind::Strength), DistanceConversion::Inverse);
  EXPECT_EQ(default_distance_conversion(WeightKind::Distance), DistanceConversion::Identity);
  EXPECT_EQ(default_distance_conversion(WeightKind::Cost), DistanceConversion::Identity);
}

}  // namespace
}  // namespace orbel::store
