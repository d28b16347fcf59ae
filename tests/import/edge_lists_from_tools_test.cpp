// Edge lists as other tools write them: networkx's write_edgelist with its
// attribute dicts and pandas' to_csv with its index column import as the
// graph the tool held. Small fixtures kept in tests/data/import (the networkx
// one written by networkx 3.6, the pandas one laid out as pandas 1.5 writes
// it), and where the peers are installed, files they write fresh.

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "import/detect.hpp"
#include "import/edge_list_reader.hpp"
#include "import/test_util.hpp"
#include "peer_script.hpp"
#include "store/dataset.hpp"
#include "store/props.hpp"
#include "test_paths.hpp"

namespace orbel::import {
namespace {

using testing::TempDir;
using Cells = std::map<std::string, std::optional<std::string>>;

// Every edge as "source target" (the pair ordered, as undirected), or as
// "source>target" in the file's direction, with its properties' display
// texts.
std::map<std::string, Cells> edge_cells(store::Dataset const& ds, bool directed = false) {
  // The map holds one entry per endpoint pair, so parallel edges share an entry and the value
  // written last stands for all of them. Callers that need multiplicity or file order must walk
  // the edges themselves, as the peer tests further down do.
  std::map<std::string, Cells> out;
  auto const& table = ds.edge_props();
  std::vector<std::uint64_t> rows(ds.edge_count());
  // The property lookup takes a list of row numbers, so this asks for every edge: row e of the
  // edge table belongs to edge e, the same index that src() and dst() use.
  for (std::uint64_t e = 0; e < rows.size(); ++e) rows[e] = e;
  std::vector<std::string> keys;
  for (std::uint64_t e = 0; e < ds.edge_count(); ++e) {
    auto a = store::node_id_text(ds, ds.src()[e]), b = store::node_id_text(ds, ds.dst()[e]);
    // The undirected key puts the smaller text first, by string comparison and not by number:
    // nodes `n5` and `n10` give `n10 n5`. Expected maps must spell their pairs in that order, or a
    // correct import looks like a missing edge.
    keys.push_back(directed ? a + ">" + b : std::min(a, b) + " " + std::max(a, b));
    // Indexing alone creates the entry. An edge without a single property, or a table without
    // property columns, still appears as a pair with empty cells, which the pair-only comparisons
    // rely on.
    out[keys.back()];
  }
  for (std::size_t f = 0; f < table.fields().size(); ++f) {
    // Values come back one column at a time as row and text pairs. The row leads to the pair
    // through `keys`, and a missing value stays an empty optional, so a null cell differs from a
    // column that does not exist.
    auto values = store::property_values_for_rows(table, f, rows);
    EXPECT_TRUE(values) << values.error().display();
    // The failed expectation is already recorded, and an unsuccessful result has no value to walk,
    // so the loop goes on with the next column.
    if (!values) continue;
    for (auto const& [row, text] : *values) out[keys[row]][table.fields()[f].name] = text;
  }
  return out;
}

std::map<std::string, Cells> import_cells(std::filesystem::path const& path, TempDir const& dir,
                                          ImportReport* report = nullptr) {
  // The bundle takes the input's whole file name, extension included, so `edges.txt` and
  // `edges.csv` imported into one directory would not collide.
  auto dest = dir.path() / (path.filename().string() + ".bundle");
  auto got = read_edge_list(path, dest, ImportOptions{}, SniffOptions{});
  // Checks here are EXPECT followed by a plain return, because the ASSERT macros of GoogleTest
  // return void and cannot be used in a function that returns a value. After a failure the caller
  // gets an empty map, which then differs from its expected edges as well.
  EXPECT_TRUE(got) << got.error().display();
  if (!got) return {};
  // The report is copied out before the bundle is opened, so the caller can still look at the
  // notes when opening fails.
  if (report) *report = *got;
  auto ds = store::open_dataset(dest);
  EXPECT_TRUE(ds);
  // The first dereference takes the handle out of the result and the second reaches the dataset;
  // the handle stays alive in `ds` while edge_cells reads through it. Keys are undirected here, so
  // callers of this helper do not check which end was the source.
  return ds ? edge_cells(**ds) : std::map<std::string, Cells>{};
}

// Compares whole maps, so an extra edge, an extra column or a differently printed number fails
// just as a missing one does. The note is matched by exact text too, which ties the wording of the
// import's messages to this test.
TEST(EdgeListsFromTools, FixturesImportAsTheToolsGraph) {
  struct Case {
    char const* file;
    std::map<std::string, Cells> edges;
    std::string note;
  };
  std::string const nx_note =
      "each line ends in a Python dict of edge attributes (networkx's write_edgelist), so its keys are edge "
      "properties: weight, kind, note, seen";
  // Builds the cells of one edge with all four columns present. A key that a line's dict lacks is
  // expected as a null cell, not as an absent column: the edge `n4 n5` has no value in any of the
  // four, yet its cells still list them. `note` is null on every edge of the fixture.
  auto nx = [](std::optional<std::string> w, std::optional<std::string> kind, std::optional<std::string> seen) {
    return Cells{{"weight", w}, {"kind", kind}, {"note", std::nullopt}, {"seen", seen}};
  };
  // Expected texts are display texts. A whole number in a column that also holds fractions prints
  // without a fraction, so the weights read `1` beside `1.5` and `2` beside `0.25`.
  std::vector<Case> const cases{
      {"networkx-edgelist.txt",
       {{"n0 n1", nx("1", "friend", {})},
        {"n0 n3", nx("4", "kin", {})},
        {"n0 n2", nx("1.5", "friend", {})},
        {"n1 n2", nx("2.5", "foe", {})},
        {"n1 n4", nx("3", "foe", {})},
        {"n2 n3", nx("0.5", "friend", {})},
        {"n4 n5", nx({}, {}, {})},
        {"n5 n6", nx("2", {}, "true")}},
       nx_note},
      {"pandas-index.csv",
       {{"a b", {{"weight", "1.5"}}}, {"b c", {{"weight", "2"}}}, {"a c", {{"weight", "0.25"}}}, {"c d", {{"weight", "1"}}}},
       "the header leaves the first column's name empty, as pandas and R's write.csv write a row index, so it was left "
       "out"},
  };
  for (auto const& c : cases) {
    // A directory per case keeps the bundles apart, so one fixture's output cannot be taken for
    // another's.
    TempDir dir;
    ImportReport report;
    auto got = import_cells(std::filesystem::path(ORBEL_TEST_DATA) / "import" / c.file, dir, &report);
    EXPECT_EQ(got, c.edges) << c.file;
    EXPECT_NE(std::find(report.notes.begin(), report.notes.end(), c.note), report.notes.end()) << c.file;
  }
}

// pandas' frames as to_csv writes them (fixtures written by pandas 1.5):
// the index first whenever it is not the plain 0, 1, 2, ... (sorted, every
// other row), under its name (`edge_id`), as a column after reset_index
// (`index`), as `Unnamed: 0` after a round trip through read_csv, behind a
// byte-order mark (utf-8-sig), and with the columns in another order. The
// header names the endpoints, so each imports as the frame's graph, in its
// direction (once the first column was read as the sources: 0 of 6 pairs).
TEST(EdgeListsFromTools, PandasFramesImportAsTheirGraph) {
  // One row of the reference frame. The position in the array below is the frame's index value,
  // which `frame` writes out as text when the index is kept as a column.
  struct Row {
    char const* pair;
    char const* weight;
  };
  Row const all[] = {{"a>b", "1.5"}, {"b>c", "2"}, {"c>a", "0.25"}, {"c>d", "1"}, {"d>e", "3.5"}, {"e>a", "0.75"}};
  // Builds the graph expected from a choice of rows. With rows 0, 2, 4 and the name `index` it
  // gives `a>b` with weight 1.5 and index 0, `c>a` with 0.25 and 2, and `d>e` with 3.5 and 4.
  // Without a name the index must not show up as a property at all, because the maps are compared
  // whole.
  auto frame = [&](std::vector<int> rows, std::optional<std::string> index_name) {
    std::map<std::string, Cells> out;
    for (int r : rows) {
      Cells cells{{"weight", all[r].weight}};
      if (index_name) cells[*index_name] = std::to_string(r);
      out[all[r].pair] = cells;
    }
    return out;
  };
  // The even rows are chosen so that the index has gaps, yet their three edges still touch all
  // five nodes: a and b, c and a, d and e. The node count below can therefore be one constant for
  // every case.
  std::vector<int> const six{0, 1, 2, 3, 4, 5}, even{0, 2, 4};
  struct Case {
    char const* file;
    std::map<std::string, Cells> edges;
    std::string note;  // one of the import's notes
  };
  // Column numbers in the notes count from one and include the index, so `source` is column 2 when
  // an index stands before it.
  std::string const moved = "the endpoints are `source` (column 2) and `target` (column 3), as the header names them";
  std::string const index_note =
      "the header leaves the first column's name empty, as pandas and R's write.csv write a row index, so it was left "
      "out";
  // Three outcomes are covered: an index with an empty name or named `Unnamed: 0` is dropped with
  // a note, an index with a name of its own stays as an edge property, and a frame without an
  // index in front needs no remark about moved endpoints. Row order does not matter here, since
  // the expected maps are keyed by pair.
  Case const cases[] = {
      {"pandas-utf-8-sig.csv", frame(six, std::nullopt), "columns: source, target, weight; edge weight `weight`"},
      {"pandas-sorted-index.csv", frame(six, std::nullopt), index_note},
      {"pandas-every-other.csv", frame(even, std::nullopt), index_note},
      {"pandas-unnamed-0.csv", frame(six, std::nullopt),
       moved + "; the other column is an edge property; `Unnamed: 0` is a row index (as pandas writes it), so it was "
               "left out"},
      {"pandas-named-index.csv", frame(six, "edge_id"), moved + "; the other columns are edge properties"},
      {"pandas-reset-index.csv", frame(even, "index"), moved + "; the other columns are edge properties"},
      {"pandas-weight-first.csv", frame(six, std::nullopt),
       "the endpoints are `source` (column 2) and `target` (column 3), as the header names them; the other column is "
       "an edge property"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    auto dest = dir.path() / "bundle";
    auto got = read_edge_list(std::filesystem::path(ORBEL_TEST_DATA) / "import" / c.file, dest, ImportOptions{},
                              SniffOptions{});
    ASSERT_TRUE(got) << got.error().display();
    auto ds = store::open_dataset(dest);
    ASSERT_TRUE(ds);
    // Had an index column been read as an endpoint, its numbers would have become nodes and raised
    // this count.
    EXPECT_EQ((*ds)->node_count(), 5u);
    EXPECT_EQ(edge_cells(**ds, true), c.edges);
    EXPECT_NE(std::find(got->notes.begin(), got->notes.end(), c.note), got->notes.end())
        << fmt::format("{}", fmt::join(got->notes, "\n"));
    // The weight is the column named so, never the index before it.
    auto columns = std::find_if(got->notes.begin(), got->notes.end(), [](auto const& n) { return n.starts_with("columns: "); });
    // Fatal, because the next line dereferences the iterator.
    ASSERT_NE(columns, got->notes.end());
    EXPECT_TRUE(columns->ends_with("; edge weight `weight`")) << *columns;
  }
}

// Columns the header does not name as endpoints are chosen by name or by
// number; a header naming two of one end is refused with both named, and so
// is a choice that names nothing.
TEST(EdgeListsFromTools, EndpointColumnsChosenByNameOrNumber) {
  TempDir dir;
  // Neither `person` nor `friend` is an endpoint word that the header rule would pick, and the
  // first column holds numbers, so the correct graph depends on the options being honoured.
  auto file = dir.write("people.csv", "when,person,friend,since\n1,ann,bob,2001\n2,bob,cy,2002\n3,cy,ann,2003\n");
  // Both rounds must give the same graph: columns 2 and 3 are `person` and `friend`. The options
  // take text in either case, so the reader itself has to tell a number from a name.
  for (auto const& [s, t] : {std::pair{"person", "friend"}, std::pair{"2", "3"}}) {
    SCOPED_TRACE(s);
    // The destination carries the source option, `bperson` and then `b2`, so the second import
    // does not meet the first one's bundle.
    auto dest = dir.path() / (std::string("b") + s);
    SniffOptions sniff;
    sniff.source_column = s;
    sniff.target_column = t;
    auto got = read_edge_list(file, dest, ImportOptions{}, sniff);
    ASSERT_TRUE(got) << got.error().display();
    auto ds = store::open_dataset(dest);
    ASSERT_TRUE(ds);
    auto cells = edge_cells(**ds, true);
    std::vector<std::string> pairs;
    // The map hands out its keys in sorted order, which is why the expected list below is written
    // sorted and says nothing about the order in the file.
    for (auto const& [pair, props] : cells) pairs.push_back(pair);
    EXPECT_EQ(pairs, (std::vector<std::string>{"ann>bob", "bob>cy", "cy>ann"}));
    // Exact cells: the two columns left over become properties, and the two chosen as endpoints
    // must not be repeated among them.
    EXPECT_EQ(cells["bob>cy"], (Cells{{"when", "2"}, {"since", "2002"}}));
  }
  // Named endpoints in the other order are read in the header's direction;
  // other endpoint words after a named pair are properties.
  struct Named {
    std::string text;
    std::vector<std::string> pairs;
  };
  // Each text puts the endpoints somewhere other than source first, or adds more endpoint words.
  // In `target,source` the row `b,a` means a to b, hence `a>b`. In the last one `from` and `to`
  // hold 1 and 2, which must stay property values and not become nodes. The second text is
  // separated by tabs although it is written to a .csv name, so the delimiter has to come from the
  // content.
  Named const named[] = {
      {"target,source\nb,a\nc,b\n", {"a>b", "b>c"}},
      {"to\tfrom\tw\nb\ta\t1\n", {"a>b"}},
      {"label,dst,src\nx,b,a\n", {"a>b"}},
      {"source,target,from,to\na,b,1,2\n", {"a>b"}},
  };
  for (auto const& n : named) {
    SCOPED_TRACE(n.text);
    auto dest = dir.path() / "named";
    // All rounds share one destination, so the previous bundle is removed before the next import
    // writes there.
    std::filesystem::remove_all(dest);
    auto got = read_edge_list(dir.write("n.csv", n.text), dest, ImportOptions{}, SniffOptions{});
    ASSERT_TRUE(got) << got.error().display();
    auto ds = store::open_dataset(dest);
    ASSERT_TRUE(ds);
    std::vector<std::string> pairs;
    for (auto const& [pair, props] : edge_cells(**ds, true)) pairs.push_back(pair);
    EXPECT_EQ(pairs, n.pairs);
  }
  struct Refusal {
    std::string text;
    std::optional<std::string> source, target;
    std::string message;
  };
  // The first five give no options and fail on the header alone: endpoint words are matched
  // without regard to case (`to` and `To`), and different words for one end clash as well (`dst`
  // and `to`). The last five fail on the options: one given without the other, an unknown name, a
  // number past the last column, a name where there is no header, and a name and a number that
  // meet in the same column, `b` being column 2.
  Refusal const refusals[] = {
      {"id,source,target,source\n1,a,b,c\n2,b,c,a\n", {}, {},
       "the header on line 1 names two source columns, `source` (column 2) and `source` (column 4); pass --source and "
       "--target to choose"},
      {"from,to,weight,To\na,b,1,c\nb,c,2,a\n", {}, {},
       "the header on line 1 names two target columns, `to` (column 2) and `To` (column 4); pass --source and --target to "
       "choose"},
      {"x,src,dst,to\na,b,c,d\nb,c,d,a\n", {}, {},
       "the header on line 1 names two target columns, `dst` (column 3) and `to` (column 4); pass --source and --target to "
       "choose"},
      {"source,target,dst\na,b,c\n", {}, {},
       "the header on line 1 names two target columns, `target` (column 2) and `dst` (column 3); pass --source and --target "
       "to choose"},
      {"src,dst,source\na,b,c\n", {}, {},
       "the header on line 1 names two source columns, `src` (column 1) and `source` (column 3); pass --source and --target "
       "to choose"},
      {"a,b\n1,2\n", "a", std::nullopt, "--source and --target name the endpoint columns together; give both"},
      {"a,b\n1,2\n", "a", "c", "--target `c`: no column has that name (the header has a, b)"},
      {"a,b\n1,2\n", "1", "3", "--target 3: the file has 2 columns"},
      {"1 2\n2 3\n", "x", "2", "--source `x`: the file has no header row to name it"},
      {"a,b\n1,2\n", "b", "2", "--source and --target name the same column 2"},
  };
  for (auto const& r : refusals) {
    SCOPED_TRACE(r.text);
    SniffOptions sniff;
    sniff.source_column = r.source;
    sniff.target_column = r.target;
    // The destination is the same in every round and is not cleaned up, which works because each
    // refusal must leave nothing there, as the last check of the loop confirms.
    auto got = read_edge_list(dir.write("r.csv", r.text), dir.path() / "refused", ImportOptions{}, sniff);
    ASSERT_FALSE(got);
    // A mistake in --source or --target is the option's, not the file's:
    // no list of the formats Orbel reads.
    std::string const expected = r.source || r.target
                                     ? fmt::format("{}: {}", (dir.path() / "r.csv").string(), r.message)
                                     : fmt::format("{}: not a graph file Orbel recognises. Read as an edge list: {}. "
                                                   "Supported: {}",
                                                   (dir.path() / "r.csv").string(), r.message, kSupportedFormats);
    // The whole text is compared, path included, so a change in the wording of a refusal has to be
    // made here too.
    EXPECT_EQ(got.error().text(), expected);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "refused"));
  }
}

// Tables as spreadsheets, R and pandas write them in European locales and
// for timed contacts, each against the writer's graph (every pair in its
// direction, with its properties). Once the semicolon file with decimal
// commas was read as comma-separated (`v0;v134;4` to `8551;follow`, the
// header a lone node), and `start,end` before `source,target` became the
// endpoints.
TEST(EdgeListsFromTools, LocaleAndTimedTablesImportAsTheWritersGraph) {
  // `name` is the trace label and also the file name, either of a fixture or of the file written
  // from `text`. The notes listed are required, but others may appear beside them.
  struct Case {
    char const* name;
    std::string text;  // empty: the fixture `name`
    std::uint64_t nodes;
    std::map<std::string, Cells> edges;
    std::vector<std::string> notes;  // among the import's notes
  };
  std::string const decimal = "column `weight` writes numbers with a decimal comma, so they are read as decimal points";
  // Both values are display texts with a decimal point, whatever mark the file uses: `4,8551` in
  // the file is expected as `4.8551`.
  auto wk = [](char const* w, char const* k) { return Cells{{"weight", w}, {"kind", k}}; };
  auto times = [](char const* a, char const* b) { return Cells{{"start", a}, {"end", b}}; };
  // The semicolon cases are hard because a comma also splits their rows evenly: `a;b;1,5` gives
  // the two fields `a;b;1` and `5`, while the semicolon gives a, b and 1,5. In R's table `NA`
  // stands in a column beside TRUE and FALSE, and is expected as that text, not as null. The later
  // cases turn to which header names win as endpoints when several could.
  Case const cases[] = {
      {"excel-european.csv", "", 4,
       {{"v0>v134", wk("4.8551", "follow")},
        {"v134>v7", wk("0.25", "like")},
        {"v7>v0", wk("12", "follow")},
        {"v7>v21", wk("3.5", "reply")},
        {"v21>v134", wk("-1.75", "follow")}},
       {"edge list: semicolon delimiter, header row, text IDs", "columns: source, target, weight, kind; edge weight `weight`",
        decimal}},
      {"r-write-csv2.csv", "", 4,
       {{"a>b", {{"weight", "1.5"}, {"seen", "TRUE"}}},
        {"b>c", {{"weight", "2"}, {"seen", "FALSE"}}},
        {"c>a", {{"weight", "0.25"}, {"seen", "NA"}}},
        {"c>d", {{"weight", "10.75"}, {"seen", "TRUE"}}}},
       {"edge list: semicolon delimiter, header row, text IDs", decimal}},
      // Every row with a decimal comma, so that comma splits each row in two.
      {"hand.csv", "source;target;weight;kind\nv0;v1;4,8551;follow\nv1;v2;0,5;like\nv2;v0;12,25;follow\n", 3,
       {{"v0>v1", wk("4.8551", "follow")}, {"v1>v2", wk("0.5", "like")}, {"v2>v0", wk("12.25", "follow")}},
       {"edge list: semicolon delimiter, header row, text IDs", decimal}},
      // No header: comma gives every line two fields too.
      {"bare.csv", "a;b;1,5\nb;c;2,25\nc;a;0,5\n", 3,
       {{"a>b", {{"weight", "1.5"}}}, {"b>c", {{"weight", "2.25"}}}, {"c>a", {{"weight", "0.5"}}}},
       {"edge list: semicolon delimiter, no header, text IDs",
        "column `weight` writes numbers with a decimal comma, so they are read as decimal points"}},
      // A comma-separated file keeps its commas, quoted semicolons and all.
      {"comma.csv", "source,target,note\na,b,\"x;y;z\"\nb,c,\"p;q;r\"\n", 3,
       {{"a>b", {{"note", "x;y;z"}}}, {"b>c", {{"note", "p;q;r"}}}},
       {"edge list: comma delimiter, header row, text IDs"}},
      {"contacts.csv", "start,end,source,target\n2024-01-01,2024-01-02,a,b\n2024-01-03,2024-01-04,b,c\n", 3,
       {{"a>b", times("2024-01-01", "2024-01-02")}, {"b>c", times("2024-01-03", "2024-01-04")}},
       {"the endpoints are `source` (column 3) and `target` (column 4), as the header names them; the other columns "
        "are edge properties"}},
      {"uv.csv", "u,v,source,target\n1,2,a,b\n3,4,b,c\n", 3,
       {{"a>b", {{"u", "1"}, {"v", "2"}}}, {"b>c", {{"u", "3"}, {"v", "4"}}}},
       {"the endpoints are `source` (column 3) and `target` (column 4), as the header names them; the other columns "
        "are edge properties"}},
      {"destination.csv", "weight,source,destination\n1.5,a,b\n2,b,c\n", 3,
       {{"a>b", {{"weight", "1.5"}}}, {"b>c", {{"weight", "2"}}}},
       {"the endpoints are `source` (column 2) and `destination` (column 3), as the header names them; the other "
        "column is an edge property",
        "columns: source, destination, weight; edge weight `weight`"}},
      {"origin.csv", "origin,target,w\na,b,1\nb,c,2\n", 3,
       {{"a>b", {{"w", "1"}}}, {"b>c", {{"w", "2"}}}}, {"columns: origin, target, w; edge weight `w`"}},
      {"weight-first.csv", "weight,origin,target\n1.5,a,b\n2,b,c\n", 3,
       {{"a>b", {{"weight", "1.5"}}}, {"b>c", {{"weight", "2"}}}},
       {"the endpoints are `origin` (column 2) and `target` (column 3), as the header names them; the other column "
        "is an edge property"}},
      // One end named, the other a column no rule names: its neighbour.
      {"weight-first-label.csv", "weight,source,place\n1.5,a,b\n2,b,c\n", 3,
       {{"a>b", {{"weight", "1.5"}}}, {"b>c", {{"weight", "2"}}}},
       {"the header names only the source column, `source` (column 2), so the target is the column after it, "
        "`place` (column 3); the other column is an edge property"}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // An empty text selects the stored fixture; otherwise the text is written into this round's
    // own directory, and both go through the same import.
    auto path = c.text.empty() ? std::filesystem::path(ORBEL_TEST_DATA) / "import" / c.name : dir.write(c.name, c.text);
    auto dest = dir.path() / "bundle";
    auto got = read_edge_list(path, dest, ImportOptions{}, SniffOptions{});
    ASSERT_TRUE(got) << got.error().display();
    auto ds = store::open_dataset(dest);
    ASSERT_TRUE(ds);
    // A header line taken for data would add its words as nodes, so the count is checked apart
    // from the edges.
    EXPECT_EQ((*ds)->node_count(), c.nodes);
    EXPECT_EQ(edge_cells(**ds, true), c.edges);
    // Every note is looked up by itself and the failure prints the full list, since a change of
    // wording is easier to see beside what the import really said.
    for (auto const& note : c.notes)
      EXPECT_NE(std::find(got->notes.begin(), got->notes.end(), note), got->notes.end())
          << note << "\n" << fmt::format("{}", fmt::join(got->notes, "\n"));
  }
}

// Header shapes from timed and typed tables, each generated from one
// reference graph: the endpoints are the pair the header names, else the
// first two, never a column of full dates or times or one a time word
// names (`year`, `ts`); four-digit integers are no years by their range.
// Columns: S source, T target, D date, Y year, U Unix time, W weight,
// R relation text, I integer property.
TEST(EdgeListsFromTools, TimeColumnsAreNoEndpointsWhileAnotherPairIs) {
  // `roles` has one letter per column, in column order, and has to match the header in length. It
  // drives the generated rows, while `weight` and `position_note` say what the import must report
  // about them.
  struct Shape {
    char const* header;  // empty: no header row
    char const* roles;
    char const* weight;  // the declared weight column, empty for none
    bool position_note = false;  // a note names the columns and the options
  };
  // Pairs of shapes differ in one respect: `source,target,from,to` and `start,end,source,target`
  // put the dates after or before the endpoints, and the two shapes without a header differ in a
  // leading date column. The last member is set where the endpoints were found by position and the
  // import has to mention the options that would change that.
  Shape const shapes[] = {
      {"from,to", "ST", ""},
      {"src,dst", "ST", ""},
      {"Target,Source", "TS", ""},
      {"id,label,source,kind,target", "IRSIT", ""},
      {"source,target,weight", "STW", "weight"},
      {"source,target,from,to", "STDD", ""},
      {"start,end,source,target", "DDST", ""},
      {"weight,source,destination", "WST", "weight"},
      {"u,v,w", "STW", "w"},
      {"label,dst,src", "RTS", ""},
      {"node1,node2,weight", "STW", "weight"},
      {"sender,receiver,timestamp", "STU", ""},
      {"id1\tid2\tcount", "STW", "count"},
      {"", "STW", "weight"},
      {"i,j,from,to,weight", "STDDW", "weight"},
      {"person1,person2,from,to", "STDD", "", true},
      {"start,end,i,j", "DDST", ""},
      {"head,relation,tail", "SRT", ""},
      {"timestamp,head,tail", "UST", ""},
      {"date,origin,destination", "DST", ""},
      {"ts,user_id,friend_id", "UST", "", true},
      {"year,citing,cited", "YST", "", true},
      {"source,target,year,weight", "STYW", "weight"},
      {"", "DST", "", true},
  };
  struct Edge {
    char const *s, *t;
  };
  // Five edges over four nodes, with `ann` as the source of two of them and `bob` and `cy` as
  // targets twice, so the endpoint columns hold repeated values.
  Edge const edges[] = {{"ann", "bob"}, {"bob", "cy"}, {"cy", "ann"}, {"ann", "cy"}, {"dee", "bob"}};
  TempDir dir;
  for (auto const& shape : shapes) {
    std::string const header = shape.header;
    SCOPED_TRACE(header.empty() ? std::string("no header, ") + shape.roles : header);
    // The delimiter follows the header: a tab if it contains one, else a comma. A shape without a
    // header is therefore comma-separated.
    char const sep = header.find('\t') != std::string::npos ? '\t' : ',';
    std::string text = header.empty() ? "" : header + "\n";
    std::vector<std::string> expected;
    for (std::size_t r = 0; r < std::size(edges); ++r) {
      std::string line;
      // Walks the letters up to the terminating NUL; the distance from the start is the column
      // number, used below to place separators and to vary the dates.
      for (char const* c = shape.roles; *c; ++c) {
        if (c != shape.roles) line += sep;
        switch (*c) {
          case 'S': line += edges[r].s; break;
          case 'T': line += edges[r].t; break;
          // Adding the column number makes two date columns differ within a row: for `STDD` the
          // first row has 2017-07-12 and 2017-07-13. With five rows and four columns at most the
          // day reaches 10 + 4 + 3 = 17, so it stays a valid two-digit day.
          case 'D': line += fmt::format("2017-07-{:02}", 10 + r + (c - shape.roles)); break;
          // Plain four-digit integers. For `year,citing,cited` the column is number 0 and runs
          // from 1998 to 2002; as the third column of `source,target,year,weight` it runs from
          // 2000 to 2004. Nothing but the header's word marks them as years.
          case 'Y': line += fmt::format("{}", 1998 + r + (c - shape.roles)); break;
          // One hour apart, so these are ten-digit integers that look like any other integer ID.
          case 'U': line += fmt::format("{}", 1'500'000'000 + 3600 * r); break;
          // Runs 0.5, 1.5 up to 4.5, so each weight is a fraction and the column cannot pass for
          // integer node IDs.
          case 'W': line += fmt::format("{}", 0.5 + static_cast<double>(r)); break;
          case 'R': line += r % 2 ? "knows" : "likes"; break;
          // Gives 3, 10, 17, 24 and 31, distinct in every row as IDs would be. In the shape
          // `id,label,source,kind,target` two such columns surround the named endpoints and must
          // not be chosen.
          case 'I': line += fmt::format("{}", 7 * r + 3); break;
        }
      }
      text += line + "\n";
      expected.push_back(std::string(edges[r].s) + ">" + edges[r].t);
    }
    auto dest = dir.path() / "timed";
    std::filesystem::remove_all(dest);
    auto got = read_edge_list(dir.write("timed.csv", text), dest, ImportOptions{}, SniffOptions{});
    ASSERT_TRUE(got) << got.error().display();
    auto ds = store::open_dataset(dest);
    ASSERT_TRUE(ds);
    std::vector<std::string> pairs;
    // Walks the edges by number instead of using edge_cells, so the comparison also requires that
    // edges are stored in file order.
    for (std::uint64_t e = 0; e < (*ds)->edge_count(); ++e)
      pairs.push_back(store::node_id_text(**ds, (*ds)->src()[e]) + ">" + store::node_id_text(**ds, (*ds)->dst()[e]));
    EXPECT_EQ(pairs, expected) << text;
    auto columns = std::find_if(got->notes.begin(), got->notes.end(), [](auto const& n) { return n.starts_with("columns: "); });
    ASSERT_NE(columns, got->notes.end());
    // Dereferencing the pointer tests its first character, which is NUL when the shape declares no
    // weight.
    std::string const weight = *shape.weight ? fmt::format("; edge weight `{}`", shape.weight) : std::string();
    // Without a declared weight the columns note must not mention one anywhere, so a year or a
    // Unix time promoted to edge weight fails here. With one, the note must end in that name.
    EXPECT_TRUE(weight.empty() ? columns->find("edge weight") == std::string::npos : columns->ends_with(weight))
        << *columns;
    bool const named_options = std::any_of(got->notes.begin(), got->notes.end(), [](auto const& n) {
      return n.find("pass --source and --target to choose others") != std::string::npos;
    });
    // Compared as equal in both directions: the hint must appear where the endpoints were a guess
    // and stay away where the header settles them.
    EXPECT_EQ(named_options, shape.position_note) << fmt::format("{}", fmt::join(got->notes, "\n"));
  }
}

// Numbers as spreadsheets, pandas and R write them, each read as the writer
// meant or refused naming the line with both readings and the option that
// picks one. Once a German sheet's `5.780,31` dropped the weight column to
// text, and `1.000`, `250.000` became 1 and 250 without a word.
TEST(EdgeListsFromTools, NumbersAsSpreadsheetsWriteThem) {
  // An empty `weights` marks a refusal, and then `message` is the complete error after the path.
  // Otherwise `message` is one note among those the import gives, and the weights are listed in
  // edge order.
  struct Case {
    char const* name;
    std::string text;
    std::optional<DecimalMark> decimal;  // --decimal
    std::vector<double> weights;         // empty: refused
    std::string message;                 // the refusal, or a note the import gives
  };
  std::string const lines = [] {
    std::string t = "source;target;weight;n\n";
    for (int i = 0; i < 20040; ++i) t += fmt::format("v{};v{};{},5;{}\n", i % 97, i % 89, i % 7, i % 5);
    return t;
  }();
  std::string const plain_lines = [] {
    std::string t;
    for (int i = 0; i < 20040; ++i) t += fmt::format("v{} v{} {}\n", i % 97, i % 89, i % 7);
    return t;
  }();
  // Expected weights of the long table: row i holds `i % 7` followed by `,5`, so row 9 is 2.5, and
  // the appended row's value comes last. Rows written before the late value must keep their values
  // when the column is reread.
  auto tail = [&](double from) {
    std::vector<double> w;
    for (int i = 0; i < 20040; ++i) w.push_back(i % 7 + 0.5);
    w.push_back(from);
    return w;
  };
  // What settles a reading is evidence: in `5.780,31` the last mark must be the decimal one, and
  // `1.234.567` repeats its point, so the point can only group digits. `1.000`, `250.000` and
  // `1.500` fit both readings and need an option or another column, such as `x` with its `0,5`.
  // The English values are quoted, since their grouping comma is also the delimiter.
  Case const cases[] = {
      {"de-DE", "source;target;weight\na;b;5.780,31\nb;c;1.234.567\nc;a;-0,5\n", {}, {5780.31, 1234567, -0.5},
       "column `weight` writes numbers with a decimal comma and `.` between digit groups, so they are read as "
       "decimal points"},
      {"de-CH", "source;target;weight\na;b;5'780.31\nb;c;1'234'567\nc;a;0.5\n", {}, {5780.31, 1234567, 0.5},
       "column `weight` writes numbers with a decimal point and `'` between digit groups"},
      {"fr-FR", "source;target;weight\na;b;5\u00a0780,31\nb;c;1\u202f234\u202f567\nc;a;0,5\n", {},
       {5780.31, 1234567, 0.5},
       "column `weight` writes numbers with a decimal comma and spaces between digit groups, so they are read as "
       "decimal points"},
      {"en-US", "source,target,weight\na,b,\"5,780.31\"\nb,c,\"1,234,567\"\nc,a,0.5\n", {}, {5780.31, 1234567, 0.5},
       "column `weight` writes numbers with a decimal point and `,` between digit groups"},
      {"pandas decimal comma", "source;target;weight\na;b;0,5\nb;c;7,702307224410898e-05\nc;a;-1,5e+06\n", {},
       {0.5, 7.702307224410898e-05, -1.5e6},
       "column `weight` writes numbers with a decimal comma, so they are read as decimal points"},
      {"two readings", "source;target;weight\na;b;1.000\nb;c;250.000\nc;a;1.500\n", {}, {},
       "line 2: `1.000` in column `weight` reads as 1 with a decimal point or as 1000 with a decimal comma and `.` "
       "between digit groups, and no other number in the file tells which; pass --decimal point or --decimal comma"},
      {"--decimal comma", "source;target;weight\na;b;1.000\nb;c;250.000\nc;a;1.500\n", DecimalMark::Comma,
       {1000, 250000, 1500}, "columns: source, target, weight; edge weight `weight`"},
      {"--decimal point", "source;target;weight\na;b;1.000\nb;c;250.000\nc;a;1.500\n", DecimalMark::Point,
       {1, 250, 1.5}, "columns: source, target, weight; edge weight `weight`"},
      {"another column tells", "source;target;weight;x\na;b;1.000;0,5\nb;c;250.000;1\nc;a;1.500;2\n", {},
       {1000, 250000, 1500},
       "column `weight` writes numbers with a decimal comma and `.` between digit groups, so they are read as "
       "decimal points (as the file's other numbers do; pass --decimal point to read them otherwise)"},
      {"late grouped value", lines + "a;b;5.780,31;1\n", {}, tail(5780.31),
       "line 20042 has `5.780,31` in column `weight`, so the column is float64 read with a decimal comma and `.` "
       "between digit groups"},
      // The weights' decimal commas tell that `.` groups digits.
      {"late point in an integer column", lines + "a;b;1,5;1.234\n", {}, tail(1.5),
       "line 20042 has `1.234` in column `n`, so the column is int64 read with a decimal comma and `.` between digit "
       "groups"},
      {"late point, nothing tells", plain_lines + "a b 1.234\n", {}, {},
       "line 20041: `1.234` in column `weight` reads as 1.234 with a decimal point or as 1234 with a decimal comma "
       "and `.` between digit groups, and no other number in the file tells which; pass --decimal point or "
       "--decimal comma"},
      {"R write.table(dec=\",\")", "\"from\" \"to\" \"weight\"\n\"a\" \"b\" 1,5\n\"b\" \"c\" -2,25\n\"c\" \"a\" 3\n", {},
       {1.5, -2.25, 3}, "edge list: whitespace delimiter, header row, text IDs"},
      {"R semicolons without a header", "\"a\";\"b\";1,5;\"Müller, Hans\"\n\"b\";\"c\";2,5;\"x, y\"\n\"c\";\"a\";3;\"z\"\n",
       {}, {1.5, 2.5, 3}, "edge list: semicolon delimiter, no header, text IDs"},
      {"spaces and decimal commas", "a b 1,5\nb c 2,5\nc a 3,25\n", {}, {1.5, 2.5, 3.25},
       "edge list: whitespace delimiter, no header, text IDs"},
  };
  TempDir dir;
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto const path = dir.write("numbers.csv", c.text);
    auto const dest = dir.path() / "numbers";
    std::filesystem::remove_all(dest);
    SniffOptions sniff;
    // Set only when the case names a mark; otherwise the default stays and the reader has to find
    // the number form from the file.
    if (c.decimal) sniff.number_forms = forms_of_mark(*c.decimal);
    auto got = read_edge_list(path, dest, ImportOptions{}, sniff);
    // Refusals end here, because the checks below need a bundle. The text is the path and the
    // message alone, without the list of supported formats that an unrecognised file gets.
    if (c.weights.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().text(), fmt::format("{}: {}", path.string(), c.message));
      continue;
    }
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_NE(std::find(got->notes.begin(), got->notes.end(), c.message), got->notes.end())
        << fmt::format("{}", fmt::join(got->notes, "\n"));
    auto ds = store::open_dataset(dest);
    ASSERT_TRUE(ds);
    // Reads the weight the dataset declares, not the property column, so a weight column that fell
    // back to text is caught as having none.
    auto const weight = (*ds)->weight();
    ASSERT_TRUE(weight) << "no weight declared";
    // Fatal, since the loop below indexes both sequences by the same number.
    ASSERT_EQ(weight->size(), c.weights.size());
    // Weights are held as float, so the expected double is narrowed the same way and can be
    // compared exactly. 5780.31 has no exact float, and comparing it as a double would fail
    // although the import is right.
    for (std::size_t e = 0; e < c.weights.size(); ++e)
      EXPECT_EQ((*weight)[e], static_cast<float>(c.weights[e])) << "edge " << e;
  }
}

// Integers past the 64-bit range stay apart: as doubles two of them would
// be one value.
TEST(EdgeListsFromTools, IntegersPast64BitsStayApart) {
  TempDir dir;
  // The first value is 2 to the power of 64, one past the largest unsigned 64-bit integer. Doubles
  // of that size lie thousands apart, so this value and the next one would both become the same
  // double.
  std::string early = "a b 18446744073709551616\nb c 18446744073709551617\nc a 3\n";
  std::string late;
  for (int i = 0; i < 20040; ++i) late += fmt::format("v{} v{} {}\n", i % 31, i % 37, i);
  late += "a b 18446744073709551616\nb c 18446744073709551617\n";
  // Both files must end with the same two texts and differ in the note: one speaks of the column
  // as a whole, the other names the line that changed its type.
  for (auto const& [text, note] :
       {std::pair{early, std::string("column `col3` holds integers past the 64-bit range (`18446744073709551616`), so it "
                                     "is text, which keeps every value exact")},
        std::pair{late, std::string("line 20041 has `18446744073709551616` in column `weight`, an integer past the "
                                    "64-bit range, so the column is text, which keeps every value exact")}}) {
    auto const dest = dir.path() / "wide";
    std::filesystem::remove_all(dest);
    auto got = read_edge_list(dir.write("wide.txt", text), dest, ImportOptions{}, SniffOptions{});
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_NE(std::find(got->notes.begin(), got->notes.end(), note), got->notes.end())
        << fmt::format("{}", fmt::join(got->notes, "\n"));
    auto ds = store::open_dataset(dest);
    ASSERT_TRUE(ds);
    std::set<std::string> values;
    // The prefix is the 19 digits the two wide values share, so it picks them out from among the
    // small integers. A value that went through a double would print in another form or leave one
    // entry in the set instead of two.
    for (auto const& [pair, cells] : edge_cells(**ds, true))
      for (auto const& [name, value] : cells)
        if (value && value->starts_with("1844674407370955161")) values.insert(*value);
    EXPECT_EQ(values, (std::set<std::string>{"18446744073709551616", "18446744073709551617"}));
  }
}

// A negative integer beside integers past the int64 range: no one 64-bit
// type holds them, so the column is text and every value stays apart, in
// the sample that types the columns and past it.
TEST(EdgeListsFromTools, NegativeIntegersBesideOnesPastInt64StayApart) {
  TempDir dir;
  // 9223372036854775808 is one more than the largest int64. An unsigned type holds it but not -1,
  // and a signed type holds -1 but not it.
  std::string early = "a b -1\nb c 9223372036854775808\nc a 9223372036854775809\n";
  std::string late;
  for (int i = 0; i < 20040; ++i) late += fmt::format("v{} v{} {}\n", i % 31, i % 37, i);
  late += "a b 9223372036854775808\nb c -1\nc a 9223372036854775809\n";
  for (auto const& [text, note] :
       {std::pair{early, std::string("column `col3` holds negative integers (`-1`) and integers past the int64 range "
                                     "(`9223372036854775808`), which no one 64-bit integer type holds, so it is text, "
                                     "which keeps every value exact")},
        std::pair{late, std::string("line 20042 has `-1` in column `weight`, a negative integer in a column of "
                                    "integers past the int64 range, which no one 64-bit integer type holds, so the "
                                    "column is text, which keeps every value exact")}}) {
    auto const dest = dir.path() / "mixed";
    std::filesystem::remove_all(dest);
    auto got = read_edge_list(dir.write("mixed.txt", text), dest, ImportOptions{}, SniffOptions{});
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_NE(std::find(got->notes.begin(), got->notes.end(), note), got->notes.end())
        << fmt::format("{}", fmt::join(got->notes, "\n"));
    auto ds = store::open_dataset(dest);
    ASSERT_TRUE(ds);
    std::set<std::string> values;
    // The values have no common prefix to filter by, so the three appended pairs are picked by
    // name. The long file's other rows join nodes whose names start with `v` and cannot be
    // mistaken for them.
    for (auto const& [pair, cells] : edge_cells(**ds, true))
      if (pair == "a>b" || pair == "b>c" || pair == "c>a")
        for (auto const& [name, value] : cells)
          if (value) values.insert(*value);
    EXPECT_EQ(values, (std::set<std::string>{"-1", "9223372036854775808", "9223372036854775809"}));
  }
}

// Excel's and old programs' habits: a `sep=;` first line names the
// delimiter, Windows-1252 and UTF-16 text is named with how to convert it, and line
// ends of a carriage return alone are told as such.
TEST(EdgeListsFromTools, ExcelSeparatorLineEncodingsAndLineEnds) {
  TempDir dir;
  // Besides the separator line this has Windows line ends. A carriage return left in place would
  // show up in the column name `weight` or in its values, and the exact comparison below would
  // fail.
  auto const excel = dir.write("excel.csv", "sep=;\r\nsource;target;weight\r\na;b;1,5\r\nb;c;2\r\n");
  auto got = read_edge_list(excel, dir.path() / "excel", ImportOptions{}, SniffOptions{});
  ASSERT_TRUE(got) << got.error().display();
  auto ds = store::open_dataset(dir.path() / "excel");
  ASSERT_TRUE(ds);
  EXPECT_EQ(edge_cells(**ds, true),
            (std::map<std::string, Cells>{{"a>b", {{"weight", "1.5"}}}, {"b>c", {{"weight", "2"}}}}));
  EXPECT_NE(std::find(got->notes.begin(), got->notes.end(), "the first line `sep=;` names the delimiter, as Excel writes it"),
            got->notes.end());

  // The umlaut is the single byte 0xFC, on the third line, as the refusal must say. The
  // hexadecimal escape ends at the `l`, which is no hex digit; a letter from a to f right after it
  // would be read as part of the escape.
  auto const latin = dir.write("latin.csv", "source;target\nann;bob\nM\xFCller;ann\n");
  got = read_edge_list(latin, dir.path() / "latin", ImportOptions{}, SniffOptions{});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(),
            latin.string() +
                ": line 3: the byte 0xFC is not UTF-8; the file is likely Windows-1252 or Latin-1 (as Excel's CSV and "
                "R write them in Western Europe): save it as \"CSV UTF-8\" or convert it (iconv -f WINDOWS-1252 -t "
                "UTF-8)");
  // UTF-16 without a byte-order mark is named in every script, not only where
  // ASCII text leaves a NUL in every other byte.
  auto utf16 = [](std::u16string_view text, bool little) {
    std::string out;
    for (char16_t u : text) {
      char const lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
      out += little ? lo : hi;
      out += little ? hi : lo;
    }
    return out;
  };
  // ASCII, Cyrillic and Chinese text, the last with an emoji that takes a surrogate pair. In the
  // Cyrillic letters the high byte is 04, not NUL, so NUL bytes are left to the comma and the line
  // feed.
  for (std::u16string_view text : {std::u16string_view(u"source,target\nann,bob\nbob,cid\n"),
                                   std::u16string_view(u"\u0438\u0441\u0442,\u0446\u0435\u043b\u044c\n"
                                                       u"\u041c\u043e\u0441\u043a\u0432\u0430,\u0420\u0438\u043c\n"),
                                   std::u16string_view(u"\u8d77\u70b9,\u7ec8\u70b9\n\u5317\u4eac,\u4e0a\u6d77\n"
                                                       u"\U0001F600,\u4e0a\u6d77\n")}) {
    for (bool little : {true, false}) {
      auto const path = dir.write("utf16.csv", utf16(text, little));
      got = read_edge_list(path, dir.path() / "utf16", ImportOptions{}, SniffOptions{});
      ASSERT_FALSE(got);
      // Looks for the sentence inside the error instead of comparing all of it, so the text around
      // it is free to change.
      EXPECT_NE(got.error().text().find("the file is UTF-16 text (as Excel saves \"Unicode Text\"), not UTF-8; save it "
                                        "as \"CSV UTF-8\" or convert it (iconv -f UTF-16 -t UTF-8)"),
                std::string::npos)
          << got.error().text();
    }
  }
  // Without a line feed the whole file is one line to a reader that splits on line feeds, which is
  // why it needs a message of its own.
  auto const mac = dir.write("mac.csv", "source,target\ra,b\rb,c\r");
  got = read_edge_list(mac, dir.path() / "mac", ImportOptions{}, SniffOptions{});
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().text().find("the lines end in a carriage return alone (as old Mac programs write them)"),
            std::string::npos)
      << got.error().text();
}

