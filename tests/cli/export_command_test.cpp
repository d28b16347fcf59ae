// `orbel-graph export`: the format chosen from --out and --format, the
// selections of edges, positions and analysis columns, and the written file.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "analysis/result.hpp"
#include "analysis/result_store.hpp"
#include "cli/export_command.hpp"
#include "result_export/result_columns.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"
#include "cli/run_fixture.hpp"
#include "export_nodes.hpp"
#include "file_orders.hpp"
#include "peer_script.hpp"
#include "test_paths.hpp"

namespace orbel::cli {
namespace {

using testing::run;
using testing::ScratchDir;

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, in which
// a search for absent text would succeed, so callers assert the command's exit status before they
// look at the content.
std::string slurp(std::filesystem::path const& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Each row sets either `want` or `message`. With `want` the chosen format is compared, without it
// the complete error text. The row dir.v2/G.GEXF shows that a dot in a folder name does not count
// as the extension and that upper case is accepted.
TEST(ExportFormat, ExtensionAndOptionTable) {
  using F = import::ExportFormat;
  struct Case {
    std::string out;
    // An empty value stands for a command line without --format, where the extension alone has to
    // decide.
    std::optional<ExportFormatArg> format;
    std::optional<F> want;
    std::string message;
  };
  for (auto const& c : std::vector<Case>{
           {"g.gexf", std::nullopt, F::Gexf, ""},
           {"dir.v2/G.GEXF", std::nullopt, F::Gexf, ""},
           {"g.graphml", std::nullopt, F::Graphml, ""},
           {"g.xml", ExportFormatArg::Graphml, F::Graphml, ""},
           {"g.xml", std::nullopt, std::nullopt,
            "cannot tell the format from g.xml: give --format (gexf, graphml) or end it in .gexf or .graphml"},
           {"graph", std::nullopt, std::nullopt,
            "cannot tell the format from graph: give --format (gexf, graphml) or end it in .gexf or .graphml"},
           {"g.gexf", ExportFormatArg::Graphml, std::nullopt,
            "--format graphml does not match g.gexf (a .gexf file is gexf): change one of them"},
       }) {
    auto got = export_format_for(c.out, c.format);
    if (c.want) {
      ASSERT_TRUE(got.has_value()) << c.out;
      EXPECT_EQ(*got, *c.want) << c.out;
    } else {
      ASSERT_FALSE(got.has_value()) << c.out;
      // The whole report is compared, prefix and final newline included, so any change of wording
      // has to be made in the table too.
      EXPECT_EQ(error_report(got.error()), "Error: " + c.message + "\n");
    }
  }
}

// Gives each test its own bundle of the path a→b→c: edge a→b has kind x and when 10, edge b→c has
// kind y and when 20. In-degrees are therefore 0, 1, 1 and out-degrees 1, 1, 0. GoogleTest builds
// a new fixture object per test, so a layout or result stored by one test is not seen by the next.
class ExportCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before the import reads it.
    std::ofstream(dir_ / "g.graphml") << R"(<graphml xmlns="http://graphml.graphdrawing.org/xmlns">
<key id="k" for="edge" attr.name="kind" attr.type="string"/>
<key id="t" for="edge" attr.name="when" attr.type="long"/>
<graph edgedefault="directed">
<node id="a"/><node id="b"/><node id="c"/>
<edge source="a" target="b"><data key="k">x</data><data key="t">10</data></edge>
<edge source="b" target="c"><data key="k">y</data><data key="t">20</data></edge>
</graph></graphml>)";
    // Making kind the edge type is what lets a test select edges with --types x or y. The column
    // when is imported without --time, so it stays an ordinary property here.
    auto r = run({"import", (dir_ / "g.graphml").string(), "--out", bundle(), "--edge-type", "kind"});
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test works on a
    // bundle that was not made.
    ASSERT_EQ(r.status, 0) << r.err;
  }
  std::string bundle() const { return (dir_ / "g.bundle").string(); }
  ScratchDir dir_;
};

