#include "import/pipeline.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/pool.hpp"
#include "import/node_link_scan.hpp"
#include "import/type_names.hpp"
#include "store/dataset.hpp"
#include "store/ids.hpp"
#include "test_paths.hpp"
#include "bundle_graph.hpp"
#include "test_util.hpp"

namespace orbel::import {
namespace {

using testing::TempDir;

using testing::Graph;
using testing::read_graph;

std::string file_text(std::filesystem::path const& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string manifest(std::string_view top, std::string_view nodes, std::string_view edges_extra = "") {
  std::string m = R"({"format": "property-graph-table-set", "format_version": 1, "directed": true)";
  m += top;
  if (!nodes.empty()) m += std::string(R"(, "nodes": {"path": "nodes.csv", "format": "csv", "id": {"field": "id", "type": "utf8"})") + std::string(nodes) + "}";
  m += R"(, "edges": {"path": "edges.csv", "format": "csv", "source": "s", "target": "t")";
  m += edges_extra;
  m += "}}";
  return m;
}

struct Imported {
  core::Result<ImportReport> report;
  std::filesystem::path dest;
};

Imported import_set(TempDir const& dir, std::string const& manifest_text, std::string_view nodes_csv,
                    std::string_view edges_csv, JoinStrategy join, std::string const& dest_name = "out") {
  auto m = dir.write("set/graph.json", manifest_text);
  if (!nodes_csv.empty()) dir.write("set/nodes.csv", nodes_csv);
  dir.write("set/edges.csv", edges_csv);
  ImportOptions opt;
  opt.join = join;
  opt.work_dir = dir.path() / "work";
  auto dest = dir.path() / dest_name;
  return {run_import_pipeline(TableSetManifest{m}, dest, opt), dest};
}

// A node table without properties.
constexpr std::string_view kNodeTable = R"(, "undeclared_fields": "ignore")";

constexpr JoinStrategy kJoins[] = {JoinStrategy::Hash, JoinStrategy::External};

// The type and the texts of one edge property column, all rows.
std::pair<std::string, std::vector<std::string>> edge_column(std::filesystem::path const& bundle,
                                                             std::string_view name) {
  auto ds = store::open_dataset(bundle);
  if (!ds) return {ds.error().display(), {}};
  auto const& table = (*ds)->edge_props();
  for (std::size_t k = 0; k < table.fields().size(); ++k) {
    if (table.fields()[k].name != name) continue;
    std::vector<std::uint64_t> rows(table.row_count());
    for (std::uint64_t r = 0; r < rows.size(); ++r) rows[r] = r;
    auto values = store::property_values_for_rows(table, k, rows);
    if (!values) return {values.error().display(), {}};
    std::vector<std::string> texts;
    for (auto const& [row, text] : *values) texts.push_back(text.value_or("null"));
    return {std::string(prop_kind_name(table.fields()[k].type.kind)), std::move(texts)};
  }
  return {"<no column>", {}};
}

// A UTF-8 byte-order mark, as Excel's "CSV UTF-8", pandas' utf-8-sig and
// Windows editors write one, is no part of the text in any reader: each file
// with one imports as the same graph as without (once the mark became part
// of the first node ID or header cell, or the file was refused).
// The free space kept beside a write grows with what it holds: a pipe of a
// few bytes needs 4 MiB free, not the whole reserve, and a huge write stops
// a GiB short of a full disk.
TEST(ImportPipeline, TheDiskReserveIsSizedByWhatIsRead) {
  constexpr std::uint64_t kMiB = 1ull << 20;
  struct Case {
    std::uint64_t held, reserve;
  };
  for (Case const c : {Case{0, 4 * kMiB}, Case{8, 4 * kMiB}, Case{4 * kMiB, 4 * kMiB}, Case{64 * kMiB, 64 * kMiB},
                       Case{300 * kMiB, 300 * kMiB}, Case{kDiskReserveBytes, kDiskReserveBytes},
                       Case{1ull << 40, kDiskReserveBytes}, Case{UINT64_MAX, kDiskReserveBytes}})
    EXPECT_EQ(disk_reserve_for(c.held), c.reserve) << c.held;
}

TEST(ImportPipeline, ByteOrderMarkIsSkippedByEveryTextReader) {
  const std::filesystem::path data = ORBEL_TEST_DATA;
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string name;
    std::string text;  // imported as it is and with the mark before it
    std::string file;
  };
  Case const cases[] = {
      {"edge list of text IDs", "a b\nb c\nc a\n", "e.txt"},
      {"edge list of integer IDs", "1 2\n2 3\n3 1\n", "i.txt"},
      {"CSV with a header", "source,target\nx,y\ny,z\n", "h.csv"},
      {"GML", file_text(data / "cli/formats/triangle.gml"), "g.gml"},
      {"Pajek", file_text(data / "cli/formats/triangle.net"), "p.net"},
      {"node-link JSON", file_text(data / "cli/formats/triangle.json"), "n.json"},
      {"GraphML", file_text(data / "cli/formats/triangle.graphml"), "m.graphml"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ImportOptions opt;
    opt.work_dir = dir.path();
    auto plain = run_import_pipeline(File{dir.write("plain-" + c.file, c.text), std::nullopt}, dir.path() / "a", opt);
    ASSERT_TRUE(plain) << plain.error().display();
    auto marked = run_import_pipeline(File{dir.write("bom-" + c.file, bom + c.text), std::nullopt}, dir.path() / "b", opt);
    ASSERT_TRUE(marked) << marked.error().display();
    auto want = read_graph(dir.path() / "a"), got = read_graph(dir.path() / "b");
    EXPECT_EQ(got.nodes, want.nodes);
    EXPECT_EQ(got.edges, want.edges);
    EXPECT_GE(got.edges.size(), 2u);
  }
  // The tables of a table set, CSV and JSON Lines, and the manifest itself.
  for (char const* set : {"ten-csv", "ten-jsonl"}) {
    SCOPED_TRACE(set);
    TempDir dir;
    for (auto const& entry : std::filesystem::directory_iterator(data / "gen" / set)) {
      dir.write(std::string("plain/") + entry.path().filename().string(), file_text(entry.path()));
      dir.write(std::string("bom/") + entry.path().filename().string(), bom + file_text(entry.path()));
    }
    ImportOptions opt;
    opt.work_dir = dir.path();
    auto plain = run_import_pipeline(TableSetManifest{dir.path() / "plain/graph.json"}, dir.path() / "a", opt);
    ASSERT_TRUE(plain) << plain.error().display();
    auto marked = run_import_pipeline(TableSetManifest{dir.path() / "bom/graph.json"}, dir.path() / "b", opt);
    ASSERT_TRUE(marked) << marked.error().display();
    auto want = read_graph(dir.path() / "a"), got = read_graph(dir.path() / "b");
    EXPECT_EQ(got.nodes, want.nodes);
    EXPECT_EQ(got.edges, want.edges);
    EXPECT_EQ(marked->counts, plain->counts);
  }
}

// One huge value is reserved from the memory budget as its element or
// record grows past the read window, and refused with its file, line and
// field once the budget cannot hold it, leaving no bundle and no staging
// (a single 300 MB value once cost 1.6-1.9 GB, and an allocation failure
// aborted the import).
TEST(ImportPipeline, OneHugeValueIsCountedAgainstTheBudgetAsItGrows) {
  std::string const huge(4u << 20, 'x');
  struct Case {
    std::string name;
    std::string file;
    std::string text;
    std::string where;  // after the file's path
    bool table_set = false;
  };
  Case const cases[] = {
      {"GML", "g.gml", "graph [\n node [ id 1 label \"" + huge + "\" ]\n node [ id 2 ]\n edge [ source 1 target 2 ]\n]\n",
       ":2: the value of `label` grows past "},
      {"GraphML", "g.graphml",
       "<graphml><key id=\"d0\" for=\"node\" attr.name=\"note\" attr.type=\"string\"/><graph>\n<node id=\"a\"/>\n"
       "<node id=\"b\"><data key=\"d0\">" + huge + "</data></node>\n<edge source=\"a\" target=\"b\"/></graph></graphml>\n",
       ": near byte 121: the value of <data key=\"d0\"> grows past "},
      {"GEXF", "g.gexf",
       "<gexf><graph><attributes class=\"node\"><attribute id=\"0\" title=\"note\" type=\"string\"/></attributes>\n"
       "<nodes>\n<node id=\"a\"><attvalues><attvalue for=\"0\" value=\"" + huge + "\"/></attvalues></node>\n</nodes></graph></gexf>\n",
       ": near byte 130: the value of <attvalue for=\"0\"> grows past "},
      {"Pajek", "p.net", "*Vertices 2\n1 \"" + huge + "\"\n2 \"b\"\n*Arcs\n1 2\n", ":2: the label of vertex 1 grows past "},
      {"CSV table", "edges.csv", "s,t,note\na,b,short\nb,c," + huge + "\n", ": line 3: field `note` grows past ", true},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto input = dir.write("in/" + c.file, c.text);
    ImportOptions opt;
    opt.work_dir = dir.path() / "work";
    std::filesystem::create_directories(*opt.work_dir);
    // Windows of 64 KiB, so that the value outgrows many of them.
    opt.graph_file_piece_bytes = 2048;
    opt.table_read = TableReadSizes{64u << 10, 4u << 10};
    opt.budget = core::MemoryBudget{16u << 20};
    ImportSource source = File{input, std::nullopt};
    if (c.table_set)
      source = TableSetManifest{dir.write("in/graph.json", manifest("", "", R"(, "properties": {"note": {"field": "note", "type": "utf8", "nullable": true}})"))};
    auto got = run_import_pipeline(source, dir.path() / "out", opt);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), core::CoreError::Kind::LimitExceeded) << got.error().display();
    auto const text = got.error().text();
    EXPECT_TRUE(text.starts_with(input.string() + c.where)) << text;
    EXPECT_NE(text.find(" MiB, more than the memory budget holds (a large value needs "), std::string::npos) << text;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out"));
    EXPECT_TRUE(std::filesystem::is_empty(*opt.work_dir));
    EXPECT_EQ(opt.budget.reserved(), 0u);
  }
}

// The address space this process maps now.
std::uint64_t mapped_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// A failed allocation anywhere in an import is its error: the staging goes
// and the process lives on (std::bad_alloc once ended it in an abort). Run
// in a child process of its own whose address space ends 96 MiB above what
// it maps, importing a 48 MiB value under a budget that would allow it.
TEST(ImportPipelineDeathTest, AllocationFailureIsAnErrorThatCleansUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TempDir dir;
        auto input = dir.write("big.gml", "graph [\n node [ id 1 label \"" + std::string(48u << 20, 'x') + "\" ]\n]\n");
        auto const work = dir.path() / "work";
        std::filesystem::create_directories(work);
        // The pool's threads exist before the limit.
        // The import runs on this thread alone: worker threads the thread
        // library starts later, under the limit, would fail inside the
        // library (an abort, whatever the import does), and how many it has
        // started by then depends on the machine's cores and load.
        tbb::global_control const one_thread(tbb::global_control::max_allowed_parallelism, 1);
        std::atomic<int> ran{0};
        core::parallel_for(0, 1024, 1, [&](std::size_t lo, std::size_t hi) { ran += static_cast<int>(hi - lo); });
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = mapped_bytes() + (96u << 20);
        // The child ends by _Exit, which runs no destructor: its folder
        // (with the 48 MiB input) goes by hand on every way out.
        auto end = [&](int code) {
          std::error_code ec;
          std::filesystem::remove_all(dir.path(), ec);
          std::_Exit(code);
        };
        if (::setrlimit(RLIMIT_AS, &limit) != 0) end(2);
        ImportOptions opt;
        opt.work_dir = work;
        opt.budget = core::MemoryBudget{1ull << 40};
        auto got = run_import_pipeline(File{input, std::nullopt}, dir.path() / "out", opt);
        // The message names the file whose reading ran out.
        bool const sound = !got && got.error().is(core::CoreError::Kind::LimitExceeded) &&
                           got.error().text().find(" while reading " + input.string()) != std::string::npos &&
                           !std::filesystem::exists(dir.path() / "out") && std::filesystem::is_empty(work);
        std::fprintf(stderr, "%s\n", got ? "imported" : got.error().display().c_str());
        end(sound ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "the import ran out of memory");
}

// An integer past the int64 range is the same value whatever file brings
// it: every reader widens the column to uint64 (once GML and edge lists
// turned 18446744073709551615 into the float 18446744073709552000).
TEST(ImportPipeline, EveryReaderWidensIntegersPastInt64ToUint64) {
  std::string long_list;
  for (int i = 0; long_list.size() < (5u << 20); ++i) long_list += fmt::format("n{} n{} {}\n", i, i + 1, i);
  long_list += "x y 18446744073709551615\n";
  struct Case {
    const char* file;
    std::string text;
    const char* column;
    std::string last;
  };
  const Case cases[] = {
      {"g.graphml",
       "<graphml><key id='k' for='edge' attr.name='big' attr.type='long'/><graph edgedefault='directed'>"
       "<node id='a'/><node id='b'/><edge source='a' target='b'><data key='k'>7</data></edge>"
       "<edge source='b' target='a'><data key='k'>18446744073709551615</data></edge></graph></graphml>",
       "big", "18446744073709551615"},
      {"g.gml",
       "graph [ directed 1 node [ id 1 ] node [ id 2 ] edge [ source 1 target 2 big 7 ] "
       "edge [ source 2 target 1 big 18446744073709551615 ] ]",
       "big", "18446744073709551615"},
      {"g.csv", "source,target,big\na,b,7\nb,a,18446744073709551615\n", "big", "18446744073709551615"},
      {"g.json",
       R"({"directed": true, "nodes": [{"id": "a"}, {"id": "b"}], "links": [{"source": "a", "target": "b", "big": 7},)"
       R"( {"source": "b", "target": "a", "big": 18446744073709551615}]})",
       "big", "18446744073709551615"},
      // Past the sniffer's sample: the import starts again with the column widened.
      {"long.txt", long_list, "weight", "18446744073709551615"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    auto path = dir.write(c.file, c.text);
    auto report = run_import_pipeline(File{path, std::nullopt}, dir.path() / "out", ImportOptions{});
    ASSERT_TRUE(report) << report.error().display();
    auto [type, texts] = edge_column(dir.path() / "out", c.column);
    EXPECT_EQ(type, "uint64");
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), c.last);
    EXPECT_EQ(texts.front(), std::string(c.file) == "long.txt" ? "0" : "7");
  }
  // A negative value beside it fits neither integer type: the column is
  // text, each value exact (as float64 neighbours would become one value).
  TempDir dir;
  auto path = dir.write("neg.csv", "source,target,big\na,b,-1\nb,a,18446744073709551615\n");
  ASSERT_TRUE(run_import_pipeline(File{path, std::nullopt}, dir.path() / "out", ImportOptions{}));
  auto const [type, texts] = edge_column(dir.path() / "out", "big");
  EXPECT_EQ(type, "utf8");
  EXPECT_EQ(texts, (std::vector<std::string>{"-1", "18446744073709551615"}));
}