// Other tools' shapes that are no edge list are refused with the supported
// formats, not read as a wrong graph: networkx's adjacency lists (the
// multiline one once gave 1,203 nodes for 300) and DOT files.
TEST(EdgeListsFromTools, AdjacencyListsAndDotAreRefused) {
  struct Case {
    std::string name;
    std::string text;  // empty: the fixture `name`
    std::string reason;
  };
  // The line is where the list itself begins: 4 in the fixture, after its heading, and 1 in the
  // text written without a heading.
  auto multiline = [](int line) {
    return fmt::format("each node's line gives its neighbour count and one line follows per neighbour, as networkx's "
                       "write_multiline_adjlist writes them (from line {}): an adjacency list, not an edge list",
                       line);
  };
  // The short multiline text reads: node 1 has 2 neighbours, 2 and 3; node 2 has 1, which is 3;
  // node 3 has 0. Taken as an edge list, its count lines would be false edges. Texts with NUL
  // bytes are built with an explicit length or by appending the character, because a plain literal
  // would end at the first NUL.
  Case const cases[] = {
      {"networkx-multiline-adjlist.txt", "", multiline(4)},
      {"networkx-adjlist.txt", "",
       "the `# GMT` heading (line 2) and the lines of a node and all its neighbours are networkx's write_adjlist: an "
       "adjacency list, not an edge list"},
      // generate_multiline_adjlist without the heading, and without data.
      {"multiline.txt", "1 2\n2\n3\n2 1\n3\n3 0\n", multiline(1)},
      {"graph-tool.dot", "digraph G {\n  0;\n  1;\n  0 -> 1 ;\n}\n",
       "the file begins `digraph G {` on line 1, a graph in the DOT language (as Graphviz, graph-tool and igraph write "
       "it); DOT is not supported"},
      {"igraph.dot", "/* Created by igraph */\ngraph {\n  0;\n  0 -- 1;\n}\n",
       "the file begins `graph {` on line 2, a graph in the DOT language (as Graphviz, graph-tool and igraph write "
       "it); DOT is not supported"},
      // graph-tool writes a boolean property as a raw byte, NUL for false.
      {"bool.dot", std::string("digraph G {\n0 -> 1 [flag=\"") + '\0' + "\"];\n}\n",
       "the file begins `digraph G {` on line 1, a graph in the DOT language (as Graphviz, graph-tool and igraph write "
       "it); DOT is not supported"},
      // Excel's "Unicode Text", with its byte-order mark and without one.
      {"unicode.txt", std::string("\xff\xfe" "a\0\t\0b\0\n\0", 12),
       "the file is UTF-16 text (as Excel saves \"Unicode Text\"), not UTF-8; save it as \"CSV UTF-8\" or convert it "
       "(iconv -f UTF-16 -t UTF-8)"},
      {"bare-utf16.txt", std::string("a\0\t\0b\0\n\0c\0\t\0d\0\n\0", 16),
       "the file is UTF-16 text (as Excel saves \"Unicode Text\"), not UTF-8; save it as \"CSV UTF-8\" or convert it "
       "(iconv -f UTF-16 -t UTF-8)"},
      {"binary.txt", std::string("a b\n\0\0\x01\x02\n", 9), "the file contains NUL bytes (the first on line 2), so it is not text"},
      {"strict.gv", "strict digraph \"g\" {\na -> b\n}\n",
       "the file begins `strict digraph \"g\" {` on line 1, a graph in the DOT language (as Graphviz, graph-tool and "
       "igraph write it); DOT is not supported"},
  };
  TempDir dir;
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = c.text.empty() ? std::filesystem::path(ORBEL_TEST_DATA) / "import" / c.name : dir.write(c.name, c.text);
    auto got = read_edge_list(path, dir.path() / "refused", ImportOptions{}, SniffOptions{});
    ASSERT_FALSE(got);
    // The list of formats is spelled out here, while the refusal test above takes it from
    // `kSupportedFormats`. Adding a format changes this sentence, and this is where the test asks
    // for the new text.
    EXPECT_EQ(got.error().text(),
              fmt::format("{}: not a graph file Orbel recognises. Read as an edge list: {}. Supported: {}",
                          path.string(), c.reason,
                          "edge list (.txt .csv .tsv .edges .el, whitespace / tab / comma / semicolon separated, "
                          "optional header and # or % comments), GraphML (.graphml), GEXF (.gexf), GML (.gml), "
                          "Pajek (.net), node-link JSON (.json) and table-set manifests (graph.json); any of them "
                          "may be gzip-compressed (.gz)"));
  }
  // Two-column lists that only resemble the multiline form still import.
  for (std::string text : {"a 1\nb 1\n", "1 2\n3 4\n", "a 0\nb 0\nc 0\n"}) {
    // Each of these nearly fits the multiline form. `a 1` would announce one neighbour line, but
    // `b 1` has two fields. `a 0`, `b 0`, `c 0` could even be three nodes without neighbours, and
    // is still expected to import as edges to a node `0`.
    auto got = read_edge_list(dir.write("ok.txt", text), dir.path() / "ok", ImportOptions{}, SniffOptions{});
    EXPECT_TRUE(got) << text << got.error().display();
    // Clears the shared destination for the next text.
    std::filesystem::remove_all(dir.path() / "ok");
  }
}

