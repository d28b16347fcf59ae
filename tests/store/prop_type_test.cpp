/*
 * Checks how a property type is read from JSON, written back, mapped to an Arrow column type and
 * worded for messages. Accepted and refused inputs sit in tables that are run through
 * read_prop_type; accepted ones are also written again, which shows the one canonical form that
 * several spellings share.
 */
#include "store/prop_type.hpp"

#include <gtest/gtest.h>

#include "store/record_json_util.hpp"

namespace orbel::store {
namespace {

using testing_util::read_from;
using testing_util::write_to;

// Runs the type through its writer alone, without a surrounding manifest, giving text without
// spaces.
std::string compact(PropType const& t) { return write_to(t, write_prop_type); }

TEST(PropType, AcceptedFormsReadAndWriteBackCanonically) {
  struct Case {
    char const* input;
    PropType want;
    char const* written;
  };
  // The written form puts kind first, then unit and tz, with tz as null when unset. Input may have
  // the keys in another order, so unit can arrive before the kind that decides whether it matters.
  // For kinds other than timestamp it is dropped unchecked: even the number 5 passes for a
  // categorical, while a timestamp with unit 3 is refused below.
  Case const cases[] = {
      {R"({"kind":"f32"})", PropType::of(PropKind::F32), R"({"kind":"f32"})"},
      {R"({"unit":"us","kind":"timestamp"})", PropType::timestamp("us"), R"({"kind":"timestamp","unit":"us","tz":null})"},
      {R"({"kind":"utf8","unit":"ms"})", PropType::of(PropKind::Utf8), R"({"kind":"utf8"})"},
      {R"({"kind":"timestamp","unit":"ms","tz":null})", PropType::timestamp("ms"),
       R"({"kind":"timestamp","unit":"ms","tz":null})"},
      {R"({"tz":"UTC","x":[1,{"y":2}],"kind":"timestamp","unit":""})", PropType::timestamp("", "UTC"),
       R"({"kind":"timestamp","unit":"","tz":"UTC"})"},
      {R"(["timestamp","ms","UTC"])", PropType::timestamp("ms", "UTC"), R"({"kind":"timestamp","unit":"ms","tz":"UTC"})"},
      {R"(["timestamp","s",null])", PropType::timestamp("s"), R"({"kind":"timestamp","unit":"s","tz":null})"},
      {R"(["bool"])", PropType::of(PropKind::Bool), R"({"kind":"bool"})"},
      {R"({"kind":"categorical","unit":5})", PropType::of(PropKind::Categorical), R"({"kind":"categorical"})"},
  };
  for (auto const& c : cases) {
    auto got = read_from(c.input, read_prop_type);
    ASSERT_TRUE(got) << c.input << ": " << got.error().display();
    EXPECT_EQ(*got, c.want) << c.input;
    EXPECT_EQ(compact(*got), c.written) << c.input;
  }
}

TEST(PropType, RefusedFormsGiveExactMessages) {
  struct Case {
    char const* input;
    char const* message;
  };
  // Lengths in the array messages leave out the leading kind: ["timestamp","ms"] has length 1 and
  // one with three more elements has length 3. The array form needs tz spelled out, if only as
  // null, whereas the object form may omit it. Kind names are matched with their case, so Utf8 is
  // unknown.
  Case const cases[] = {
      {R"("i64")", "invalid type: string \"i64\", expected internally tagged enum PropType"},
      {R"(null)", "invalid type: null, expected internally tagged enum PropType"},
      {R"({"unit":"ms"})", "missing field `kind`"},
      {R"([])", "missing field `kind`"},
      {R"({"kind":"f64","kind":"f64"})", "duplicate field `kind`"},
      {R"({"kind":1})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"kind":"Utf8"})",
       "unknown variant `Utf8`, expected one of `bool`, `i64`, `u64`, `f32`, `f64`, `utf8`, `categorical`, `timestamp`"},
      {R"({"kind":"text"})",
       "unknown variant `text`, expected one of `bool`, `i64`, `u64`, `f32`, `f64`, `utf8`, `categorical`, `timestamp`"},
      {R"({"kind":"timestamp"})", "missing field `unit`"},
      {R"({"kind":"timestamp","unit":"ms","unit":"s"})", "duplicate field `unit`"},
      {R"({"kind":"timestamp","unit":"ms","tz":null,"tz":"UTC"})", "duplicate field `tz`"},
      {R"({"kind":"timestamp","unit":3})", "invalid type: integer `3`, expected a string"},
      {R"(["timestamp","ms"])", "invalid length 1, expected struct variant PropType::Timestamp with 2 elements"},
      {R"(["timestamp"])", "invalid length 0, expected struct variant PropType::Timestamp with 2 elements"},
      {R"(["timestamp","ms",null,1])", "invalid length 3, expected fewer elements in array"},
      {R"(["bool",1])", "invalid length 1, expected fewer elements in array"},
  };
  for (auto const& c : cases) {
    auto got = read_from(c.input, read_prop_type);
    ASSERT_FALSE(got) << c.input;
    EXPECT_EQ(got.error().message, c.message) << c.input;
    // The inputs are single lines, so the line must be 1; the column is not checked here.
    EXPECT_EQ(got.error().line, 1u) << c.input;
  }
}

TEST(PropType, ArrowColumnTypes) {
  // A categorical column stores 32-bit codes into a dictionary, not its texts.
  EXPECT_EQ(arrow_type_for(PropType::of(PropKind::Categorical)).kind, ArrowKind::UInt32);
  EXPECT_EQ(arrow_type_for(PropType::of(PropKind::Utf8)).kind, ArrowKind::LargeUtf8);
  struct Unit {
    char const* text;
    TimeUnit unit;
  };
  // Units other than s, ms and us end up as nanoseconds, including the empty and the unknown one,
  // rather than failing. The zone is passed on unchanged.
  for (auto u : {Unit{"s", TimeUnit::Second}, Unit{"ms", TimeUnit::Millisecond}, Unit{"us", TimeUnit::Microsecond},
                 Unit{"ns", TimeUnit::Nanosecond}, Unit{"", TimeUnit::Nanosecond}, Unit{"minutes", TimeUnit::Nanosecond}}) {
    auto const t = arrow_type_for(PropType::timestamp(u.text, "Europe/Paris"));
    EXPECT_EQ(t, (ArrowColumnType{ArrowKind::Timestamp, u.unit, "Europe/Paris"})) << u.text;
  }
}

// Messages use a wording of their own, with capitalised kinds and None or Some for the zone,
// unlike the lower-case JSON form.
TEST(PropType, MessageText) {
  EXPECT_EQ(prop_type_message_text(PropType::of(PropKind::I64)), "I64");
  EXPECT_EQ(prop_type_message_text(PropType::timestamp("ms")), R"(Timestamp { unit: "ms", tz: None })");
  EXPECT_EQ(prop_type_message_text(PropType::timestamp("ms", "UTC")), R"(Timestamp { unit: "ms", tz: Some("UTC") })");
}

}  // namespace
}  // namespace orbel::store