// IDs one past the uint64 range and the next are two nodes in every reader
// that infers an ID type, never one number (as doubles they are equal): text
// IDs, with a note where the edge list changed its mind. A JSON integer
// literal is read as its text; a JSON number past the range written with an
// exponent is refused with words that say to write such IDs as strings.
TEST(ImportPipeline, IdsPastTheIntegerRangeStayDistinctOrAreRefused) {
  const std::string a = "18446744073709551616", b = "18446744073709551617";
  std::string long_list;
  for (int i = 0; long_list.size() < (5u << 20); ++i) long_list += fmt::format("{} {}\n", i, i + 1);
  long_list += a + " " + b + "\n" + b + " 0\n";
  struct Case {
    std::string file;
    std::string text;
    std::uint64_t nodes;    // 0: refused
    std::string message;    // a note of the import, or the refusal's words
  };
  const Case cases[] = {
      {"e.csv", "source,target\n1,2\n" + a + "," + b + "\n" + b + ",1\n", 4, "edge list: comma delimiter, header row, text IDs"},
      {"long.txt", long_list, 0, "so IDs are text, not integers"},
      {"g.gml", "graph [ node [ id " + a + " ] node [ id " + b + " ] edge [ source " + a + " target " + b + " ] ]", 2, ""},
      {"n.json", R"({"nodes": [{"id": )" + a + R"(}, {"id": )" + b + R"(}], "links": [{"source": )" + a +
                     R"(, "target": )" + b + "}]}",
       2, ""},
      {"e.json", R"({"nodes": [{"id": 1.8446744073709552e19}, {"id": 2}], "links": [{"source": 2, "target": 2}]})",
       0, "node record on line 1: `id` 1.8446744073709552e+19 is a whole number past the 64-bit range, where distinct "
          "numbers read as one; write such IDs as JSON strings"},
      {"s.json", R"({"nodes": [{"id": ")" + a + R"("}, {"id": ")" + b + R"("}], "links": [{"source": ")" + a +
                     R"(", "target": ")" + b + "\"}]}",
       2, ""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    auto report = run_import_pipeline(File{dir.write(c.file, c.text), std::nullopt}, dir.path() / "out", ImportOptions{});
    if (c.nodes == 0 && c.file.ends_with(".json")) {
      ASSERT_FALSE(report);
      EXPECT_NE(report.error().text().find(c.message), std::string::npos) << report.error().text();
      continue;
    }
    ASSERT_TRUE(report) << report.error().display();
    auto g = read_graph(dir.path() / "out");
    if (c.nodes > 0) {
      EXPECT_EQ(g.nodes.size(), c.nodes);
    }
    EXPECT_NE(std::find(g.nodes.begin(), g.nodes.end(), a), g.nodes.end());
    EXPECT_NE(std::find(g.nodes.begin(), g.nodes.end(), b), g.nodes.end());
    if (!c.message.empty()) {
      bool noted = false;
      for (auto const& note : report->notes) noted = noted || note.find(c.message) != std::string::npos;
      EXPECT_TRUE(noted) << c.message;
    }
  }
}

