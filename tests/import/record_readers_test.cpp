/*
 * Feeds JSON Lines and node-link texts to the record readers and checks what reaches the sink. The
 * text goes to a temporary file, run_jsonl or run_node_link reads it, and the returned Run holds
 * the status beside the collected records and batch calls. Cells are compared as tagged strings
 * from cell_text, so the number 7 (u:7) and the JSON string 7 (json:7) stay distinct. The scan
 * tests use no sink and check the summary that scan_node_link returns.
 */
#include "import/record_readers.hpp"

#include <gtest/gtest.h>

#include "record_sink_util.hpp"
#include "test_util.hpp"

namespace orbel::import {
namespace {

using testing::CollectingSink;
using testing::TempDir;
using testing::cell_text;

struct Run {
  core::Status status;
  CollectingSink sink;
};

// Reads the content as an edge table, so records land in sink.edges and undeclared fields are
// reported under "edges". The order of fields fixes the cell order. The temporary directory lives
// until the return, so the file exists for the whole read.
Run run_jsonl(std::string_view content, std::vector<std::string> fields, bool stop = false,
              core::CancelFlag const* cancel = nullptr) {
  TempDir dir;
  auto path = dir.write("t.jsonl", content);
  Run run;
  run.status = read_jsonl_records(path, fields, stop, TableKind::Edges, run.sink, cancel, make_byte_counter());
  return run;
}

TEST(JsonLines, CellsPositionsAndLineNumbers) {
  auto run = run_jsonl("{\"id\":1,\"w\":2.5}\n\n  \t\n{\"id\":\"x\"}\n[1]\n{\"id\":2} x\n", {"id", "w"});
  ASSERT_TRUE(run.status) << run.status.error().display();
  auto const& e = run.sink.edges;
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(cell_text(e[0], 0), "u:1");
  EXPECT_EQ(cell_text(e[1], 0), "json:x");  // no text conversion of JSON values
  EXPECT_EQ(cell_text(e[1], 1), "<absent>");
  // Blank lines are skipped but counted.
  EXPECT_EQ(e[1].number, 4u);
  // Position counts records from 0 and number counts lines from 1, so the second record has
  // position 1 but line number 4.
  EXPECT_EQ(e[1].position, 1u);
  EXPECT_FALSE(e[2].valid);
  EXPECT_TRUE(e[2].message.starts_with("JSON parse error: ")) << e[2].message;
  EXPECT_NE(e[2].message.find(" at line 1 column"), std::string::npos);
  EXPECT_FALSE(e[3].valid);  // trailing characters
  EXPECT_EQ(run.sink.calls.size(), 1u);
}

TEST(JsonLines, UndeclaredMembers) {
  auto counted = run_jsonl("{\"id\":1,\"extra\":1,\"b\":2}\n{\"id\":2,\"extra\":null}\n", {"id"});
  ASSERT_TRUE(counted.status);
  std::sort(counted.sink.undeclared.begin(), counted.sink.undeclared.end());
  ASSERT_EQ(counted.sink.undeclared.size(), 2u);
  EXPECT_EQ(counted.sink.undeclared[0], std::make_tuple(std::string("edges"), std::string("b"), 1ull));
  EXPECT_EQ(counted.sink.undeclared[1], std::make_tuple(std::string("edges"), std::string("extra"), 2ull));

  auto stopped = run_jsonl("{\"id\":1}\n{\"id\":2,\"z\":1,\"a\":2}\n", {"id"}, true);
  ASSERT_FALSE(stopped.status);
  EXPECT_EQ(stopped.status.error().kind(), core::CoreError::Kind::Validation);
  EXPECT_TRUE(stopped.status.error().text().ends_with(
      ":2: field `a` is not declared; declare it or set undeclared_fields to `ignore`"))
      << stopped.status.error().text();
}

TEST(JsonLines, EmptyInputsNeverCallTheSink) {
  // Content of no bytes and content of blank lines alone both succeed without a batch. The
  // node-link reader differs: an empty nodes array still gives one call of size 0.
  for (std::string_view content : {"", "\n \n\t\n"}) {
    auto run = run_jsonl(content, {"id"});
    ASSERT_TRUE(run.status);
    EXPECT_TRUE(run.sink.calls.empty());
  }
}

TEST(JsonLines, LineLengthLimitCountsTheLineFeed) {
  // A string member padded so that the line, its line feed counted, is exactly
  // the limit; one byte more is refused naming the line.
  auto line_of = [](std::size_t total) {
    std::string head = "{\"p\":\"";
    std::string tail = "\"}\n";
    // The wrapper takes 9 bytes, 6 before the padding and 3 after it, so the limit of 16777216
    // leaves 16777207 padding bytes. A total below 9 would wrap around in the unsigned
    // subtraction.
    return head + std::string(total - head.size() - tail.size(), 'a') + tail;
  };
  auto ok = run_jsonl("{}\n" + line_of(kMaxRecordBytes), {"p"});
  ASSERT_TRUE(ok.status) << ok.status.error().display();
  EXPECT_EQ(ok.sink.edges.size(), 2u);
  auto bad = run_jsonl("{}\n" + line_of(kMaxRecordBytes + 1), {"p"});
  ASSERT_FALSE(bad.status);
  EXPECT_EQ(bad.status.error().kind(), core::CoreError::Kind::LimitExceeded);
  EXPECT_TRUE(bad.status.error().text().ends_with(":2: record exceeds 16777216 bytes")) << bad.status.error().text();
}

TEST(JsonLines, BatchesAndCancellation) {
  std::string content;
  // One record more than the 32768 that fill a batch, so the last record arrives alone in a second
  // call.
  for (int i = 0; i < 32769; ++i) content += "{\"id\":" + std::to_string(i) + "}\n";
  auto run = run_jsonl(content, {"id"});
  ASSERT_TRUE(run.status);
  ASSERT_EQ(run.sink.calls.size(), 2u);
  EXPECT_EQ(run.sink.calls[0].size, 32768u);
  EXPECT_EQ(run.sink.calls[1].size, 1u);
  EXPECT_EQ(cell_text(run.sink.edges[32768], 0), "u:32768");

  core::CancelFlag cancel{true};
  auto cancelled = run_jsonl("{\"id\":1}\n", {"id"}, false, &cancel);
  ASSERT_FALSE(cancelled.status);
  EXPECT_EQ(cancelled.status.error().kind(), core::CoreError::Kind::Cancelled);
  EXPECT_TRUE(cancelled.sink.calls.empty());
}

TEST(JsonValueText, CompactForms) {
  json::Object o;
  o.set("b", json::Value(std::uint64_t{1}));
  o.set("a", json::Value(json::Value::Array{json::Value(true), json::Value(nullptr)}));
  // A string passes through without quotes and null stays a JSON null. The other kinds become
  // strings holding their compact JSON; the object was built as b, a but is written as a, b.
  struct Case {
    json::Value in;
    json::Value out;
  } cases[] = {
      {json::Value("s"), json::Value("s")},
      {json::Value(nullptr), json::Value(nullptr)},
      {json::Value(true), json::Value("true")},
      {json::Value(std::uint64_t{12}), json::Value("12")},
      {json::Value(std::int64_t{-3}), json::Value("-3")},
      {json::Value(1.5), json::Value("1.5")},
      {json::Value(o), json::Value("{\"a\":[true,null],\"b\":1}")},
  };
  for (auto const& c : cases) EXPECT_EQ(json_value_text(c.in), c.out);
}

// ---- Node-link --------------------------------------------------------------

Run run_node_link(std::string_view content, NodeLinkOptions const& options, core::CancelFlag const* cancel = nullptr) {
  TempDir dir;
  auto path = dir.write("g.json", content);
  Run run;
  run.status = read_node_link_records(path, options, run.sink, cancel, make_byte_counter());
  return run;
}

TEST(NodeLinkRecords, FieldsPropertiesAndTextIds) {
  NodeLinkOptions opt;
  opt.node_fields = {"id", "color", "size"};
  opt.edge_fields = {"source", "target", "id", "w"};
  // Values of the listed fields become JSON strings, so size 3 arrives as json:3 and not as u:3.
  opt.text_fields = {"size"};
  // Gives node ids and edge endpoints the same treatment. A null endpoint is left null, as the
  // target below shows.
  opt.ids_as_text = true;
  auto run = run_node_link(R"({"directed": true, "nodes": [
      {"id": 1, "color": "top", "properties": {"color": "inner"}, "size": 3},
      {"id": "b", "properties": null},
      {"id": 2, "properties": 3},
      7],
    "links": [{"source": 7, "target": null, "id": 7, "w": 0.5}]})",
                           opt);
  ASSERT_TRUE(run.status) << run.status.error().display();
  auto const& n = run.sink.nodes;
  ASSERT_EQ(n.size(), 4u);
  EXPECT_EQ(cell_text(n[0], 0), "json:1");
  EXPECT_EQ(cell_text(n[0], 1), "json:inner");  // "properties" wins over the record level
  EXPECT_EQ(cell_text(n[0], 2), "json:3");      // listed as a text field
  // A null properties member is accepted as if it were left out, while the number 3 in the next
  // record makes that record invalid.
  EXPECT_TRUE(n[1].valid);
  EXPECT_EQ(cell_text(n[1], 1), "<absent>");
  EXPECT_FALSE(n[2].valid);
  EXPECT_EQ(n[2].message, "`properties` must be an object");
  EXPECT_FALSE(n[3].valid);
  EXPECT_EQ(n[3].message, "record is not an object");
  EXPECT_EQ(n[3].position, 3u);
  EXPECT_EQ(n[3].number, 5u);  // messages place it by the line it begins on
  ASSERT_EQ(run.sink.edges.size(), 1u);
  auto const& e = run.sink.edges[0];
  EXPECT_EQ(cell_text(e, 0), "json:7");
  EXPECT_EQ(cell_text(e, 1), "null");
  EXPECT_EQ(cell_text(e, 2), "json:7");
  ASSERT_EQ(run.sink.calls.size(), 2u);
  EXPECT_EQ(run.sink.calls[0].kind, TableKind::Nodes);
}

