/*
 * Checks the reading and writing of provenance records as JSON, by exact text and exact refusal
 * message. The writer has one fixed form, with record fields in a set order and map keys sorted.
 * The reader is looser: it takes keys in any order, records as arrays and unknown keys, so a text
 * may change on its way through while the record it stands for does not.
 */
#include "store/provenance.hpp"

#include <gtest/gtest.h>

#include "store/record_json_util.hpp"

namespace orbel::store {
namespace {

using testing_util::read_from;
using testing_util::write_to;

// Empty lists and maps, and the absent generator, are written out rather than dropped.
TEST(Provenance, EmptyRecordWritesEveryKey) {
  Provenance const p{0, "gen 1", {}, {}, {}, std::nullopt};
  std::string const text = write_to(p, write_provenance);
  EXPECT_EQ(text, R"({"created_unix":0,"tool":"gen 1","sources":[],"policies":{},"repairs":{},"generator":null})");
  EXPECT_EQ(read_from(text, read_provenance), p);
}

// The first source lacks `modified_unix` and gets null; the second is given by position. The
// unknown key `junk` is dropped.
TEST(Provenance, MapsAndGeneratorAreWrittenInKeyOrder) {
  char const* input =
      R"({"tool":"t","created_unix":5,"policies":{"z":"1","b":"2","a":"3"},"repairs":{"k":1,"k":2},)"
      R"("sources":[{"bytes":3,"path":"x.csv"},["y.csv",4,9]],"generator":{"z":{"y":1,"b":[{"d":-1,"c":0.5}]},"a":18446744073709551615},"junk":{}})";
  auto got = read_from(input, read_provenance);
  ASSERT_TRUE(got) << got.error().display();
  // A key repeated inside a map is accepted and the last value wins, whereas a repeated record
  // field is refused, as `tool` is below.
  EXPECT_EQ(got->repairs.at("k"), 2u);
  // Sorting reaches into the generator at each depth, objects inside arrays included. Its largest
  // 64-bit integer keeps all its digits, which a double could not hold.
  EXPECT_EQ(write_to(*got, write_provenance),
            R"({"created_unix":5,"tool":"t","sources":[{"path":"x.csv","bytes":3,"modified_unix":null},)"
            R"({"path":"y.csv","bytes":4,"modified_unix":9}],"policies":{"a":"3","b":"2","z":"1"},"repairs":{"k":2},)"
            R"("generator":{"a":18446744073709551615,"z":{"b":[{"c":0.5,"d":-1}],"y":1}}})");
}

// Whole numbers with an exponent, such as 1e9, still count as floating point. When both `tool` and
// `sources` are missing, `tool` is the one named.
TEST(Provenance, RefusedFormsGiveExactMessages) {
  struct Case {
    char const* input;
    char const* message;
  };
  Case const cases[] = {
      {R"({"created_unix":-5,"tool":"t","sources":[],"policies":{},"repairs":{}})",
       "invalid value: integer `-5`, expected u64"},
      {R"({"created_unix":1.5,"tool":"t","sources":[],"policies":{},"repairs":{}})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"created_unix":1e9,"tool":"t","sources":[],"policies":{},"repairs":{}})",
       "invalid type: floating point `1000000000.0`, expected u64"},
      {R"({"created_unix":0,"policies":{},"repairs":{}})", "missing field `tool`"},
      {R"({"created_unix":0,"tool":"t","tool":"u","sources":[],"policies":{},"repairs":{}})", "duplicate field `tool`"},
      {R"({"created_unix":0,"tool":"t","sources":[{"path":"p"}],"policies":{},"repairs":{}})", "missing field `bytes`"},
      {R"({"created_unix":0,"tool":"t","sources":[["p",1]],"policies":{},"repairs":{}})",
       "invalid length 2, expected struct SourceFile with 3 elements"},
      {R"([0,"t",[],{},{}])", "invalid length 5, expected struct Provenance with 6 elements"},
      {R"({"created_unix":0,"tool":"t","sources":[],"policies":{"a":1},"repairs":{}})",
       "invalid type: integer `1`, expected a string"},
      {R"("p")", "invalid type: string \"p\", expected struct Provenance"},
  };
  for (auto const& c : cases) {
    auto got = read_from(c.input, read_provenance);
    ASSERT_FALSE(got) << c.input;
    EXPECT_EQ(got.error().message, c.message) << c.input;
  }
  // The positional form can't leave out its last element: with five it is refused above, and an
  // explicit null as the sixth makes it pass.
  EXPECT_TRUE(read_from(R"([0,"t",[],{},{},null])", read_provenance));
}

}  // namespace
}  // namespace orbel::store