TEST_F(ExportCommand, WritesBothFormatsWithTheFileModeOfAnOrdinaryCreate) {
  // umask can be read only by setting it, so the second call puts the earlier mask back at once.
  // The mask belongs to the whole process and would otherwise change the files written later.
  mode_t const mask = ::umask(022);
  ::umask(mask);
  for (std::string name : {"out.graphml", "out.gexf"}) {
    auto r = run({"export", bundle(), "--out", (dir_ / name).string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The summary goes to standard error. It counts no analysis columns because the fixture stores
    // no results.
    EXPECT_NE(r.err.find("(3 nodes, 2 edges, 0 analysis columns)"), std::string::npos) << r.err;
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / name).c_str(), &st), 0);
    // 0777 drops the file type bits from st_mode. With a mask of 022 the expected mode is 0644; a
    // file left with the 0600 of a private temporary file would fail here.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    // rfind with position 0 can match only at the very start, so this is a prefix test that does
    // not search the whole document.
    EXPECT_EQ(slurp(dir_ / name).rfind("<?xml", 0), 0u);
  }
  // Nothing but the two documents is left in the folder.
  std::size_t files = 0;
  for (auto const& e : std::filesystem::directory_iterator(dir_.path())) files += e.is_regular_file();
  // The three are the fixture's own g.graphml and the two exports. The bundle is not a regular
  // file and is not counted, while a leftover temporary file would make it four.
  EXPECT_EQ(files, 3u);
}

TEST_F(ExportCommand, OptionsAndTheirMessages) {
  auto out = (dir_ / "o.graphml").string();
  auto color = run({"export", bundle(), "--out", out, "--layout", "none", "--color", "in-degree"});
  EXPECT_EQ(color.status, 1);
  EXPECT_NE(color.err.find("--color and --size need a layout (see --layout)"), std::string::npos) << color.err;
  // The conflict has to be found before the output is created, so a refused command leaves no file
  // behind.
  EXPECT_FALSE(std::filesystem::exists(out));

  // A single number without a comma is not a window and must bring up the expected form.
  auto window = run({"export", bundle(), "--out", out, "--window", "5"});
  EXPECT_NE(window.err.find("--window takes `from,to`"), std::string::npos) << window.err;
  struct Window {
    char const* text;
    // True where the start lies after the end. Numbers and dates are both tried, and 5,5 shows
    // that equal bounds are not counted as reversed.
    bool reversed;
  } const windows[] = {{"5,1", true}, {"2020-01-02,2020-01-01", true}, {"1,5", false}, {"5,5", false}};
  for (auto const& w : windows) {
    // (analyze shares the reading; it runs only where it fails, so that no
    // result is stored in this bundle.)
    for (char const* command : {"export", "analyze"}) {
      if (!w.reversed && std::string(command) == "analyze") continue;
      std::vector<std::string> words{command, bundle(), "--window", w.text};
      if (std::string(command) == "export") words.insert(words.end(), {"--out", out});
      else words.insert(words.end(), {"--only", "pagerank"});
      auto r = run(words);
      // Both sides are truth values: the phrase must be present for a reversed window and absent
      // for one in order.
      EXPECT_EQ(r.err.find("ends before it starts") != std::string::npos, w.reversed) << command << " " << r.err;
      if (w.reversed) {
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(std::string("--window `") + w.text + "` ends before it starts: give `from,to` with "
                                                                  "from ≤ to"),
                  std::string::npos)
            << r.err;
      }
    }
  }

  auto none = run({"export", bundle(), "--out", out, "--layout", "none", "--analyses", "none"});
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_NE(none.err.find("0 analysis columns"), std::string::npos);
  // viz_x belongs to the position data, which --layout none leaves out even though the format
  // could carry it.
  EXPECT_EQ(slurp(out).find("viz_x"), std::string::npos);

  auto gexf = (dir_ / "t.gexf").string();
  auto types = run({"export", bundle(), "--out", gexf, "--types", "y"});
  ASSERT_EQ(types.status, 0) << types.err;
  // Only b→c has type y, yet all three nodes are kept: selecting edges does not drop a node that
  // loses its last one. The summary also uses the singular for one edge.
  EXPECT_NE(types.err.find("(3 nodes, 1 edge, 0 analysis columns)"), std::string::npos) << types.err;
  auto text = slurp(gexf);
  // The document's description records the selection, so a reader of the file can tell that edges
  // were left out.
  EXPECT_NE(text.find("; edges: types y</description>"), std::string::npos) << text;
  EXPECT_NE(text.find(R"(source="b" target="c" label="y")"), std::string::npos) << text;

  auto unknown = run({"export", bundle(), "--out", gexf, "--types", "nope"});
  EXPECT_EQ(unknown.status, 1);
}

