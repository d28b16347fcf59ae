// The render command: its option readers (format, background, the script
// lines the options stand for) and whole runs that draw small laid-out
// bundles into SVG files compared byte for byte with golden files.
//
// ORBEL_UPDATE_GOLDEN=1 rewrites the golden files from the current output.

#include "cli/render_command.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cli/parse.hpp"
#include "core/error.hpp"
#include "headless_fixture.hpp"
#include "peer_script.hpp"
#include "run_fixture.hpp"
#include "test_paths.hpp"

namespace orbel::cli {
namespace {

namespace fs = std::filesystem;
constexpr float kNanF = std::numeric_limits<float>::quiet_NaN();

// Binary mode keeps the bytes as they are for exact comparison. A file that cannot be opened gives
// an empty string, not an error, so a missing golden file shows up as a difference from the
// drawing.
std::string slurp(fs::path const& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The ending of the file name decides, in upper or lower case, and --format settles names whose
// ending says nothing, such as map.picture. Where both speak they must agree. A name that is just
// .svg counts as having no ending, as std::filesystem sees it.
TEST(RenderOptions, FormatFromOutAndFormat) {
  using enum ImageFormatArg;
  struct Case {
    char const* out;
    std::optional<ImageFormatArg> format;
    std::string result;  // "png", "svg" or the message
  } const cases[] = {
      {"map.svg", std::nullopt, "svg"},
      {"dir.v2/map.png", std::nullopt, "png"},
      {"map.svg", Svg, "svg"},
      {"map.picture", Svg, "svg"},
      {"map", Png, "png"},
      {"map.PNG", std::nullopt, "png"},
      {"map.Svg", Png, "--format png does not match map.Svg (a .svg file is svg): change one of them"},
      {".svg", std::nullopt, "cannot tell the format from .svg: give --format (png, svg) or end it in .png or .svg"},
      {"map", std::nullopt, "cannot tell the format from map: give --format (png, svg) or end it in .png or .svg"},
      {"map.png", Svg, "--format svg does not match map.png (a .png file is png): change one of them"},
      {"map.svg", Png, "--format png does not match map.svg (a .svg file is svg): change one of them"},
  };
  for (auto const& c : cases) {
    auto r = render_format_for(c.out, c.format);
    // Success and failure are folded into one string, so a case that succeeds where a message was
    // expected fails the same comparison.
    std::string got = r ? (*r == Png ? "png" : "svg") : r.error().text();
    EXPECT_EQ(got, c.result) << c.out;
  }
}

// Each pair of hex digits is divided by 255, so ff8000 gives 1, 128/255 and 0. Hex digits may be
// in either case, but the colour names may not: Dark is refused.
TEST(RenderOptions, Background) {
  struct Case {
    char const* text;
    std::optional<render::Rgb> rgb;
  } const cases[] = {
      {"dark", render::Rgb{0, 0, 0}},
      {"black", render::Rgb{0, 0, 0}},
      {"light", render::Rgb{1, 1, 1}},
      {"white", render::Rgb{1, 1, 1}},
      {"#ff8000", render::Rgb{1, 128.0f / 255, 0}},
      {"##FF8000", render::Rgb{1, 128.0f / 255, 0}},
      {"ff8000", render::Rgb{1, 128.0f / 255, 0}},
      {"+f+8+0", render::Rgb{15.0f / 255, 8.0f / 255, 0}},
      {"Dark", std::nullopt},
      {"#fff", std::nullopt},
      {"#ff80001", std::nullopt},
      {"#ff80zz", std::nullopt},
      {"", std::nullopt},
  };
  for (auto const& c : cases) {
    auto r = parse_background(c.text);
    if (c.rgb) {
      // The message after an assertion is evaluated just when it fails, so r.error() is not read
      // from a good result. Being fatal, it also keeps the next line from dereferencing an empty
      // one.
      ASSERT_TRUE(r) << c.text << ": " << r.error();
      EXPECT_EQ(*r, *c.rgb) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error(), std::string("expected dark, light or #rrggbb, not `") + c.text + "`");
    }
  }
}

// A zoom of 1 is the default and adds no line. A centre takes the zoom with it into one `look`,
// with 1 where none is given. The lines come in a fixed order, layout first, whatever order the
// options had, and a value with a space or a semicolon is quoted so that the script reads it as
// one argument.
TEST(RenderOptions, ScriptLinesFromOptions) {
  struct Case {
    std::vector<std::string> options;
    std::string script;
  } const cases[] = {
      {{}, ""},
      {{"--zoom", "1"}, ""},
      {{"--zoom", "2.5"}, "zoom 2.5"},
      {{"--center", "1.5,-2", "--zoom", "3"}, "look 1.5 -2 3"},
      {{"--center=0.1,0.2"}, "look 0.1 0.2 1"},
      {{"--color", "analysis:leiden", "--size", "in degree", "--layout", "fr", "--focus", "n;1"},
       "layout fr\ncolor analysis:leiden\nsize \"in degree\"\ncenter \"n;1\""},
  };
  for (auto const& c : cases) {
    // The bundle and the --out file are there to satisfy the parser; the script is built from the
    // parsed options alone.
    std::vector<std::string> args{"orbel-graph", "render", "ds", "--out", "x.svg"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    auto parsed = parse_command_line(args);
    ASSERT_TRUE(parsed.cli) << parsed.err;
    EXPECT_EQ(render_option_script(std::get<Render>(*parsed.cli)), c.script);
  }
}

// A ring of six nodes around a centre node, with a chord, laid out on a
// hexagon; `party` categories a, b and c.
testing::DrawFixture ring(std::string name = "test") {
  testing::DrawFixture f;
  f.name = std::move(name);
  f.party = {"a", "b", "a", "c", "b", "a", "c"};
  // Six ring edges, two spokes from node 6 and the chord 1-4: the 9 edges that, with 7 nodes, the
  // expected captions and summaries name. Changing them means changing those texts and the golden
  // files.
  f.edges = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {6, 0}, {6, 3}, {1, 4}};
  // Corners at distance 10 from the centre, 8.66 being 10 times the sine of 60 degrees; node 6
  // sits in the middle.
  f.positions = {{10, 0}, {5, 8.66f}, {-5, 8.66f}, {-10, 0}, {-5, -8.66f}, {5, -8.66f}, {0, 0}};
  return f;
}

// GoogleTest makes a new fixture object for each test, and with it a new scratch folder, so tests
// can reuse the bundle name `b`. Two bundles within one test need different names.
class RenderRuns : public ::testing::Test {
 protected:
  fs::path bundle(std::string const& name, testing::DrawFixture const& f) {
    return testing::build_draw_bundle(dir_.path() / name, f);
  }
  // Renders twice (the bytes must not change between runs) and compares
  // with the golden file tests/data/cli/render/<golden>.svg.
  void expect_golden(std::string const& golden, std::vector<std::string> args) {
    // The golden name also names the scratch output, so two calls in one test do not write over
    // each other.
    fs::path const out = dir_.path() / (golden + ".svg");
    std::vector<std::string> words{"render"};
    words.insert(words.end(), args.begin(), args.end());
    // The output path and the size are added here for every golden picture; callers pass just the
    // bundle and what is special to their case.
    words.insert(words.end(), {"--out", out.string(), "--width", "400", "--height", "300"});
    auto first = testing::run(words);
    // A fatal assertion leaves this helper but not the test that called it, which goes on to its
    // next statement.
    ASSERT_EQ(first.status, 0) << first.err;
    // Read before the second run, which writes to the same path.
    std::string const text = slurp(out);
    auto second = testing::run(words);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(slurp(out), text) << "a second run wrote other bytes";
    fs::path const path = fs::path(ORBEL_TEST_DATA) / "cli" / "render" / (golden + ".svg");
    // Any value but 1 leaves the files alone. The temporary stream closes at the end of its
    // statement, so the comparison below reads back the complete new file and passes; changes then
    // have to be judged from the file's diff.
    if (char const* update = std::getenv("ORBEL_UPDATE_GOLDEN"); update && std::string(update) == "1")
      std::ofstream(path, std::ios::binary) << text;
    EXPECT_EQ(text, slurp(path)) << golden;
  }
  store::testing::ScratchDir dir_;
};

// A numeric colour source, unlike the categories of `party` in the next test, so the two golden
// files cover both kinds of legend.
TEST_F(RenderRuns, DarkWithARampLegend) {
  expect_golden("dark-ramp", {bundle("b", ring()).string(), "--color", "in-degree"});
}

TEST_F(RenderRuns, LightWithCategoriesAndDarkenedGroups) {
  auto f = ring();
  // Enough nodes for the level of detail to draw groups under a small budget.
  for (int i = 0; i < 40; ++i) {
    // Forty nodes without edges in a block 8 wide and 5 high, one unit apart, from (-30, 20) to
    // (-23, 24). They lie close together and away from the ring, and their parties alternate,
    // starting with b.
    f.party.push_back(i % 2 ? "a" : "b");
    f.positions.push_back({-30.0f + static_cast<float>(i % 8), 20.0f + static_cast<float>(i / 8)});
  }
  // 47 nodes against a budget of 8 force the renderer to merge nodes into groups.
  expect_golden("light-groups", {bundle("b", f).string(), "--color", "party", "--background", "light",
                                 "--node-budget", "8"});
  // Reading the golden file is as good as reading the output, since expect_golden has just
  // compared the two. The gradient search guards the fixture: without it, a picture that stopped
  // drawing groups could be accepted as a new golden file.
  std::string const text = slurp(fs::path(ORBEL_TEST_DATA) / "cli" / "render" / "light-groups.svg");
  EXPECT_NE(text.find("<radialGradient"), std::string::npos) << "the fixture should draw groups";
}

TEST_F(RenderRuns, EmptyPacketStillHasDefsLegendAndCaption) {
  // The ring reaches 10 units from the origin, so a view centred on (1000, 1000) holds none of it.
  expect_golden("empty", {bundle("b", ring()).string(), "--center", "1000,1000"});
  std::string const text = slurp(fs::path(ORBEL_TEST_DATA) / "cli" / "render" / "empty.svg");
  EXPECT_NE(text.find("\n<defs/>\n"), std::string::npos);
  // The match runs to the closing tag, so the caption must be the last element. It names the
  // stored graph first and then what was drawn, because here the two differ.
  EXPECT_NE(text.find(">test · 7 nodes, 9 edges; drawn: 0 nodes, 0 edges</text>\n</svg>"), std::string::npos);
}

TEST_F(RenderRuns, UnsafeTextsStayWellFormed) {
  // Three hazards in one name: `<` and `&` need escaping, and the control character 0x01 is not
  // allowed in XML 1.0 even as an escape.
  auto f = ring("a<b & c\x01");
  // The byte 0xff never occurs in valid UTF-8, so the text cannot be copied into the SVG as it is.
  f.party[1] = "x\xff<y";
  expect_golden("unsafe-text", {bundle("b", f).string(), "--color", "party", "--no-legend"});
  // The same texts again with the legend on, which is where the party names get written; the
  // picture above has just the graph's name in it.
  auto with_legend = ring("a<b & c\x01");
  with_legend.party[1] = "x\xff<y";
  expect_golden("unsafe-legend", {bundle("c", with_legend).string(), "--color", "party"});
  std::string const text = slurp(fs::path(ORBEL_TEST_DATA) / "cli" / "render" / "unsafe-legend.svg");
  // EF BF BD is U+FFFD, the replacement character, in UTF-8. It stands in for the control
  // character here and for the invalid byte in the next check.
  EXPECT_NE(text.find("a&lt;b &amp; c\xEF\xBF\xBD · "), std::string::npos);
  EXPECT_NE(text.find("x\xEF\xBF\xBD&lt;y  "), std::string::npos);
}

TEST_F(RenderRuns, NodeAtANanPositionIsLeftOut) {
  auto f = ring();
  // Node 3 is an end of the edges 2-3, 3-4 and 6-3, so the bad coordinate could reach line
  // elements as well as its own circle.
  f.positions[3] = {kNanF, 0};
  expect_golden("nan-node", {bundle("b", f).string()});
  std::string const text = slurp(fs::path(ORBEL_TEST_DATA) / "cli" / "render" / "nan-node.svg");
  // Both spellings are searched because number formatters differ in how they write the value, and
  // neither is a valid SVG coordinate.
  EXPECT_EQ(text.find("nan"), std::string::npos);
  EXPECT_EQ(text.find("NaN"), std::string::npos);
}

TEST_F(RenderRuns, TopKNoteCountsTheView) {
  fs::path const script = dir_.path() / "topk.orbel";
  // The temporary stream is closed at the end of this statement, so the script is complete on disk
  // before the command opens it.
  std::ofstream(script) << "top-k 2\n";
  expect_golden("top-k", {bundle("b", ring()).string(), "--color", "party", "--script", script.string()});
  std::string const text = slurp(fs::path(ORBEL_TEST_DATA) / "cli" / "render" / "top-k.svg");
  EXPECT_NE(text.find("in view"), std::string::npos);
}

// A view is named as the window saved it, or given as a file; a name that is
// neither says which views there are, and a file that cannot be read tells
// what to do under the system's error.
TEST_F(RenderRuns, AViewIsNamedOrGivenAsAFile) {
  fs::path const b = bundle("b", ring());
  fs::create_directories(b / "views");
  // A saved view is found by its file name without the extension, so this one is called pv1.
  std::ofstream(b / "views" / "pv1.json") << R"({"camera": null})";
  fs::path const by_name = dir_.path() / "by-name.svg", by_file = dir_.path() / "by-file.svg";
  auto named = testing::run({"render", b.string(), "--view", "pv1", "--out", by_name.string()});
  ASSERT_EQ(named.status, 0) << named.err;
  auto filed = testing::run({"render", b.string(), "--view", (b / "views" / "pv1.json").string(), "--out",
                             by_file.string()});
  ASSERT_EQ(filed.status, 0) << filed.err;
  // Both ways of giving the view must lead to the same picture, byte for byte.
  EXPECT_EQ(slurp(by_name), slurp(by_file));
  auto unknown = testing::run({"render", b.string(), "--view", "pv2", "--out", by_name.string()});
  EXPECT_EQ(unknown.status, 1);
  // The whole message is compared, including the list of saved views, which holds the one file
  // written above.
  EXPECT_EQ(unknown.err, "Error: `pv2` is neither a view file nor a view saved in " + b.string() +
                             " (saved views: pv1)\n");
  // The folder `gone` does not exist. The system's own error text comes first and may vary, so
  // just the hint that ends the message is checked.
  auto gone = testing::run({"render", b.string(), "--view", (dir_.path() / "gone" / "v.json").string(), "--out",
                            by_name.string()});
  EXPECT_EQ(gone.status, 1);
  EXPECT_TRUE(gone.err.ends_with("\n\nHint: It may have been moved, renamed or deleted; check the name and the "
                                 "folder.\n"))
      << gone.err;
}

// Golden files are compared with our own output elsewhere, which would not notice if both were bad
// SVG. Here other programs read them: xmllint checks that they are well-formed and rsvg-convert
// that they can be drawn.
TEST_F(RenderRuns, GoldenFilesAreWellFormedAndDrawForOutsideTools) {
  // std::system gives 0 when the shell command succeeds, and `command -v` succeeds when the tool
  // is on the path.
  if (std::system("command -v xmllint > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "xmllint is not installed (libxml2-utils, scripts/install-deps.sh)";
  bool const rsvg = std::system("command -v rsvg-convert > /dev/null 2>&1") == 0;
  for (auto const& entry : fs::directory_iterator(fs::path(ORBEL_TEST_DATA) / "cli" / "render")) {
    std::string const p = entry.path().string();
    // The quotes keep a path with spaces in one piece for the shell.
    EXPECT_EQ(std::system(("xmllint --noout '" + p + "' 2>&1").c_str()), 0) << p;
    if (rsvg) {
      fs::path const png = dir_.path() / "out.png";
      EXPECT_EQ(std::system(("rsvg-convert -o '" + png.string() + "' '" + p + "'").c_str()), 0) << p;
      EXPECT_GT(fs::file_size(png), 0u) << p;
    }
  }
  // The xmllint half has already run by now. A skip reports the missing half and does not hide a
  // failure, since GoogleTest counts a test that has failed as failed.
  if (!rsvg) GTEST_SKIP() << "rsvg-convert is not installed (librsvg2-bin, scripts/install-deps.sh); xmllint passed";
}

TEST_F(RenderRuns, MessagesAndRefusals) {
  fs::path const b = bundle("b", ring());
  fs::path const script = dir_.path() / "s.orbel";
  // The first two commands act on the interactive window and are counted as skipped; `wait` is not
  // part of that count, hence 2 and not 3 below.
  std::ofstream(script) << "select n1\nhide charts\nwait 5\n";
  auto ran = testing::run({"render", b.string(), "--out", (dir_.path() / "m.svg").string(), "--script",
                           script.string(), "--color", "party"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  // The note on skipped commands comes before the line that reports the written file. `hide
  // charts` is reported under the name of its command, show Charts.
  EXPECT_TRUE(ran.err.starts_with("skipped 2 interactive command(s): select n1; show Charts (interactive layer)\nwrote "))
      << ran.err;
  // Everything was drawn, so the counts stand alone, without a `drawn:` part.
  EXPECT_NE(ran.err.find(" (7 nodes, 9 edges; colour: party) in "), std::string::npos)
      << ran.err;

  // Each case is added to a plain `render` of the same good bundle, so the option shown is the one
  // cause of the failure.
  struct Refusal {
    std::vector<std::string> args;
    std::string error;
  } const refusals[] = {
      {{"--out", (dir_.path() / "x.png").string(), "--background", "grey"},
       "expected dark, light or #rrggbb, not `grey`"},
      {{"--out", (dir_.path() / "x.svg").string(), "--width", "0"}, "--width and --height must be at least 1"},
      {{"--out", (dir_.path() / "x.svg").string(), "--background", "grey"},
       "expected dark, light or #rrggbb, not `grey`"},
      {{"--out", (dir_.path() / "x.svg").string(), "--layout", "nope"}, "nope"},
      {{"--out", (dir_.path() / "x.svg").string(), "--zoom", "0"}, "zoom must be a positive number, not 0"},
      {{"--out", (dir_.path() / "x.svg").string(), "--focus", "zz"}, "no node `zz`"},
  };
  for (auto const& r : refusals) {
    std::vector<std::string> words{"render", b.string()};
    words.insert(words.end(), r.args.begin(), r.args.end());
    auto out = testing::run(words);
    EXPECT_EQ(out.status, 1) << r.error;
    // A search rather than an equality, because the table holds just the telling part of each
    // message.
    EXPECT_NE(out.err.find(r.error), std::string::npos) << out.err;
    // A refused command must leave no file behind, not even an empty one. No run in this test that
    // succeeds writes to either name, so a file found here comes from a refusal.
    EXPECT_FALSE(fs::exists(dir_.path() / "x.svg")) << r.error;
    EXPECT_FALSE(fs::exists(dir_.path() / "x.png")) << r.error;
  }

  // An --out below a file is refused in words on the first line.
  std::ofstream(dir_.path() / "plain") << "a file, not a folder";
  fs::path const blocked = dir_.path() / "plain" / "x.svg";
  auto unwritable = testing::run({"render", b.string(), "--out", blocked.string()});
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_TRUE(unwritable.err.starts_with("Error: --out " + blocked.string() + " cannot be made: " +
                                         (dir_.path() / "plain").string() + " is not a folder. Name a path in a folder\n"))
      << unwritable.err;

  // A bundle without any layout.
  auto bare = ring();
  // With no positions the bundle is built without a layout, and render has nothing to place the
  // nodes by.
  bare.positions.clear();
  auto none = testing::run({"render", bundle("bare", bare).string(), "--out", (dir_.path() / "x.svg").string()});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("dataset has no layout"), std::string::npos) << none.err;
}

// The summary counts the graph as stored, self-loops and parallel edges
// each one edge, as networkx's MultiDiGraph reads the same tables; what the
// picture drew is said apart only where it differs, and matches the drawn
// SVG's edge lines.
TEST_F(RenderRuns, CountsTheStoredGraphAsNetworkxDoes) {
  if (auto missing = test::python_module_missing("networkx"); !missing.empty()) GTEST_SKIP() << missing;
  fs::path const tables = dir_.path() / "tables", b = dir_.path() / "hubs.orbel";
  // Three commands that feed each other: generate writes the tables, import turns them into a
  // bundle, and layout gives the nodes the positions that render needs. The order matters, and a
  // failed step ends the test.
  for (std::vector<std::string> const& words :
       {std::vector<std::string>{"generate", "--topology", "hubs", "--nodes", "150", "--edges", "1500", "--format",
                                 "csv", "--out", tables.string()},
        {"import", (tables / "graph.json").string(), "--out", b.string()},
        {"layout", b.string()}}) {
    auto ran = testing::run(words);
    ASSERT_EQ(ran.status, 0) << words[0] << ": " << ran.err;
  }
  // The peer script reads the generated tables and not the bundle, so its counts do not depend on
  // our import.
  auto peer = test::run_peer(test::kPython, "cli", "edge_counts_networkx.py", tables.string());
  ASSERT_TRUE(peer);
  std::uint64_t nodes = 0, edges = 0, loops = 0, pairs = 0;
  // Four numbers in this order. Output that does not parse leaves zeros behind, which the check
  // for 150 nodes catches.
  std::istringstream(*peer) >> nodes >> edges >> loops >> pairs;
  ASSERT_EQ(nodes, 150u) << *peer;
  ASSERT_GT(loops, 0u) << "the fixture should hold self-loops";
  // Without parallel edges, the joined pairs and the loops would add up to the number of edges; a
  // smaller sum shows that some pairs are joined more than once.
  ASSERT_LT(pairs + loops, edges) << "the fixture should hold parallel edges";
  std::string const graph = fmt::format("{} nodes, {} edges", nodes, edges);

  struct Case {
    std::vector<std::string> options;
    // Whether each stored edge is expected to have a line in the picture; it selects the form of
    // the summary below.
    bool all_drawn;
  } const cases[] = {{{}, true}, {{"--edge-fill", "0.02"}, false}};
  for (auto const& c : cases) {
    fs::path const out = dir_.path() / "hubs.svg";
    std::vector<std::string> words{"render", b.string(), "--out", out.string()};
    words.insert(words.end(), c.options.begin(), c.options.end());
    auto ran = testing::run(words);
    ASSERT_EQ(ran.status, 0) << ran.err;
    std::string const text = slurp(out);
    std::uint64_t lines = 0;
    // The space after `<line` matters: without it the search would also count linearGradient
    // elements.
    for (std::size_t at = text.find("<line "); at != std::string::npos; at = text.find("<line ", at + 1)) ++lines;
    // The expected text uses the line count taken from the SVG, so the summary is held to what was
    // really drawn. With 1500 edges and 1200 lines it would have to say that the 300 longest were
    // left out.
    std::string const counts =
        c.all_drawn ? graph
                    : fmt::format("{}; drawn: {} nodes, {} edges, the {} longest left out to bound the ink", graph,
                                  nodes, lines, edges - lines);
    // Checked both ways: the full drawing has one line for each edge, self-loops included, and the
    // thin one must really leave some out, or its case would show nothing.
    EXPECT_EQ(lines == edges, c.all_drawn) << lines;
    // The same counts must appear in the message on the terminal and, next, in the caption within
    // the picture.
    EXPECT_NE(ran.err.find(" (" + counts + "; colour: "), std::string::npos) << ran.err;
    EXPECT_NE(text.find(" · " + counts + "</text>"), std::string::npos);
  }
}

// `show labels` writes the label field's texts beside their nodes, the same
// ones at the same places whichever order the node table is stored in;
// without it, or without a field to read, there are none, and the latter is
// said.
TEST_F(RenderRuns, ShownLabelsStandBesideTheirNodesInEitherStoredOrder) {
  std::vector<std::string> const names{"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf"};
  // Builds the ring with its node table in either order. IDs, labels, parties, positions and edge
  // ends all go through the same mapping, so both versions describe one graph and differ just in
  // row numbers.
  auto fixture = [&](bool reversed) {
    testing::DrawFixture const plain = ring();
    std::uint32_t const n = static_cast<std::uint32_t>(plain.party.size());
    // With 7 nodes, reversing sends row 0 to row 6 and leaves row 3 in place. The mapping is its
    // own inverse.
    auto at = [&](std::uint32_t i) { return reversed ? n - 1 - i : i; };
    testing::DrawFixture f = plain;
    f.ids.resize(n);
    f.label.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      f.ids[at(i)] = "n" + std::to_string(i);
      f.label[at(i)] = names[i];
      f.party[at(i)] = plain.party[i];
      f.positions[at(i)] = plain.positions[i];
    }
    f.edges.clear();
    for (auto [a, b] : plain.edges) f.edges.push_back({at(a), at(b)});
    return f;
  };
  fs::path const script = dir_.path() / "labels.orbel";
  std::ofstream(script) << "show labels\n";
  // Takes text made of lower-case letters alone, which fits the seven names but not the caption
  // with its spaces and digits.
  std::regex const text_element(R"re(<text [^>]*x="([0-9.]+)" y="([0-9.]+)">([a-z]+)</text>)re");
  std::regex const circle(R"re(<circle cx="([0-9.]+)" cy="([0-9.]+)")re");
  std::vector<std::string> first;
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "reversed node table" : "node table in ID order");
    fs::path const b = bundle(reversed ? "reversed" : "plain", fixture(reversed));
    fs::path const out = dir_.path() / "labels.svg";
    auto ran = testing::run({"render", b.string(), "--out", out.string(), "--script", script.string(), "--width",
                             "400", "--height", "300", "--no-legend"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    // `show labels` must take effect in a picture and not be passed over as an interactive
    // command.
    EXPECT_EQ(ran.err.find("skipped"), std::string::npos) << ran.err;
    std::string const text = slurp(out);
    std::vector<std::array<double, 2>> centres;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), circle); it != std::sregex_iterator(); ++it)
      centres.push_back({std::stod((*it)[1]), std::stod((*it)[2])});
    // One circle for each node. The legend is off, so it cannot add circles of its own.
    ASSERT_EQ(centres.size(), names.size());
    std::vector<std::string> labels;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), text_element); it != std::sregex_iterator(); ++it) {
      double const x = std::stod((*it)[1]), y = std::stod((*it)[2]);
      // Just right of a node's centre, on its row.
      EXPECT_TRUE(std::any_of(centres.begin(), centres.end(),
                              [&](auto const& c) { return x > c[0] && x < c[0] + 12 && std::abs(y - c[1]) < 8; }))
          << (*it)[3] << " at " << x << ", " << y;
      // The coordinates are kept as the digits written in the file, so the comparison between the
      // two orders is exact, and the sequence of the labels counts as well.
      labels.push_back(fmt::format("{} {} {}", (*it)[3].str(), (*it)[1].str(), (*it)[2].str()));
    }
    EXPECT_EQ(labels.size(), names.size()) << text;
    // The first pass has nothing to compare with; it leaves its labels for the second.
    if (reversed) {
      EXPECT_EQ(labels, first);
    }
    first = labels;

    // The same output path is used again, which is fine because `text` was read before.
    auto bare = testing::run({"render", b.string(), "--out", out.string(), "--width", "400", "--height", "300"});
    ASSERT_EQ(bare.status, 0) << bare.err;
    EXPECT_EQ(slurp(out).find(">alpha</text>"), std::string::npos);
  }

  // The plain ring has no label field. That is no error: the command succeeds and says in a note
  // why no labels were drawn.
  auto unnamed = testing::run({"render", bundle("unnamed", ring()).string(), "--out",
                               (dir_.path() / "u.svg").string(), "--script", script.string()});
  ASSERT_EQ(unnamed.status, 0) << unnamed.err;
  EXPECT_NE(unnamed.err.find("note: show labels: the view names no label field; `label-field NAME` names the "
                             "field to show\n"),
            std::string::npos)
      << unnamed.err;
  // `label-field none` takes the dataset's field away again.
  std::ofstream(script, std::ios::trunc) << "show labels\nlabel-field none\n";
  auto none = testing::run({"render", bundle("none", fixture(false)).string(), "--out",
                            (dir_.path() / "n.svg").string(), "--script", script.string()});
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(slurp(dir_.path() / "n.svg").find(">alpha</text>"), std::string::npos);
  EXPECT_NE(none.err.find("note: show labels: the view names no label field"), std::string::npos) << none.err;
}

