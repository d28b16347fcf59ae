// JSON forms of filter predicates, the edge view, the scope and the camera.

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "viewmodel/cases.hpp"
#include "render/view.hpp"
#include "viewmodel/view_json.hpp"

namespace orbel::viewmodel {
namespace {

using render::Camera;
using render::EdgeView;
using render::Field;
using render::Predicate;
using render::PredicateOp;

using testing::Case;
using testing::expect_cases;

// A bare string and a one-key object are the two spellings of the field: InDegree carries no
// payload and is written as a string, while Prop and Analysis carry a name and need the object
// form. The value stays text even when it looks numeric, so "10" is expected with its quotes.
TEST(PredicateJson, FormsAndWriters) {
  const std::string_view compact = R"({"field":"InDegree","op":"Ge","value":"10"})";
  // The ASSERT on the next line ends the test when parsing fails, so the dereferences below it
  // never touch an empty result.
  auto p = json::read<Predicate>(compact);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (Predicate{{Field::Kind::InDegree, {}}, PredicateOp::Ge, "10"}));
  EXPECT_EQ(json::write_compact(*p).value(), compact);
  // Pretty output indents by two spaces and ends at the closing brace with no newline, so an added
  // trailing newline would fail this exact comparison.
  EXPECT_EQ(json::write_pretty(*p).value(), "{\n  \"field\": \"InDegree\",\n  \"op\": \"Ge\",\n  \"value\": \"10\"\n}");
  const Predicate prop{{Field::Kind::Prop, "weight"}, PredicateOp::Contains, "x"};
  EXPECT_EQ(json::write_pretty(prop).value(),
            "{\n  \"field\": {\n    \"Prop\": \"weight\"\n  },\n  \"op\": \"Contains\",\n  \"value\": \"x\"\n}");
  // Going through to_value must give the same text as the direct writer here. Field, op and value
  // are already in alphabetical order, so this check can't reveal a change of key order; the
  // EdgeView test does that.
  EXPECT_EQ(json::write_compact(json::to_value(prop)).value(), R"({"field":{"Prop":"weight"},"op":"Contains","value":"x"})");
  EXPECT_EQ(json::from_value<Predicate>(json::to_value(prop)).value(), prop);
  // An array is read by position as field, op, value, and the payload form of the field is still
  // accepted inside it.
  EXPECT_EQ(json::read<Predicate>(R"([{"Analysis":"leiden/community"},"Eq","3"])").value(),
            (Predicate{{Field::Kind::Analysis, "leiden/community"}, PredicateOp::Eq, "3"}));
  // A payload-free field may also be read as an object holding null, but it is written back as the
  // bare string, so this input does not round-trip byte for byte.
  EXPECT_EQ(json::write_compact(json::read<Predicate>(R"({"field":{"InDegree":null},"op":"Lt","value":"1"})").value())
                .value(),
            R"({"field":"InDegree","op":"Lt","value":"1"})");
  // The one degree of an undirected dataset reads and writes back.
  const Predicate degree{{Field::Kind::Degree, {}}, PredicateOp::Ge, "3"};
  EXPECT_EQ(json::write_compact(degree).value(), R"({"field":"Degree","op":"Ge","value":"3"})");
  EXPECT_EQ(json::read<Predicate>(R"({"field":"Degree","op":"Ge","value":"3"})").value(), degree);