TEST(ImportPipeline, TableSetImportsTheSameGraphWithEitherJoin) {
  for (JoinStrategy join : kJoins) {
    TempDir dir;
    auto r = import_set(dir, manifest(R"(, "name": "people")", R"(, "properties": {"name": {"type": "utf8"}})"),
                        "id,name\nb,\"Bee, the\nsecond\"\na,Ay\nc,See\n", "s,t\na,b\nb,c\nc,a\na,a\n", join);
    ASSERT_TRUE(r.report) << r.report.error().display();
    EXPECT_EQ(r.report->join, join);
    EXPECT_EQ(r.report->format, "table set");
    EXPECT_EQ(r.report->nodes, 3u);
    EXPECT_EQ(r.report->edges, 4u);
    EXPECT_EQ(r.report->restarts, 0u);
    EXPECT_TRUE(r.report->counts.empty());
    EXPECT_EQ(r.report->notes.front(), "table set: CSV edges table");
    auto g = read_graph(r.dest);
    EXPECT_EQ(g.nodes, (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(g.edges, (std::vector<std::string>{"a>a", "a>b", "b>c", "c>a"}));
    EXPECT_FALSE(std::filesystem::exists(r.dest / "diagnostics/import.jsonl"));
    // The work folder is gone once the run ends.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "work"));
  }
}

TEST(ImportPipeline, KeepFirstDuplicatesWithEitherJoin) {
  for (JoinStrategy join : kJoins) {
    TempDir dir;
    auto r = import_set(dir, manifest(R"(, "duplicate_id_policy": "keep-first")", kNodeTable), "id\na\nb\na\n",
                        "s,t\na,b\n", join);
    ASSERT_TRUE(r.report) << r.report.error().display();
    EXPECT_EQ(r.report->nodes, 2u);
    EXPECT_EQ(r.report->counts.at("nodes.duplicate_dropped"), 1u);
    // The hash join sees the repeat while reading; the external join only in
    // its node pass, and restarts to leave the record out.
    EXPECT_EQ(r.report->restarts, join == JoinStrategy::External ? 1u : 0u);
    ASSERT_EQ(r.report->samples.size(), 1u);
    EXPECT_EQ(r.report->samples[0].location, 4u);
    EXPECT_EQ(r.report->samples[0].message, join == JoinStrategy::External
                                                ? "later record with an existing node ID dropped (keep-first)"
                                                : "duplicate ID a");
    EXPECT_EQ(read_graph(r.dest).nodes, (std::vector<std::string>{"a", "b"}));
  }
}

TEST(ImportPipeline, MissingEndpointPolicies) {
  struct Case {
    std::string_view policy;
    JoinStrategy join;
    std::uint32_t restarts;
    std::string kind;
    std::string message;
    std::uint64_t nodes, edges;
  } cases[] = {
      {"drop-edge", JoinStrategy::Hash, 0, "edges.missing_endpoint_dropped", "missing endpoint x", 2, 1},
      {"drop-edge", JoinStrategy::External, 1, "edges.missing_endpoint_dropped", "edge with a missing endpoint dropped", 2, 1},
      {"placeholder", JoinStrategy::Hash, 0, "edges.placeholder_node_created", "placeholder for missing endpoint x", 3, 4},
      {"placeholder", JoinStrategy::External, 0, "edges.placeholder_node_created", "placeholder for missing endpoint x", 3, 4},
  };
  for (auto const& c : cases) {
    TempDir dir;
    auto r = import_set(dir, manifest(fmt::format(R"(, "missing_endpoint_policy": "{}")", c.policy), kNodeTable),
                        "id\na\nb\n", "s,t\na,x\na,b\nx,b\nx,x\n", c.join);
    ASSERT_TRUE(r.report) << c.policy << ": " << r.report.error().display();
    EXPECT_EQ(r.report->restarts, c.restarts) << c.policy;
    EXPECT_EQ(r.report->nodes, c.nodes) << c.policy;
    EXPECT_EQ(r.report->edges, c.edges) << c.policy;
    ASSERT_FALSE(r.report->samples.empty());
    EXPECT_EQ(r.report->samples[0].message, c.message) << c.policy;
    if (c.policy == "placeholder") EXPECT_EQ(r.report->counts.at(c.kind), 1u);  // one node per missing ID
    else EXPECT_EQ(r.report->counts.at(c.kind), 3u);
    auto lines = file_text(r.dest / "diagnostics/import.jsonl");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), static_cast<long>(r.report->counts.at(c.kind)));
  }
}

