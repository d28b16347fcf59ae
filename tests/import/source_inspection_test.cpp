// Source inspection for the import window: the column summaries and table
// formats, and the single-table form of a JSON Lines source.
#include <string>
#include <variant>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "import/source_inspection.hpp"
#include "import/test_util.hpp"

namespace orbel::import {
namespace {

TEST(TableColumns, TypesCountsAndSamples) {
  using V = std::vector<std::optional<std::string>>;
  struct Case {
    V values;
    std::string type;
    std::uint64_t missing, empty, distinct;
  };
  const Case cases[] = {
      {{}, "utf8", 0, 0, 0},
      {{"true", "false", std::nullopt, ""}, "bool", 1, 1, 2},
      {{"1", "-5", "+7", "0"}, "int64", 0, 0, 4},
      {{"1", "05"}, "float64", 0, 0, 2},
      {{"9223372036854775808"}, "float64", 0, 0, 1},
      {{"-9223372036854775808"}, "int64", 0, 0, 1},
      {{"1.5", "inf", "2"}, "float64", 0, 0, 3},
      {{"-Infinity", "NaN", ".5", "1."}, "float64", 0, 0, 4},
      {{"1.5", "infinite"}, "utf8", 0, 0, 2},
      {V(12, std::string("x")), "categorical", 0, 0, 1},
      {V(5, std::string("x")), "utf8", 0, 0, 1},  // 0.2 x 5 is not above 1
  };
  for (auto const& c : cases) {
    ColumnSummary s = summarize_table_column("c", c.values);
    EXPECT_EQ(s.type_name, c.type) << c.values.size();
    EXPECT_EQ(s.missing, c.missing);
    EXPECT_EQ(s.empty, c.empty);
    EXPECT_EQ(s.distinct, c.distinct);
    EXPECT_LE(s.samples.size(), 5u);
  }
  EXPECT_EQ(table_format_from_extension("a/b.TSV.gz"), TableFormat::Csv);
  EXPECT_EQ(table_format_from_extension("b.ndjson"), TableFormat::Jsonl);
  EXPECT_EQ(table_format_from_extension("b.json"), std::nullopt);
  EXPECT_EQ(table_format_from_extension("noext"), std::nullopt);
}

TEST(SingleTableSource, JsonLinesNamesDecideBeforeTheContent) {
  testing::TempDir dir;
  std::string const people = "{\"id\":\"a\",\"name\":\"Ann\"}\n{\"id\":\"b\",\"name\":\"Bo\",\"age\":3}\n";
  std::string many;
  for (int i = 0; i < 1200; ++i) many += "{\"src\":" + std::to_string(i) + ",\"dst\":" + std::to_string(i + 1) + "}\n";
  struct Case {
    std::string name, bytes;
    std::uint64_t rows;
    bool gzip;
    std::string roles;  // role=column, in role order
  };
  Case const cases[] = {
      {"people.jsonl", people, 2, false, "id=id label=name "},
      {"People.NDJSON", people, 2, false, "id=id label=name "},
      {"links.ndjson.gz", testing::gzip_member(many), kTablePreviewRows, true, "source=src target=dst "},
      // A one-line table-set manifest is still read as a table under this name.
      {"set.jsonl", "{\"format\":\"property-graph-table-set\",\"format_version\":1}\n", 1, false, ""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto inspected = inspect_import_source(dir.write(c.name, c.bytes), {}, 64);
    ASSERT_TRUE(inspected) << inspected.error().display();
    auto const* single = std::get_if<SingleTable>(&*inspected);
    ASSERT_NE(single, nullptr) << inspected->index();
    EXPECT_EQ(single->table.format, TableFormat::Jsonl);
    EXPECT_EQ(single->table.rows, c.rows);
    EXPECT_EQ(single->table.gzip, c.gzip);
    EXPECT_EQ(single->table.delimiter, std::nullopt);
    std::string roles;
    for (auto const& [role, column] : single->table.roles) roles += role + "=" + column + " ";
    EXPECT_EQ(roles, c.roles);
  }
  // The table reader's failures come back unchanged.
  auto broken = inspect_import_source(dir.write("broken.jsonl", "{\"a\":1}\n[1,2]\n"), {}, 64);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().display(), "validation error: " + (dir.path() / "broken.jsonl").string() +
                                          ":2: JSON: expected a JSON object on each line");
  auto latin1 = inspect_import_source(dir.write("latin1.jsonl", "{\"a\":1}\n\n{\"a\":\"\xe9t\xe9\"}\n"), {}, 64);
  ASSERT_FALSE(latin1);
  EXPECT_EQ(latin1.error().display(), "format error: " + (dir.path() / "latin1.jsonl").string() +
                                          ":3: the line is not valid UTF-8 (JSON Lines are UTF-8 text)");
  // Other names are inspected by their content: the same lines as .txt are no table.
  auto other = inspect_import_source(dir.write("people.txt", "a b\nb c\n"), {}, 64);
  ASSERT_TRUE(other) << other.error().display();
  EXPECT_TRUE(std::holds_alternative<EdgeListInspection>(*other));
}

// A preview reads an edge list as the import does: a byte-order mark is no
// part of the header (pandas' utf-8-sig), and endpoints the header names
// elsewhere than first are the endpoints.
TEST(EdgeListPreview, ReadsTheFileAsTheImportDoes) {
  testing::TempDir dir;
  auto marked = inspect_import_source(dir.write("m.csv", "\xEF\xBB\xBFsource,target\na,b\nb,c\n"), {}, 1 << 20);
  ASSERT_TRUE(marked) << marked.error().display();
  auto const& m = std::get<EdgeListInspection>(*marked);
  ASSERT_TRUE(m.dialect.header);
  EXPECT_EQ(*m.dialect.header, (std::vector<std::string>{"source", "target"}));
  ASSERT_EQ(m.sample_rows.size(), 3u);  // the header row first, as the file has it
  EXPECT_EQ(m.sample_rows[0], (std::vector<std::string>{"source", "target"}));
  auto moved = inspect_import_source(dir.write("w.csv", "weight,source,target\n1.5,a,b\n2,b,c\n"), {}, 1 << 20);
  ASSERT_TRUE(moved) << moved.error().display();
  auto const& d = std::get<EdgeListInspection>(*moved).dialect;
  EXPECT_EQ(d.source_field, 1u);
  EXPECT_EQ(d.target_field, 2u);
  EXPECT_EQ(d.source_name, "source");
  EXPECT_EQ(d.target_name, "target");
  ASSERT_EQ(d.extra.size(), 1u);
  EXPECT_EQ(d.extra[0].name, "weight");
}

// An edge list's estimate counts its edge lines, never the header, the
// comments or blank lines: a file the preview reads whole is estimated at
// exactly its edges.
TEST(EdgeListPreview, TheEdgeEstimateCountsEdgeLinesOnly) {
  testing::TempDir dir;
  auto lines = [](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += fmt::format("a{},b{}\n", i, i + 1);
    return text;
  };
  struct Case {
    char const* name;
    std::string bytes;
    std::uint64_t edges;
  };
  std::string no_feed = "source,target\n" + lines(2390);
  no_feed.pop_back();
  Case const cases[] = {
      {"header.csv", "source,target\n" + lines(2390), 2390},
      {"no-header.csv", lines(2390), 2390},
      {"no-last-feed.csv", no_feed, 2390},
      {"comments.csv", "# made by a tool\n\nsource,target\n" + lines(40) + "\n# end\n", 40},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = inspect_import_source(dir.write(c.name, c.bytes), {}, 1 << 20);
    ASSERT_TRUE(got) << got.error().display();
    auto const* e = std::get_if<EdgeListInspection>(&*got);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->estimated_edges, c.edges);
  }
}

// A preview reads its rows whole; a record past the import's 16 MiB record
// limit, such as a file with no line break, is refused there rather than read
// to its end (here a JSON value that never closes and a quoted CSV field that
// never ends, which before failed only after the whole file was in memory).
TEST(TablePreview, ARecordPastTheRecordLimitIsRefused) {
  testing::TempDir dir;
  std::string const endless(17u << 20, 'x');
  struct Case {
    const char* name;
    TableFormat format;
    std::string bytes;
    const char* number;
  };
  Case const cases[] = {
      {"t.jsonl", TableFormat::Jsonl, "{\"a\":1}\n{\"a\":\"" + endless, "2"},
      {"t.csv", TableFormat::Csv, "a,b\n1,2\n3,\"" + endless, "3"},
      {"h.csv", TableFormat::Csv, endless, "1"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = dir.write(c.name, c.bytes);
    auto got = summarize_table_file(path, c.format, kTablePreviewRows);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), core::CoreError::Kind::LimitExceeded) << got.error().display();
    EXPECT_EQ(got.error().text(), path.string() + ":" + c.number + ": record exceeds 16777216 bytes");
  }
  // Up to the limit a record is read.
  std::string const line = "{\"a\":\"" + std::string((16u << 20) - 9, 'x') + "\"}\n";
  ASSERT_EQ(line.size(), 16u << 20);
  auto fits = summarize_table_file(dir.write("fits.jsonl", line), TableFormat::Jsonl, kTablePreviewRows);
  ASSERT_TRUE(fits) << fits.error().display();
  EXPECT_EQ(fits->rows, 1u);
}

