// Named choices (plain and data-carrying) and tagged records, from text and
// from values, with their messages.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "core/json/json.hpp"

namespace orbel::json {
namespace {

enum class Scale { Linear, Log, Quantile };

// Alternatives without members are written as a bare name, `"Degree"`. NodeProperty is written as
// an object with one key whose value is its single member: `{"NodeProperty":"w"}`.
struct Degree {};
struct InDegree {};
struct NodeProperty {
  std::string value;
};
using Source = std::variant<Degree, InDegree, NodeProperty>;

// The property type of the bundle manifest: a record tagged by "kind".
struct Timestamp {
  // Required: an object without it fails with "missing field `unit`", and null is refused as well.
  std::string unit;
  // May be left out of an object and then reads as empty, but it is written as null. In the array
  // form its place must be filled.
  std::optional<std::string> tz;
};
// Empty records whose whole content is the tag. Extra object keys beside the tag are dropped when
// read, while extra array elements are an error.
struct Bool {};
struct I64 {};
struct U64 {};
struct F32 {};
struct F64 {};
struct Utf8 {};
struct Categorical {};
using PropType = std::variant<Bool, I64, U64, F32, F64, Utf8, Categorical, Timestamp>;

// A tagged record whose tag may also be the alternative's index.
struct Pmds {
  // Although optional, it still counts as an element in the array form, so `["pmds"]` fails with
  // length 0.
  std::optional<std::uint32_t> pivots;
};
struct Random {};
using SnapInit = std::variant<Pmds, Random>;

}  // namespace

// The specializations stand outside the unnamed namespace because C++ allows them only in a
// namespace that encloses the template. They must also come before the first use that would
// instantiate Describe for these types, so keep them above the tests.
template <>
struct Describe<Scale> {
  static constexpr auto choice = json::choices<Scale>(
      "Scale", {json::alt("Linear", Scale::Linear), json::alt("Log", Scale::Log), json::alt("Quantile", Scale::Quantile)});
};
template <>
struct Describe<Source> {
  // Names pair with the variant's alternatives by position, so a reordering of `Source` must be
  // repeated here. "InDegree" is second and reads as index 1.
  static constexpr auto choice = json::variant_choices<Source>("Source", {"Degree", "InDegree", "NodeProperty"});
};
template <>
struct Describe<Timestamp> {
  // The field order is also the element order after the tag in the array form:
  // `["timestamp","ms","UTC"]` fills unit, then tz. The text with "2 elements" is what a too short
  // array reports.
  static constexpr auto record =
      json::record<Timestamp>("Timestamp", json::field("unit", &Timestamp::unit), json::field("tz", &Timestamp::tz))
          .expecting("struct variant PropType::Timestamp", "struct variant PropType::Timestamp with 2 elements");
};
template <>
struct Describe<PropType> {
  // Tags follow the order of the variant's alternatives: "f32" is fourth and gives index 3. A tag
  // list in another order would read a record as the wrong type.
  static constexpr auto tagged = json::tagged<PropType>(
      "PropType", "kind", {"bool", "i64", "u64", "f32", "f64", "utf8", "categorical", "timestamp"});
};
template <>
struct Describe<Pmds> {
  static constexpr auto record = json::record<Pmds>("Pmds", json::field("pivots", &Pmds::pivots))
                                     .expecting("struct variant SnapInit::Pmds",
                                                "struct variant SnapInit::Pmds with 1 element");
};
template <>
struct Describe<SnapInit> {
  // Lets the tag be a number as well, so `{"kind":1}` selects Random. PropType lacks this option
  // and refuses an integer tag.
  static constexpr auto tagged = json::tagged<SnapInit>("SnapInit", "kind", {"pmds", "random"}).allow_index_tag();
};

namespace {

struct Case {
  std::string_view text;
  std::string_view message;  // empty: reads
};

// A plain alternative reads from its name or from an object with that name as the only key and
// null as its value.
TEST(JsonChoice, PlainAlternativesFromText) {
  EXPECT_EQ(read<Scale>(R"("Log")").value(), Scale::Log);
  EXPECT_EQ(read<Scale>(R"({"Quantile": null})").value(), Scale::Quantile);
  // Columns count from 1 and point at the byte where reading stopped. In `{"Log": 1}` that is the
  // digit at 9; in `{"Log": null, "x": 1}` it is the comma at 13, where the closing brace had to
  // follow.
  const Case cases[] = {
      {R"("log")", "unknown variant `log`, expected one of `Linear`, `Log`, `Quantile` at line 1 column 5"},
      {R"({"Log": 1})", "invalid type: integer `1`, expected unit at line 1 column 9"},
      {R"({"Log": null, "x": 1})", "expected value at line 1 column 13"},
      {R"({})", "expected value at line 1 column 2"},
      {R"(5)", "expected value at line 1 column 1"},
      {R"({"Log")", "EOF while parsing an object at line 1 column 6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read<Scale>(c.text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), c.message);
  }
  // Writing uses the bare name, also for a value that can be read from the object form.
  EXPECT_EQ(write_compact(Scale::Quantile).value(), "\"Quantile\"");
  EXPECT_EQ(to_value(Scale::Linear), Value("Linear"));
}

TEST(JsonChoice, PlainAlternativesFromValues) {
  struct RouteCase {
    std::string_view text;
    ValueRoute route;
    std::string_view message;
  };
  // The same `{"Log":{}}` is accepted on one route and refused on the other: the buffered protocol
  // route takes an empty map as the unit content, the tree route does not. Messages carry no line
  // or column here, since a parsed value has no text position.
  const RouteCase cases[] = {
      {R"({"Log":{}})", kBufferedProtocolRoute, ""},
      {R"({"Log":{}})", kTreeRoute, "invalid type: map, expected unit"},
      {R"({"Log":1})", kBufferedProtocolRoute, "invalid type: integer `1`, expected unit"},
      {R"({})", kTreeRoute, "invalid value: map, expected map with a single key"},
      {R"({"Log":null,"Linear":null})", kTreeRoute, "invalid value: map, expected map with a single key"},
      {R"(null)", kTreeRoute, "invalid type: unit value, expected string or map"},
      {R"(2)", kTreeRoute, "invalid type: integer `2`, expected string or map"},
      {R"("Cubic")", kTreeRoute, "unknown variant `Cubic`, expected one of `Linear`, `Log`, `Quantile`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parse(c.text);
    ASSERT_TRUE(v);
    auto r = from_value<Scale>(*v, c.route);
    if (c.message.empty()) {
      // The one case without a message names Log, so a further accepted case must name Log too or
      // bring its own expected value.
      EXPECT_EQ(r.value(), Scale::Log);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().display(), c.message);
    }
  }
}

TEST(JsonChoice, AlternativesCarryingData) {
  auto p = read<Source>(R"({"NodeProperty":"age"})");
  ASSERT_TRUE(p) << p.error().display();
  EXPECT_EQ(std::get<NodeProperty>(*p).value, "age");
  EXPECT_EQ(read<Source>(R"("InDegree")").value().index(), 1u);
  // The bare name is refused for an alternative that carries data, because nothing supplies its
  // value. The value route below must give the same words.
  EXPECT_EQ(read<Source>(R"("NodeProperty")").error().message, "invalid type: unit variant, expected newtype variant");
  EXPECT_EQ(read<Source>(R"({"NodeProperty":3})").error().message, "invalid type: integer `3`, expected a string");

  const Source s = NodeProperty{"w"};
  EXPECT_EQ(write_compact(s).value(), R"({"NodeProperty":"w"})");
  EXPECT_EQ(write_pretty(s).value(), "{\n  \"NodeProperty\": \"w\"\n}");
  EXPECT_EQ(write_compact(Source{Degree{}}).value(), R"("Degree")");
  auto back = from_value<Source>(to_value(s));
  ASSERT_TRUE(back);
  EXPECT_EQ(std::get<NodeProperty>(*back).value, "w");
  EXPECT_EQ(from_value<Source>(Value("NodeProperty")).error().message,
            "invalid type: unit variant, expected newtype variant");
}

TEST(JsonChoice, TaggedRecordFromText) {
  auto f32 = read<PropType>(R"({"kind":"f32"})");
  ASSERT_TRUE(f32);
  EXPECT_EQ(f32->index(), 3u);
  EXPECT_EQ(write_compact(*f32).value(), R"({"kind":"f32"})");

  // The tag comes after another key here, so the reader cannot count on finding it first. Writing
  // puts it first in any case.
  auto ts = read<PropType>(R"({"unit":"us","kind":"timestamp"})");
  ASSERT_TRUE(ts) << ts.error().display();
  EXPECT_EQ(std::get<Timestamp>(*ts).unit, "us");
  EXPECT_FALSE(std::get<Timestamp>(*ts).tz);
  EXPECT_EQ(write_compact(*ts).value(), R"({"kind":"timestamp","unit":"us","tz":null})");

  // Extra keys of an alternative without keys are dropped.
  auto utf8 = read<PropType>(R"({"kind":"utf8","unit":"ms"})");
  ASSERT_TRUE(utf8);
  EXPECT_EQ(write_compact(*utf8).value(), R"({"kind":"utf8"})");

  auto arr = read<PropType>(R"(["timestamp","ms","UTC"])");
  ASSERT_TRUE(arr) << arr.error().display();
  EXPECT_EQ(std::get<Timestamp>(*arr).tz, "UTC");
  // The tag alone is a complete array for an alternative without fields.
  EXPECT_EQ(read<PropType>(R"(["bool"])").value().index(), 0u);

  // Failures point at the last byte of the tagged value.
  const Case cases[] = {
      {R"({"kind":"Utf8"})",
       "unknown variant `Utf8`, expected one of `bool`, `i64`, `u64`, `f32`, `f64`, `utf8`, `categorical`, "
       "`timestamp` at line 1 column 15"},
      {R"({"kind":"timestamp"})", "missing field `unit` at line 1 column 20"},
      {R"({"kind":"f32","kind":"f32"})", "duplicate field `kind` at line 1 column 27"},
      {R"({"kind":1})", "invalid type: integer `1`, expected variant identifier at line 1 column 10"},
      {R"({"tz":null})", "missing field `kind` at line 1 column 11"},
      {R"([])", "missing field `kind` at line 1 column 2"},
      {R"(["timestamp","ms"])",
       "invalid length 1, expected struct variant PropType::Timestamp with 2 elements at line 1 column 18"},
      {R"(["timestamp","ms",null,1])", "invalid length 3, expected 2 elements in sequence at line 1 column 25"},
      {R"(["bool",1])", "invalid length 1, expected 0 elements in sequence at line 1 column 10"},
      {R"("f32")", "invalid type: string \"f32\", expected internally tagged enum PropType at line 1 column 5"},
      {R"({"kind":"timestamp","unit":null})", "invalid type: null, expected a string at line 1 column 32"},
      {R"({"kind":"timestamp","unit":"s",)", "EOF while parsing a value at line 1 column 31"},
  };
  // Lengths in the array messages leave out the tag: `["timestamp","ms"]` has length 1, and
  // `["timestamp","ms",null,1]` has length 3. A short array is described by the record's own text,
  // a long one by the plain "elements in sequence" wording.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read<PropType>(c.text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), c.message);
  }
}

TEST(JsonChoice, TaggedRecordWithIndexTags) {
  // Index 1 is Random, which has no fields, so the extra key is dropped as it is with a named tag.
  EXPECT_EQ(read<SnapInit>(R"({"kind":1,"x":2})").value().index(), 1u);
  auto pmds = read<SnapInit>(R"(["pmds", 40])");
  ASSERT_TRUE(pmds);
  EXPECT_EQ(std::get<Pmds>(*pmds).pivots, 40u);
  const Case cases[] = {
      {R"({"kind":2})", "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {R"({"kind":-1})", "invalid type: integer `-1`, expected variant identifier"},
      {R"({"kind":"grid"})", "unknown variant `grid`, expected `pmds` or `random`"},
      {R"(["pmds"])", "invalid length 0, expected struct variant SnapInit::Pmds with 1 element"},
      {R"(["pmds",1,2])", "invalid length 2, expected 1 element in sequence"},
      {R"("random")", "invalid type: string \"random\", expected internally tagged enum SnapInit"},
  };
  // With two alternatives the valid indexes are 0 and 1, so 2 is out of range, while -1 is refused
  // by type before any range applies. An unknown name lists two choices with "or", where the
  // longer lists above use "one of".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read<SnapInit>(c.text);
    ASSERT_FALSE(r);
    // Compares the bare message, so unlike the PropType cases these do not pin down the position.
    EXPECT_EQ(r.error().message, c.message);
  }
  // The value builder puts the tag among the sorted keys.
  EXPECT_EQ(write_compact(to_value(SnapInit{Pmds{7}})).value(), R"({"kind":"pmds","pivots":7})");
}

}  // namespace
}  // namespace orbel::json