TEST(NodeLinkRecords, EdgeIdIsTextEvenWithoutTextIds) {
  NodeLinkOptions opt;
  // ids_as_text stays at its default here, so two cells with the same number 7 part ways: source
  // remains a number and id becomes a string.
  opt.edge_fields = {"source", "id"};
  auto run = run_node_link(R"({"nodes": [], "edges": [{"source": 7, "id": 7}]})", opt);
  ASSERT_TRUE(run.status);
  EXPECT_EQ(cell_text(run.sink.edges[0], 0), "u:7");
  EXPECT_EQ(cell_text(run.sink.edges[0], 1), "json:7");
}

TEST(NodeLinkRecords, PositionsAsIdsBatchesAndEmptyArrays) {
  NodeLinkOptions opt;
  opt.node_fields = {"id"};
  // The position of a node replaces its id: the records below share the id x, yet the third one
  // gets the number 2.
  opt.node_ids_are_positions = true;
  auto empty = run_node_link(R"({"nodes": []})", opt);
  ASSERT_TRUE(empty.status);
  ASSERT_EQ(empty.sink.calls.size(), 1u);
  EXPECT_EQ(empty.sink.calls[0].size, 0u);

  std::string doc = "{\"nodes\": [";
  for (int i = 0; i < 32769; ++i) doc += i ? ",{\"id\":\"x\"}" : "{\"id\":\"x\"}";
  doc += "]}";
  auto run = run_node_link(doc, opt);
  ASSERT_TRUE(run.status);
  ASSERT_EQ(run.sink.calls.size(), 2u);
  EXPECT_EQ(run.sink.calls[0].size, 32768u);
  EXPECT_EQ(run.sink.calls[1].size, 1u);
  EXPECT_EQ(cell_text(run.sink.nodes[2], 0), "u:2");

  core::CancelFlag cancel{true};
  auto cancelled = run_node_link(doc, opt, &cancel);
  ASSERT_FALSE(cancelled.status);
  EXPECT_EQ(cancelled.status.error().kind(), core::CoreError::Kind::Cancelled);
  EXPECT_TRUE(cancelled.sink.calls.empty());
}