// The estimate of a table's records counts records, never its header: a
// file read whole is estimated at exactly its rows, with or without a last
// line feed, and so is a longer one whose rows are all alike.
TEST(TablePreview, TheRecordEstimateLeavesTheHeaderOut) {
  testing::TempDir dir;
  auto csv = [](int rows, bool last_feed) {
    std::string text = "source,target,weight\n";
    // Every row of one length: the preview's rows stand for the rest.
    for (int i = 0; i < rows; ++i) text += fmt::format("{:05},{:05},0.5\n", i, i + 1);
    if (!last_feed) text.pop_back();
    return text;
  };
  auto jsonl = [](int rows, bool last_feed) {
    std::string text;
    for (int i = 0; i < rows; ++i) text += fmt::format("{{\"source\":\"{:05}\",\"target\":1}}\n", i);
    if (!last_feed) text.pop_back();
    return text;
  };
  struct Case {
    char const* name;
    TableFormat format;
    std::string bytes;
    std::uint64_t rows;
    std::uint64_t estimate_low, estimate_high;
  };
  Case const cases[] = {
      {"whole.csv", TableFormat::Csv, csv(390, true), 390, 390, 390},
      {"no-last-feed.csv", TableFormat::Csv, csv(390, false), 390, 390, 390},
      {"whole.jsonl", TableFormat::Jsonl, jsonl(390, true), 390, 390, 390},
      {"no-last-feed.jsonl", TableFormat::Jsonl, jsonl(390, false), 390, 390, 390},
      {"only-header.csv", TableFormat::Csv, csv(0, true), 0, 0, 0},
      // Longer than the preview: its 1 000 rows stand for the 2 390.
      {"longer.csv", TableFormat::Csv, csv(2390, true), 1000, 2390, 2390},
      {"longer.jsonl", TableFormat::Jsonl, jsonl(2390, true), 1000, 2390, 2390},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = summarize_table_file(dir.write(c.name, c.bytes), c.format, kTablePreviewRows);
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(got->rows, c.rows);
    EXPECT_GE(got->estimated_records, c.estimate_low);
    EXPECT_LE(got->estimated_records, c.estimate_high);
  }
}

}  // namespace
}  // namespace orbel::import