  // Rows pair an input with the exact error text, position included. Columns count from 1 and
  // usually mark the last character consumed: "Prop" fills columns 10 to 15, so its error is at
  // 15. A missing field is noticed only at the closing brace, column 34 in the IsNull row, and a
  // surplus array element is reported where it starts, column 22.
  const Case cases[] = {
      {R"({"field":"Prop","op":"Eq","value":"1"})", "invalid type: unit variant, expected newtype variant at line 1 column 15"},
      {R"({"field":{"InDegree":1},"op":"Eq","value":"1"})", "invalid type: integer `1`, expected unit at line 1 column 22"},
      {R"({"field":{"NodeProperty":"w"},"op":"Eq","value":"1"})",
       "unknown variant `NodeProperty`, expected one of `Prop`, `Analysis`, `InDegree`, `OutDegree`, `Degree` at line 1 "
       "column 24"},
      {R"({"field":"None","op":"Eq","value":"1"})",
       "unknown variant `None`, expected one of `Prop`, `Analysis`, `InDegree`, `OutDegree`, `Degree` at line 1 column "
       "15"},
      {R"({"field":"InDegree","op":"eq","value":"1"})",
       "unknown variant `eq`, expected one of `Eq`, `Ne`, `Lt`, `Le`, `Gt`, `Ge`, `Contains`, `IsNull`, `NotNull` at line 1 "
       "column 29"},
      {R"({"field":"InDegree","op":"Eq","value":10})", "invalid type: integer `10`, expected a string at line 1 column 40"},
      {R"({"field":"InDegree","op":"IsNull"})", "missing field `value` at line 1 column 34"},
      {R"({})", "missing field `field` at line 1 column 2"},
      {R"(["InDegree","Eq"])", "invalid length 2, expected struct Predicate with 3 elements at line 1 column 17"},
      {R"(["InDegree","Eq","1","x"])", "trailing characters at line 1 column 22"},
      {R"({"field":null,"op":"Eq","value":"1"})", "expected value at line 1 column 10"},
      {R"("x")", "invalid type: string \"x\", expected struct Predicate at line 1 column 3"},
  };
  expect_cases<Predicate>(cases);
}

TEST(EdgeViewJson, FormsAndWriters) {
  // Unlike a predicate, an edge view may omit keys: an empty object equals the default. The writer
  // still spells out the three nulls, and the array form needs its three elements, as the
  // two-element row below shows.
  auto e = json::read<EdgeView>("{}");
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, EdgeView{});
  EXPECT_EQ(json::write_compact(*e).value(), R"({"window":null,"baseline":null,"types":null})");
  EXPECT_EQ(json::read<EdgeView>("[null,null,null]").value(), EdgeView{});
  // The empty type list is deliberate: it must come back as [] and not collapse into null, which
  // is what an unset list writes.
  const EdgeView full{render::TimeWindow{-5, 1000000}, render::TimeWindow{0, 7}, std::vector<std::string>{}};
  auto back = json::read<EdgeView>(R"({"window":[-5,1000000],"baseline":[0,7],"types":[]})");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, full);
  EXPECT_EQ(json::write_compact(full).value(), R"({"window":[-5,1000000],"baseline":[0,7],"types":[]})");
  // Here the two writers differ. The direct one keeps window, baseline, types, while the value
  // tree yields baseline, types, window, so text from the two paths can't be compared directly.
  EXPECT_EQ(json::write_compact(json::to_value(full)).value(), R"({"baseline":[0,7],"types":[],"window":[-5,1000000]})");
  EXPECT_EQ(json::from_value<EdgeView>(json::to_value(full)).value(), full);
  EXPECT_EQ(json::write_pretty(EdgeView{render::TimeWindow{1, 2}, {}, {}}).value(),
            "{\n  \"window\": [\n    1,\n    2\n  ],\n  \"baseline\": null,\n  \"types\": null\n}");

  // The window bounds are strict 64-bit integers: 1000.0 is refused despite being whole, and
  // 9223372036854775808 is one past the largest i64. A repeated key fails at the end of its second
  // name, column 27, before its value is read, even though both values are null.
  const Case cases[] = {
      {R"({"window":[1]})", "invalid length 1, expected a tuple of size 2 at line 1 column 13"},
      {R"({"window":[1,2,3]})", "trailing characters at line 1 column 16"},
      {R"({"window":[1.5,2]})", "invalid type: floating point `1.5`, expected i64 at line 1 column 14"},
      {R"({"window":[1000.0,2]})", "invalid type: floating point `1000.0`, expected i64 at line 1 column 17"},
      {R"({"window":[9223372036854775808,2]})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 30"},
      {R"({"window":"x"})", "invalid type: string \"x\", expected a tuple of size 2 at line 1 column 13"},
      {R"({"types":[1]})", "invalid type: integer `1`, expected a string at line 1 column 11"},
      {R"({"types":{}})", "invalid type: map, expected a sequence at line 1 column 11"},
      {R"({"baseline":null,"baseline":null})", "duplicate field `baseline` at line 1 column 27"},
      {R"([null,null])", "invalid length 2, expected struct EdgeView with 3 elements at line 1 column 11"},
      {R"(null)", "invalid type: null, expected struct EdgeView at line 1 column 4"},
  };
  expect_cases<EdgeView>(cases);
}

TEST(CameraJson, FormsAndWriters) {
  // Keys may arrive in either order and integers are accepted for the floating-point fields.
  // Writing restores center before zoom and keeps a decimal point, so 2 comes back as 2.0.
  auto c = json::read<Camera>(R"({"zoom": 2, "center": [1, -1]})");
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, (Camera{{1.0, -1.0}, 2.0}));
  EXPECT_EQ(json::write_compact(*c).value(), R"({"center":[1.0,-1.0],"zoom":2.0})");
  EXPECT_EQ(json::write_compact(json::to_value(*c)).value(), R"({"center":[1.0,-1.0],"zoom":2.0})");
  EXPECT_EQ(json::read<Camera>("[[0.5,2],3]").value(), (Camera{{0.5, 2.0}, 3.0}));
  // Both camera fields are required, and null does not stand in for a number. The center rows
  // separate two near-identical inputs: [1,2,3] fails at the extra element and [1,2,] at the
  // bracket after the comma, both in column 16.
  const Case cases[] = {
      {R"([[1,2]])", "invalid length 1, expected struct Camera with 2 elements at line 1 column 7"},
      {R"({"center":[1],"zoom":1})", "invalid length 1, expected an array of length 2 at line 1 column 13"},
      {R"({"center":[1,2,3],"zoom":1})", "trailing characters at line 1 column 16"},
      {R"({"center":[1,2,],"zoom":1})", "trailing comma at line 1 column 16"},
      {R"({"center":5,"zoom":1})", "invalid type: integer `5`, expected an array of length 2 at line 1 column 11"},
      {R"({"zoom":1})", "missing field `center` at line 1 column 10"},
      {R"({"center":[1,2]})", "missing field `zoom` at line 1 column 16"},
      {R"({"center":[1,2],"zoom":null})", "invalid type: null, expected f64 at line 1 column 27"},
      {R"("c")", "invalid type: string \"c\", expected struct Camera at line 1 column 3"},
  };
  expect_cases<Camera>(cases);
}

TEST(ScopeJson, CompactForm) {
  render::Scope s;
  // A default scope writes its filters as an empty array, not null, and nests the edge view with
  // its nulls written out.
  EXPECT_EQ(json::write_compact(s).value(), R"({"filters":[],"edges":{"window":null,"baseline":null,"types":null}})");
  s.filters.push_back(Predicate{{Field::Kind::OutDegree, {}}, PredicateOp::Gt, "2"});
  auto text = json::write_compact(s).value();
  // Comparing the reparsed object with the original covers the nested predicate without fixing the
  // text of a filled scope.
  EXPECT_EQ(json::read<render::Scope>(text).value(), s);
}

}  // namespace
}  // namespace orbel::viewmodel