// The record limit is checked while a record is read: the reader is given
// no more than the limit, so an oversized record stops there, even one whose
// text would never end (before, the whole value was read first and such a
// record failed only at the end of the input, as a JSON syntax error).
TEST(NodeLinkRecords, RecordLimitStopsTheReaderAtTheLimit) {
  NodeLinkOptions opt;
  opt.node_fields = {"id", "p"};
  auto record_of = [](std::size_t total) {
    // Here the limit covers the record from brace to brace, with no line feed counted. The wrapper
    // takes 15 and 2 bytes, so a record at the limit has 16777199 padding bytes.
    std::string head = "{\"id\":\"a\",\"p\":\"";
    std::string tail = "\"}";
    return head + std::string(total - head.size() - tail.size(), 'a') + tail;
  };
  auto ok = run_node_link("{\"nodes\": [{\"id\":\"x\"}," + record_of(kMaxRecordBytes) + "]}", opt);
  ASSERT_TRUE(ok.status) << ok.status.error().display();
  EXPECT_EQ(ok.sink.nodes.size(), 2u);
  struct Case {
    const char* what;
    std::string doc;
  };
  Case const cases[] = {
      {"one byte too long", "{\"nodes\": [{\"id\":\"x\"},\n" + record_of(kMaxRecordBytes + 1) + "]}"},
      {"a string that never closes",
       "{\"nodes\": [{\"id\":\"x\"},\n{\"p\":\"" + std::string(kMaxRecordBytes + (1u << 20), 'a')},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    auto bad = run_node_link(c.doc, opt);
    ASSERT_FALSE(bad.status);
    EXPECT_EQ(bad.status.error().kind(), core::CoreError::Kind::LimitExceeded) << bad.status.error().display();
    EXPECT_TRUE(bad.status.error().text().ends_with("g.json:2: record exceeds 16777216 bytes"))
        << bad.status.error().text();
  }
}

