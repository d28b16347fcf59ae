// The import window's request: a single file with its overrides, and the
// table-set description of a node and an edge table, written member by
// member and read back by the manifest's own reader.
#include "app/ui/import/import_request.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "app/jobs/dataset_jobs.hpp"
#include "app/support/job_runs.hpp"
#include "app/ui/import/dropped_paths.hpp"
#include "app/ui/import/import_dialog.hpp"
#include "core/json/json.hpp"
#include "layout/test_bundle.hpp"
#include "store/dataset.hpp"

namespace orbel::app::ui {
namespace {

// The two tables of every case: IDs, a label, a number and a group per node;
// endpoints, an edge ID, a relation, a weight and two times per edge.
ImportDialog tables() {
  // The third value of a column says whether it is included. `age` and `t1` are switched off, so
  // they are not written as properties, though `t1` can still be named as a time column. The cases
  // below change columns by index, so their order here matters.
  ImportDialog d;
  d.nodes_file = "/data/nodes.csv";
  d.edges_file = "/data/edges.csv";
  d.node_columns = {{"id", "int64", true}, {"name", "utf8", true}, {"age", "int64", false}, {"grp", "categorical", true}};
  d.edge_columns = {{"src", "int64", true},      {"dst", "int64", true},     {"eid", "utf8", true},
                    {"rel", "categorical", true}, {"w", "float64", true},     {"t0", "timestamp", true},
                    {"t1", "timestamp", false}};
  d.node_id_column = "id";
  d.source_column = "src";
  d.target_column = "dst";
  return d;
}

// The same dialog is checked twice: first as the JSON text it writes, then as the typed table set
// that the reader makes of that text. A member written under a wrong name could pass one check but
// not both.
TEST(ImportRequest, TheWholeDescriptionOfTwoTables) {
  ImportDialog d = tables();
  d.label_column = "name";
  d.null_tokens = "NA";
  d.tables_directed = true;
  // In the text below, record choice 1 becomes `drop`, endpoint choice 2 becomes `placeholder` and
  // duplicate choice 1 becomes `keep-first`.
  d.invalid_record_choice = 1;
  d.missing_endpoint_choice = 2;
  d.duplicate_id_choice = 1;
  auto text = import_table_set_json(d);
  ASSERT_TRUE(text) << text.error();
  auto tree = json::parse(*text);
  ASSERT_TRUE(tree);
  // Parsing the text and writing it compactly takes its layout out of the comparison. `id`, `src`
  // and `dst` are missing from the properties because they already serve as ID and endpoints,
  // while `name` is both the label and a property.
  EXPECT_EQ(*json::write_compact(*tree),
            R"({"directed":true,"duplicate_id_policy":"keep-first",)"
            R"("edges":{"format":"csv","null_tokens":["NA"],"path":"/data/edges.csv",)"
            R"("properties":{"eid":{"nullable":true,"type":"utf8"},"rel":{"nullable":true,"type":"categorical"},)"
            R"("t0":{"nullable":true,"type":"timestamp"},"w":{"nullable":true,"type":"float64"}},)"
            R"("source":"src","target":"dst"},)"
            R"("format":"property-graph-table-set","format_version":1,"invalid_record_policy":"drop",)"
            R"("missing_endpoint_policy":"placeholder",)"
            R"("nodes":{"format":"csv","id":{"field":"id","type":"int64"},"label":"name","null_tokens":["NA"],)"
            R"("path":"/data/nodes.csv","properties":{"grp":{"nullable":true,"type":"categorical"},)"
            R"("name":{"nullable":true,"type":"utf8"}}}})");

  auto request = build_import_request(d);
  ASSERT_TRUE(request) << request.error();
  auto const* set = std::get_if<ImportTableSetRequest>(&*request);
  ASSERT_NE(set, nullptr);
  ASSERT_TRUE(set->set.nodes);
  // The type declared for the column decides the ID type: `int64` gives integer IDs.
  EXPECT_EQ(set->set.nodes->id, (import::IdSpec{"id", store::IdType::I64}));
  EXPECT_EQ(set->set.nodes->label, "name");
  EXPECT_EQ(set->set.nodes->path, "/data/nodes.csv");
  EXPECT_EQ(set->set.edges.source, "src");
  // No edge ID column was chosen, so the edges have no ID and `eid` remains an ordinary property.
  EXPECT_FALSE(set->set.edges.id);
  EXPECT_EQ(set->set.invalid_record_policy, import::InvalidRecordPolicy::Drop);
  EXPECT_EQ(set->set.missing_endpoint_policy, import::MissingEndpointPolicy::Placeholder);
  EXPECT_EQ(set->set.duplicate_id_policy, import::DuplicateIdPolicy::KeepFirst);
  EXPECT_TRUE(set->set.directed);
}

// Each case starts from the shared tables, makes one change and compares a single member of one
// table, so a failure names the choice that went wrong.
TEST(ImportRequest, MembersFollowTheChoices) {
  struct Case {
    char const* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*change)(ImportDialog&);
    char const* table;  // "nodes" or "edges"
    char const* key;    // a member of that table
    // The member as compact JSON, or the bare word `absent` when the table has no such member. A
    // real string value would carry quotes, so the two cannot be confused.
    char const* expected;
  };
  // An end column needs a start: `t1` alone writes no roles, while `t0` alone writes a time with
  // `unknown` semantics. The token text `NA, ,null,,` plus a no-break space splits into five
  // pieces, three of which are empty once trimmed, leaving `NA` and `null`. The file extension is
  // matched whatever its case, as `.NDJSON` shows.
  Case const cases[] = {
      {"an int64 ID column", [](ImportDialog&) {}, "nodes", "id", R"({"field":"id","type":"int64"})"},
      {"a uint64 ID column is text", [](ImportDialog& d) { d.node_columns[0].type = "uint64"; }, "nodes", "id",
       R"({"field":"id","type":"utf8"})"},
      {"an ID column naming no column is text", [](ImportDialog& d) { d.node_id_column = "nope"; }, "nodes", "id",
       R"({"field":"nope","type":"utf8"})"},
      {"the included ID column is no property", [](ImportDialog&) {}, "nodes", "properties",
       R"({"grp":{"nullable":true,"type":"categorical"},"name":{"nullable":true,"type":"utf8"}})"},
      {"the label column in both places",
       [](ImportDialog& d) {
         d.label_column = "name";
         d.node_columns[1].include = true;
       },
       "nodes", "label", R"("name")"},
      {"no label", [](ImportDialog&) {}, "nodes", "label", "absent"},
      {"no role columns: no roles", [](ImportDialog&) {}, "edges", "roles", "absent"},
      {"weight without time",
       [](ImportDialog& d) {
         // Weight kind 3 is written as `distance`. With no time or type column chosen, the weight
         // is the only role.
         d.weight_column = "w";
         d.weight_kind = 3;
       },
       "edges", "roles", R"({"weight":{"field":"w","kind":"distance"}})"},
      {"an end column without a start",
       [](ImportDialog& d) { d.time_end_column = "t1"; }, "edges", "roles", "absent"},
      {"type and time with both ends",
       [](ImportDialog& d) {
         // `t1` is not an included column, yet it is accepted as the end of the interval. Time
         // semantics 2 is written as `valid-interval`.
         d.type_column = "rel";
         d.time_start_column = "t0";
         d.time_end_column = "t1";
         d.time_semantics = 2;
       },
       "edges", "roles", R"({"time":{"end":"t1","semantics":"valid-interval","start":"t0"},"type":"rel"})"},
      {"a start alone", [](ImportDialog& d) { d.time_start_column = "t0"; }, "edges", "roles",
       R"({"time":{"semantics":"unknown","start":"t0"}})"},
      {"the edge ID", [](ImportDialog& d) { d.edge_id_column = "eid"; }, "edges", "id",
       R"({"field":"eid","type":"utf8"})"},
      {"endpoints and edge ID are no properties", [](ImportDialog& d) { d.edge_id_column = "eid"; }, "edges",
       "properties",
       R"({"rel":{"nullable":true,"type":"categorical"},"t0":{"nullable":true,"type":"timestamp"},)"
       R"("w":{"nullable":true,"type":"float64"}})"},
      {"null tokens split, trimmed, empty pieces dropped",
       [](ImportDialog& d) { d.null_tokens = "NA, ,null,,\u00a0"; }, "edges", "null_tokens", R"(["NA","null"])"},
      {"no null tokens", [](ImportDialog&) {}, "nodes", "null_tokens", "[]"},
      {"ndjson is JSON Lines", [](ImportDialog& d) { d.nodes_file = "/data/people.NDJSON"; }, "nodes", "format",
       R"("jsonl")"},
      {"tsv is delimited text", [](ImportDialog& d) { d.edges_file = "/data/links.tsv"; }, "edges", "format",
       R"("csv")"},
  };
  for (Case const& c : cases) {
    ImportDialog d = tables();
    c.change(d);
    auto text = import_table_set_json(d);
    ASSERT_TRUE(text) << c.what;
    auto tree = json::parse(*text);
    ASSERT_TRUE(tree) << c.what;
    json::Value const* table = tree->find(c.table);
    ASSERT_NE(table, nullptr) << c.what;
    json::Value const* value = table->find(c.key);
    // A missing member gives a null pointer, which is turned into `absent` here so that presence
    // and value are checked by one comparison.
    EXPECT_EQ(value ? *json::write_compact(*value) : std::string("absent"), c.expected) << c.what;
    // Every case reads back as a table set.
    EXPECT_TRUE(build_import_request(d)) << c.what;
  }
}

// The messages are compared in full. The line and column in the record policy case point into the
// written JSON, so changing its layout, or what is written ahead of that member, moves them and
// the expected text has to follow.
TEST(ImportRequest, RefusalsComeBackInTheReadersWords) {
  struct Case {
    char const* what;
    void (*change)(ImportDialog&);
    char const* error;
  };
  // The byte 0xff can never occur in UTF-8, and 0xc3 opens a two-byte sequence that the following
  // dot does not complete. Each is shown in the message as one replacement character, the bytes ef
  // bf bd, so the error itself stays valid text.
  Case const cases[] = {
      {"a declared type no reader types", [](ImportDialog& d) { d.node_columns[3].type = "decimal"; },
       "property `grp`: unsupported: property type `decimal`"},
      {"a record policy out of range", [](ImportDialog& d) { d.invalid_record_choice = 7; },
       "unknown variant `choice 7`, expected one of `reject`, `drop`, `null-value` at line 31 column 37"},
      {"a node path that is not UTF-8", [](ImportDialog& d) { d.nodes_file = "/data/n\xff.csv"; },
       "table path `/data/n\xef\xbf\xbd.csv` is not valid UTF-8: rename the file to import it"},
      {"an edge path that is not UTF-8", [](ImportDialog& d) { d.edges_file = "/data/\xc3.csv"; },
       "table path `/data/\xef\xbf\xbd.csv` is not valid UTF-8: rename the file to import it"},
  };
  for (Case const& c : cases) {
    ImportDialog d = tables();
    c.change(d);
    auto request = build_import_request(d);
    // Asserted rather than expected, because the error may only be read when there is no request.
    ASSERT_FALSE(request) << c.what;
    EXPECT_EQ(request.error(), c.error) << c.what;
  }
}

TEST(ImportRequest, ASingleSourceCarriesItsOverridesAndIgnoresTheTables) {
  ImportDialog d = tables();
  d.invalid_record_choice = 9;  // section B is not read
  // Once a source is set, it wins over both tables. The record choice above would make a table-set
  // request fail, so success also shows that the tables were not described.
  d.source = "/data/pairs.txt";
  d.delimiter_choice = 3;
  d.header_choice = 2;
  auto request = build_import_request(d);
  ASSERT_TRUE(request) << request.error();
  auto const* file = std::get_if<ImportFileRequest>(&*request);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->path, "/data/pairs.txt");
  EXPECT_EQ(file->overrides.delimiter, import::Delimiter::Semicolon);
  EXPECT_EQ(file->overrides.header, import::HeaderOption::No);
  // The overrides concern the delimiter and the header only; no file format is forced.
  EXPECT_FALSE(file->format);

