#include "import/csv_table.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "record_sink_util.hpp"
#include "test_util.hpp"

namespace orbel::import {
namespace {

using testing::CollectingSink;
using testing::TempDir;
using testing::cell_text;

struct CsvRun {
  core::Status status;
  CollectingSink sink;
};

CsvRun run_csv(std::string_view content, std::vector<std::string> fields, bool reject = false, char delim = ',',
               core::CancelFlag const* cancel = nullptr, TableReadSizes sizes = {}, bool gzip = false) {
  TempDir dir;
  auto path = gzip ? dir.write("t.csv.gz", testing::gzip_member(content)) : dir.write("t.csv", content);
  CsvRun run;
  run.status =
      read_csv_records(path, delim, fields, reject, TableKind::Nodes, run.sink, cancel, make_byte_counter(), sizes);
  return run;
}

// A record as the sink saw it, in one line of text.
std::string describe(RawRecord const& r) {
  std::string out = fmt::format("{}:{}:", r.position, r.number);
  if (!r.valid) return out + "invalid:" + r.message;
  for (std::size_t i = 0; i < r.cells.size(); ++i) out += (i ? "|" : "") + cell_text(r, i);
  return out;
}

TEST(CsvTable, HeaderMapsAskedFieldsLastRepeatWinsAndMissingIsAbsent) {
  auto run = run_csv("id,name,id\r\n1,a,2\n", {"id", "weight", "name"});
  ASSERT_TRUE(run.status) << run.status.error().display();
  ASSERT_EQ(run.sink.nodes.size(), 1u);
  auto const& r = run.sink.nodes[0];
  EXPECT_TRUE(r.valid);
  EXPECT_EQ(cell_text(r, 0), "2");
  EXPECT_EQ(cell_text(r, 1), "<absent>");
  EXPECT_EQ(cell_text(r, 2), "a");
  EXPECT_EQ(r.position, 0u);
  EXPECT_EQ(r.number, 2u);
}

TEST(CsvTable, QuotedFieldsHoldDelimiterNewlinesAndQuotes) {
  auto run = run_csv("id,note\n1,\"a,b\"\n2,\"line1\nline2\n\"\n3,\"say \"\"hi\"\"\"\n4,x\n", {"id", "note"});
  ASSERT_TRUE(run.status);
  auto const& n = run.sink.nodes;
  ASSERT_EQ(n.size(), 4u);
  EXPECT_EQ(cell_text(n[0], 1), "a,b");
  EXPECT_EQ(cell_text(n[1], 1), "line1\nline2\n");
  EXPECT_EQ(cell_text(n[2], 1), "say \"hi\"");
  // Numbers count the line feeds consumed, so the record after the two
  // embedded line feeds sits two lines further down.
  EXPECT_EQ(n[0].number, 2u);
  EXPECT_EQ(n[1].number, 3u);
  EXPECT_EQ(n[2].number, 6u);
  EXPECT_EQ(n[3].number, 7u);
  EXPECT_EQ(n[3].position, 3u);
}

TEST(CsvTable, BadRecordsBecomeInvalidAndReadingGoesOn) {
  auto run = run_csv("id,a,b\n1,2\n2,x,\xff\n3,y,z\n", {"id", "b"});
  ASSERT_TRUE(run.status);
  auto const& n = run.sink.nodes;
  ASSERT_EQ(n.size(), 3u);
  EXPECT_FALSE(n[0].valid);
  EXPECT_EQ(n[0].message, "record has 2 fields, header has 3");
  EXPECT_FALSE(n[1].valid);
  EXPECT_EQ(n[1].message, "field `b` is not valid UTF-8");
  EXPECT_TRUE(n[2].valid);
  EXPECT_EQ(cell_text(n[2], 1), "z");

  auto unterminated = run_csv("id\n\"open\n", {"id"});
  ASSERT_TRUE(unterminated.status);
  ASSERT_EQ(unterminated.sink.nodes.size(), 1u);
  EXPECT_FALSE(unterminated.sink.nodes[0].valid);
  EXPECT_TRUE(unterminated.sink.nodes[0].message.starts_with("CSV parse error: "));
}

TEST(CsvTable, InvalidUtf8HeaderNameIsReplaced) {
  auto run = run_csv("id,n\xff\n1,2\n", {"id"});
  ASSERT_TRUE(run.status);
  ASSERT_EQ(run.sink.undeclared.size(), 1u);
  EXPECT_EQ(std::get<1>(run.sink.undeclared[0]), "n\xEF\xBF\xBD");
}

TEST(CsvTable, UndeclaredColumns) {
  auto rejected = run_csv("id,extra\n1,2\n", {"id"}, true);
  ASSERT_FALSE(rejected.status);
  EXPECT_EQ(rejected.status.error().kind(), core::CoreError::Kind::Validation);
  EXPECT_TRUE(rejected.status.error().text().ends_with(
      ": column `extra` is not declared; declare it or set undeclared_fields to `ignore`"));
  EXPECT_TRUE(rejected.sink.calls.empty());

  auto none_asked = run_csv("a,b\n1,2\n", {}, true);
  ASSERT_FALSE(none_asked.status);
  EXPECT_NE(none_asked.status.error().text().find("column `a`"), std::string::npos);

  auto ignored = run_csv("id,extra,extra\n1,2,3\n", {"id"});
  ASSERT_TRUE(ignored.status);
  ASSERT_EQ(ignored.sink.undeclared.size(), 2u);  // a repeated header name is reported twice
  EXPECT_EQ(ignored.sink.undeclared[0], std::make_tuple(std::string("nodes"), std::string("extra"), 1ull));
  EXPECT_TRUE(ignored.sink.undeclared_before_batches);
}

TEST(CsvTable, BatchBoundariesAndTheFinalEmptyBatch) {
  std::string content = "id\n";
  for (int i = 0; i < 32769; ++i) content += std::to_string(i) + "\n";
  auto run = run_csv(content, {"id"});
  ASSERT_TRUE(run.status);
  ASSERT_EQ(run.sink.calls.size(), 2u);
  EXPECT_EQ(run.sink.calls[0].size, 32768u);
  EXPECT_EQ(run.sink.calls[1].size, 1u);
  EXPECT_EQ(run.sink.nodes.back().position, 32768u);

  auto empty = run_csv("id\n", {"id"});
  ASSERT_TRUE(empty.status);
  ASSERT_EQ(empty.sink.calls.size(), 1u);
  EXPECT_EQ(empty.sink.calls[0].size, 0u);

  core::CancelFlag cancel{true};
  auto cancelled = run_csv(content, {"id"}, false, ',', &cancel);
  ASSERT_FALSE(cancelled.status);
  EXPECT_EQ(cancelled.status.error().kind(), core::CoreError::Kind::Cancelled);
  EXPECT_TRUE(cancelled.sink.calls.empty());
}

TEST(CsvTable, SinkErrorStopsTheReader) {
  TempDir dir;
  std::string content = "id\n";
  for (int i = 0; i < 40000; ++i) content += "1\n";
  auto path = dir.write("t.csv", content);
  CollectingSink sink;
  sink.fail_call = 0;
  auto st = read_csv_records(path, ',', std::vector<std::string>{"id"}, false, TableKind::Edges, sink, nullptr,
                             make_byte_counter());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "sink refused");
}

// The file is framed in blocks and pieces cut at record boundaries; however
// small they are, the records, their positions and line numbers and the
// messages are those of one pass over the whole file. Each text puts a cut
// candidate where a naive cut would go wrong: a line feed or CRLF inside
// quotes, a CR-only line end, a quote that is literal because it is not at a
// field's start, empty lines, a record longer than a block, and a quote left
// open at the end.
TEST(CsvTable, RecordsDoNotDependOnBlockAndPieceSizes) {
  struct Case {
    std::string name;
    std::string content;
    std::vector<std::string> expected;  // describe() per record
  } cases[] = {
      {"quoted line feeds and CRLF",
       "id,note\r\n1,\"a\r\nb\"\r\n\r\n2,\"x,\"\"y\"\"\"\r\n3,plain\r\n",
       {"0:2:1|a\r\nb", "1:4:2|x,\"y\"", "2:6:3|plain"}},
      {"CR-only line ends", "id,note\r1,a\r2,\"b\rc\"\r3,d", {"0:1:1|a", "1:1:2|b\rc", "2:1:3|d"}},
      {"literal quote inside an unquoted field", "id,note\n1,ab\"c\n2,\"q\"tail\n3,\"\"\n",
       {"0:2:1|ab\"c", "1:3:2|qtail", "2:4:3|"}},
      {"empty lines and a missing last line feed", "id,note\n\n\n1,a\n\n2,b", {"0:2:1|a", "1:5:2|b"}},
      {"a record longer than any block",
       "id,note\n1,\"" + std::string(300, 'z') + "\n" + std::string(200, 'y') + "\"\n2,short\n",
       {"0:2:1|" + std::string(300, 'z') + "\n" + std::string(200, 'y'), "1:4:2|short"}},
      {"bad records among good ones", "id,note\n1\n2,\xff\n3,c,extra\n4,d\n",
       {"0:2:invalid:record has 1 field, header has 2", "1:3:invalid:field `note` is not valid UTF-8",
        "2:4:invalid:record has 3 fields, header has 2", "3:5:4|d"}},
      {"a quote left open at the end", "id,note\n1,a\n2,\"open\nstill open\n",
       {"0:2:1|a",
        "1:3:invalid:CSV parse error: quoted field opened on line 3 is not closed before the end of input"}},
  };
  const TableReadSizes sizes[] = {{}, {1, 1}, {5, 2}, {16, 4}, {64, 7}};
  for (auto const& c : cases) {
    for (auto const& size : sizes) {
      // A gzip table is inflated ahead on a thread of its own.
      for (bool gzip : {false, true}) {
        SCOPED_TRACE(fmt::format("{}{}, blocks of {}, pieces of {}", c.name, gzip ? " (gzip)" : "", size.block_bytes,
                                 size.piece_bytes));
        auto run = run_csv(c.content, {"id", "note"}, false, ',', nullptr, size, gzip);
        ASSERT_TRUE(run.status) << run.status.error().display();
        std::vector<std::string> seen;
        for (auto const& r : run.sink.nodes) seen.push_back(describe(r));
        EXPECT_EQ(seen, c.expected);
      }
    }
  }
}

// A damaged gzip table fails with the decoder's message after the records
// before the damage, however far the reading ran ahead.
TEST(CsvTable, DamagedGzipFailsAfterTheRecordsBefore) {
  std::string content = "id,note\n";
  for (int i = 0; i < 3000; ++i) content += fmt::format("{},n{}\n", i, i);
  const std::string packed = testing::gzip_member(content);
  TempDir dir;
  auto path = dir.write("t.csv.gz", packed.substr(0, packed.size() / 2));
  for (TableReadSizes size : {TableReadSizes{}, TableReadSizes{512, 64}}) {
    CollectingSink sink;
    auto st = read_csv_records(path, ',', std::vector<std::string>{"id"}, false, TableKind::Nodes, sink, nullptr,
                               make_byte_counter(), size);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().kind(), core::CoreError::Kind::Validation);
    EXPECT_TRUE(st.error().text().ends_with(": unexpected end of file")) << st.error().text();
    for (std::size_t i = 0; i < sink.nodes.size(); ++i) ASSERT_EQ(cell_text(sink.nodes[i], 0), std::to_string(i));
  }
}