// A file the peer writes fresh: the import holds its nodes, its edges and
// each edge's attributes.
void expect_peer_graph(char const* writer, char const* file) {
  TempDir dir;
  // The peer gets the writer's name and the directory, writes its file there and prints the graph
  // it holds as JSON. `nodes` is a count and `edges` an array whose items are source, target and
  // an object of attributes.
  auto out = test::run_peer(test::kPython, "import", "edgelist_writers.py", std::string(writer) + " " + dir.path().string());
  // The function returns void so that the fatal checks can be used. They leave this helper and not
  // the test that called it, so a caller that went on afterwards would have to check for failure
  // itself.
  ASSERT_TRUE(out) << writer << " peer failed";
  auto expected = nlohmann::json::parse(*out);
  auto dest = dir.path() / "bundle";
  auto got = read_edge_list(dir.path() / file, dest, ImportOptions{}, SniffOptions{});
  ASSERT_TRUE(got) << got.error().display();
  auto ds = store::open_dataset(dest);
  ASSERT_TRUE(ds);
  EXPECT_EQ((*ds)->node_count(), expected["nodes"].get<std::uint64_t>());
  EXPECT_EQ((*ds)->edge_count(), expected["edges"].size());
  auto cells = edge_cells(**ds);
  for (auto const& e : expected["edges"]) {
    auto a = e[0].get<std::string>(), b = e[1].get<std::string>();
    // Must be built exactly as edge_cells builds its undirected key, with the smaller text first.
    // Parallel edges would share a key, so attributes can be compared this way only for a peer
    // graph with one edge per pair.
    auto key = std::min(a, b) + " " + std::max(a, b);
    // Checked before indexing, because operator[] on the map would quietly create the missing
    // edge.
    ASSERT_TRUE(cells.contains(key)) << key;
    for (auto const& [name, value] : e[2].items()) {
      // A column the import lacks comes back from operator[] as an empty optional, so the next
      // check reports a missing column and a null value alike. Columns that the peer does not list
      // are not looked at.
      auto const& cell = cells[key][name];
      ASSERT_TRUE(cell) << key << " " << name;
      // Numbers are compared by value, so `2` in the bundle equals 2.0 from the peer. Booleans
      // must print as `true` or `false`, and whatever remains is taken as a string.
      if (value.is_number()) EXPECT_EQ(std::stod(*cell), value.get<double>()) << key << " " << name;
      else if (value.is_boolean()) EXPECT_EQ(*cell, value.get<bool>() ? "true" : "false") << key << " " << name;
      else EXPECT_EQ(*cell, value.get<std::string>()) << key << " " << name;
    }
  }
}