TEST(NodeLinkRecords, DocumentErrors) {
  NodeLinkOptions opt;
  struct Case {
    std::string_view doc;
    std::string_view contains;
  } cases[] = {
      {"[1]", "a node-link graph object"},
      {R"({"nodes": 3})", "an array of records"},
      {R"({"nodes": [{"id": 1}, )", " at line 1 column"},
      {R"({"edges": [], "links": []})", "the object has both `edges` and `links`; keep one edge array"},
  };
  for (auto const& c : cases) {
    auto run = run_node_link(c.doc, opt);
    ASSERT_FALSE(run.status) << c.doc;
    EXPECT_EQ(run.status.error().kind(), core::CoreError::Kind::Validation) << c.doc;
    EXPECT_NE(run.status.error().text().find(c.contains), std::string::npos) << run.status.error().text();
    EXPECT_TRUE(run.status.error().text().find("g.json: ") != std::string::npos);
  }
}

TEST(NodeLinkScan, SummaryOfADocument) {
  TempDir dir;
  auto path = dir.write("g.json.gz", testing::gzip_member(R"({
    "links": [{"source": 1, "target": "2", "id": "e", "weight": 1.5},
              {"source": 2, "target": 1, "properties": {"kind": "x"}}],
    "directed": null, "multigraph": true, "schema_version": 1,
    "graph": {"property_types": {"nodes": {}}},
    "nodes": [{"id": 1, "label": "a", "n": null}, {"id": 2, "properties": {"label": "b"}}, {"x": 1}, 5],
    "extra": [1], "empty": []})"));
  auto s = scan_node_link(path, make_byte_counter());
  ASSERT_TRUE(s) << s.error().display();
  EXPECT_EQ(s->node_count, 4u);
  EXPECT_EQ(s->edge_count, 2u);
  // Of the four entries, two have an id, the object with x has none, and the bare 5 counts as a
  // node but not as one without an id.
  EXPECT_EQ(s->nodes_without_id, 1u);
  EXPECT_EQ(s->node_ids.count, 2u);
  EXPECT_EQ(s->endpoints.count, 4u);
  EXPECT_FALSE(s->endpoints.int_fit);  // "2" is a quoted string
  // A null flag reads as not given; a string there fails the scan, as the next test shows.
  EXPECT_FALSE(s->directed.has_value());
  EXPECT_EQ(s->multigraph, std::optional<bool>(true));
  EXPECT_EQ(s->schema_version, std::optional<json::Value>(json::Value(std::uint64_t{1})));
  ASSERT_TRUE(s->property_types.has_value());
  EXPECT_EQ(s->edge_key, std::optional<std::string>("links"));
  EXPECT_TRUE(s->edges_before_nodes);
  EXPECT_FALSE(s->all_edges_have_id);
  EXPECT_EQ(s->other_arrays, std::vector<std::string>{"extra"});
  std::vector<std::string> node_fields, edge_fields;
  // The maps leave out id, source and target, and take in members of properties beside those of
  // the record itself, as kind shows.
  for (auto const& [k, v] : s->node_fields) node_fields.push_back(k);
  for (auto const& [k, v] : s->edge_fields) edge_fields.push_back(k);
  EXPECT_EQ(node_fields, (std::vector<std::string>{"label", "x"}));  // "n" met only as null
  EXPECT_EQ(edge_fields, (std::vector<std::string>{"kind", "weight"}));
  EXPECT_EQ(s->node_fields.at("label").count, 2u);
}

TEST(NodeLinkScan, FlagOfAnotherTypeFails) {
  TempDir dir;
  auto path = dir.write("g.json", R"({"directed": "yes", "nodes": []})");
  auto s = scan_node_link(path, make_byte_counter());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind(), core::CoreError::Kind::Validation);
}

}  // namespace
}  // namespace orbel::import