// A header longer than a block is read whole, and a header whose quote never
// closes is refused with its line.
TEST(CsvTable, LongAndUnclosedHeaders) {
  const std::string name(100, 'h');
  auto long_header = run_csv("id,\"" + name + "\"\n1,2\n", {"id", name}, false, ',', nullptr, {8, 4});
  ASSERT_TRUE(long_header.status) << long_header.status.error().display();
  ASSERT_EQ(long_header.sink.nodes.size(), 1u);
  EXPECT_EQ(describe(long_header.sink.nodes[0]), "0:2:1|2");

  auto open = run_csv("\n\"id\n", {"id"}, false, ',', nullptr, {4, 2});
  ASSERT_FALSE(open.status);
  EXPECT_TRUE(open.status.error().text().ends_with(
      ": quoted field opened on line 2 is not closed before the end of input"))
      << open.status.error().text();
}

// The header is read whole before any record, so its size is bounded: a
// header past the column bound, or one that runs on past the byte bound
// without its end, is refused naming the file and its line (ten million
// names once took 3.7 GB first). One at the bound reads.
TEST(CsvTable, HeadersPastTheirBoundsAreRefusedWithTheirLine) {
  auto names = [](std::size_t n) {
    std::string out = "id";
    for (std::size_t i = 1; i < n; ++i) out += fmt::format(",c{}", i);
    return out;
  };
  struct Case {
    std::string name;
    std::string content;
    std::string message;  // after the path; empty: the table reads
  };
  const Case cases[] = {
      {"as many columns as a table may have", names(kMaxTableColumns) + "\n1\n", ""},
      {"one column more", names(kMaxTableColumns + 1) + "\n1\n",
       fmt::format(": line 1: the header row names {} columns; a table may have at most {}", kMaxTableColumns + 1,
                   kMaxTableColumns)},
      {"a header line without end", std::string(kMaxHeaderBytes + 4096, 'h'),
       fmt::format(": line 1: the header row is longer than {} MiB; a header names the table's columns, at most {}",
                   kMaxHeaderBytes >> 20, kMaxTableColumns)},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = run_csv(c.content, {"id"}, false, ',', nullptr, {1u << 20, 64u << 10});
    if (c.message.empty()) {
      ASSERT_TRUE(run.status) << run.status.error().display();
      ASSERT_EQ(run.sink.nodes.size(), 1u);
      EXPECT_EQ(describe(run.sink.nodes[0]).substr(0, 4), "0:2:");
      continue;
    }
    ASSERT_FALSE(run.status);
    EXPECT_EQ(run.status.error().kind(), core::CoreError::Kind::LimitExceeded);
    EXPECT_TRUE(run.status.error().text().ends_with(c.message)) << run.status.error().text();
    EXPECT_TRUE(run.status.error().text().starts_with("/")) << run.status.error().text();
  }
}

TEST(CsvTable, TabDelimiterGzipAndMissingFile) {
  TempDir dir;
  auto path = dir.write("t.tsv.gz", testing::gzip_member("id\tname\n7\tseven\n"));
  CollectingSink sink;
  ASSERT_TRUE(read_csv_records(path, '\t', std::vector<std::string>{"name"}, false, TableKind::Edges, sink, nullptr,
                               make_byte_counter()));
  ASSERT_EQ(sink.edges.size(), 1u);
  EXPECT_EQ(cell_text(sink.edges[0], 0), "seven");

  auto missing = read_csv_records(dir.path() / "none.csv", ',', std::vector<std::string>{}, false, TableKind::Nodes,
                                  sink, nullptr, make_byte_counter());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), core::CoreError::Kind::IoAt);
}

}  // namespace
}  // namespace orbel::import