// Both joins place a refused record alike: by its line (a quoted line break
// before it moves it down), though the external join meets it only after
// sorting the records away from their order.
TEST(ImportPipeline, RejectingPoliciesNameTheRecord) {
  struct Case {
    std::string nodes, edges;
    std::string hash, external;  // the messages ("" for external: the same as hash)
  } cases[] = {
      {"id\na\n", "s,t\na,a\na,x\n", "validation error: edge record on line 3: missing endpoint node ID x", ""},
      {"id\na\n", "s,t,note\na,a,\"two\nlines\"\na,x,z\n",
       "validation error: edge record on line 4: missing endpoint node ID x", ""},
      {"id\na\na\n", "s,t\n", "validation error: node record on line 3: duplicate node ID a, which an earlier record has",
       "validation error: node record on line 3: duplicate node ID a, which node record on line 2 has"},
      {"id,note\nb,x\na,\"two\nlines\"\nc,y\na,z\n", "s,t\n",
       "validation error: node record on line 6: duplicate node ID a, which an earlier record has",
       "validation error: node record on line 6: duplicate node ID a, which node record on line 3 has"},
      {"id\na\n", "s,t\na\n", "validation error: edge record on line 2: record has 1 field, header has 2", ""},
  };
  for (auto const& c : cases)
    for (JoinStrategy join : kJoins) {
      std::string const& message = join == JoinStrategy::External && !c.external.empty() ? c.external : c.hash;
      TempDir dir;
      auto r = import_set(dir, manifest("", kNodeTable), c.nodes, c.edges, join);
      ASSERT_FALSE(r.report) << message;
      EXPECT_EQ(r.report.error().display(), message) << (join == JoinStrategy::External ? "external" : "hash");
      EXPECT_FALSE(std::filesystem::exists(r.dest / "manifest.json"));
    }
}

