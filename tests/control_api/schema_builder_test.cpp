// The schema builder's rules on small records of their own: inline forms,
// definitions and references, defaults, descriptions, `required` order,
// enumerations and unions. Expected forms are compact texts with sorted keys.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "control_api/schema_builder.hpp"

namespace orbel::control_api::schema_rules {

// Builds the schema of one record that uses many field shapes and compares its parts with fixed
// compact texts. The structs give the shapes, their Describe specialisations give the written
// names and field rules, and notes supplies the descriptions. The main test pushes Rules as root,
// takes its body, pops the root and finishes the document, then picks properties and definitions
// out of the result. The other two tests call static helpers of the builder directly and need no
// record.
struct Inner {
  std::string a;
  bool operator==(const Inner&) const = default;
};
namespace other {
struct Inner {  // a second type with the same name
  bool b = false;
  bool operator==(const Inner&) const = default;
};
}  // namespace other

// Only two of the three names have a note. That gives the mixed form in the expected definition:
// calm stays in a plain enum entry, while up and down each become a const entry with a
// description.
enum class Mood : std::uint8_t { Calm, Up, Down };

// Has no fields, so a union writes it as the tag alone: {"kind":"unit"}.
struct Unit {};
struct Carry {
  std::uint32_t n = 0;
  bool operator==(const Carry&) const = default;
};
using Closed = std::variant<Unit, Carry>;
// Unlike Carry, its description does not deny unknown fields. The expected schema of Open
// therefore has no additionalProperties on either alternative, where Closed has false on both.
struct OpenCarry {
  std::string s;
  bool operator==(const OpenCarry&) const = default;
};
using Open = std::variant<Unit, OpenCarry>;

// The member twin has to be described after the fields of type Inner: the first type to ask for
// the name Inner keeps it, and the later one becomes Inner2.
struct Rules {
  std::optional<std::uint64_t> count;
  std::optional<Inner> limits;
  Inner first;
  std::vector<Inner> more;
  json::Value any_plain;
  json::Value any_described;
  std::optional<json::Value> any_optional;
  // Described before a although it sorts after it. This tells the two orders apart: properties
  // come out sorted, while required lists b and then a.
  std::string b;
  std::string a;
  Mood mood = Mood::Calm;
  other::Inner twin;
  Closed closed;
  Open open;
  // A vector may be a member while its element type is still incomplete, which lets the record
  // contain itself. In the schema the items point at the root with "#".
  std::vector<Rules> children;
  bool flag = false;
  std::string empty_text;
  bool operator==(const Rules&) const = default;
};

// Finds a description by owner and member. An empty member means the type itself, and a union
// alternative is addressed as "Closed:unit". An entry with empty text and no entry at all both
// come back as an empty view, and the expected schemas then have no description key.
std::string_view notes(std::string_view owner, std::string_view member) {
  static constexpr std::array<std::array<std::string_view, 3>, 8> kNotes = {{
      {"Rules", "limits", "Caps."},
      {"Rules", "any_described", "Anything."},
      {"Rules", "empty_text", ""},
      {"Rules", "", "The record."},
      {"Mood", "up", "Rising."},
      {"Mood", "down", "Falling."},
      {"Closed:unit", "", "No data."},
      {"Open", "", "Open union."},
  }};
  for (const auto& n : kNotes)
    if (n[0] == owner && n[1] == member) return n[2];
  return {};
}

}  // namespace orbel::control_api::schema_rules

