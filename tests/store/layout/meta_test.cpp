/*
 * Checks how a layout's meta record travels between its struct, its JSON text and its JSON value
 * tree. A filled sample record is written and compared character by character, then parsed back
 * and compared as a whole, so writer and parser are held to each other. A table of small texts
 * pins what the parser accepts, what it fills in for absent keys and the exact words of its
 * errors. The one-field record naming a slot gets a shorter round of the same checks.
 */
#include "store/layout/meta.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace orbel::store {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

LayoutMeta sample_meta() {
  LayoutMeta m;
  m.name = "Multilevel";
  m.algorithm = "multilevel spring-electrical";
  m.algorithm_id = AlgorithmId::Multilevel;
  m.slot = "multilevel";
  m.stochastic = true;
  m.version = 2;
  m.dataset_id = "0123abcd";
  m.projection = json::Value("undirected");
  json::Object params;
  // Set before algorithm, yet the expected texts list algorithm first: the params object comes out
  // in key order, not in insertion order.
  params.set("seed", json::Value(std::uint64_t{1}));
  params.set("algorithm", json::Value(json::Object{}));
  m.params = json::Value(std::move(params));
  m.components = 3;
  m.largest_component = 10;
  m.giant = json::Value(json::Value::Array{json::Value(1.5), json::Value(std::uint64_t{2})});
  // 0.1f has no exact binary form, so it tells the two output paths apart: the text writer prints
  // 0.1, the value tree 0.10000000149011612.
  m.bounds = {0.1f, -2.0f, 3.0f, 4.0f};
  m.coordinate_system = "layout units, +y up";
  m.wall_seconds = 0.25;
  m.status = "refined";
  m.backend = "cpu (sequential)";
  return m;
}

// The required part of a meta.json: every required key.
std::string with_keys(std::string const& extra) {
  // The closing brace is appended after extra, so a non-empty extra has to begin with a comma.
  // Left out are algorithm_id, slot, stochastic, fringe, free_corner and lineage, which the parser
  // can do without.
  return R"({"name":"n","algorithm":"a","version":2,"dataset_id":"d","projection":null,"params":{},)"
         R"("components":1,"largest_component":1,"giant":null,"bounds":[0,0,1,1],"coordinate_system":"c",)"
         R"("wall_seconds":3,"status":"s","backend":"b")" +
         extra + "}";
}

// The record's own keys keep a fixed, non-alphabetical order. Unset fringe and free_corner are
// still written as null, while an unset lineage leaves no key.
TEST(LayoutMetaText, PrettyFieldOrderWithoutFinalNewline) {
  auto text = layout_meta_to_text(sample_meta());
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"J({
  "name": "Multilevel",
  "algorithm": "multilevel spring-electrical",
  "algorithm_id": "multilevel",
  "slot": "multilevel",
  "stochastic": true,
  "version": 2,
  "dataset_id": "0123abcd",
  "projection": "undirected",
  "params": {
    "algorithm": {},
    "seed": 1
  },
  "components": 3,
  "largest_component": 10,
  "giant": [
    1.5,
    2
  ],
  "bounds": [
    0.1,
    -2.0,
    3.0,
    4.0
  ],
  "coordinate_system": "layout units, +y up",
  "wall_seconds": 0.25,
  "status": "refined",
  "backend": "cpu (sequential)",
  "fringe": null,
  "free_corner": null
})J");
  auto back = parse_layout_meta(*text);
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, sample_meta());
  EXPECT_EQ(*active_to_text(Active{"multilevel"}), "{\n  \"slot\": \"multilevel\"\n}");
}

TEST(LayoutMetaText, NonFiniteNumbersAsNullAndBackAgain) {
  LayoutMeta m = sample_meta();
  // With no points the minima stay at +inf and the maxima at -inf. JSON has no infinity, so all
  // four are written as null and the sign has to be restored from the position: +inf for the first
  // two, -inf for the last two.
  m.bounds = layout_bounds({});
  EXPECT_EQ(m.bounds, (std::array<float, 4>{kInf, kInf, -kInf, -kInf}));
  m.wall_seconds = std::numeric_limits<double>::quiet_NaN();
  auto text = *layout_meta_to_text(m);
  EXPECT_NE(text.find("\"bounds\": [\n    null,\n    null,\n    null,\n    null\n  ]"), std::string::npos);
  EXPECT_NE(text.find("\"wall_seconds\": null"), std::string::npos);
  // Null bounds read back as the empty-set values; a null wall time is refused.
  m.wall_seconds = 1.0;
  auto back = parse_layout_meta(*layout_meta_to_text(m));
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(back->bounds, m.bounds);
}

// Going through a value tree gives up the record's field order and its float type: keys come out
// sorted, and bounds are widened to double before printing. An infinite wall time becomes null
// here too.
TEST(LayoutMetaValue, SortedKeysAndWidenedBounds) {
  LayoutMeta m = sample_meta();
  m.wall_seconds = std::numeric_limits<double>::infinity();
  m.algorithm_id = AlgorithmId::Imported;
  json::Writer w(json::Layout::Compact);
  w.value(layout_meta_to_value(m));
  EXPECT_EQ(*w.finish(),
            R"J({"algorithm":"multilevel spring-electrical","algorithm_id":"imported","backend":"cpu (sequential)",)J"
            R"("bounds":[0.10000000149011612,-2.0,3.0,4.0],"components":3,"coordinate_system":"layout units, +y up",)"
            R"("dataset_id":"0123abcd","free_corner":null,"fringe":null,"giant":[1.5,2],"largest_component":10,)"
            R"("name":"Multilevel",)"
            R"("params":{"algorithm":{},"seed":1},"projection":"undirected","slot":"multilevel","status":"refined",)"
            R"("stochastic":true,"version":2,"wall_seconds":null})");
}

