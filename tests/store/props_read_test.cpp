/*
 * Writes small property shards to a scratch directory, opens them as a table and checks the ways
 * of reading it: one row as text, one column for chosen rows, whole columns as doubles, and
 * category codes. Fixture computes each cell from its row number, so expected values can be worked
 * out by hand. Opening checks the shard list and needs the dictionaries, while shard files are
 * read on demand; the tests therefore damage files either before or after opening, depending on
 * which step should fail.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "props_test_util.hpp"

namespace orbel::store {
namespace {

using namespace props_test;
using core::CoreError;

// Nine hand-made shards of 4 rows: "n" i64 = row * 10 (null every 5th row),
// "kind" categorical codes row % 5 over a 3-text dictionary (so codes 3 and 4
// lie past it), "on" bool = row is even, "label" utf8 "r{row}".
struct Fixture {
  // The table goes on reading from this directory after it is opened, so the fixture has to
  // outlive it.
  ScratchDir dir;
  std::vector<FieldDef> fields{field("n", kind(PropKind::I64)), field("kind", kind(PropKind::Categorical)),
                               field("on", kind(PropKind::Bool)), field("label", kind(PropKind::Utf8))};
  std::vector<ShardEntry> shards;

  explicit Fixture(std::size_t shard_count = 9) {
    std::vector<std::uint64_t> rows(shard_count, 4);
    // The callback builds one column of one shard from the column's index, the first row and the
    // row count. Cells depend on the row in the whole table, not in the shard: row 6, the third of
    // the second shard, gets 60, code 1, true and "r6".
    shards = write_shards(dir.path(), "props/nodes", fields, rows, [](std::size_t f, std::uint64_t first, std::uint64_t n) {
      arrow::Column c(arrow_data_type(f == 0 ? kind(PropKind::I64)
                                      : f == 1 ? kind(PropKind::Categorical)
                                      : f == 2 ? kind(PropKind::Bool)
                                               : kind(PropKind::Utf8)));
      for (auto r = first; r < first + n; ++r) {
        if (f == 0) r % 5 == 4 ? c.append_null() : c.append<std::int64_t>(static_cast<std::int64_t>(r) * 10);
        if (f == 1) c.append<std::uint32_t>(static_cast<std::uint32_t>(r % 5));
        if (f == 2) c.append_bool(r % 2 == 0);
        if (f == 3) c.append_text("r" + std::to_string(r));
      }
      return c;
    });
    write_dictionary(dir.path(), "props/nodes.kind.dict.arrow", {"a", "b", "c"});
  }
  // Each call makes a new table from the files as they are now, so a test can change them and open
  // again.
  core::Result<PropertyTable> open() const { return open_property_table(dir.path(), "props/nodes", fields, shards); }
};

TEST(PropertyTable, ReadsRowsAcrossShards) {
  Fixture fx;
  auto t = fx.open();
  ASSERT_TRUE(t) << t.error().display();
  EXPECT_EQ(t->row_count(), 36u);
  using Row = std::vector<PropertyCell>;
  EXPECT_EQ(*read_property_row(*t, 6), (Row{{"n", "60"}, {"kind", "b"}, {"on", "true"}, {"label", "r6"}}));
  // A null and an unknown code are told apart: the null n has no text, while code 4, past the
  // three dictionary texts, is shown as a code.
  EXPECT_EQ(*read_property_row(*t, 4), (Row{{"n", {}}, {"kind", "<code 4>"}, {"on", "true"}, {"label", "r4"}}));
  EXPECT_EQ(*read_property_row(*t, 35), (Row{{"n", "350"}, {"kind", "a"}, {"on", "false"}, {"label", "r35"}}));
  // Rows past the end give an empty row, not an error, up to the largest 64-bit number.
  EXPECT_TRUE(read_property_row(*t, 36)->empty());
  EXPECT_TRUE(read_property_row(*t, ~std::uint64_t{0})->empty());
}

TEST(PropertyTable, ValuesForRowsFollowShardThenRequestOrder) {
  Fixture fx;
  auto t = fx.open();
  ASSERT_TRUE(t);
  std::uint64_t same_shard[] = {3, 1, 3};
  // Within one shard the request order is kept and a repeated row is answered twice.
  EXPECT_EQ(*property_values_for_rows(*t, 3, same_shard),
            (std::vector<PropertyRowValue>{{3, "r3"}, {1, "r1"}, {3, "r3"}}));
  // With 4 rows to a shard, rows 21 and 20 are in shard 5, row 2 in shard 0 and row 9 in shard 2.
  // The answer goes by shard and then by request: 2, 9, 21, 20. Row 99 does not exist and is left
  // out, so the answer can be shorter than the request; row 9 is null and stays, without a text.
  std::uint64_t mixed[] = {21, 99, 2, 20, 9};
  EXPECT_EQ(*property_values_for_rows(*t, 0, mixed),
            (std::vector<PropertyRowValue>{{2, "20"}, {9, {}}, {21, "210"}, {20, "200"}}));
  EXPECT_TRUE(property_values_for_rows(*t, 0, {})->empty());
}

TEST(PropertyTable, FloatColumnsAndCategoryCodes) {
  Fixture fx(2);
  auto t = fx.open();
  ASSERT_TRUE(t);
  auto n = *property_column_f64(*t, 0);
  ASSERT_EQ(n.size(), 8u);
  EXPECT_EQ(n[3], 30.0);
  EXPECT_TRUE(std::isnan(n[4]));
  EXPECT_EQ(*property_column_f64(*t, 2), (std::vector<double>{1, 0, 1, 0, 1, 0, 1, 0}));
  // A categorical column reads as its stored codes, including 3 and 4, which have no text.
  EXPECT_EQ(*property_column_f64(*t, 1), (std::vector<double>{0, 1, 2, 3, 4, 0, 1, 2}));
  auto texts = property_column_f64(*t, 3);
  ASSERT_TRUE(texts);
  // A text column is no error here; its values read as NaN.
  for (double v : *texts) EXPECT_TRUE(std::isnan(v));
  EXPECT_EQ(*categorical_codes(*t, 1), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 0, 1, 2}));
  EXPECT_EQ(categorical_codes(*t, 0).error(), CoreError::validation("not a categorical column"));
  // The fixture has columns 0 to 3. An index past them is a format error, unlike the wrong kind of
  // column above, which is a validation error.
  auto beyond = property_column_f64(*t, 4);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().kind(), CoreError::Kind::Format);
}

TEST(PropertyTable, FloatsForRowsMatchTheWholeColumn) {
  Fixture fx;
  auto t = fx.open();
  ASSERT_TRUE(t);
  // Repeats, request order across shards, a null and rows past the end.
  std::vector<std::uint64_t> const rows = {21, 3, 99, 4, 21, 0, 35, 36};
  for (std::size_t column = 0; column < fx.fields.size(); ++column) {
    SCOPED_TRACE(column);
    auto whole = property_column_f64(*t, column);
    auto some = property_f64_for_rows(*t, column, rows);
    ASSERT_TRUE(whole && some);
    // Unlike property_values_for_rows, the answer has one value for each requested row in request
    // order, so a caller can pair them by index. Rows that do not exist give NaN.
    ASSERT_EQ(some->size(), rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
      double const want = rows[k] < whole->size() ? (*whole)[rows[k]] : std::nan("");
      // NaN never equals itself, so nulls, texts and rows past the end need their own check.
      if (std::isnan(want)) EXPECT_TRUE(std::isnan((*some)[k])) << rows[k];
      else EXPECT_EQ((*some)[k], want) << rows[k];
    }
  }
  EXPECT_TRUE(property_f64_for_rows(*t, 0, {})->empty());
  std::uint64_t const one[] = {1};
  EXPECT_EQ(property_f64_for_rows(*t, 4, one).error().kind(), CoreError::Kind::Format);
}

TEST(PropertyTable, TimestampColumnsGiveStoredCounts) {
  ScratchDir dir;
  std::vector<FieldDef> fields{field("at", PropType::timestamp("ms", "UTC"))};
  auto shards = write_shards(dir.path(), "props/edges", fields, {3}, [&](std::size_t, std::uint64_t, std::uint64_t) {
    arrow::Column c(arrow_data_type(fields[0].type));
    // The count is returned as stored: 1500 stays 1500 whatever the unit or zone, and a negative
    // count keeps its sign.
    c.append<std::int64_t>(1500);
    c.append_null();
    c.append<std::int64_t>(-20);
    return c;
  });
  auto t = open_property_table(dir.path(), "props/edges", fields, shards);
  ASSERT_TRUE(t);
  auto v = *property_column_f64(*t, 0);
  EXPECT_EQ(v[0], 1500.0);
  EXPECT_TRUE(std::isnan(v[1]));
  EXPECT_EQ(v[2], -20.0);
  EXPECT_EQ((*read_property_row(*t, 0))[0].second, "1500");
}

TEST(PropertyTable, WithoutShardsEveryReadIsEmpty) {
  ScratchDir dir;
  std::vector<FieldDef> fields{field("n", kind(PropKind::I64))};
  auto t = open_property_table(dir.path(), "props/nodes", fields, {});
  ASSERT_TRUE(t);
  std::uint64_t rows[] = {0, 1};
  EXPECT_TRUE(read_property_row(*t, 0)->empty());
  EXPECT_TRUE(property_values_for_rows(*t, 0, rows)->empty());
  EXPECT_TRUE(property_column_f64(*t, 0)->empty());
  // With no shards even a column that is not categorical gives an empty answer, where the
  // fixture's table gives a validation error.
  EXPECT_TRUE(categorical_codes(*t, 0)->empty());
}

// These faults are found while opening. Each shard must start where the one before it ended: with
// the first entry cut to 3 rows, a start at 4 leaves a gap.
TEST(PropertyTable, OpeningRefusesBadShardListsAndMissingDictionaries) {
  Fixture fx(2);
  auto gap = fx.shards;
  gap[0].rows = 3;  // the second shard still starts at 4
  auto r = open_property_table(fx.dir.path(), "props/nodes", fx.fields, gap);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::format("property shard props/nodes-00001.arrow starts at 4, expected 3"));

  auto outside = fx.shards;
  outside[1].path = "../elsewhere.arrow";
  r = open_property_table(fx.dir.path(), "props/nodes", fx.fields, outside);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), CoreError::Kind::Format);

  // The dictionary is needed at opening, so its absence is reported then, with its path.
  std::filesystem::remove(fx.dir / "props/nodes.kind.dict.arrow");
  r = fx.open();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), CoreError::Kind::IoAt);
  EXPECT_EQ(r.error().text(), (fx.dir / "props/nodes.kind.dict.arrow").string());
}

TEST(PropertyTable, ShardsThatDisagreeWithTheirEntriesAreFormatErrors) {
  Fixture fx(2);
  struct Case {
    const char* what;
    std::vector<ShardEntry> shards;
    std::vector<FieldDef> fields;
    const char* message;
  } cases[] = {
      {"entry claims more rows", {{"props/nodes-00000.arrow", 0, 4}, {"props/nodes-00001.arrow", 4, 9}}, fx.fields,
       "props/nodes-00001.arrow: 4 rows, manifest says 9"},
      {"entry claims fewer rows", {{"props/nodes-00000.arrow", 0, 2}}, fx.fields,
       "props/nodes-00000.arrow: 4 rows, manifest says 2"},
      {"more fields than columns", {fx.shards[0]},
       {fx.fields[0], fx.fields[1], fx.fields[2], fx.fields[3], field("extra", kind(PropKind::I64))},
       "props/nodes-00000.arrow: schema width mismatch"},
  };
  for (auto const& c : cases) {
    auto t = open_property_table(fx.dir.path(), "props/nodes", c.fields, c.shards);
    // Opening succeeds because each list is consistent in itself; the disagreement shows only once
    // the shard file is read.
    ASSERT_TRUE(t) << c.what;
    // The last claimed row leads to the shard at fault: entries of 4 and 9 rows make 13, so row 12
    // is asked for and falls in the second shard.
    std::uint64_t last = t->row_count() - 1;
    std::uint64_t rows[] = {last};
    for (auto err : {read_property_row(*t, last).error(), property_values_for_rows(*t, 0, rows).error(),
                     property_column_f64(*t, 0).error()})
      EXPECT_EQ(err, CoreError::format(c.message)) << c.what << ": " << err.display();
  }
  // A damaged shard file is the reader's format error; the table stays usable.
  auto t = fx.open();
  // Cut after opening and before this new table has read the shard, so no cached copy can hide the
  // damage. Row 5 lies in the damaged shard and row 1 in the intact one.
  std::filesystem::resize_file(fx.dir / "props/nodes-00001.arrow", 40);
  auto bad = read_property_row(*t, 5);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), CoreError::Kind::Format);
  EXPECT_TRUE(bad.error().text().starts_with("arrow: ")) << bad.error().text();
  EXPECT_TRUE(read_property_row(*t, 1));
}

TEST(PropertyTable, SingleRowCacheKeepsTheEightMostRecentShards) {
  Fixture fx;
  auto t = fx.open();
  ASSERT_TRUE(t);
  // Row s * 4 is the first row of shard s, so this loads shards 0 to 7 in turn. cached_shards
  // lists the least recently used first.
  for (std::uint64_t s = 0; s < 8; ++s) ASSERT_TRUE(read_property_row(*t, s * 4));
  EXPECT_EQ(t->cached_shards(), (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  ASSERT_TRUE(read_property_row(*t, 1));  // a hit makes shard 0 the most recent
  EXPECT_EQ(t->cached_shards(), (std::vector<std::size_t>{1, 2, 3, 4, 5, 6, 7, 0}));
  ASSERT_TRUE(read_property_row(*t, 33));  // the ninth shard evicts shard 1
  EXPECT_EQ(t->cached_shards(), (std::vector<std::size_t>{2, 3, 4, 5, 6, 7, 0, 8}));
  // The column reads neither use nor fill the cache.
  ASSERT_TRUE(property_column_f64(*t, 0));
  EXPECT_EQ(t->cached_shards().size(), 8u);
}

// Four threads share one table. Nine shards do not fit in a cache of eight, so shards are evicted
// and loaded again while others read.
TEST(PropertyTable, ConcurrentRowReadsAgree) {
  Fixture fx;
  auto t = fx.open();
  ASSERT_TRUE(t);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int k = 0; k < 4; ++k)
    threads.emplace_back([&, k] {
      for (std::uint64_t i = 0; i < 400; ++i) {
        // Steps of 7 modulo 36 reach each row before repeating, since 7 and 36 have no common
        // factor; k gives each thread a different start.
        std::uint64_t row = (i * 7 + static_cast<std::uint64_t>(k)) % 36;
        auto r = read_property_row(*t, row);
        // The label names its own row, so a cell from another row or shard is noticed. Threads
        // only count mismatches, and the total is checked after the joins.
        if (!r || (*r)[3].second != "r" + std::to_string(row)) ++wrong;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(PropertyCellText, ByArrowTypeOfTheColumn) {
  std::vector<std::string> cats{"red"};
  arrow::Column codes(arrow::DataType::uint32());
  codes.append<std::uint32_t>(0);
  codes.append<std::uint32_t>(12);
  // The same column reads in three ways: a code within the list gives its text, a code past it
  // gives "<code 12>", and without a list the plain number is shown.
  EXPECT_EQ(property_cell_text(codes, 0, &cats), "red");
  EXPECT_EQ(property_cell_text(codes, 1, &cats), "<code 12>");
  EXPECT_EQ(property_cell_text(codes, 1, nullptr), "12");

  arrow::Column f32(arrow::DataType::float32());
  f32.append<float>(3.0f);
  EXPECT_EQ(property_cell_text(f32, 0, nullptr), "3");

  // The validity bits 0b01 mark row 0 as present and row 1 as null. A type without a text form
  // shows its name in brackets, but a null is still reported as having no text.
  auto other = arrow::Column::from_parts(arrow::DataType::other("Int32"), 2, {0b01}, {}, {}, {});
  EXPECT_EQ(property_cell_text(other, 0, nullptr), "<Int32>");
  EXPECT_EQ(property_cell_text(other, 1, nullptr), std::nullopt);
}

}  // namespace
}  // namespace orbel::store
