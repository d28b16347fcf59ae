#include "import/csv_table.hpp"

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
               core::CancelFlag const* cancel = nullptr) {
  TempDir dir;
  auto path = dir.write("t.csv", content);
  CsvRun run;
  run.status = read_csv_records(path, delim, fields, reject, TableKind::Nodes, run.sink, cancel, make_byte_counter());
  return run;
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
