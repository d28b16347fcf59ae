/*
 * Pins how an import's outcome is counted, worded and serialised. A small bundle is written
 * through the graph sink, reopened as a dataset for the loop and duplicate counts, and passed to
 * finish_import, whose report is then checked field by field and as JSON. Other cases need no
 * bundle: they feed hand-made counts, options or reports straight to the formatting functions.
 * Each test that writes to disk owns a TempDir, and the sink must be finished before its bundle is
 * opened.
 */
#include "import/import_report.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "import/graph_sink.hpp"
#include "import/import_options.hpp"
#include "import/test_util.hpp"

namespace orbel::import {
namespace {

using testing::TempDir;

// The suffix depends on how many of the two counts are nonzero: none gives no suffix, one gives ";
// kept", two give "; both kept". Each noun takes its singular or plural from its own count, and
// large numbers print without digit grouping, as in "1200 nodes".
TEST(ImportReport, SummaryNoteSuffix) {
  struct Case {
    std::uint64_t nodes, edges, loops, dups;
    std::string note;
  };
  std::vector<Case> cases = {
      {3, 2, 0, 0, "3 nodes, 2 edges (0 self-loops, 0 duplicate edges)"},
      {3, 2, 1, 0, "3 nodes, 2 edges (1 self-loop, 0 duplicate edges; kept)"},
      {1200, 5300, 0, 12, "1200 nodes, 5300 edges (0 self-loops, 12 duplicate edges; kept)"},
      {3, 2, 1, 1, "3 nodes, 2 edges (1 self-loop, 1 duplicate edge; both kept)"},
      // One of a kind is said in the singular.
      {1, 1, 1, 0, "1 node, 1 edge (1 self-loop, 0 duplicate edges; kept)"},
      {2, 1, 0, 0, "2 nodes, 1 edge (0 self-loops, 0 duplicate edges)"},
  };
  for (auto const& c : cases) EXPECT_EQ(import_summary_note(c.nodes, c.edges, {c.loops, c.dups}), c.note);
}

// a->b twice, b->a, a->a twice, c->a.
std::filesystem::path build(TempDir const& dir, std::string const& name, bool directed) {
  // No node is pushed: the three nodes a, b and c come from the edge keys alone, which is why the
  // report further down expects 3 nodes for 6 edges.
  SinkOptions o;
  o.directed = directed;
  auto sink = sink_begin(dir.path() / name, o);
  EXPECT_TRUE(sink.has_value());
  for (auto [s, t] : {std::pair{"a", "b"}, {"a", "b"}, {"b", "a"}, {"a", "a"}, {"a", "a"}, {"c", "a"}}) {
    EXPECT_TRUE(sink_push_edge_by_keys(*sink, s, t, std::nullopt, {}).has_value());
  }
  // Finishing consumes the sink, so all edges must be pushed by now; the returned path is ready
  // for open_dataset only after this call.
  auto out = sink_finish(std::move(*sink), {});
  EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().display());
  return dir.path() / name;
}

TEST(ImportReport, LoopsAndDuplicatesByDirection) {
  TempDir dir;
  // Six edges form four distinct ordered pairs, so 6 - 4 = 2 duplicates. The second a->a counts
  // twice over, once as a loop and once as a duplicate.
  auto directed = store::open_dataset(build(dir, "d", true));
  ASSERT_TRUE(directed.has_value());
  // Ordered pairs: a->b repeats once, a->a once; b->a is a pair of its own.
  EXPECT_EQ(count_self_loops_and_duplicates(**directed), (LoopsAndDuplicates{2, 2}));
  // With direction ignored, b->a joins the two a->b edges. The repeated a->a counts only as a loop
  // here; counting it as a duplicate too would give 3 instead of 2.
  auto undirected = store::open_dataset(build(dir, "u", false));
  ASSERT_TRUE(undirected.has_value());
  // Unordered non-loop pairs {a,b} x3 and {a,c}: two repeats of {a,b}.
  EXPECT_EQ(count_self_loops_and_duplicates(**undirected), (LoopsAndDuplicates{2, 2}));
}

TEST(ImportReport, FinishImportAppendsTheSummaryLast) {
  TempDir dir;
  auto bundle = build(dir, "d", true);
  auto start = std::chrono::steady_clock::now();
  // The second argument is only the name to report: "the/bundle" is not where the data lies, while
  // the node and edge counts are read from the first path.
  auto report = finish_import(bundle, "the/bundle", "edge list", true, {"first", "second"}, std::nullopt,
                              JoinStrategy::Hash, start);
  ASSERT_TRUE(report.has_value()) << report.error().display();
  EXPECT_EQ(report->dataset, "the/bundle");
  EXPECT_EQ(report->nodes, 3u);
  EXPECT_EQ(report->edges, 6u);
  EXPECT_EQ(report->notes, (std::vector<std::string>{"first", "second",
                                                     "3 nodes, 6 edges (2 self-loops, 2 duplicate edges; both kept)"}));
  EXPECT_FALSE(report->layout.has_value());
  EXPECT_TRUE(report->counts.empty());
  EXPECT_GE(report->seconds, 0.0);
  // A start instant after now gives 0 seconds.
  auto later = finish_import(bundle, "x", "edge list", true, {}, std::nullopt, JoinStrategy::Hash,
                             std::chrono::steady_clock::now() + std::chrono::hours(1));
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(later->seconds, 0.0);

  // Only the beginning is compared, because the measured seconds differ from run to run. The
  // prefix fixes the two-space indent and the order of the leading fields.
  auto json = import_report_json(*report);
  EXPECT_TRUE(json.starts_with("{\n  \"dataset\": \"the/bundle\",\n  \"nodes\": 3,\n  \"edges\": 6,\n  \"join\": \"hash\""))
      << json;
  EXPECT_NE(json.find("\"layout\": null"), std::string::npos);

  // A bundle that does not exist must give an error, not a report with zero counts.
  auto missing = finish_import(dir.path() / "none", "none", "edge list", true, {}, std::nullopt, JoinStrategy::Hash,
                               start);
  EXPECT_FALSE(missing.has_value());
}

// Roles that are not set are left out of the JSON instead of being written as null. The members
// come as type, weight, time, whatever order they were assigned in.
TEST(ImportOptions, RolesJsonAndEdgeColumns) {
  store::EdgeRoles none;
  EXPECT_EQ(edge_roles_json(none), "{}");
  store::EdgeRoles all;
  all.time = store::TimeDecl{"t0", "t1", store::TimeSemantics::ValidInterval};
  all.weight = store::WeightDecl{"w", store::WeightKind::Distance};
  all.type = "kind";
  EXPECT_EQ(edge_roles_json(all),
            R"({"type":"kind","weight":{"field":"w","kind":"distance"},"time":{"start":"t0","end":"t1","semantics":"valid-interval"}})");
  store::EdgeRoles weight_only;
  weight_only.weight = store::WeightDecl{"w", store::WeightKind::Strength};
  EXPECT_EQ(edge_roles_json(weight_only), R"({"weight":{"field":"w","kind":"strength"}})");

  // Columns keep their given order, name and type, down to the timestamp's unit and zone.
  std::vector<ExtraColumn> extra = {{"when", store::PropType::timestamp("ms", "UTC")},
                                    {"w", store::PropType::of(store::PropKind::F64)}};
  auto fields = edge_columns_from_dialect(extra);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0], (store::FieldDef{"when", store::PropType::timestamp("ms", "UTC"), true}));
  EXPECT_EQ(fields[1], (store::FieldDef{"w", store::PropType::of(store::PropKind::F64), true}));

  // Numeric option codes are translated to the sniffer's enums, here 4 to Whitespace. An untouched
  // ImportOptions leaves the delimiter empty.
  ImportOptions o;
  o.edge_delimiter = 4;
  o.edge_header = kHeaderRow;
  auto sniff = edge_list_sniff_options(o);
  EXPECT_EQ(sniff.delimiter, std::optional<Delimiter>(Delimiter::Whitespace));
  EXPECT_EQ(sniff.header, HeaderOption::Yes);
  EXPECT_FALSE(edge_list_sniff_options(ImportOptions{}).delimiter.has_value());
}

