/*
 * Checks the JSON form of entity schemas and of the edge id mode. Accepted texts are read, written
 * back in the one fixed form and read again; refused texts are compared by message and, for
 * schemas, by the position of the fault. The reader judges the form of the record and the shape of
 * shard paths, and leaves agreement between fields, label and shards unchecked.
 */
#include "store/schema.hpp"

#include <gtest/gtest.h>

#include "store/record_json_util.hpp"

namespace orbel::store {
namespace {

using testing_util::at;
using testing_util::read_from;
using testing_util::write_to;

// Records may be objects or arrays, down to a field's type: `["bool"]` reads like an object with
// `kind`. In `p/a..b` the two dots are part of a name, not a step up to the parent folder, so the
// path is accepted.
TEST(EntitySchema, AcceptedFormsReadAndWriteBackInKeyOrder) {
  struct Case {
    char const* input;
    char const* written;
  };
  Case const cases[] = {
      // No label field: written back as null.
      {R"({"id_type":"utf8","fields":[],"shards":[]})",
       R"({"id_type":"utf8","fields":[],"shards":[],"label_field":null})"},
      // Unknown keys of any shape are skipped; keys in any order.
      {R"({"comment":{"a":[1,{"b":null}]},"shards":[{"rows":5,"x":[],"path":"props/n.arrow","row_start":0}],)"
       R"("label_field":"name","fields":[{"nullable":false,"type":{"kind":"utf8"},"name":"name","comment":1}],"id_type":"i64"})",
       R"({"id_type":"i64","fields":[{"name":"name","type":{"kind":"utf8"},"nullable":false}],)"
       R"("shards":[{"path":"props/n.arrow","row_start":0,"rows":5}],"label_field":"name"})"},
      // Enumeration as a single-member object; positional forms.
      {R"({"id_type":{"u64":null},"fields":[],"shards":[],"label_field":null})",
       R"({"id_type":"u64","fields":[],"shards":[],"label_field":null})"},
      {R"(["u64",[],[],null])", R"({"id_type":"u64","fields":[],"shards":[],"label_field":null})"},
      {R"(["utf8",[["x",["bool"],true]],[["props/a.arrow",0,18446744073709551615]],"x"])",
       R"({"id_type":"utf8","fields":[{"name":"x","type":{"kind":"bool"},"nullable":true}],)"
       R"("shards":[{"path":"props/a.arrow","row_start":0,"rows":18446744073709551615}],"label_field":"x"})"},
      // Reading checks neither distinct names, the label field, nor contiguity.
      {R"({"id_type":"utf8","fields":[["a",{"kind":"f64"},true],["a",{"kind":"i64"},true]],)"
       R"("shards":[["p/a..b",7,1]],"label_field":"zzz"})",
       R"({"id_type":"utf8","fields":[{"name":"a","type":{"kind":"f64"},"nullable":true},)"
       R"({"name":"a","type":{"kind":"i64"},"nullable":true}],"shards":[{"path":"p/a..b","row_start":7,"rows":1}],)"
       R"("label_field":"zzz"})"},
  };
  for (auto const& c : cases) {
    auto got = read_from(c.input, read_entity_schema);
    ASSERT_TRUE(got) << c.input << ": " << got.error().display();
    // Different spellings must end in the same text: the object form and the array form of the
    // empty `u64` schema are both written alike.
    EXPECT_EQ(write_to(*got, write_entity_schema), c.written) << c.input;
    // Reading the written text must give a record equal to the first one, which shows that the
    // fixed form loses nothing the reader had kept.
    EXPECT_EQ(read_from(c.written, read_entity_schema), got);
  }
}

TEST(EntitySchema, RefusedFormsGiveExactMessagesAndPositions) {
  struct Case {
    std::string input;
    std::string message;
    // The search takes the first occurrence, so the marker must not appear earlier in the input.
    // The comma in `,"fields"` serves this: it passes over the first key, which follows a brace.
    std::string marker;  // the fault is reported at this text's last byte
  };
  // A valid remainder for cases whose fault lies in `id_type`; they add the closing brace
  // themselves.
  std::string const kOk = R"("fields":[],"shards":[])";
  Case const cases[] = {
      {R"({"fields":[],"shards":[],"fields":[]})", "duplicate field `fields`", R"(,"fields")"},
      {R"({"fields":[]})", "missing field `id_type`", "}"},
      {R"({"id_type":"I64",)" + kOk + "}", "unknown variant `I64`, expected one of `utf8`, `i64`, `u64`", R"("I64")"},
      {R"({"id_type":{"u64":1},)" + kOk + "}", "invalid type: integer `1`, expected unit", "1"},
      {R"({"id_type":"utf8","fields":[{"name":"a","type":{"kind":"bool"}}],"shards":[]})",
       "missing field `nullable`", "}}"},
      {R"({"id_type":"utf8","fields":[],"shards":[{"path":"p","row_start":0,"rows":-1}]})",
       "invalid value: integer `-1`, expected u64", "-1"},
      {R"({"id_type":"utf8","fields":[],"shards":[{"path":"p","row_start":0,"rows":2.0}]})",
       "invalid type: floating point `2.0`, expected u64", "2.0"},
      {R"({"id_type":"utf8","fields":[],"shards":[{"path":"p","row_start":0,"rows":1e3}]})",
       "invalid type: floating point `1000.0`, expected u64", "1e3"},
      {R"(["u64",[],[]])", "invalid length 3, expected struct EntitySchema with 4 elements", "]]"},
      {R"("utf8")", "invalid type: string \"utf8\", expected struct EntitySchema", R"("utf8")"},
      {R"({"id_type":"utf8","fields":[["a",{"kind":"f64"}]],"shards":[]})",
       "invalid length 2, expected struct FieldDef with 3 elements", "}]"},
      {R"({"id_type":"utf8","fields":[],"shards":[{"path":"../x","row_start":0,"rows":1}]})",
       "file path `../x` leaves the bundle", R"("../x")"},
      {R"({"id_type":"utf8","fields":[],"shards":[{"path":"/abs/x","row_start":0,"rows":1}]})",
       "file path `/abs/x` leaves the bundle", R"("/abs/x")"},
  };
  for (auto const& c : cases) {
    auto got = read_from(c.input, read_entity_schema);
    ASSERT_FALSE(got) << c.input;
    // Compares the display text, which ends in the line and column, unlike the bare message.
    EXPECT_EQ(got.error().display(), c.message + at(c.input, c.marker, c.marker.size() - 1)) << c.input;
  }
}

// A mode may be a plain text or an object with that one key and null. Case matters, so `Explicit`
// is unknown. With two variants the message joins them by "or", while the three id types above are
// listed after "one of".
TEST(EdgeIdMode, TextsAndMessage) {
  EXPECT_EQ(read_from(R"("explicit")", read_edge_id_mode), EdgeIdMode::Explicit);
  EXPECT_EQ(read_from(R"({"generated":null})", read_edge_id_mode), EdgeIdMode::Generated);
  auto bad = read_from(R"("Explicit")", read_edge_id_mode);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "unknown variant `Explicit`, expected `explicit` or `generated`");
}

}  // namespace
}  // namespace orbel::store