// A node-link file names a refused record as the other graph formats do:
// the file, its format and the line the record begins on, here as Python's
// json module writes it with an indent (each record over several lines).
TEST(ImportPipeline, NodeLinkRecordsAreNamedByTheirLine) {
  std::string const text =
      "{\n  \"directed\": false,\n  \"nodes\": [\n    {\n      \"id\": \"a\"\n    },\n    {\n      \"id\": "
      "\"b\"\n    },\n    {\n      \"id\": \"a\"\n    }\n  ],\n  \"links\": [\n    {\n      \"source\": "
      "\"a\",\n      \"target\": \"b\"\n    }\n  ]\n}\n";
  for (JoinStrategy join : kJoins) {
    TempDir dir;
    auto const path = dir.write("g.json", text);
    ImportOptions options;
    options.join = join;
    auto report = run_import_pipeline(File{path, std::nullopt}, dir.path() / "out", options);
    ASSERT_FALSE(report);
    std::string const head = fmt::format("validation error: {} (read as node-link JSON): node record on line 10: "
                                         "duplicate node ID a, which ",
                                         core::path_text(path));
    EXPECT_EQ(report.error().display(),
              head + (join == JoinStrategy::External ? "node record on line 4 has" : "an earlier record has"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out" / "manifest.json"));
  }
}

TEST(ImportPipeline, NullValuePolicyAndUndeclaredColumns) {
  TempDir dir;
  auto r = import_set(dir,
                      manifest(R"(, "invalid_record_policy": "null-value")",
                               R"(, "properties": {"age": {"type": "int64"}}, "null_tokens": ["NA"])"),
                      "id,age,extra\na,1,x\nb,old,y\nc,NA,z\n", "s,t\na,b\n", JoinStrategy::Hash);
  ASSERT_TRUE(r.report) << r.report.error().display();
  EXPECT_EQ(r.report->nodes, 3u);
  EXPECT_EQ(r.report->counts.at("nodes.value_nulled"), 1u);
  EXPECT_EQ(r.report->counts.at("nodes.undeclared_field_ignored:extra"), 1u);
  auto lines = file_text(r.dest / "diagnostics/import.jsonl");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1);
  EXPECT_TRUE(lines.starts_with(R"({"entity":"nodes","kind":"value_nulled","location":3,"message":"age: )")) << lines;
}

TEST(ImportPipeline, WithoutNodesTableNodesFollowFirstAppearance) {
  TempDir dir;
  auto r = import_set(dir, manifest("", ""), "", "s,t\nz,y\ny,x\nw,z\n", JoinStrategy::External);
  ASSERT_TRUE(r.report) << r.report.error().display();
  EXPECT_EQ(r.report->join, JoinStrategy::Hash);  // no nodes table: always hash
  EXPECT_EQ(read_graph(r.dest).nodes, (std::vector<std::string>{"z", "y", "x", "w"}));
  EXPECT_TRUE(r.report->counts.empty());
  EXPECT_EQ(r.report->notes[1], "no nodes table: the nodes are the edge endpoints, in order of first appearance");
}

TEST(ImportPipeline, DestinationAndInputChecks) {
  TempDir dir;
  auto dest = dir.path() / "occupied";
  dir.write("occupied/file", "x");
  ImportOptions opt;
  auto r = run_import_pipeline(File{dir.path() / "missing.csv", std::nullopt}, dest, opt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), dest.string() + " is a folder that holds files and is no Orbel dataset; it is never "
                                             "replaced, even with --force. Choose another destination");
  // With replace, only an Orbel dataset may be replaced.
  opt.replace = true;
  auto refused = run_import_pipeline(File{dir.path() / "missing.csv", std::nullopt}, dest, opt);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(std::filesystem::exists(dest / "file"));

  // An empty folder is taken only when replacing, as the commit takes it:
  // without, it is refused before the input is looked at.
  std::filesystem::create_directories(dir.path() / "empty");
  auto kept = run_import_pipeline(File{dir.path() / "missing.csv", std::nullopt}, dir.path() / "empty",
                                  ImportOptions{});
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().text(), (dir.path() / "empty").string() +
                                     " is an existing folder. Choose another destination, or allow replacing it "
                                     "(--force)");
  opt.replace = true;
  auto missing = run_import_pipeline(File{dir.path() / "missing.csv", std::nullopt}, dir.path() / "empty", opt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "input file " + (dir.path() / "missing.csv").string() + " does not exist");
}

// An input read once (a FIFO, a pipe) is copied first: the report says so
// with the copy's byte count, whatever the format, and the graph is the
// input's.
TEST(ImportPipeline, AOnePassInputsCopyIsSaidWithItsBytes) {
  struct Case {
    std::string text;
    std::uint64_t edges;
  };
  Case const cases[] = {{"a b\nb c\n", 2}, {"graph [ node [ id 1 ] node [ id 2 ] edge [ source 1 target 2 ] ]\n", 1}};
  TempDir dir;
  int n = 0;
  for (auto const& c : cases) {
    SCOPED_TRACE(c.text);
    auto const fifo = dir.path() / fmt::format("input{}", n);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << c.text; });
    ImportOptions options;
    options.work_dir = dir.path();
    auto got = run_import_pipeline(File{fifo, std::nullopt}, dir.path() / fmt::format("b{}", n++), options);
    writer.join();
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(got->edges, c.edges);
    std::string const said = fmt::format(
        "{} can be read only once, so it was first copied beside the destination: {} bytes in ", fifo.string(),
        c.text.size());
    EXPECT_TRUE(std::any_of(got->notes.begin(), got->notes.end(),
                            [&](std::string const& note) { return note.starts_with(said); }))
        << fmt::format("{}", fmt::join(got->notes, "\n"));
  }
}