// --color and --size write per node the colour and the diameter that render
// draws for the same sources: the SVG's circles (in node order) against the
// GEXF's viz elements and the GraphML's viz data.
TEST_F(ExportCommand, ColoursAndSizesAreTheOnesRenderDraws) {
  // The export refuses --color and --size without a layout, so one is computed before the picture
  // and the exports are made.
  ASSERT_EQ(run({"layout", bundle()}).status, 0);
  auto const svg = (dir_ / "g.svg").string();
  auto drawn = run({"render", bundle(), "--out", svg, "--no-legend", "--color", "out-degree", "--size", "in-degree"});
  ASSERT_EQ(drawn.status, 0) << drawn.err;
  std::vector<std::string> circles;
  std::regex const circle(R"re(<circle cx="[^"]*" cy="[^"]*" fill="#([0-9a-f]{6})" r="([^"]*)")re");
  // The text is held in a named string because the regex iterators and their matches point into
  // it; iterating over the temporary result of slurp would leave them dangling.
  std::string const picture = slurp(svg);
  // The SVG gives a radius while the exports give a diameter, hence the factor 2: r="9" becomes
  // 18.00. Two decimals on every side keep differences in number formatting from counting as a
  // mismatch.
  for (std::sregex_iterator it(picture.begin(), picture.end(), circle), end; it != end; ++it)
    circles.push_back(fmt::format("{} {:.2f}", (*it)[1].str(), 2 * std::stod((*it)[2].str())));
  ASSERT_EQ(circles.size(), 3u) << picture;

  auto const gexf = (dir_ / "c.gexf").string(), graphml = (dir_ / "c.graphml").string();
  for (auto const& out : {gexf, graphml}) {
    auto r = run({"export", bundle(), "--out", out, "--color", "out-degree", "--size", "in-degree"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // Joins three consecutive decimal groups, starting at `first`, into the six hex digits the SVG
  // uses: 255, 128, 0 becomes ff8000. The width of two keeps leading zeros, without which equal
  // colours would compare unequal.
  auto hex = [](std::smatch const& m, int first) {
    return fmt::format("{:02x}{:02x}{:02x}", std::stoi(m[first].str()), std::stoi(m[first + 1].str()),
                       std::stoi(m[first + 2].str()));
  };
  std::vector<std::string> from_gexf, from_graphml;
  std::string const g = slurp(gexf);
  // The pattern requires colour, position and size in this order. A node that lacks one of them
  // does not match, so the list comes out shorter than the circles and the comparison fails.
  std::regex const viz(
      R"re(<viz:color r="(\d+)" g="(\d+)" b="(\d+)" a="1"/>\n\s*<viz:position [^>]*/>\n\s*<viz:size value="([^"]*)"/>)re");
  for (std::sregex_iterator it(g.begin(), g.end(), viz), end; it != end; ++it)
    from_gexf.push_back(fmt::format("{} {:.2f}", hex(*it, 1), std::stod((*it)[4].str())));
  EXPECT_EQ(from_gexf, circles) << g;
  std::string const m = slurp(graphml);
  // Here the size comes first, so it is group 1 and the colour starts at group 2; in the GEXF
  // pattern the colour starts at group 1 and the size is group 4.
  std::regex const data(
      R"re(<data key="viz_size">([^<]*)</data>\n\s*<data key="viz_r">(\d+)</data>\n\s*<data key="viz_g">(\d+)</data>\n\s*<data key="viz_b">(\d+)</data>)re");
  for (std::sregex_iterator it(m.begin(), m.end(), data), end; it != end; ++it)
    from_graphml.push_back(fmt::format("{} {:.2f}", hex(*it, 2), std::stod((*it)[1].str())));
  EXPECT_EQ(from_graphml, circles) << m;
  // In-degrees 0, 1, 1 span the size range: its ends, 3 and 18 pixels.
  EXPECT_NE(g.find(R"(<viz:size value="3"/>)"), std::string::npos);
  EXPECT_NE(g.find(R"(<viz:size value="18"/>)"), std::string::npos);

  // One of the two asks for that one alone; a source that does not exist is
  // the mapping's error, and nothing is written for it.
  auto sized = run({"export", bundle(), "--out", graphml, "--size", "in-degree"});
  ASSERT_EQ(sized.status, 0) << sized.err;
  EXPECT_NE(slurp(graphml).find("viz_size"), std::string::npos);
  EXPECT_EQ(slurp(graphml).find("viz_r"), std::string::npos);
  auto const missing = (dir_ / "m.gexf").string();
  auto unknown = run({"export", bundle(), "--out", missing, "--color", "analysis:leiden"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("leiden"), std::string::npos) << unknown.err;
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// --window keeps the edges whose time lies in it; a symbolic
// link given as --out is followed and stays a link to the written file.
TEST_F(ExportCommand, WindowSelectsEdgesAndALinkedOutStaysALink) {
  auto const timed = (dir_ / "timed").string();
  std::ofstream(dir_ / "timed.csv") << "source,target,when\na,b,2020-01-10\nb,c,2020-01-20\n";
  // Declares the column when as the edges' time, which gives --window something to compare with.
  auto imported = run({"import", (dir_ / "timed.csv").string(), "--out", timed, "--time", "when:event"});
  ASSERT_EQ(imported.status, 0) << imported.err;
  // The window holds its start and not its end.
  struct Case {
    // In the second row a→b lies exactly on the start and is kept, while b→c lies exactly on the
    // end and is not. Moving the end one day on, to 21 January, takes in both.
    char const* window;
    std::size_t edges;
    bool ab, bc;  // which of the two edges (10 and 20 January) are written
  } const cases[] = {{"2020-01-01,2020-01-15", 1, true, false},
                     {"2020-01-10,2020-01-20", 1, true, false},
                     {"2020-01-10,2020-01-21", 2, true, true},
                     {"2020-01-11,2020-01-19", 0, false, false},
                     {"2020-01-20,2020-12-31", 1, false, true}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.window);
    auto const out = (dir_ / "w.graphml").string();
    auto r = run({"export", timed, "--out", out, "--window", c.window});
    ASSERT_EQ(r.status, 0) << r.err;
    // The node count stays 3 even where no edge is selected. The plural ending is built to match
    // the summary: 0 edges, 1 edge, 2 edges.
    EXPECT_NE(r.err.find(fmt::format("(3 nodes, {} edge{},", c.edges, c.edges == 1 ? "" : "s")), std::string::npos) << r.err;
    auto const text = slurp(out);
    EXPECT_EQ(text.find(R"(source="a" target="b")") != std::string::npos, c.ab) << text;
    EXPECT_EQ(text.find(R"(source="b" target="c")") != std::string::npos, c.bc) << text;
    EXPECT_NE(text.find("; edges: "), std::string::npos);
  }

  std::filesystem::create_directories(dir_ / "real");
  auto const target = dir_ / "real" / "g.gexf";
  std::ofstream(target) << "old";
  auto const link = dir_ / "link.gexf";
  std::filesystem::create_symlink(target, link);
  auto r = run({"export", bundle(), "--out", link.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // The link is replaced by the exported file, never written through.
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  EXPECT_EQ(slurp(link).rfind("<?xml", 0), 0u);
  EXPECT_EQ(slurp(target), "old");
  // The one entry is the old g.gexf, so the export left no temporary file in the folder the link
  // pointed to.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "real"), std::filesystem::directory_iterator{}),
            1);
}

// Bytes that are not UTF-8 (0xFF) never get into a bundle: each reader
// refuses them with the line or byte where they are, and nothing is written.
// (What the exporter does with such bytes from elsewhere is the writer's
// own test.)
TEST_F(ExportCommand, BytesThatAreNotUtf8AreRefusedOnTheWayIn) {
  struct Case {
    char const* file;
    // A hex escape in C++ takes in every hex digit that follows it, so the letter after \xff must
    // not be one of a to f. The y and the o used here end the escape as intended.
    std::string text;
    std::string message;
  } const cases[] = {
      // The edge-list reader names the encoding the bytes are likely in.
      {"id.csv", "source,target\nx\xffy,z\n", "id.csv: line 2: the byte 0xFF is not UTF-8; the file is likely Windows-1252"},
      {"note.csv", "source,target,note\nx,z,n\xffo\n",
       "note.csv: line 2: the byte 0xFF is not UTF-8; the file is likely Windows-1252"},
      {"bad.graphml",
       "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\"><graph edgedefault=\"directed\">"
       "<node id=\"a\xff\"/></graph></graphml>",
       "attribute `id`: text is not UTF-8"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.file);
    std::ofstream(dir_ / c.file, std::ios::binary) << c.text;
    auto const out = dir_ / (std::string(c.file) + ".bundle");
    auto r = run({"import", (dir_ / c.file).string(), "--out", out.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// Stored result columns as node and edge columns: categorical codes past the
// names or negative, a partition's "no group" value, masks, floats, and an
// edge column by edge row.
TEST_F(ExportCommand, StoredResultColumnsBecomeNodeAndEdgeColumns) {
  namespace an = analysis;
  auto ds = store::open_dataset(bundle());
  ASSERT_TRUE(ds.has_value());
  auto result = an::new_analysis_result("demo", "demo", "directed");
  // The constructor call above is not given the dataset, so its ID is filled in by hand before the
  // result is saved.
  result.meta.dataset_id = (*ds)->manifest().dataset_id;
  // Of the codes, 1 gives the name q, -4 gives the first name p, and 7, past the two names, gives
  // no value.
  an::add_result_column(result, "cat", an::ColumnEntity::Node, an::column_kind::Categorical{{"p", "q"}}, "",
                        std::vector<double>{1.0, -4.0, 7.0});
  // 4294967295 is the largest 32-bit value and marks a node without a group, so it must come out
  // as no value and not as a number.
  an::add_result_column(result, "group", an::ColumnEntity::Node, an::column_kind::Partition{2, 0}, "",
                        std::vector<std::uint32_t>{0, 4294967295u, 1});
  an::add_result_column(result, "in", an::ColumnEntity::Node, an::column_kind::Mask{}, "",
                        std::vector<std::uint8_t>{1, 0, 1});
  // NaN stands for a missing score and is exported as no value.
  an::add_result_column(result, "score", an::ColumnEntity::Node, an::column_kind::Numeric{}, "",
                        std::vector<float>{0.5f, std::numeric_limits<float>::quiet_NaN(), 2.0f});
  an::add_result_column(result, "edgy", an::ColumnEntity::Edge, an::column_kind::Numeric{}, "",
                        std::vector<double>{1.0, 2.0});
  auto saved = an::save_result(**ds, result);
  ASSERT_TRUE(saved.has_value()) << saved.error().display();
  auto loaded = an::load_result_columns(**ds, "demo");
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  // The loaded columns are moved into shared, constant storage that both calls below use; `loaded`
  // must not be read after this.
  auto shared = std::make_shared<const an::LoadedColumns>(std::move(*loaded));
  auto columns = result_export::result_columns_for_export(**ds, {shared});
  // Without an entity argument only node columns are returned, so the edge column edgy is not
  // among the four.
  ASSERT_EQ(columns.size(), 4u);
  std::vector<std::string> got;
  for (auto const& c : columns) {
    std::string line = c.name + ":" + std::string(import::attr_type_text(c.type));
    // The graph has three nodes, so row 3 asks past the end. It must give no value, shown as the
    // last dash in each expected line.
    for (std::uint32_t v = 0; v < 4; ++v) line += " " + c.value(v).value_or("-");
    got.push_back(line);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"demo/cat:string q p - -", "demo/group:long 0 - 1 -",
                                           "demo/in:boolean true false true -", "demo/score:float 0.5 - 2 -"}));
  auto edge_columns = result_export::result_columns_for_export(**ds, {shared}, an::ColumnEntity::Edge);
  ASSERT_EQ(edge_columns.size(), 1u);
  EXPECT_EQ(edge_columns[0].name, "demo/edgy");
  EXPECT_EQ(edge_columns[0].type, import::AttrType::Double);
  EXPECT_EQ(edge_columns[0].value(1), "2");
  // Rows 0 and 1 are the two edges; row 2 is past the end and gives no value here too.
  EXPECT_EQ(edge_columns[0].value(2), std::nullopt);

  for (std::string name : {"r.graphml", "r.gexf"}) {
    auto out = (dir_ / name).string();
    auto r = run({"export", bundle(), "--out", out});
    ASSERT_EQ(r.status, 0) << r.err;
    // Four node columns and one edge column are counted together.
    EXPECT_NE(r.err.find("5 analysis columns"), std::string::npos) << r.err;
    auto const text = slurp(out);
    bool const gexf = name.ends_with(".gexf");
    // After the two edge properties (kind, when) of the imported graph.
    EXPECT_NE(text.find(gexf ? R"(<attribute id="2" title="demo/edgy" type="double"/>)"
                             : R"(<key id="e2" for="edge" attr.name="demo/edgy" attr.type="double"/>)"),
              std::string::npos)
        << text;
    // The value 2.0 of edge row 1 is written as 2, under the same id that the declaration checked
    // above gives to the column.
    EXPECT_NE(text.find(gexf ? R"(<attvalue for="2" value="2"/>)" : R"(<data key="e2">2</data>)"), std::string::npos)
        << text;
  }
}

TEST_F(ExportCommand, TrussNumbersExportAsEdgeAttributesAsNetworkxPeer) {
  auto const missing = test::python_module_missing("networkx");
  // GTEST_SKIP returns from the test, so nothing below runs where Python lacks networkx.
  if (!missing.empty()) GTEST_SKIP() << missing;
  auto const karate = (dir_ / "karate").string();
  ASSERT_EQ(run({"import", std::string(ORBEL_TEST_DATA) + "/cli/karate.csv", "--out", karate, "--undirected"}).status,
            0);
  auto analyzed = run({"analyze", karate, "--only", "truss"});
  ASSERT_EQ(analyzed.status, 0) << analyzed.err;
  auto const out = (dir_ / "karate.graphml").string();
  auto r = run({"export", karate, "--out", out, "--analyses", "truss"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The script reads the exported file and prints four words per edge: both ends, the truss number
  // found in the file and the one it is compared with.
  auto peer = test::run_peer(test::kPython, "cli", "graphml_truss_networkx.py", out);
  ASSERT_TRUE(peer.has_value());
  std::istringstream lines(*peer);
  std::string source, target, exported, expected;
  std::size_t edges = 0;
  while (lines >> source >> target >> exported >> expected) {
    ++edges;
    // The numbers are compared as text, so both have to be printed in the same form.
    EXPECT_EQ(exported, expected) << source << " - " << target;
  }
  // Reading stops at the first incomplete line, and empty output would compare nothing at all.
  // Requiring the karate club network's 78 edges rules out both.
  EXPECT_EQ(edges, 78u) << *peer;
}

// A column of node rows (a leaf's hub) is written as the hub's ID: the Les
// Misérables network with its node table listed as the file first names the
// nodes and reversed gives the same node elements in both formats, and each
// leaf names its one neighbour, taken from the edge lines themselves.
TEST(ExportNodeRows, AHubIsWrittenAsItsIdInEitherStoredOrder) {
  ScratchDir dir;
  auto const net = test::ordered_network(1);
  std::map<std::string, std::vector<std::string>> neighbours;
  auto const lines = test::nonempty_lines(net.text);
  // Starts at 1 because the first line is the header.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // Only the first two fields are needed. For A,B,5 the commas are at 1 and 3, which gives A and
    // B. Without a second comma b is npos, and substr then simply takes the rest of the line.
    auto const a = lines[i].find(','), b = lines[i].find(',', a + 1);
    std::string const u = lines[i].substr(0, a), v = lines[i].substr(a + 1, b - a - 1);
    // Each edge is entered at both ends, so the length of a node's list is its degree and a list
    // of length one marks a leaf.
    neighbours[u].push_back(v);
    neighbours[v].push_back(u);
  }
  std::map<std::string, std::string> hubs;
  for (auto const& [id, next] : neighbours)
    if (next.size() == 1) hubs[id] = next.front();
  // Makes sure there are enough leaves for the comparison to mean something; two empty maps would
  // be equal as well.
  ASSERT_GT(hubs.size(), 10u);

  for (std::string const format : {"graphml", "gexf"}) {
    std::vector<std::vector<std::string>> nodes;
    // The order matters below: nodes[0] is the listed file and nodes[1] the reversed one.
    for (bool const reversed : {false, true}) {
      auto const tag = std::string(reversed ? "reversed" : "listed");
      auto const file = dir / (tag + ".graphml");
      std::ofstream(file, std::ios::binary) << test::as_graphml(net.text, reversed);
      auto const bundle = (dir / (tag + ".orbel")).string();
      // The bundle's name holds the order but not the format, so the second format reuses the
      // bundles and results made for the first.
      if (!std::filesystem::exists(bundle)) {
        auto r = run({"import", file.string(), "--out", bundle, "--undirected"});
        ASSERT_EQ(r.status, 0) << r.err;
        r = run({"analyze", bundle, "--only", "decompose"});
        ASSERT_EQ(r.status, 0) << r.err;
      }
      auto const out = dir / (tag + "." + format);
      // Positions are another matter: compared here are the properties and results.
      auto const r = run({"export", bundle, "--out", out.string(), "--layout", "none"});
      ASSERT_EQ(r.status, 0) << r.err;
      auto const text = slurp(out);
      // The stored rows of a hub differ between the two orders while its ID does not. A row number
      // written in place of the ID would fail here.
      EXPECT_EQ(test::node_values_by_id(text, "decompose/leaf_hub"), hubs) << format << ", " << tag;
      // The elements are sorted because the two bundles store their nodes in different orders.
      nodes.push_back(test::sorted_node_elements(text));
    }
    // Every node of the edge list must be present, so the comparison below cannot succeed on two
    // empty or equally incomplete lists.
    ASSERT_EQ(nodes[0].size(), neighbours.size()) << format;
    EXPECT_EQ(nodes[0], nodes[1]) << format;
  }
}

}  // namespace
}  // namespace orbel::cli