TEST(EdgeListsFromTools, NetworkxPeerWriteEdgelistWithData) {
  // The helper returns an empty string when the module is present and otherwise the reason, which
  // becomes the skip message. The stored fixtures above still cover the format on a machine
  // without the module.
  if (auto missing = test::python_module_missing("networkx"); !missing.empty()) GTEST_SKIP() << missing;
  expect_peer_graph("networkx", "edges.txt");
}

TEST(EdgeListsFromTools, PandasPeerToCsvWithItsIndex) {
  if (auto missing = test::python_module_missing("pandas"); !missing.empty()) GTEST_SKIP() << missing;
  expect_peer_graph("pandas", "edges.csv");
}

// Differs from the test before it only in the writer's name: the peer writes the same file name,
// and the import gets no option that would reveal the locale.
TEST(EdgeListsFromTools, PandasPeerToCsvInAEuropeanLocale) {
  if (auto missing = test::python_module_missing("pandas"); !missing.empty()) GTEST_SKIP() << missing;
  expect_peer_graph("pandas-eu", "edges.csv");
}

// Shapes only their writer explains, each file written by that writer
// (tests/import/peers/shape_writers.py): every edge in file order with its
// columns' texts, and the guess the file does not force named among the
// decisions.
TEST(EdgeListsFromTools, ShapesPeerWritersImportAsTheirGraph) {
  // The skip leaves the test at the first missing module, before the peer that needs both is
  // started.
  for (char const* module : {"pandas", "numpy"})
    if (auto missing = test::python_module_missing(module); !missing.empty()) GTEST_SKIP() << missing;
  TempDir dir;
  auto listed = test::run_peer(test::kPython, "import", "shape_writers.py", dir.path().string());
  ASSERT_TRUE(listed) << "the shape writers peer failed";
  auto const files = nlohmann::json::parse(*listed);
  // Without this an empty list would run no round of the loop and the test would pass having
  // checked nothing.
  ASSERT_FALSE(files.empty());
  for (auto const& f : files) {
    auto const name = f["file"].get<std::string>();
    SCOPED_TRACE(name);
    auto dest = dir.path() / (name + ".bundle");
    // A file whose shape shows only past the sample says where it ends.
    ImportOptions options;
    // The key may be absent or null, and then the default sample size stays. A given size moves
    // the end of the sample, so a short file can test what happens after the column types have
    // been chosen.
    if (f.contains("sample_bytes") && !f["sample_bytes"].is_null())
      options.edge_list_sample_bytes = f["sample_bytes"].get<std::size_t>();
    auto got = read_edge_list(dir.path() / name, dest, options, SniffOptions{});
    ASSERT_TRUE(got) << got.error().display();
    auto ds = store::open_dataset(dest);
    ASSERT_TRUE(ds);
    auto const& d = **ds;
    auto const& table = d.edge_props();
    std::vector<std::uint64_t> rows(d.edge_count());
    for (std::uint64_t e = 0; e < rows.size(); ++e) rows[e] = e;
    // One entry per edge number instead of per pair, so parallel edges keep their own values and
    // can be compared in file order.
    std::vector<Cells> cells(d.edge_count());
    for (std::size_t k = 0; k < table.fields().size(); ++k) {
      auto values = store::property_values_for_rows(table, k, rows);
      ASSERT_TRUE(values) << values.error().display();
      for (auto const& [row, text] : *values) cells[row][table.fields()[k].name] = text;
    }
    auto const& want = f["edges"];
    // Fatal, because the loop below uses the peer's index on the dataset as well.
    ASSERT_EQ(d.edge_count(), want.size()) << fmt::format("{}", fmt::join(got->notes, "\n"));
    for (std::size_t e = 0; e < want.size(); ++e) {
      EXPECT_EQ(store::node_id_text(d, d.src()[e]), want[e][0].get<std::string>()) << "edge " << e;
      EXPECT_EQ(store::node_id_text(d, d.dst()[e]), want[e][1].get<std::string>()) << "edge " << e;
      // Goes through the columns the peer lists for this edge. Further columns in the import do
      // not fail the test, but a listed one has to exist even where its value is null.
      for (auto const& [column, text] : want[e][2].items()) {
        ASSERT_TRUE(cells[e].contains(column)) << "edge " << e << " has no column " << column;
        // JSON null stands for a missing value and must differ from an empty string, so it becomes
        // an empty optional and not a text.
        std::optional<std::string> const expected =
            text.is_null() ? std::nullopt : std::optional<std::string>(text.get<std::string>());
        EXPECT_EQ(cells[e][column], expected) << "edge " << e << " " << column;
      }
    }
    // The peer has to give `decision` for every file, null where there is none: the JSON is const
    // here, and nlohmann's operator[] does not allow a missing key on a const object. That is also
    // why the optional `sample_bytes` is tested with contains first.
    if (!f["decision"].is_null()) {
      auto const kind = f["decision"].get<std::string>();
      EXPECT_TRUE(std::any_of(got->decisions.begin(), got->decisions.end(),
                              [&](Decision const& x) { return x.kind == kind; }))
          << "no `" << kind << "` decision among " << fmt::format("{}", fmt::join(got->notes, "\n"));
    }
  }
}