// Endpoint columns belong to edge lists: on a graph file or a manifest they
// are refused, not dropped without a word.
TEST(ImportPipeline, EndpointColumnsOnAGraphFileAreRefused) {
  TempDir dir;
  struct Case {
    char const* name;
    std::string text;
    char const* kind;
  };
  Case const cases[] = {
      {"g.graphml",
       "<?xml version=\"1.0\"?>\n<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\"><graph "
       "edgedefault=\"directed\"><node id=\"a\"/><node id=\"b\"/><edge source=\"a\" target=\"b\"/></graph></graphml>\n",
       "GraphML"},
      {"g.gml", "graph [\n node [ id 1 ]\n node [ id 2 ]\n edge [ source 1 target 2 ]\n]\n", "GML"},
      {"g.net", "*Vertices 2\n1 \"a\"\n2 \"b\"\n*Arcs\n1 2\n", "Pajek"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = dir.write(c.name, c.text);
    for (bool source : {true, false}) {
      ImportOptions opt;
      (source ? opt.edge_source_column : opt.edge_target_column) = "2";
      auto r = run_import_pipeline(File{path, std::nullopt}, dir.path() / "out", opt);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), fmt::format("{}: --source and --target name the endpoint columns of an edge list; "
                                              "this file is a {}, whose edges name their endpoints themselves",
                                              path.string(), c.kind));
      EXPECT_FALSE(std::filesystem::exists(dir.path() / "out"));
    }
    // Without them the file imports.
    EXPECT_TRUE(run_import_pipeline(File{path, std::nullopt}, dir.path() / (std::string(c.name) + ".ok"), ImportOptions{}));
  }
}

TEST(ImportPipeline, SizingHelpers) {
  // 10 M nodes under auto: 12 M padded, p = 2^25.
  EXPECT_EQ(hash_table_bytes(12'000'000), 576'000'000ull + 268'435'456ull);
  EXPECT_EQ(choose_join(JoinStrategy::Auto, false, 10'000'000, 8ull << 30), JoinMethod::Hash);
  EXPECT_EQ(choose_join(JoinStrategy::Auto, false, 10'000'000, 100'000'000), JoinMethod::External);
  EXPECT_EQ(choose_join(JoinStrategy::External, true, 10, 8ull << 30), JoinMethod::Hash);
  TempDir dir;
  EXPECT_EQ(estimate_record_count(dir.write("a.csv", "1\n2\n3\n4\n")), 4u);
  EXPECT_EQ(estimate_record_count(dir.write("b.csv", "abcd")), 1u);
  std::string plain = "1\n2\n3\n4\n";
  auto gz = dir.write("c.csv.gz", testing::gzip_member(plain));
  std::uint64_t s = std::filesystem::file_size(gz) * 4;
  EXPECT_EQ(estimate_record_count(gz), s * 4 / plain.size());
  EXPECT_EQ(estimate_record_count(dir.path() / "none"), 0u);
}

// ---- Node-link ----------------------------------------------------------------

TEST(NodeLinkImport, ScanDecisionsAndRefusals) {
  struct Case {
    std::string doc;
    std::string error;  // empty: succeeds
  } cases[] = {
      {R"({"nodes": [{"id": 1}], "schema_version": 2})", "unsupported: node-link schema_version 2 (this version reads 1)"},
      {R"({"links": []})", "a node-link object needs a `nodes` array"},
      {R"({"nodes": [{"id": 1}], "rels": [1], "more": [2]})", "no `links` or `edges` array, but `rels`, `more` holds an array; rename it to `links` or `edges` to import its edges"},
      {R"({"nodes": [{"id": 1}, {}, {"id": 2}]})", "1 of 3 nodes have no `id`"},
      {R"({"nodes": [{"id": 1}], "property_types": {"nodes": 3}})", "property_types: "},
  };
  for (auto const& c : cases) {
    TempDir dir;
    auto plan = scan_node_link_file(dir.write("g.json", c.doc), ImportOptions{});
    ASSERT_FALSE(plan) << c.doc;
    EXPECT_NE(plan.error().display().find(c.error), std::string::npos) << plan.error().display();
  }
}

// A JSON Lines table given as the source (not through a manifest) is refused
// with the way to import it, whatever its name; a node-link object followed
// by more text keeps the reader's own message.
TEST(NodeLinkImport, JsonLinesGivenDirectlyNamesTheManifestWay) {
  struct Case {
    char const* name;
    std::string text;
    bool jsonl;
  };
  std::vector<Case> const cases{
      {"edges.jsonl", "{\"source\": \"a\", \"target\": \"b\"}\n{\"source\": \"b\", \"target\": \"c\"}\n", true},
      {"edges.ndjson", "{\"s\": 1, \"t\": 2}\r\n{\"s\": 2, \"t\": 3}\r\n", true},
      {"edges.json", "{\"s\": 1, \"t\": 2} {\"s\": 2, \"t\": 3}", true},
      {"g.json", "{\"nodes\": [{\"id\": 1}], \"links\": []}\n{\"x\": 1}\n", false},
  };
  for (auto const& c : cases) {
    TempDir dir;
    auto path = dir.write(c.name, c.text);
    auto r = run_import_pipeline(File{path, std::nullopt}, dir.path() / "out", ImportOptions{});
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().is(core::CoreError::Kind::Validation)) << r.error().display();
    std::string const jsonl = fmt::format(
        "validation error: {}: not a JSON object with `nodes` and `links`/`edges` arrays, nor a table-set manifest (a "
        "JSONL table is imported through a manifest that points to it). Supported: edge list (.txt",
        path.string());
    if (c.jsonl) EXPECT_TRUE(r.error().display().starts_with(jsonl)) << r.error().display();
    else EXPECT_NE(r.error().display().find("trailing characters at line 2 column 1"), std::string::npos) << r.error().display();
  }
}