namespace orbel::json {
namespace r = control_api::schema_rules;
template <>
struct Describe<r::Inner> {
  static constexpr auto record = json::record<r::Inner>("Inner", json::field("a", &r::Inner::a));
};
template <>
struct Describe<r::other::Inner> {
  // The written name repeats that of the first Inner, so the two types collide in $defs although
  // C++ keeps them apart.
  static constexpr auto record = json::record<r::other::Inner>("Inner", json::field("b", &r::other::Inner::b));
};
template <>
struct Describe<r::Mood> {
  static constexpr auto choice = json::choices<r::Mood>(
      "Mood", {json::alt("calm", r::Mood::Calm), json::alt("up", r::Mood::Up), json::alt("down", r::Mood::Down)});
};
template <>
struct Describe<r::Carry> {
  // Shows up in the schema as "additionalProperties":false.
  static constexpr auto record = json::record<r::Carry>("Carry", json::field("n", &r::Carry::n)).deny_unknown_fields();
};
template <>
struct Describe<r::Closed> {
  // Tags match the variant's alternatives by position: "unit" is index 0 and "carry" index 1.
  // Reordering the variant without this list would give each record the other's tag.
  static constexpr auto tagged = json::tagged<r::Closed>("Closed", "kind", {"unit", "carry"});
};
template <>
struct Describe<r::OpenCarry> {
  static constexpr auto record = json::record<r::OpenCarry>("OpenCarry", json::field("s", &r::OpenCarry::s));
};
template <>
struct Describe<r::Open> {
  static constexpr auto tagged = json::tagged<r::Open>("Open", "kind", {"unit", "carry"});
};
template <>
struct Describe<r::Rules> {
  using T = r::Rules;
  // The order of the fields here is the order of required in the schema. Of the 16 fields 11 are
  // required; the three optional ones (count, limits, any_optional) and the two defaulted ones
  // (flag, empty_text) are left out.
  static constexpr auto record =
      json::record<T>("Rules", json::field("count", &T::count), json::field("limits", &T::limits).array_or_default(),
                      json::field("first", &T::first), json::field("more", &T::more),
                      json::field("any_plain", &T::any_plain), json::field("any_described", &T::any_described),
                      json::field("any_optional", &T::any_optional), json::field("b", &T::b), json::field("a", &T::a),
                      json::field("mood", &T::mood), json::field("twin", &T::twin), json::field("closed", &T::closed),
                      json::field("open", &T::open), json::field("children", &T::children),
                      json::field("flag", &T::flag).or_default(),
                      json::field("empty_text", &T::empty_text).or_default().skip_when(+[](const std::string& s) {
                        // The default of this field is the empty string, which this test would
                        // skip when writing, so the schema shows no default for it. The field flag
                        // has no such test and shows "default":false.
                        return s.empty();
                      }))
          .deny_unknown_fields();
};
}  // namespace orbel::json