  d.delimiter_choice = 0;
  d.header_choice = 0;
  auto detected = build_import_request(d);
  ASSERT_TRUE(detected);
  // Pointed at the new request, since the old pointer leads into the first one and would still
  // show the semicolon.
  file = std::get_if<ImportFileRequest>(&*detected);
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(file->overrides.delimiter);
  EXPECT_EQ(file->overrides.header, import::HeaderOption::Detect);
}

class SingleFileTime : public layout::testing::TempBundles {
 protected:
  // An edge list whose third column holds a weight (the sniffer takes it as
  // such) and whose fourth and fifth hold ISO date-times.
  std::filesystem::path timed_list() {
    auto const path = dir_ / "calls.csv";
    // Binary mode keeps the line ends as single bytes on every platform. The temporary stream
    // closes at the end of the statement, so the file is complete before its path is returned.
    std::ofstream(path, std::ios::binary) << "source,target,weight,start,end\n"
                                             "a,b,3,2026-07-01T10:00:00Z,2026-07-01T11:00:00Z\n"
                                             "b,c,1,2026-07-02T09:30:00Z,2026-07-02T10:00:00Z\n"
                                             "c,a,7,2026-07-03T08:00:00Z,2026-07-03T08:45:00Z\n";
    return path;
  }
};