TEST(NodeLinkImport, PlanOfAFile) {
  TempDir dir;
  std::string labels;
  for (int i = 0; i < 100; ++i) labels += fmt::format(R"({}{{"id": "n{}", "label": "{}", "size": {}}})", i ? "," : "", i,
                                                        i % 3 == 0 ? "red" : "blue", i);
  auto path = dir.write("g.json", R"({"directed": true, "multigraph": true, "nodes": [)" + labels +
                                      R"(], "links": [{"source": "n0", "target": "n1", "weight": 2}]})");
  auto plan = scan_node_link_file(path, ImportOptions{});
  ASSERT_TRUE(plan) << plan.error().display();
  EXPECT_TRUE(plan->directed);
  EXPECT_EQ(plan->notes[0], "node-link JSON: directed graph (the file says so), multigraph");
  EXPECT_EQ(plan->node_id_type, store::IdType::Utf8);
  ASSERT_EQ(plan->nodes.columns.size(), 2u);
  EXPECT_EQ(plan->nodes.columns[0].name, "label");
  EXPECT_EQ(plan->nodes.columns[0].type.kind, store::PropKind::Categorical);
  EXPECT_EQ(plan->nodes.columns[1].type.kind, store::PropKind::I64);
  EXPECT_EQ(plan->label_field, std::optional<std::string>("label"));
  ASSERT_TRUE(plan->roles.weight);
  EXPECT_EQ(plan->notes.back(), "edge weight: `weight`");
  EXPECT_FALSE(plan->edge_id_type);

  ImportOptions undirected;
  undirected.directed = kUndirected;
  auto requested = scan_node_link_file(dir.write("h.json", R"({"nodes": [{"id": 1}]})"), undirected);
  ASSERT_TRUE(requested);
  EXPECT_EQ(requested->notes[0], "node-link JSON: undirected graph (as requested)");
  EXPECT_EQ(requested->node_id_type, store::IdType::I64);
  EXPECT_EQ(attribute_column_kind(ValueTypeDetector{}), "utf8");
}

TEST(NodeLinkImport, IdsByPositionAndLinksBeforeNodes) {
  TempDir dir;
  auto path = dir.write("g.json", R"({"links": [{"source": 0, "target": 2}, {"source": 2, "target": 1}],
                                      "nodes": [{"c": 1}, {"c": 2}, {"c": 3}]})");
  auto r = run_import_pipeline(File{path, std::nullopt}, dir.path() / "out", ImportOptions{});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->format, "node-link JSON");
  EXPECT_FALSE(r->directed);
  EXPECT_EQ(r->notes[1], "nodes have no `id`: links refer to them by index");
  auto g = read_graph(dir.path() / "out");
  EXPECT_EQ(g.nodes, (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(g.edges, (std::vector<std::string>{"0>2", "2>1"}));
}

TEST(NodeLinkImport, NetworkxNodeLinkDataImportsAsTheSameGraph) {
  if (std::system("/usr/bin/python3 -c 'import networkx' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "networkx for /usr/bin/python3 is not installed";
  TempDir dir;
  auto script = dir.write("make.py", R"(
import json, sys
import networkx as nx
g = nx.DiGraph()
g.add_edge("a", "b", weight=1.5)
g.add_edge("b", "c", weight=2.0)
g.add_edge("c", "a", weight=0.5)
g.add_node("lonely", label="L")
g.nodes["a"]["label"] = "A"
json.dump(nx.node_link_data(g), open(sys.argv[1], "w"))
with open(sys.argv[2], "w") as f:
    f.write("\n".join(sorted(f"{u}>{v}" for u, v in g.edges())))
)");
  auto json_path = dir.path() / "g.json";
  auto edges_path = dir.path() / "edges.txt";
  std::string cmd = "/usr/bin/python3 " + script.string() + " " + json_path.string() + " " + edges_path.string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto r = run_import_pipeline(NodeLinkJson{json_path}, dir.path() / "out", ImportOptions{});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_TRUE(r->directed);
  auto g = read_graph(dir.path() / "out");
  EXPECT_EQ(g.nodes, (std::vector<std::string>{"a", "b", "c", "lonely"}));
  std::string expected = file_text(edges_path);
  std::string got;
  for (auto const& e : g.edges) got += (got.empty() ? "" : "\n") + e;
  EXPECT_EQ(got, expected);
  EXPECT_NE(std::find(r->notes.begin(), r->notes.end(), "edge weight: `weight`"), r->notes.end());
}

}  // namespace
}  // namespace orbel::import

namespace orbel::import {
namespace {

TEST(ImportPipeline, ReplacingABundleAndJsonLinesTables) {
  TempDir dir;
  auto m = dir.write("set/graph.json", R"({"format": "property-graph-table-set", "format_version": 1, "directed": false,
      "nodes": {"path": "n.jsonl", "format": "jsonl", "id": {"field": "id", "type": "int64"}, "undeclared_fields": "review"},
      "edges": {"path": "e.jsonl", "format": "jsonl", "source": "s", "target": "t", "endpoint_id_type": "int64"}})");
  dir.write("set/n.jsonl", "{\"id\": 2}\n\n{\"id\": 1}\n");
  dir.write("set/e.jsonl", "{\"s\": 1, \"t\": 2, \"note\": \"x\"}\n");
  auto dest = dir.path() / "out";
  auto first = run_import_pipeline(TableSetManifest{m}, dest, ImportOptions{});
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(first->counts.at("edges.undeclared_field_ignored:note"), 1u);
  EXPECT_EQ(read_graph(dest).nodes, (std::vector<std::string>{"2", "1"}));

  // A second import into the bundle needs replace; with it the bundle is swapped.
  dir.write("set/n.jsonl", "{\"id\": 5}\n{\"id\": 1}\n{\"id\": 2}\n");
  EXPECT_FALSE(run_import_pipeline(TableSetManifest{m}, dest, ImportOptions{}));
  ImportOptions replace;
  replace.replace = true;
  auto second = run_import_pipeline(TableSetManifest{m}, dest, replace);
  ASSERT_TRUE(second) << second.error().display();
  EXPECT_EQ(read_graph(dest).nodes, (std::vector<std::string>{"5", "1", "2"}));

  // A node line with an undeclared member stops the import under "review".
  dir.write("set/n.jsonl", "{\"id\": 5, \"age\": 3}\n");
  auto refused = run_import_pipeline(TableSetManifest{m}, dest, replace);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text().find(":1: field `age` is not declared"), std::string::npos);
}

TEST(ImportPipeline, WizardTableSetListsOnlyItsTables) {
  TempDir dir;
  auto edges = dir.write("e.csv", "s;t\n1;2\n");
  TableSet set;
  set.format = std::string(kTableSetFormat);
  set.format_version = 1;
  set.edges.path = edges.string();
  set.edges.source = "s";
  set.edges.target = "t";
  auto r = run_import_pipeline(WizardTableSet{set}, dir.path() / "out", ImportOptions{});
  ASSERT_TRUE(r) << r.error().display();
  auto ds = store::open_dataset(dir.path() / "out");
  ASSERT_TRUE(ds);
  auto const& prov = (*ds)->manifest().provenance;
  ASSERT_EQ(prov.sources.size(), 1u);
  EXPECT_EQ(prov.sources[0].path, std::filesystem::canonical(edges).string());
  EXPECT_EQ(prov.policies.at("id_normalization"), "none");
  EXPECT_EQ(prov.policies.at("join"), "hash");
  // Named after its tables: the edges table without a nodes table, else the
  // nodes table.
  EXPECT_EQ((*ds)->manifest().name, "e");
  auto nodes = dir.write("accounts.csv", "id\n1\n2\n");
  set.nodes = NodeTable{};
  set.nodes->path = nodes.string();
  set.nodes->id.field = "id";
  auto named = run_import_pipeline(WizardTableSet{set}, dir.path() / "out2", ImportOptions{});
  ASSERT_TRUE(named) << named.error().display();
  auto ds2 = store::open_dataset(dir.path() / "out2");
  ASSERT_TRUE(ds2);
  EXPECT_EQ((*ds2)->manifest().name, "accounts");
}

TEST(NodeLinkImport, LinkIdsAreKeptAndARepeatedOneFails) {
  TempDir dir;
  auto ok = dir.write("ok.json", R"({"nodes": [{"id": "a"}, {"id": "b"}],
      "edges": [{"source": "a", "target": "b", "id": 7}, {"source": "b", "target": "a", "id": "x"}]})");
  auto r = run_import_pipeline(NodeLinkJson{ok}, dir.path() / "ok", ImportOptions{});
  ASSERT_TRUE(r) << r.error().display();
  auto ds = store::open_dataset(dir.path() / "ok");
  ASSERT_TRUE(ds);
  ASSERT_NE((*ds)->edge_id_column(), nullptr);
  EXPECT_EQ(store::id_text(store::external_id_at(*(*ds)->edge_id_column(), 0)), "7");

  auto dup = dir.write("dup.json", R"({"nodes": [{"id": "a"}],
      "edges": [{"source": "a", "target": "a", "id": 1}, {"source": "a", "target": "a", "id": "1"}]})");
  auto failed = run_import_pipeline(NodeLinkJson{dup}, dir.path() / "dup", ImportOptions{});
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().display().find("duplicate edge ID"), std::string::npos) << failed.error().display();
}

}  // namespace
}  // namespace orbel::import