// R's write.table escapes inner quotes with a backslash by default
// (tests/import/peers/escape_writers.R): under every separator the import
// is the frame R wrote, edge by edge, as R's read.table reads the
// space-separated file.
TEST(EdgeListsFromTools, RPeerEscapedQuotesReadAsTheFrame) {
  std::string const rscript = test::find_on_path("Rscript");
  if (rscript.empty()) GTEST_SKIP() << "Rscript is not installed (scripts/install-peers.sh installs r-base-core)";
  TempDir dir;
  auto run = test::run_program(
      {rscript, (test::source_dir() / "tests" / "import" / "peers" / "escape_writers.R").string(), dir.path().string()});
  // The result is empty when the program could not be started and carries an exit status
  // otherwise, so both are tested before the output is used, and the message tells them apart.
  ASSERT_TRUE(run && run->status == 0) << (run ? run->err : std::string("Rscript did not start"));
  // Each entry is source, `>`, target, `:` and weight, in the row order of R's frame. The names
  // contain quotes, commas and blanks, so for each separator some name can be split wrongly.
  std::vector<std::string> const want = {"say \"hi\">ann:1.5", "ann>x \"y\", z:2", "\"quoted\">bob:3.25",
                                         "bob, jr>cy \"c\":4"};
  // The script prints the names of the files it wrote, and reading them with >> splits on white
  // space, so a file name must not contain a blank.
  std::istringstream names(run->out);
  std::size_t files = 0;
  for (std::string name; names >> name; ++files) {
    SCOPED_TRACE(name);
    auto dest = dir.path() / (name + ".bundle");
    auto got = read_edge_list(dir.path() / name, dest, ImportOptions{}, SniffOptions{});
    ASSERT_TRUE(got) << got.error().display();
    auto ds = store::open_dataset(dest);
    ASSERT_TRUE(ds);
    auto const& d = **ds;
    std::vector<std::uint64_t> rows(d.edge_count());
    for (std::uint64_t e = 0; e < rows.size(); ++e) rows[e] = e;
    // Column 0 is taken to be the weight, the one column besides the endpoints in the expected
    // strings.
    auto weights = store::property_values_for_rows(d.edge_props(), 0, rows);
    ASSERT_TRUE(weights) << weights.error().display();
    std::vector<std::string> edges;
    for (auto const& [row, text] : *weights)
      edges.push_back(store::node_id_text(d, d.src()[row]) + ">" + store::node_id_text(d, d.dst()[row]) + ":" +
                      text.value_or("null"));
    EXPECT_EQ(edges, want);
  }
  // The loop runs over whatever the script printed, so this makes sure that every separator was
  // really tried.
  EXPECT_EQ(files, 4u);
}