// The two forms of one report: the streamed form in field order, the value
// form with its keys in byte order; both write a sample's location as an
// integer.
TEST(ImportReport, StreamedAndValueForms) {
  ImportReport r;
  r.dataset = "out/b.orbel";
  r.nodes = 3;
  r.edges = 2;
  r.join = JoinStrategy::External;
  r.seconds = 0.5;
  r.format = "table set";
  r.notes = {"first"};
  // Without diagnostics: empty counts and samples, no layout.
  json::Value empty = import_report_value(r);
  // An absent layout stays as a null member, but "decisions" is missing from this list because the
  // report has none; it appears once there is at least one.
  std::vector<std::string> keys;
  for (auto const& [key, value] : *empty.as_object()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"counts", "dataset", "directed", "duplicate_edges", "edges", "format",
                                            "join", "layout", "nodes", "notes", "restarts", "samples",
                                            "scratch_bytes", "seconds", "self_loops"}));
  EXPECT_EQ(*json::write_compact(*empty.find("counts")), "{}");
  EXPECT_EQ(*json::write_compact(*empty.find("samples")), "[]");
  EXPECT_TRUE(empty.find("layout")->is_null());
  EXPECT_EQ(*empty.find("join")->as_string(), "external");
  // The streamed form holds the same members (in field order).
  auto same_members = [](json::Value const& streamed, json::Value const& value) {
    // Equal sizes plus every value member found in the streamed form prove that the two key sets
    // match. Lookup goes by name since the orders differ.
    ASSERT_EQ(streamed.as_object()->size(), value.as_object()->size());
    for (auto const& [key, member] : *value.as_object()) {
      ASSERT_NE(streamed.find(key), nullptr) << key;
      EXPECT_EQ(*streamed.find(key), member) << key;
    }
  };
  auto streamed_empty = json::parse(import_report_json(r));
  ASSERT_TRUE(streamed_empty) << import_report_json(r);
  same_members(*streamed_empty, empty);

  // Given with nodes first, but the value form writes the edges key first, in byte order.
  r.counts = {{"nodes.duplicate_dropped", 1000}, {"edges.missing_endpoint_dropped", 2}};
  // The second sample has location 0, which must be written as 0, not dropped or turned into null.
  r.samples = {{"nodes", "duplicate_dropped", 4, "duplicate ID a"},
               {"nodes", "placeholder_node_created", 0, "node x"}};
  r.layout = "imported";
  // JSON has no NaN, so both forms write null. That also lets same_members compare the field, as
  // NaN would not equal itself.
  r.seconds = std::numeric_limits<double>::quiet_NaN();
  // The guesses come after the notes, each with its kind and option.
  r.decisions = {{"missing_values", "column `w`: 2 `NA` read as missing values", "--null"}};
  json::Value const full = import_report_value(r);
  EXPECT_EQ(*json::write_compact(*full.find("decisions")),
            R"([{"kind":"missing_values","option":"--null","text":"column `w`: 2 `NA` read as missing values"}])");
  EXPECT_EQ(*json::write_compact(*full.find("samples")),
            R"([{"entity":"nodes","kind":"duplicate_dropped","location":4,"message":"duplicate ID a"},)"
            R"({"entity":"nodes","kind":"placeholder_node_created","location":0,"message":"node x"}])");
  EXPECT_EQ(*json::write_compact(*full.find("counts")),
            R"({"edges.missing_endpoint_dropped":2,"nodes.duplicate_dropped":1000})");
  EXPECT_TRUE(full.find("seconds")->is_null());
  EXPECT_EQ(*full.find("layout")->as_string(), "imported");

  std::string const text = import_report_json(r);
  // The trailing comma matters: it shows that the number ends after 4, so a form such as 4.0 would
  // fail.
  EXPECT_NE(text.find("\"location\": 4,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"seconds\": null,"), std::string::npos) << text;
  EXPECT_LT(text.find("\"dataset\""), text.find("\"nodes\"")) << text;  // field order
  auto streamed = json::parse(text);
  ASSERT_TRUE(streamed) << text;
  same_members(*streamed, full);
}

}  // namespace
}  // namespace orbel::import