// The single-file path marks a time column as the tables path does: the
// request declares it (with the weight the file suggests kept), and the
// import stores it as a timestamp column with the time role.
TEST_F(SingleFileTime, AChosenTimeColumnIsDeclaredAndImportedAsTime) {
  ImportDialog d;
  // Sets the source and fills its preview in one call. The cases below reuse this dialog and vary
  // only the time fields.
  set_import_single_file(d, timed_list());
  ASSERT_TRUE(d.source_preview) << d.error.value_or("");
  struct Case {
    char const* what;
    std::string start, end;
    std::uint8_t semantics;
    std::optional<store::TimeDecl> time;
  };
  // Semantics 0, 1 and 2 give unknown, event and valid interval. An end equal to the start is
  // dropped, leaving a start alone, and a start that names no column of the file counts as no time
  // at all.
  Case const cases[] = {
      {"no time column chosen", "", "", 0, std::nullopt},
      {"start only, recording events", "start", "", 1, store::TimeDecl{"start", std::nullopt, store::TimeSemantics::Event}},
      {"start and end", "start", "end", 2, store::TimeDecl{"start", "end", store::TimeSemantics::ValidInterval}},
      {"the end the same as the start", "start", "start", 0, store::TimeDecl{"start", std::nullopt, store::TimeSemantics::Unknown}},
      {"a column the file does not have", "when", "", 1, std::nullopt},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    // All three time fields are assigned in every round, so no choice of the previous case remains
    // in the shared dialog.
    d.source_time_start = c.start;
    d.source_time_end = c.end;
    d.source_time_semantics = c.semantics;
    auto request = build_import_request(d);
    ASSERT_TRUE(request) << request.error();
    auto const* file = std::get_if<ImportFileRequest>(&*request);
    ASSERT_NE(file, nullptr);
    // Without a usable time column no roles are declared at all, not even the weight the preview
    // suggested.
    if (!c.time) {
      EXPECT_FALSE(file->roles);
      continue;
    }
    ASSERT_TRUE(file->roles);
    EXPECT_EQ(file->roles->time, c.time);
    ASSERT_TRUE(file->roles->weight) << "the suggested weight is declared with the time";
    EXPECT_EQ(file->roles->weight->field, "weight");
  }

  // The second half carries the declared roles through a real import, to show that they end up in
  // the stored bundle and not just in the request.
  d.source_time_start = "start";
  d.source_time_end = "end";
  d.source_time_semantics = 2;
  auto request = build_import_request(d);
  ASSERT_TRUE(request);
  // Only the roles are taken from the window's request; the source file, destination and direction
  // are set by hand.
  app::ImportRequest job;
  job.destination = dir_ / "calls.orbel";
  job.source = import::File{*d.source, std::nullopt};
  job.direction = import::kDirected;
  job.roles = std::get<ImportFileRequest>(*request).roles;
  auto msgs = test::run_body_now("import", [&](app::JobContext const& ctx) { return app::import_body(ctx, job); });
  ASSERT_FALSE(msgs.empty());
  auto const* imported = std::get_if<app::msg::Imported>(&msgs[0].payload);
  // Covers both a message of another kind and an import that failed. The printed index tells which
  // kind of message arrived.
  ASSERT_TRUE(imported && imported->outcome) << msgs[0].payload.index();
  auto ds = store::open_dataset(job.destination);
  ASSERT_TRUE(ds) << ds.error().display();
  // A reference into the opened dataset, which therefore has to stay alive for the checks below.
  auto const& time = (*ds)->manifest().edge_semantics.time;
  ASSERT_TRUE(time);
  EXPECT_EQ(time->start, "start");
  EXPECT_EQ(time->end, "end");
  EXPECT_EQ(time->semantics, store::TimeSemantics::ValidInterval);
  // Naming the columns in the manifest is not enough: each must also be stored with a timestamp
  // type, not as the text it was in the file.
  for (auto const& name : {"start", "end"}) {
    auto const& fields = (*ds)->edge_props().fields();
    auto const it = std::ranges::find(fields, std::string(name), &store::FieldDef::name);
    // Stops here when the field is missing, because the next check dereferences the iterator.
    ASSERT_NE(it, fields.end()) << name;
    EXPECT_TRUE(it->type.is_timestamp()) << name << " came in as " << static_cast<int>(it->type.kind);
  }
  // The suggested weight must survive alongside the declared time, all the way into the stored
  // manifest.
  auto const& weight = (*ds)->manifest().edge_semantics.weight;
  ASSERT_TRUE(weight);
  EXPECT_EQ(weight->field, "weight");
}

}  // namespace
}  // namespace orbel::app::ui