// KONECT bipartite files against networkx's bipartite multigraph built from
// the same rows (tests/import/peers/konect_bipartite.py): the same nodes on
// the same sides, and every edge between them as often.
TEST(EdgeListsFromTools, KonectBipartitePeerNetworkxGraph) {
  if (auto missing = test::python_module_missing("networkx"); !missing.empty()) GTEST_SKIP() << missing;
  TempDir dir;
  std::string timed = "% bip positive\n% 40 7 9\n";
  // The multipliers share no factor with 7 and 9, so all 7 left and all 9 right nodes occur, as
  // the second heading line states: i = 0 gives 1 and 1, i = 1 gives 6 and 8. A pair would first
  // repeat after 63 rows, so the 40 edges here are distinct.
  for (int i = 0; i < 40; ++i)
    timed += fmt::format("{}\t{}\t1\t{}\n", 1 + (i * 5) % 7, 1 + (i * 7) % 9, 1230000000 + 60 * i);
  std::filesystem::path const files[] = {std::filesystem::path(ORBEL_TEST_DATA) / "import" / "konect_bip.txt",
                                         dir.write("out.timed", timed)};
  for (auto const& path : files) {
    SCOPED_TRACE(path.filename().string());
    auto listed = test::run_peer(test::kPython, "import", "konect_bipartite.py", path.string());
    ASSERT_TRUE(listed) << "the KONECT bipartite peer failed";
    auto const peer = nlohmann::json::parse(*listed);
    auto dest = dir.path() / (path.filename().string() + ".bundle");
    auto got = read_edge_list(path, dest, ImportOptions{}, SniffOptions{});
    ASSERT_TRUE(got) << got.error().display();
    auto ds = store::open_dataset(dest);
    ASSERT_TRUE(ds);
    auto const& d = **ds;
    // Multisets, so that an edge given twice must be imported twice; plain sets would hide a
    // merged duplicate. They also make the comparison independent of the order in which either
    // side lists things.
    std::multiset<std::string> want_nodes, want_edges, nodes, edges;
    // Both sides number their nodes from 1, so left 1 and right 1 are different nodes and are told
    // apart as `L1` and `R1`. Each entry also carries its side, which gives `L1 left`.
    for (auto const& n : peer["nodes"])
      want_nodes.insert((n[0] == "left" ? "L" : "R") + n[1].get<std::string>() + " " + n[0].get<std::string>());
    for (auto const& e : peer["edges"]) want_edges.insert("L" + e[0].get<std::string>() + " R" + e[1].get<std::string>());
    // Makes sure that property 0, read just below, is the side and that no other node column was
    // invented.
    ASSERT_EQ(d.node_props().fields().size(), 1u);
    std::vector<std::uint64_t> rows(d.node_count());
    for (std::uint64_t i = 0; i < rows.size(); ++i) rows[i] = i;
    auto sides = store::property_values_for_rows(d.node_props(), 0, rows);
    ASSERT_TRUE(sides) << sides.error().display();
    for (auto const& [row, side] : *sides)
      nodes.insert(store::node_id_text(d, static_cast<std::uint32_t>(row)) + " " + side.value_or("null"));
    for (std::uint64_t e = 0; e < d.edge_count(); ++e)
      edges.insert(store::node_id_text(d, d.src()[e]) + " " + store::node_id_text(d, d.dst()[e]));
    // The counts are compared along with the sets because a failure here is much shorter to read
    // than two long multisets.
    EXPECT_EQ(d.node_count(), peer["nodes"].size());
    EXPECT_EQ(d.edge_count(), peer["edges"].size());
    EXPECT_EQ(nodes, want_nodes);
    EXPECT_EQ(edges, want_edges);
  }
}