namespace orbel::control_api {
namespace {

using schema_rules::Rules;

// A failed write becomes "?", which no expected text equals, so it appears as a mismatch in the
// row concerned.
std::string compact(const json::Value& v) { return json::write_compact(v).value_or("?"); }

TEST(SchemaBuilderRules, OneRecordThroughEveryRule) {
  SchemaBuilder b(&schema_rules::notes);
  // Rules must be the root while its body is built: children then resolves to "#" and no
  // definition named Rules is made. The pop has to wait until the body is complete.
  b.push_root(typeid(Rules));
  const json::Value root = b.record_body<Rules>();
  b.pop_root();
  const json::Value doc = b.finish_document(root, "Rules");
  // Both members must exist, as the pointers are followed unchecked here and in prop. Only def
  // allows for a name that is not there, which the last row of the table needs.
  const json::Value& props = *doc.find("properties");
  const json::Value& defs = *doc.find("$defs");
  auto prop = [&](std::string_view k) { return compact(*props.find(k)); };
  auto def = [&](std::string_view k) { return defs.find(k) ? compact(*defs.find(k)) : std::string("absent"); };

  const struct {
    std::string_view what;
    std::string got;
    std::string_view expected;
  } rows[] = {
      {"optional uint64", prop("count"), R"({"format":"uint64","minimum":0,"type":["integer","null"]})"},
      {"optional reference with default and description", prop("limits"),
       R"({"anyOf":[{"$ref":"#/$defs/Inner"},{"type":"null"}],"default":null,"description":"Caps."})"},
      {"first use of a type", prop("first"), R"({"$ref":"#/$defs/Inner"})"},
      {"another use, in a list", prop("more"), R"({"items":{"$ref":"#/$defs/Inner"},"type":"array"})"},
      {"the type's one definition", def("Inner"), R"({"properties":{"a":{"type":"string"}},"required":["a"],"type":"object"})"},
      {"any value", prop("any_plain"), "true"},
      {"any value with description", prop("any_described"), R"({"description":"Anything."})"},
      {"optional any value", prop("any_optional"), "true"},
      {"described enumeration", def("Mood"),
       R"({"oneOf":[{"enum":["calm"],"type":"string"},{"const":"up","description":"Rising.","type":"string"},)"
       R"({"const":"down","description":"Falling.","type":"string"}]})"},
      {"a taken name gets 2", prop("twin"), R"({"$ref":"#/$defs/Inner2"})"},
      {"the second type's definition", def("Inner2"),
       R"({"properties":{"b":{"type":"boolean"}},"required":["b"],"type":"object"})"},
      {"closed union: unit and carrying alternatives", def("Closed"),
       R"({"oneOf":[{"additionalProperties":false,"description":"No data.","properties":{"kind":{"const":"unit","type":"string"}},"required":["kind"],"type":"object"},)"
       R"({"additionalProperties":false,"properties":{"kind":{"const":"carry","type":"string"},"n":{"format":"uint32","minimum":0,"type":"integer"}},"required":["kind","n"],"type":"object"}]})"},
      {"open union: no additionalProperties", def("Open"),
       R"({"description":"Open union.","oneOf":[{"properties":{"kind":{"const":"unit","type":"string"}},"required":["kind"],"type":"object"},)"
       R"({"properties":{"kind":{"const":"carry","type":"string"},"s":{"type":"string"}},"required":["kind","s"],"type":"object"}]})"},
      {"self-reference", prop("children"), R"({"items":{"$ref":"#"},"type":"array"})"},
      {"defaulted boolean", prop("flag"), R"({"default":false,"type":"boolean"})"},
      {"empty description, skipped when empty", prop("empty_text"), R"({"type":"string"})"},
      {"required in body order", compact(*doc.find("required")),
       R"(["first","more","any_plain","any_described","b","a","mood","twin","closed","open","children"])"},
      {"no definition of the root", def("Rules"), "absent"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.got, row.expected) << row.what;

  // Properties are written in byte order whatever the body order; the root
  // carries its description, title and $schema; the definitions sit last in name order.
  const std::string text = compact(doc);
  EXPECT_LT(text.find(R"("a":{"type":"string"})"), text.find(R"("any_described")"));
  EXPECT_NE(text.find(R"("description":"The record.")"), std::string::npos);
  EXPECT_EQ(compact(*doc.find("title")), R"("Rules")");
  EXPECT_EQ(compact(*doc.find("additionalProperties")), "false");
  // Equal first and last positions mean the key occurs no more than once, so the definitions do
  // not repeat it.
  EXPECT_EQ(text.find("$schema"), text.rfind("$schema"));
  // The dollar sign sorts before the letters, which puts $defs first, and Closed is the first
  // definition name in byte order.
  EXPECT_TRUE(text.starts_with(R"({"$defs":{"Closed":)"));
}

// What already admits null stays as it is: true, a type list with null, or an anyOf with a null
// branch. A plain type becomes a list, and an enum gains null in its values as well as its type. A
// const can hold only one value, so it turns into an enum. References and oneOf are wrapped in
// anyOf. The schema false accepts nothing, so its nullable form accepts null alone.
TEST(SchemaBuilderRules, AllowNullTable) {
  const struct {
    std::string_view in;
    std::string_view out;
  } rows[] = {
      {"true", "true"},
      {"false", R"({"type":"null"})"},
      {R"({"type":"string"})", R"({"type":["string","null"]})"},
      {R"({"type":["integer","string"]})", R"({"type":["integer","string","null"]})"},
      {R"({"type":["integer","null"]})", R"({"type":["integer","null"]})"},
      {R"({"type":"null"})", R"({"type":"null"})"},
      {R"({"$ref":"#/$defs/X"})", R"({"anyOf":[{"$ref":"#/$defs/X"},{"type":"null"}]})"},
      {R"({"anyOf":[{"type":"string"},{"type":"null"}]})", R"({"anyOf":[{"type":"string"},{"type":"null"}]})"},
      {R"({"oneOf":[{"type":"string"}]})", R"({"anyOf":[{"oneOf":[{"type":"string"}]},{"type":"null"}]})"},
      {R"({"const":"v","type":"string"})", R"({"enum":["v",null],"type":["string","null"]})"},
      {R"({"enum":["a","b"],"type":"string"})", R"({"enum":["a","b",null],"type":["string","null"]})"},
  };
  for (const auto& row : rows) {
    auto in = json::parse(row.in);
    ASSERT_TRUE(in.has_value()) << row.in;
    EXPECT_EQ(compact(SchemaBuilder::allow_null(*in)), row.out) << row.in;
  }
}

// Two escapes apply in turn: JSON Pointer writes ~ as ~0 and / as ~1, then the URI fragment writes
// a space as %20. The tilde has to be replaced before the slash, or the ~ of a new ~1 would be
// escaped again.
TEST(SchemaBuilderRules, ReferenceTextEscapesNames) {
  EXPECT_EQ(SchemaBuilder::reference_text("ScopeData"), "#/$defs/ScopeData");
  EXPECT_EQ(SchemaBuilder::reference_text("a~b/c d"), "#/$defs/a~0b~1c%20d");
  EXPECT_EQ(SchemaBuilder::reference_text("x_y-z.1"), "#/$defs/x_y-z.1");
}

}  // namespace
}  // namespace orbel::control_api