namespace orbel::import {
namespace {

TEST(NodeLinkImport, PreviewOfAGzipFile) {
  TempDir dir;
  auto path = dir.write("g.json.gz", testing::gzip_member(
      R"({"directed": false, "nodes": [{"id": 1, "title": "x"}, {"id": 2}], "edges": [{"source": 1, "target": 2, "w": 0.5}]})"));
  auto p = preview_node_link_file(path);
  ASSERT_TRUE(p) << p.error().display();
  EXPECT_EQ(p->direction_reason, "the file says so");
  EXPECT_EQ(p->id_type, "int64");
  EXPECT_EQ(p->label_field, std::optional<std::string>("title"));
  EXPECT_EQ(p->edge_columns.size(), 1u);
  EXPECT_EQ(p->edge_columns[0].first, "w");
  EXPECT_EQ(p->nodes, 2u);
  EXPECT_EQ(p->edges, 1u);
  EXPECT_TRUE(p->gzip);
  EXPECT_FALSE(p->directed);
  EXPECT_TRUE(p->roles.empty());
}

}  // namespace
}  // namespace orbel::import

namespace orbel::import {
namespace {

TEST(ImportPipeline, ExternalJoinAcrossManySpillRuns) {
  TempDir dir;
  std::string nodes = "id\n", edges = "s,t\n";
  for (int i = 0; i < 300; ++i) nodes += fmt::format("k{}\n", (i * 7) % 300);
  for (int i = 0; i < 600; ++i) edges += fmt::format("k{},k{}\n", i % 300, (i * 13) % 300);
  auto m = dir.write("set/graph.json", manifest("", kNodeTable));
  dir.write("set/nodes.csv", nodes);
  dir.write("set/edges.csv", edges);
  std::vector<Graph> graphs;
  for (JoinStrategy join : kJoins) {
    ImportOptions opt;
    opt.join = join;
    opt.sort_buffer = 256;  // a handful of records per run
    opt.work_dir = dir.path() / "work";
    auto dest = dir.path() / fmt::format("out-{}", static_cast<int>(join));
    auto r = run_import_pipeline(TableSetManifest{m}, dest, opt);
    ASSERT_TRUE(r) << r.error().display();
    if (join == JoinStrategy::External) {
      EXPECT_GT(r->scratch_bytes, 0u);
    }
    graphs.push_back(read_graph(dest));
  }
  EXPECT_EQ(graphs[0].nodes, graphs[1].nodes);
  EXPECT_EQ(graphs[0].edges, graphs[1].edges);
  EXPECT_EQ(graphs[0].edges.size(), 600u);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "work"));
}

TEST(ImportPipeline, CancelledBeforeTheFirstAttemptLeavesNothing) {
  TempDir dir;
  auto m = dir.write("set/graph.json", manifest("", ""));
  dir.write("set/edges.csv", "s,t\na,b\n");
  ImportOptions opt;
  opt.cancel->store(true);
  opt.work_dir = dir.path() / "work";
  auto r = run_import_pipeline(TableSetManifest{m}, dir.path() / "out", opt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), core::CoreError::Kind::Cancelled);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "work"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out"));
  EXPECT_EQ(opt.budget.reserved(), 0u);
}

}  // namespace
}  // namespace orbel::import