// sqlite3's `.mode ascii` separates fields by 0x1F and records by 0x1E,
// with and without its header: the table's graph, the header's names; a
// text with a line break in it is refused naming its record.
TEST(EdgeListsFromTools, SqlitePeerAsciiModeImportsAsItsTable) {
  std::string const sqlite = test::find_on_path("sqlite3");
  if (sqlite.empty()) GTEST_SKIP() << "sqlite3 is not installed (apt-get install sqlite3)";
  TempDir dir;
  auto const db = dir.path() / "g.db";
  // The texts hold a comma, a semicolon and double quotes, characters that another delimiter or
  // quoting rule would trip over. `w` is a real, so the 4 passes through sqlite as a real and is
  // expected back as `4`.
  auto made = test::run_program(
      {sqlite, db.string(),
       "create table e(src text, dst text, w real, note text);"
       "insert into e values('ann','bob',1.5,'a, b'),('bob','cy',2.25,'x;y'),('cy','ann',-0.5,'plain'),"
       "('ann','cy',4,'say \"hi\"');"});
  ASSERT_TRUE(made && made->status == 0) << (made ? made->err : std::string("sqlite3 did not start"));
  std::map<std::string, Cells> const table = {
      {"ann>bob", {{"w", "1.5"}, {"note", "a, b"}}},
      {"bob>cy", {{"w", "2.25"}, {"note", "x;y"}}},
      {"cy>ann", {{"w", "-0.5"}, {"note", "plain"}}},
      {"ann>cy", {{"w", "4"}, {"note", "say \"hi\""}}},
  };
  struct Case {
    std::vector<std::string> mode;
    std::string query;
    bool header;
    std::string refusal;  // empty: the table's graph
  };
  // The third query puts a line break into the note of every row. Its header is record 1, so the
  // first offending record is 2, the number in the refusal.
  Case const cases[] = {
      {{"-ascii", "-header"}, "select * from e", true, ""},
      {{"-ascii"}, "select * from e", false, ""},
      {{"-ascii", "-header"}, "select src, dst, w, 'two' || char(10) || 'lines' as note from e", true,
       "record 2: a field holds a line break, which fields between ASCII unit and record separators (as sqlite3's "
       ".mode ascii writes them) cannot pass on as lines; export with .mode csv"},
  };
  int n = 0;
  for (auto const& c : cases) {
    SCOPED_TRACE(c.query + (c.header ? " with header" : ""));
    // sqlite3 takes its options first, then the database, then the query, and prints the result to
    // the output that becomes the import file.
    std::vector<std::string> args{sqlite};
    args.insert(args.end(), c.mode.begin(), c.mode.end());
    args.push_back(db.string());
    args.push_back(c.query);
    auto run = test::run_program(args);
    ASSERT_TRUE(run && run->status == 0) << (run ? run->err : std::string("sqlite3 did not start"));
    auto const path = dir.write(fmt::format("ascii{}.txt", n), run->out);
    // The counter goes up here, after the input's name has used it, so input and bundle of a round
    // share one number.
    auto const dest = dir.path() / fmt::format("b{}", n++);
    auto got = read_edge_list(path, dest, ImportOptions{}, SniffOptions{});
    if (!c.refusal.empty()) {
      ASSERT_FALSE(got);
      // display() puts the kind of error before the text, so this also checks that the refusal is
      // a validation error, which the comparisons with text() do not show.
      EXPECT_EQ(got.error().display(), "validation error: " + core::path_text(path) + ": " + c.refusal);
      continue;
    }
    ASSERT_TRUE(got) << got.error().display();
    auto ds = store::open_dataset(dest);
    ASSERT_TRUE(ds);
    auto cells = edge_cells(**ds, true);
    // Renames the positional columns to the table's names so that one expected map serves both
    // modes. The new cells are built from the old row before it is replaced, and a column that was
    // missing would turn into a null cell and fail the comparison.
    if (!c.header) {
      // Without names the columns are the weight and the fourth.
      for (auto& [pair, row] : cells) row = Cells{{"w", row["weight"]}, {"note", row["col4"]}};
    }
    EXPECT_EQ(cells, table);
  }
}


