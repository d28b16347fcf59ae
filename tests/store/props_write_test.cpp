/*
 * Drives the property writer through real files in a scratch staging folder. Rows are appended one
 * by one, finishing the writer yields the list of shard entries, and the table is then opened from
 * that list and the same fields to read values back. Cells match fields by position, so rows,
 * field lists and the column numbers passed to the readers must agree in order. Finishing takes
 * the writer by move, so checks on its running state come before it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "props_test_util.hpp"

namespace orbel::store {
namespace {

using namespace props_test;
using core::CoreError;

// The order is relied on below: rows list their cells in it, and the test asks for column 3
// (`ratio`) and column 6 (`kind`) by number. The fields are nullable by the default of `field`,
// which lets a row of nulls through.
std::vector<FieldDef> every_type_fields() {
  return {
      field("flag", kind(PropKind::Bool)),
      field("count", kind(PropKind::I64)),
      field("big", kind(PropKind::U64)),
      field("ratio", kind(PropKind::F32)),
      field("score", kind(PropKind::F64)),
      field("name", kind(PropKind::Utf8)),
      field("kind", kind(PropKind::Categorical)),
      field("at", PropType::timestamp("ms", "UTC")),
  };
}

TEST(PropertyWriter, RowsOfEveryTypeReadBackAsText) {
  ScratchDir dir;
  auto staging = staging_in(dir);
  auto w = new_property_writer("props/nodes", every_type_fields());
  ASSERT_TRUE(w) << w.error().display();
  using V = PropValue;
  // Some cells have another variant than their field's kind suggests: an F32 field takes F64, a
  // categorical one takes Str, and a timestamp takes its count as I64. The second row is null
  // throughout, and the third has an empty name and a negative timestamp.
  std::vector<std::vector<PropValue>> rows = {
      {V::Bool{true}, V::I64{-7}, V::U64{18446744073709551615ull}, V::F64{0.1}, V::F64{3.0}, V::Str{"Ann"},
       V::Str{"person"}, V::I64{1700000000123}},
      {V::Null{}, V::Null{}, V::Null{}, V::Null{}, V::Null{}, V::Null{}, V::Null{}, V::Null{}},
      {V::Bool{false}, V::I64{0}, V::U64{0}, V::F64{-2.5}, V::F64{1e20}, V::Str{""}, V::Str{"place"}, V::I64{-1}},
      {V::Bool{true}, V::I64{5}, V::U64{1}, V::F64{1.0}, V::F64{0.5}, V::Str{"Bo"}, V::Str{"person"}, V::I64{2}},
  };
  for (auto const& r : rows) ASSERT_TRUE(append_property_row(*w, staging, r));
  auto shards = finish_property_writer(std::move(*w), staging);
  ASSERT_TRUE(shards) << shards.error().display();
  // Four short rows stay far below the size at which a shard is cut, so finishing writes them as
  // one shard that starts at row 0.
  ASSERT_EQ(*shards, (std::vector<ShardEntry>{{"props/nodes-00000.arrow", 0, 4}}));
  // The staging table must list the dictionary as well as the shard, although the returned entries
  // name only the shard.
  EXPECT_TRUE(staging.file_table.contains("props/nodes-00000.arrow"));
  EXPECT_TRUE(staging.file_table.contains("props/nodes.kind.dict.arrow"));

  auto t = open_property_table(staging.root, "props/nodes", every_type_fields(), *shards);
  ASSERT_TRUE(t) << t.error().display();
  using Row = std::vector<PropertyCell>;
  // Dereferences the result directly, so a row number past the end has to give a value, not an
  // error.
  auto row = [&](std::uint64_t r) { return *read_property_row(*t, r); };
  EXPECT_EQ(row(0), (Row{{"flag", "true"}, {"count", "-7"}, {"big", "18446744073709551615"}, {"ratio", "0.1"},
                         {"score", "3"}, {"name", "Ann"}, {"kind", "person"}, {"at", "1700000000123"}}));
  // A null still yields a cell under its field's name; the row keeps its eight cells.
  EXPECT_EQ(row(1), (Row{{"flag", {}}, {"count", {}}, {"big", {}}, {"ratio", {}}, {"score", {}}, {"name", {}},
                         {"kind", {}}, {"at", {}}}));
  EXPECT_EQ(row(2), (Row{{"flag", "false"}, {"count", "0"}, {"big", "0"}, {"ratio", "-2.5"},
                         {"score", "100000000000000000000"}, {"name", ""}, {"kind", "place"}, {"at", "-1"}}));
  // The rows are 0 to 3, so 4 is the first number past the end and reads as an empty row.
  EXPECT_TRUE(row(4).empty());

  // The f32 column holds the nearest 32-bit float of 0.1, not 0.1 itself.
  auto ratio = property_column_f64(*t, 3);
  ASSERT_TRUE(ratio);
  EXPECT_EQ((*ratio)[0], static_cast<double>(0.1f));
  // The null of row 1 comes out as NaN, as a plain double has no other way to mark it.
  EXPECT_TRUE(std::isnan((*ratio)[1]));
  // Codes follow first appearance: `person` is 0, `place` is 1, and row 3 reuses 0. The null takes
  // the largest 32-bit value, so it can't be mistaken for a low code.
  EXPECT_EQ(*categorical_codes(*t, 6), (std::vector<std::uint32_t>{0, 4294967295u, 1, 0}));
}

// Each case takes a row that fits, swaps in one bad cell and compares the whole error. Numbers are
// not converted between variants, even when the value would fit: I64(5) is refused for an F64
// field and U64(5) for an I64 field.
TEST(PropertyWriter, RefusedRowsNameTheFault) {
  ScratchDir dir;
  auto staging = staging_in(dir);
  std::vector<FieldDef> fields{field("score", kind(PropKind::F64)), field("count", kind(PropKind::I64)),
                               field("big", kind(PropKind::U64)), field("flag", kind(PropKind::Bool), false),
                               field("kind", kind(PropKind::Categorical))};
  using V = PropValue;
  // One matching cell for each of the five fields, so the swapped cell is the only possible cause
  // of a refusal.
  auto ok_row = [] { return std::vector<PropValue>{V::F64{1}, V::I64{1}, V::U64{1}, V::Bool{true}, V::Str{"a"}}; };
  struct Case {
    std::size_t column;
    PropValue cell;
    const char* message;
  } cases[] = {
      {0, V::I64{5}, "value I64(5) does not match type of `score`"},
      {1, V::U64{5}, "value U64(5) does not match type of `count`"},
      {1, V::F64{2.0}, "value F64(2.0) does not match type of `count`"},
      {2, V::I64{5}, "value I64(5) does not match type of `big`"},
      {3, V::Str{"true"}, "value Str(\"true\") does not match type of `flag`"},
      {3, V::Null{}, "null in non-nullable field `flag`"},
      {4, V::I64{1}, "value I64(1) does not match type of `kind`"},
  };
  for (auto const& c : cases) {
    // A fresh writer per case keeps one refusal from influencing the next.
    auto w = new_property_writer("props/edges", fields);
    ASSERT_TRUE(w);
    auto row = ok_row();
    row[c.column] = c.cell;
    auto st = append_property_row(*w, staging, row);
    ASSERT_FALSE(st) << c.message;
    EXPECT_EQ(st.error(), CoreError::validation(c.message));
  }
  auto w = new_property_writer("props/edges", fields);
  auto wide = ok_row();
  wide.resize(wide.size() + 1);  // a sixth cell, Null
  // The width is checked against the five fields; this message names no field, since the fault
  // belongs to the row as a whole.
  EXPECT_EQ(append_property_row(*w, staging, wide).error(), CoreError::validation("property row width mismatch"));
}

TEST(PropertyWriter, EntitiesWithoutRowsOrFields) {
  ScratchDir dir;
  auto staging = staging_in(dir);

  // Fields but no rows: one empty shard, and an empty dictionary file.
  std::vector<FieldDef> fields{field("kind", kind(PropKind::Categorical)), field("n", kind(PropKind::I64))};
  auto w = new_property_writer("props/edges", fields);
  ASSERT_TRUE(w);
  auto shards = finish_property_writer(std::move(*w), staging);
  ASSERT_TRUE(shards);
  // The empty shard is still listed, under the usual first name with start 0 and 0 rows.
  EXPECT_EQ(*shards, (std::vector<ShardEntry>{{"props/edges-00000.arrow", 0, 0}}));
  auto dict = arrow::read_ipc_file(staging.root / "props/edges.kind.dict.arrow");
  ASSERT_TRUE(dict) << dict.error().display();
  EXPECT_EQ(dict->schema, (arrow::Schema{{{"value", arrow::DataType::large_utf8(), false}}}));
  // The empty dictionary holds one batch of zero rows, not zero batches, so its first batch can be
  // read without a special case.
  ASSERT_EQ(dict->batches.size(), 1u);
  EXPECT_EQ(dict->batches[0].rows, 0u);

  // No fields: nothing under props/, whatever number of rows.
  auto none = new_property_writer("props/nodes", {});
  // An empty row has width 0, which matches a writer without fields, so the append succeeds.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(append_property_row(*none, staging, {}));
  auto empty = finish_property_writer(std::move(*none), staging);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(std::filesystem::exists(staging.root / "props/nodes-00000.arrow"));
}

// Shows how unit texts map to Arrow units: an empty or unknown unit, such as `minutes`, falls back
// to nanoseconds. The time zone is carried over as given, and stays absent when none is given.
TEST(PropertyWriter, TimestampUnitsAndTimeZones) {
  ScratchDir dir;
  auto staging = staging_in(dir);
  struct Case {
    const char* unit;
    std::optional<std::string> tz;
    arrow::TimeUnit arrow_unit;
  } cases[] = {
      {"s", std::nullopt, arrow::TimeUnit::Second},  {"ms", "UTC", arrow::TimeUnit::Millisecond},
      {"us", std::nullopt, arrow::TimeUnit::Microsecond}, {"ns", "+02:00", arrow::TimeUnit::Nanosecond},
      {"", std::nullopt, arrow::TimeUnit::Nanosecond}, {"minutes", std::nullopt, arrow::TimeUnit::Nanosecond},
  };
  std::vector<FieldDef> fields;
  std::vector<PropValue> row;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    fields.push_back(field("t" + std::to_string(i), PropType::timestamp(cases[i].unit, cases[i].tz)));
    // The stored number is not scaled by the unit: field 1 gets 1000 in milliseconds and field 2
    // gets 2000 in microseconds, and both are read back unchanged.
    row.push_back(PropValue::I64{static_cast<std::int64_t>(i) * 1000});
  }
  auto w = new_property_writer("props/nodes", fields);
  ASSERT_TRUE(append_property_row(*w, staging, row));
  ASSERT_TRUE(finish_property_writer(std::move(*w), staging));
  // Reads the Arrow file directly, because the column types under test are part of its schema.
  auto file = arrow::read_ipc_file(staging.root / "props/nodes-00000.arrow");
  ASSERT_TRUE(file) << file.error().display();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(file->schema.fields[i].type, arrow::DataType::timestamp(cases[i].arrow_unit, cases[i].tz)) << i;
    EXPECT_EQ(file->batches[0].columns[i].value_at<std::int64_t>(0), static_cast<std::int64_t>(i) * 1000);
  }
}

TEST(PropertyWriter, CategoryFileNamesAreEscapedAndBounded) {
  EXPECT_EQ(category_file_name("props/nodes", "kind"), "props/nodes.kind.dict.arrow");
  // The length 7 is needed because the name contains a NUL, where a string built from the bare
  // literal would end. Slash, percent and NUL each become a percent sign and two hex digits.
  EXPECT_EQ(category_file_name("props/nodes", std::string("a/b%c\0d", 7)), "props/nodes.a%2Fb%25c%00d.dict.arrow");
  // The escape character is escaped itself, so these stay apart.
  EXPECT_NE(category_file_name("props/nodes", "a/b"), category_file_name("props/nodes", "a%2Fb"));

  ScratchDir dir;
  auto staging = staging_in(dir);
  // "nodes." + name + ".dict.arrow" may take 200 bytes: 183 bytes of name.
  std::string longest(183, 'x');
  // The 300-byte name passes because its field is not categorical: the limit concerns the
  // dictionary's file name, and an I64 field has no dictionary.
  std::vector<FieldDef> ok{field(longest, kind(PropKind::Categorical)), field(std::string(300, 'y'), kind(PropKind::I64))};
  EXPECT_TRUE(new_property_writer("props/nodes", ok));
  // One byte more makes 6 + 184 + 11 = 201, just over the limit.
  std::string too_long(184, 'x');
  auto refused = new_property_writer("props/nodes", {field(too_long, kind(PropKind::Categorical))});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CoreError::validation("property name `" + too_long + "` is too long"));
  // Escapes count: 61 slashes become 183 bytes, 62 pass the limit.
  EXPECT_TRUE(new_property_writer("props/nodes", {field(std::string(61, '/'), kind(PropKind::Categorical))}));
  EXPECT_FALSE(new_property_writer("props/nodes", {field(std::string(62, '/'), kind(PropKind::Categorical))}));

  // A name with a slash and a NUL round-trips through writer and reader.
  std::vector<FieldDef> odd{field(std::string("a/b\0c", 5), kind(PropKind::Categorical))};
  auto w = new_property_writer("props/nodes", odd);
  ASSERT_TRUE(append_property_row(*w, staging, std::vector<PropValue>{PropValue::Str{"v"}}));
  auto shards = finish_property_writer(std::move(*w), staging);
  ASSERT_TRUE(shards);
  // Reader and writer must derive the same escaped file name from the field, or the dictionary
  // would not be found here.
  auto t = open_property_table(staging.root, "props/nodes", odd, *shards);
  ASSERT_TRUE(t) << t.error().display();
  EXPECT_EQ((*read_property_row(*t, 0))[0].second, "v");
}

// Three fields (i64, f64, utf8) with 84-byte texts cost 24 + 92 = 116 bytes a
// row, so the estimate first reaches 32 MiB at row 289,263.
TEST(PropertyWriter, ShardIsCutWhereTheEstimateReaches32MiB) {
  ScratchDir dir;
  auto staging = staging_in(dir);
  std::vector<FieldDef> fields{field("n", kind(PropKind::I64)), field("x", kind(PropKind::F64)),
                               field("s", kind(PropKind::Utf8))};
  auto w = new_property_writer("props/nodes", fields);
  std::string text(84, 't');
  std::vector<PropValue> row{PropValue::I64{0}, PropValue::F64{0.5}, PropValue::Str{text}};
  for (std::int64_t i = 0; i < 289'262; ++i) {
    row[0] = PropValue::I64{i};
    ASSERT_TRUE(append_property_row(*w, staging, row));
  }
  // At 289,262 rows the estimate is 33,554,392 bytes, 40 short of 33,554,432, so nothing has been
  // cut yet.
  EXPECT_TRUE(w->shards().empty());
  EXPECT_EQ(w->shard_bytes(), 289'262u * 116);
  // The cut happens inside this append, not at finish: the shard is listed and the byte count is
  // back to 0 straight afterwards.
  ASSERT_TRUE(append_property_row(*w, staging, row));
  EXPECT_EQ(w->shards(), (std::vector<ShardEntry>{{"props/nodes-00000.arrow", 0, 289'263}}));
  EXPECT_EQ(w->shard_bytes(), 0u);
  // That row was the last: finishing adds no further shard.
  auto shards = finish_property_writer(std::move(*w), staging);
  ASSERT_TRUE(shards);
  EXPECT_EQ(shards->size(), 1u);
  auto t = open_property_table(staging.root, "props/nodes", fields, *shards);
  ASSERT_TRUE(t);
  // The last append reused the loop's final row, so row 289,262 repeats the number 289261 of the
  // row before it.
  EXPECT_EQ((*read_property_row(*t, 289'262))[0].second, "289261");
}

// Rows of one 16 MiB text: two rows reach the cut exactly, so five rows make
// shards of 2, 2 and 1 rows; codes of the categorical field hold across them.
TEST(PropertyWriter, CategoryCodesAreStableAcrossShards) {
  ScratchDir dir;
  auto staging = staging_in(dir);
  std::vector<FieldDef> fields{field("blob", kind(PropKind::Utf8)), field("kind", kind(PropKind::Categorical))};
  auto w = new_property_writer("props/edges", fields);
  std::string blob(16'777'192, 'b');  // 16 + (16,777,192 + 8) = 16 MiB a row
  // The shards hold (x, y), (x, X) and (y). Comparison is by exact text, so `X` is a category of
  // its own.
  const char* kinds[] = {"x", "y", "x", "X", "y"};
  for (auto k : kinds) ASSERT_TRUE(append_property_row(*w, staging, std::vector<PropValue>{PropValue::Str{blob}, PropValue::Str{k}}));
  auto shards = finish_property_writer(std::move(*w), staging);
  ASSERT_TRUE(shards) << shards.error().display();
  EXPECT_EQ(*shards, (std::vector<ShardEntry>{{"props/edges-00000.arrow", 0, 2},
                                              {"props/edges-00001.arrow", 2, 2},
                                              {"props/edges-00002.arrow", 4, 1}}));
  auto t = open_property_table(staging.root, "props/edges", fields, *shards);
  ASSERT_TRUE(t) << t.error().display();
  // The dictionary belongs to the field, not to a shard: `x` is 0 in the first and second shards,
  // and `y` is 1 in the first and third. `X` first appears in the second shard and takes the next
  // code, 2.
  EXPECT_EQ(*categorical_codes(*t, 1), (std::vector<std::uint32_t>{0, 1, 0, 2, 1}));
  EXPECT_EQ(*t->categories(1), (std::vector<std::string>{"x", "y", "X"}));
  // Asked for in descending order, yet the result comes in ascending row order. The two rows also
  // lie in different shards: 3 ends the second and 4 is the whole of the third.
  std::uint64_t rows[] = {4, 3};
  EXPECT_EQ(*property_values_for_rows(*t, 1, rows),
            (std::vector<PropertyRowValue>{{3, "X"}, {4, "y"}}));
}

}  // namespace
}  // namespace orbel::store