// The legend panel of an SVG picture (the rect with a fill opacity) and the
// centres of the node circles drawn before it.
struct DrawnSvg {
  std::array<double, 4> panel{};  // x0, y0, x1, y1; all 0 without a panel
  std::vector<std::array<double, 2>> centres;
};

// Reads the picture back with patterns that expect the attributes in the order the writer puts
// them, here alphabetical. If the writer changes that order, nothing matches, and the callers'
// checks for a panel and a node count fail.
DrawnSvg read_drawn_svg(std::string const& text) {
  DrawnSvg drawn;
  std::regex const panel(
      R"re(<rect fill="#[0-9a-f]{6}" fill-opacity="[0-9.]+" height="([0-9.]+)" width="([0-9.]+)" x="([0-9.]+)" y="([0-9.]+)"/>)re");
  std::regex const circle(R"re(<circle cx="(-?[0-9.]+)" cy="(-?[0-9.]+)" fill="#[0-9a-f]{6}" r="[0-9.]+"/>)re");
  std::size_t panel_at = text.size();
  if (std::smatch m; std::regex_search(text, m, panel)) {
    // The captures follow the attributes in the file: height, width, x, y. They are turned into
    // two opposite corners, so a panel at x 10 with width 300 gets 310 as its right edge.
    double const h = std::stod(m[1]), w = std::stod(m[2]), x = std::stod(m[3]), y = std::stod(m[4]);
    drawn.panel = {x, y, x + w, y + h};
    panel_at = static_cast<std::size_t>(m.position(0));
  }
  // Cutting the text where the panel begins keeps circles inside the legend from being counted as
  // nodes. Without a panel the cut is at the end and the whole text is searched.
  std::string const nodes = text.substr(0, panel_at);
  for (auto it = std::sregex_iterator(nodes.begin(), nodes.end(), circle); it != std::sregex_iterator(); ++it)
    drawn.centres.push_back({std::stod((*it)[1]), std::stod((*it)[2])});
  return drawn;
}

// The borders belong to the panel, so a centre exactly on an edge counts as covered.
bool under(std::array<double, 4> const& r, std::array<double, 2> const& p) {
  return p[0] >= r[0] && p[0] <= r[2] && p[1] >= r[1] && p[1] <= r[3];
}

TEST_F(RenderRuns, TheFitKeepsEveryNodeCentreOutOfTheLegend) {
  // A 6 x 6 grid reaching into every corner, in four parties (a legend of a
  // title and four swatches), and one with a note far wider than 324 units.
  testing::DrawFixture f;
  for (int i = 0; i < 36; ++i) {
    // Parties a to d in turn, nine nodes each.
    f.party.push_back(std::string(1, static_cast<char>('a' + i % 4)));
    f.positions.push_back({static_cast<float>(i % 6), static_cast<float>(i / 6)});
  }
  fs::path const b = bundle("grid", f);
  // Wide, tall and square pictures, since the fit has to give way to the panel differently
  // depending on which side is short.
  struct Case {
    std::string width, height;
  } const cases[] = {{"400", "300"}, {"300", "360"}, {"500", "400"}, {"400", "400"}, {"400", "600"}};
  for (auto const& c : cases) {
    fs::path const out = dir_.path() / "grid.svg";
    auto ran = testing::run({"render", b.string(), "--out", out.string(), "--color", "party", "--width", c.width,
                             "--height", c.height});
    ASSERT_EQ(ran.status, 0) << ran.err;
    DrawnSvg const drawn = read_drawn_svg(slurp(out));
    // A right edge of 0 is the default left by read_drawn_svg when it found no panel. Without this
    // check the loop below would compare against an empty corner and pass.
    ASSERT_GT(drawn.panel[2], 0) << c.width << "x" << c.height << ": no legend panel";
    // Guards the loop after it, which would pass just as well on a picture with missing nodes.
    ASSERT_EQ(drawn.centres.size(), 36u) << c.width << "x" << c.height;
    for (auto const& p : drawn.centres)
      EXPECT_FALSE(under(drawn.panel, p)) << c.width << "x" << c.height << ": node at " << p[0] << ", " << p[1];

    // Without the legend the fit is the plain one, which puts the grid's
    // top-left corner where the panel would be.
    auto bare = testing::run({"render", b.string(), "--out", out.string(), "--color", "party", "--width", c.width,
                              "--height", c.height, "--no-legend"});
    ASSERT_EQ(bare.status, 0) << bare.err;
    // `drawn` still holds the panel from the first run, although the file has been overwritten.
    DrawnSvg const plain = read_drawn_svg(slurp(out));
    EXPECT_EQ(plain.panel[2], 0);
    // Shows that the test means something: at least one node would lie under the legend if the fit
    // ignored it.
    EXPECT_TRUE(std::any_of(plain.centres.begin(), plain.centres.end(),
                            [&](auto const& p) { return under(drawn.panel, p); }))
        << c.width << "x" << c.height << ": the fixture does not reach under the legend";
  }
}

TEST_F(RenderRuns, ALongLegendTextWidensTheSvgPanel) {
  // One party's name is longer than the fixed panel is wide.
  testing::DrawFixture f;
  for (int i = 0; i < 12; ++i) {
    // Even rows get the long name and odd ones the short, so the legend has two entries and the
    // longer one must set the width.
    f.party.push_back(i % 2 ? "short" : "a party whose name runs well past the width of the usual legend panel");
    f.positions.push_back({static_cast<float>(i % 4), static_cast<float>(i / 4)});
  }
  fs::path const out = dir_.path() / "many.svg";
  auto ran = testing::run({"render", bundle("many", f).string(), "--out", out.string(), "--color", "party",
                           "--width", "800", "--height", "300"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  std::string const text = slurp(out);
  DrawnSvg const drawn = read_drawn_svg(text);
  // 324 is the usual width of the panel; a wider one shows that it grew to hold the text.
  EXPECT_GT(drawn.panel[2] - drawn.panel[0], 324.0) << text;
  for (auto const& p : drawn.centres) EXPECT_FALSE(under(drawn.panel, p)) << p[0] << ", " << p[1];
}

TEST_F(RenderRuns, ScriptErrorsPointIntoTheScriptAsWritten) {
  fs::path const b = bundle("b", ring());
  fs::path const script = dir_.path() / "bad.orbel";
  // The path in the form that messages use, so that the comparison holds for paths that are
  // displayed differently from how they are stored.
  std::string const shown = core::path_text(script);
  struct Case {
    std::string text;
    std::vector<std::string> options;
    std::string error;
  } const cases[] = {
      // The same fifth byte whatever options put lines before the script.
      {"zoom bogus\n", {}, shown + ": line 1, column 6: "},
      {"zoom bogus\n", {"--color", "party", "--zoom", "2"}, shown + ": line 1, column 6: "},
      {"zoom bogus\n", {"--layout", "imported", "--focus", "n1", "--center", "1,2", "--size", "in-degree"},
       shown + ": line 1, column 6: "},
      {"zoom 2\n\n  frobnicate now\n", {"--color", "party"}, shown + ": line 3, column 3: unknown command `frobnicate`"},
      {"color \"é\" ; zoom\n", {}, shown + ": line 1, column 13: `zoom` takes 1 argument, got 0"},
  };
  for (auto const& c : cases) {
    // Each case replaces the script of the one before.
    std::ofstream(script, std::ios::trunc) << c.text;
    std::vector<std::string> words{"render", b.string(), "--out", (dir_.path() / "s.svg").string(), "--script",
                                   script.string()};
    words.insert(words.end(), c.options.begin(), c.options.end());
    auto ran = testing::run(words);
    EXPECT_EQ(ran.status, 1) << c.text;
    EXPECT_TRUE(ran.err.starts_with("Error: script: " + c.error)) << c.text << "\n" << ran.err;
  }
}

TEST_F(RenderRuns, OutputFileModeAndFailedWrites) {
  fs::path const b = bundle("b", ring());
  fs::path const out = dir_.path() / "m.svg";
  // The mask belongs to the whole process, so it is put back right after the run, before an
  // assertion could leave the test.
  mode_t const old = ::umask(027);
  auto ran = testing::run({"render", b.string(), "--out", out.string()});
  ::umask(old);
  ASSERT_EQ(ran.status, 0) << ran.err;
  struct stat st{};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  // A new file asks for 0666, and the mask 027 takes away the group's write bit and all bits for
  // others, leaving 0640. An output left with the 0600 of a private temporary file would fail
  // here.
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // A folder that does not exist: an error naming --out, nothing written.
  auto missing = testing::run({"render", b.string(), "--out", (dir_.path() / "no" / "m.svg").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("--out"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace orbel::cli