// R's write.table(sep = ", ") quotes every text after the separator's
// blank; R's read.csv with strip.white and Python's csv with
// skipinitialspace read the file back as R's frame. Ours gives the same
// edges: texts holding the separator, a quote, a leading blank and a line
// break, and a missing weight.
TEST(EdgeListsFromTools, RWriteTableWithACommaAndBlankSeparatorReadsAsRAndPythonReadIt) {
  std::string const rscript = test::find_on_path("Rscript");
  if (rscript.empty()) GTEST_SKIP() << "Rscript is not installed (r-base-core)";
  TempDir dir;
  auto const file = dir.path() / "r-comma-blank.csv";
  // Each row as source, target and weight, cells apart by a tab and rows by
  // a line feed, a line break inside a text written `\n`.
  std::string const r_code = R"(
f <- commandArgs(TRUE)[1]
d <- data.frame(source = c("a", "b b", "c,d", " e", "f"), target = c("x", "y\"q", "z", "w", "two\nlines"),
                weight = c(1.5, 2, NA, 4, 0.25))
write.table(d, f, sep = ", ", row.names = FALSE, qmethod = "double")
r <- read.csv(f, strip.white = TRUE)
shown <- function(x) gsub("\n", "\\n", x, fixed = TRUE)
w <- ifelse(is.na(r$weight), "", format(r$weight, trim = TRUE, drop0trailing = TRUE))
cat(paste(shown(r$source), shown(r$target), w, sep = "\t"), sep = "\n")
cat("\n")
)";
  // The file's path follows the code and reaches the script as its first trailing argument.
  auto r = test::run_program({rscript, "-e", r_code, file.string()});
  ASSERT_TRUE(r && r->status == 0) << (r ? r->err : std::string("Rscript did not start"));
  // Turns either program's output into sorted `source>target:weight` strings. A line of `a`, `x`
  // and `1.5` gives `a>x:1.5`, and the row without a weight ends in its colon: `c,d>z:`.
  auto rows_of = [](std::string const& text) {
    std::vector<std::string> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (line.empty()) continue;
      // Puts the real line break back, and only after the output was split into lines, since
      // otherwise one row would fall apart into two. Each replacement removes a backslash, so the
      // loop ends.
      for (std::size_t at; (at = line.find("\\n")) != std::string::npos;) line.replace(at, 2, "\n");
      auto const t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
      rows.push_back(line.substr(0, t1) + ">" + line.substr(t1 + 1, t2 - t1 - 1) + ":" + line.substr(t2 + 1));
    }
    // R and Python give file order, while our own edges come from a map ordered by pair. All three
    // lists are sorted so that they can be compared directly.
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  auto const by_r = rows_of(r->out);
  // Confirms that R read back all five rows, so the comparisons below cannot succeed on empty or
  // partial output.
  ASSERT_EQ(by_r.size(), 5u) << r->out;
  auto python = test::run_python_over(R"(
import csv, sys
with open(sys.argv[1], newline="") as f:
    rows = list(csv.reader(f, skipinitialspace=True))
for s, t, w in rows[1:]:
    w = "" if w == "NA" else format(float(w), "g")
    print("\t".join(x.replace("\n", "\\n") for x in (s, t, w)))
)",
                                      [&] {
                                        // Opened in binary so that Python receives the bytes R
                                        // wrote, with the line break inside the quoted text
                                        // untouched.
                                        std::ifstream in(file, std::ios::binary);
                                        return std::string(std::istreambuf_iterator<char>(in), {});
                                      }());
  ASSERT_TRUE(python);
  // The two readers must first agree with each other; only then does their common answer count as
  // the reference for our import.
  EXPECT_EQ(rows_of(*python), by_r);

  auto dest = dir.path() / "r.bundle";
  auto got = read_edge_list(file, dest, ImportOptions{}, SniffOptions{});
  ASSERT_TRUE(got) << got.error().display();
  auto ds = store::open_dataset(dest);
  ASSERT_TRUE(ds);
  std::vector<std::string> ours;
  for (auto const& [edge, cells] : edge_cells(**ds, true)) {
    // at() throws if the column is missing, which keeps that apart from a null weight. A null
    // becomes an empty string, matching how both programs print R's missing value.
    auto const w = cells.at("weight");
    ours.push_back(edge + ":" + (w ? *w : std::string()));
  }
  std::sort(ours.begin(), ours.end());
  EXPECT_EQ(ours, by_r);
}
}  // namespace
}  // namespace orbel::import