// A slot's lineage is kept as written, an empty one (made from nothing)
// apart from none (stored before the record: not known).
TEST(LayoutMetaText, LineageRoundTripsAndAnAbsentOneStaysAbsent) {
  for (auto const& lineage : {std::optional<std::vector<std::string>>{},
                              std::optional<std::vector<std::string>>{std::vector<std::string>{}},
                              std::optional<std::vector<std::string>>{{"role:weight", "team"}}}) {
    auto m = sample_meta();
    m.lineage = lineage;
    auto text = layout_meta_to_text(m);
    ASSERT_TRUE(text);
    // The presence of the key carries the difference. An empty list must still write it, or it
    // would read back as not known.
    EXPECT_EQ(text->find("\"lineage\"") != std::string::npos, lineage.has_value()) << *text;
    auto back = parse_layout_meta(*text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->lineage, lineage);
  }
}

TEST(LayoutMetaReading, Rules) {
  struct Case {
    std::string text;
    char const* message;  // nullptr: reads
  };
  // Type and range errors stop the parse where they are met, so {"components":-1} is enough
  // although name is missing too. Absent fields are reported in record order. In the array form,
  // ["n","a"] fails with length 5 and not 2: algorithm_id, slot and stochastic at indexes 2 to 4
  // have fill-ins, and version at index 5 is the first element that must be there.
  Case const cases[] = {
      {with_keys(""), nullptr},
      {with_keys(R"(,"unknown":{"deep":[1,2,{"x":null}]})"), nullptr},
      {with_keys("") + "\n  \t\r\n", nullptr},
      {R"({"name":"n"})", "missing field `algorithm`"},
      {R"({"algorithm":"a"})", "missing field `name`"},
      {with_keys(R"(,"name":"again")"), "duplicate field `name`"},
      {with_keys(R"(,"fringe":1,"fringe":2)"), "duplicate field `fringe`"},
      {R"({"name":"n","algorithm":"a","version":2,"dataset_id":"d","projection":null,"params":{},)"
       R"("components":1,"largest_component":1,"giant":null,"bounds":[0,0,1,1],"coordinate_system":"c",)"
       R"("wall_seconds":3,"backend":"b"})",
       "missing field `status`"},
      {R"({"components":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"components":3.0})", "invalid type: floating point `3.0`, expected u64"},
      {R"({"version":"2"})", "invalid type: string \"2\", expected u32"},
      {R"({"name":3})", "invalid type: integer `3`, expected a string"},
      {R"({"bounds":[0,0,1]})", "invalid length 3, expected an array of length 4"},
      {R"({"bounds":[0,0,1,1,2]})", "trailing characters"},
      {R"({"algorithm_id":"Multilevel"})",
       "unknown variant `Multilevel`, expected one of `multilevel`, `snap-tfdp`, `graph-ne`, `community-first`, `imported`"},
      {R"({"algorithm_id":4})", "invalid type: integer `4`, expected variant identifier"},
      {with_keys("") + "{}", "trailing characters"},
      {R"({"name":"n")", "EOF while parsing an object"},
      {R"(["n","a"])", "invalid length 5, expected struct LayoutMeta with 20 elements"},
  };
  for (auto const& c : cases) {
    auto r = parse_layout_meta(c.text);
    if (!c.message) {
      ASSERT_TRUE(r) << c.text << ": " << r.error().display();
      // The rows that read differ only in an unknown key or trailing whitespace, so one set of
      // expectations fits them: fill-ins for the absent keys, and the integer 3 read as the double
      // 3.0.
      EXPECT_EQ(r->algorithm_id, AlgorithmId::Multilevel);
      EXPECT_EQ(r->slot, "");
      EXPECT_FALSE(r->stochastic);
      EXPECT_TRUE(r->fringe.is_null());
      EXPECT_EQ(r->wall_seconds, 3.0);
      EXPECT_EQ(r->bounds, (std::array<float, 4>{0, 0, 1, 1}));
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().message, c.message) << c.text;
    }
  }
  // With the key present its value wins, so the Multilevel seen above is a fill-in and not a fixed
  // result.
  auto imported = parse_layout_meta(with_keys(R"(,"algorithm_id":"imported")"));
  ASSERT_TRUE(imported);
  EXPECT_EQ(imported->algorithm_id, AlgorithmId::Imported);
}

TEST(ActiveRecord, Reading) {
  // The unknown key x is skipped. An empty array counts as the record's array form with no
  // elements, so its error names a length and not a wrong type.
  EXPECT_EQ(read_active_record(R"({"slot":"graph-ne","x":1})")->slot, "graph-ne");
  EXPECT_EQ(read_active_record(R"({})").error().message, "missing field `slot`");
  EXPECT_EQ(read_active_record(R"([])").error().message, "invalid length 0, expected struct Active with 1 element");
  EXPECT_EQ(read_active_record(R"({"slot":1})").error().message, "invalid type: integer `1`, expected a string");
}

}  // namespace
}  // namespace orbel::store
