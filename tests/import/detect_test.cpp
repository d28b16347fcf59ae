/*
 * Checks how an import source gets its format: the leading content decides first, and the name's
 * extension counts only when the content tells nothing. sniff_source_content is tested on text in
 * memory, where an empty optional means undecided. detect_source_kind is tested on files in a
 * temporary directory, so its cases also cover gzip, extensions, very long leads and refusals.
 * Undecided content under a name of no known format ends as an edge list, which is why many cases
 * expect that kind rather than an error.
 */
#include "import/detect.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "import/test_util.hpp"
#include "test_paths.hpp"

namespace orbel::import {
namespace {

using testing::gzip_member;
using testing::TempDir;

std::string fixture(const char* name) { return std::string(ORBEL_TEST_DATA) + "/import/" + name; }

// An empty optional is no failure here: edge lists, SVG and JSON arrays all give it, which leaves
// the choice to the file name.
TEST(DetectTest, ContentDecidesBeforeTheName) {
  struct Case {
    const char* name;
    std::string content;
    std::optional<SourceKind> kind;
  };
  // Several cases fix an order or a limit. `graphml` wins even where `gexf` stands before it, and
  // tags match in any case. In `creator " x" graph [` the lone quote must only open the value:
  // were it also taken as the closing quote, `x"` would stand where `graph` is expected and the
  // text would go undecided.
  const Case cases[] = {
      {"bom, blank lines, declaration, capitals",
       "\xEF\xBB\xBF\xEF\xBB\xBF\n\n  <?xml version=\"1.0\"?>\n<GRAPHML xmlns=\"x\">", SourceKind::GraphMl},
      {"both markers", "<gexf><graphml>", SourceKind::GraphMl},
      {"gexf", "<?xml?><gexf version=\"1.3\">", SourceKind::Gexf},
      {"svg", "<svg></svg>", std::nullopt},
      {"manifest", R"({"format": "property-graph-table-set"})", SourceKind::TableSet},
      {"node-link", R"({"nodes": [], "links": []})", SourceKind::NodeLinkJson},
      {"any object", "{", SourceKind::NodeLinkJson},
      {"array", "[1, 2]", std::nullopt},
      {"gml with comments and creator",
       "# made by hand\n  # second\nCreator \"a tool 1.0 beta\"\nVersion 2\ngraph [\n node [ id 1 ]\n]\n",
       SourceKind::Gml},
      {"gml bracket on next line", "graph\n[\n]", SourceKind::Gml},
      {"gml glued bracket", "graph[ node [ id 1 ] ]", SourceKind::Gml},
      {"gml graph then word", "graph edges", std::nullopt},
      {"creator without value", "Creator", std::nullopt},
      {"unterminated quoted creator", "Creator \"never closed graph [", std::nullopt},
      {"quote alone", "creator \" x\" graph [", SourceKind::Gml},
      {"pajek", "*Vertices 5\n1 \"a\"\n", SourceKind::Pajek},
      {"pajek network", "*NETWORK test\n*vertices 2", SourceKind::Pajek},
      {"pajek after comment", "% made by hand\n*Vertices 5\n", SourceKind::Pajek},
      {"edge list", "1 2\n2 3\n", std::nullopt},
      {"empty", "", std::nullopt},
      {"white space", " \n\t\r\n\xE2\x80\x83", std::nullopt},
      {"invalid utf-8 first", "\xff graph [", std::nullopt},
  };
  for (auto const& c : cases) EXPECT_EQ(sniff_source_content(c.content), c.kind) << c.name;
}

TEST(DetectTest, ContentWordsSkipHashLinesAndSplitOnUnicodeSpace) {
  // The literals are split after `\xA0` and `\x83` because a hex escape takes every hex digit that
  // follows, so `c` and `d` would become part of the escape. The two sequences are a no-break
  // space and an em space, both of which must separate words.
  ContentWords words("a b\r\n  # skipped line\n\xC2\xA0" "c\xE2\x80\x83" "d\n\n#x\ne");
  std::vector<std::string> got;
  while (auto w = words.next()) got.emplace_back(*w);
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

// An extension overrules nothing the content says: a manifest in `graph.json` is a table set, and
// GraphML in `late.gexf` is GraphML. It decides only for undecided content, as with `<svg/>` in
// `drawing.graphml`.
TEST(DetectTest, FilesByContentThenExtension) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string content;
    SourceKind kind;
  };
  const std::string manifest = R"({"format": "property-graph-table-set", "format_version": 1})";
  // Gzip is known by its bytes, so `packed.txt` is inflated although its name does not say so. To
  // reach the extension underneath, the `.gz` suffix must be in lower case: `network.GML.gz` gives
  // GML, but `network.gml.Gz` falls through to an edge list. The 70000 spaces push the root tag
  // past the first 64 KiB (65536 bytes).
  const Case cases[] = {
      {"graph.json", manifest, SourceKind::TableSet},
      {"edges.jsonl", R"({"nodes": []})", SourceKind::NodeLinkJson},
      {"data.txt", "[1, 2]", SourceKind::EdgeList},
      {"drawing.svg", "<svg/>", SourceKind::EdgeList},
      {"drawing.graphml", "<svg/>", SourceKind::GraphMl},
      {"anything.dat", "*Vertices 5\n", SourceKind::Pajek},
      {"net.paj", "% comment\n*Vertices 5\n", SourceKind::Pajek},
      {"net.pajek", "% comment\n*Vertices 5\n", SourceKind::Pajek},
      {"net.txt", "% comment\n*Vertices 5\n", SourceKind::Pajek},
      {"empty", "", SourceKind::EdgeList},
      {"blank.gexf", "  \n", SourceKind::Gexf},
      {"network.GML.gz", gzip_member("1 2\n"), SourceKind::Gml},
      {"network.gml.Gz", gzip_member("1 2\n"), SourceKind::EdgeList},
      {"packed.txt", gzip_member("<graphml>"), SourceKind::GraphMl},
      // The content decides however far into it its kind is named.
      {"late.gexf", "<!--" + std::string(70000, ' ') + "--><graphml>", SourceKind::GraphMl},
      {"later.gexf", "<!--" + std::string(70000, ' ') + "--><svg/>", SourceKind::Gexf},
  };
  for (auto const& c : cases) {
    auto p = dir.write(c.name, c.content);
    auto got = detect_source_kind(p);
    // An assertion rather than an expectation, since the next line reads the result's value, which
    // a failed detection does not have.
    ASSERT_TRUE(got) << c.name << ": " << got.error().display();
    EXPECT_EQ(*got, c.kind) << c.name;
  }
}

// A stream has no name to go by (standard input, a pipe, `<(...)`), so the
// content alone must give the kind the file's name gives, behind every
// comment or blank line its writers put first. Once a Pajek file behind a
// `%` comment came through a pipe as an edge list.
TEST(DetectTest, StreamsGetTheKindTheirFileGets) {
  struct Format {
    char const* ext;
    std::string body;
    std::vector<std::string> leads;  // comment lines its writers begin with
    SourceKind kind;
  };
  // The edge-list rows guard the other side: a `%` or `#` comment alone must not make a file Pajek
  // or GML. Pajek needs its `*` line after the comments.
  Format const formats[] = {
      {"net", "*Vertices 3\n1 \"a\"\n2 \"b\"\n3 \"c\"\n*Arcs\n1 2\n2 3\n", {"% written by hand\n", "%\n"},
       SourceKind::Pajek},
      {"net", "*Network demo\n*Vertices 2\n*Edges\n1 2\n", {"% c\n"}, SourceKind::Pajek},
      {"gml", "graph [\n  node [ id 1 ]\n]\n", {"# from igraph\n", "Creator \"igraph 0.10\"\nVersion 1\n"},
       SourceKind::Gml},
      {"graphml", "<?xml version=\"1.0\"?>\n<graphml><graph edgedefault=\"directed\"/></graphml>\n",
       {"<!-- made by a tool -->\n"}, SourceKind::GraphMl},
      {"gexf", "<?xml version=\"1.0\"?>\n<gexf version=\"1.3\"><graph/></gexf>\n", {"<!-- c -->\n"},
       SourceKind::Gexf},
      {"json", "{\"nodes\": [], \"links\": []}\n", {}, SourceKind::NodeLinkJson},
      {"csv", "source,target\na,b\n", {"# comment\n", "% sym unweighted\n"}, SourceKind::EdgeList},
      {"txt", "1 2\n2 3\n", {"% asym\n", "# c\n"}, SourceKind::EdgeList},
  };
  std::vector<std::string> const blanks = {"", "\n", "\r\n", "  \n\t\n", "\xEF\xBB\xBF"};
  // Every pass writes the same few names into this one directory, so each check relies on the
  // write replacing the text before it.
  TempDir dir;
  for (auto const& f : formats) {
    std::vector<std::string> leads = f.leads;
    // The empty lead adds the plain body to the cases. The first Pajek row then has 3 leads, 5
    // blanks and 2 repeats, so 30 texts, each detected three ways.
    leads.push_back("");
    for (auto const& blank : blanks) {
      for (auto const& lead : leads) {
        // Gives the lead once, then twice in a row, so that skipping a single comment line is not
        // enough to pass.
        for (auto const& lead2 : {std::string(), lead}) {
          // For GraphML and GEXF this puts the comment, and some of the blanks, before the XML
          // declaration. A strict XML parser refuses that, but detection must still find the root
          // tag.
          std::string const text = blank + lead + lead2 + f.body;
          SCOPED_TRACE(text);
          auto file = detect_source_kind(dir.write(std::string("graph.") + f.ext, text));
          // Neither `standard-input` nor `63` has an extension, so nothing but the content can
          // decide. The second also has to be inflated first.
          auto stream = detect_source_kind(dir.write("standard-input", text));
          auto packed = detect_source_kind(dir.write("63", gzip_member(text)));
          ASSERT_TRUE(file && stream && packed);
          EXPECT_EQ(*file, f.kind);
          EXPECT_EQ(*stream, *file);
          EXPECT_EQ(*packed, *file);
        }
      }
    }
  }
}

// Comments longer than the first look (100 KiB of them, as a generator's
// licence or a log pasted first) hide the format from a head of 64 KiB:
// detection reads on until the content tells, so a copy of a stream, with
// no name to go by, gets its file's kind.
TEST(DetectTest, KindBehindLongLeadingComments) {
  // The shift binds tighter than the comparison, so each loop below runs until its text holds at
  // least 102400 bytes, well past 65536, and ends on a whole line.
  std::string hashes, percents;
  while (hashes.size() < 100u << 10) hashes += "# generated by a tool that writes its whole log first, line by line\n";
  while (percents.size() < 100u << 10) percents += "% generated by a tool that writes its whole log first\n";
  std::string const xml_comment = "<!--" + std::string(100u << 10, 'x') + "-->\n";
  struct Format {
    std::string text;
    SourceKind kind;
  };
  Format const formats[] = {
      {percents + "*Vertices 2\n1 \"a\"\n2 \"b\"\n*Edges\n1 2\n", SourceKind::Pajek},
      {hashes + "graph [\n  node [ id 1 ]\n]\n", SourceKind::Gml},
      {hashes + "Creator \"igraph\"\ngraph [\n]\n", SourceKind::Gml},
      {"<?xml version=\"1.0\"?>\n" + xml_comment + "<graphml><graph edgedefault=\"directed\"/></graphml>\n",
       SourceKind::GraphMl},
      {xml_comment + "<gexf version=\"1.3\"><graph/></gexf>\n", SourceKind::Gexf},
      {hashes + "a b\nb c\n", SourceKind::EdgeList},
  };
  TempDir dir;
  for (auto const& f : formats) {
    // Only the tail is traced, as the texts exceed 100 KiB and differ at their end. Each must hold
    // at least 40 characters, or the subtraction wraps and substr throws.
    SCOPED_TRACE(f.text.substr(f.text.size() - 40));
    auto stream = detect_source_kind(dir.write("standard-input", f.text));
    auto packed = detect_source_kind(dir.write("63", gzip_member(f.text)));
    ASSERT_TRUE(stream && packed);
    EXPECT_EQ(*stream, f.kind);
    EXPECT_EQ(*packed, f.kind);
  }
  // Past the largest head (64 MiB, as a copy of standard input may hold) the
  // content after the comments or white space still tells; an XML prolog
  // that runs on past it is refused with the option that names the format.
  std::string huge_hashes;
  while (huge_hashes.size() <= (65u << 20)) huge_hashes += hashes;
  Format const past_the_head[] = {
      {huge_hashes + "graph [\n  node [ id 1 ]\n]\n", SourceKind::Gml},
      {std::string(65u << 20, ' ') + "\n{\"nodes\": [], \"links\": []}\n", SourceKind::NodeLinkJson},
      {huge_hashes + "a b\nb c\n", SourceKind::EdgeList},
  };
  for (auto const& f : past_the_head) {
    SCOPED_TRACE(f.text.substr(f.text.size() - 40));
    auto stream = detect_source_kind(dir.write("standard-input", f.text));
    ASSERT_TRUE(stream) << stream.error().display();
    EXPECT_EQ(*stream, f.kind);
  }
  // Each line is 1 + 62 + 1 = 64 bytes, matching the loop's step, so the `%` lead is at least as
  // long as the `#` one and also ends past 64 MiB.
  std::string pajek;
  for (std::size_t at = 0; at < huge_hashes.size(); at += 64) pajek += "%" + std::string(62, 'p') + "\n";
  auto const net = detect_source_kind(dir.write("standard-input", pajek + "*Vertices 2\n*Edges\n1 2\n"));
  ASSERT_TRUE(net) << net.error().display();
  EXPECT_EQ(*net, SourceKind::Pajek);
  // The comment opens inside the head and closes after it, so no root tag is seen. Unlike the
  // leads above, this is an error and not an edge list.
  std::string const long_prolog = "<?xml version=\"1.0\"?>\n<!--" + std::string(65u << 20, 'x') + "-->\n<graphml/>\n";
  auto const unknown = detect_source_kind(dir.write("standard-input", long_prolog));
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().display().find("do not tell its format; give --format (edge-list, graphml"),
            std::string::npos)
      << unknown.error().display();
  // XML of no graph format is left to the edge-list reader, which refuses it.
  auto const other = detect_source_kind(dir.write("standard-input", xml_comment + "<svg></svg>\n"));
  ASSERT_TRUE(other);
  EXPECT_EQ(*other, SourceKind::EdgeList);
}

TEST(DetectTest, FixturesAreRecognised) {
  // All three names end in `.txt`, which names no graph format, so a right answer can come only
  // from the content.
  EXPECT_EQ(detect_source_kind(fixture("bom.graphml.txt")).value(), SourceKind::GraphMl);
  EXPECT_EQ(detect_source_kind(fixture("creator.gml.txt")).value(), SourceKind::Gml);
  EXPECT_EQ(detect_source_kind(fixture("pajek.txt")).value(), SourceKind::Pajek);
}

TEST(DetectTest, RefusalsNameThePathAndTheFormats) {
  TempDir dir;
  // The same bytes in `data.txt` pass as an edge list above; the `.json` name is what turns
  // undecided content into a refusal.
  auto bad_json = dir.write("data.json", "[1, 2]");
  auto r = detect_source_kind(bad_json);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), core::CoreError::Kind::Validation);
  EXPECT_EQ(r.error().text(), core::path_text(bad_json) +
                                  ": not a JSON object with `nodes` and `links`/`edges` arrays, nor a table-set "
                                  "manifest (a JSONL table is imported through a manifest that points to it). "
                                  "Supported: " +
                                  std::string(kSupportedFormats));
  // These files are empty, so the names alone cause the refusal. Case does not matter in
  // `.NDJSON`, and `.json` is found beneath `.gz` even though the bytes are not gzip.
  for (const char* name : {"x.jsonl", "x.NDJSON", "x.json.gz"}) {
    auto p = dir.write(name, "");
    EXPECT_FALSE(detect_source_kind(p)) << name;
  }

  auto folder = dir.path() / "folder";
  std::filesystem::create_directories(folder);
  auto link = dir.path() / "link";
  std::filesystem::create_directory_symlink(folder, link);
  // The link must be followed to see that it is a folder, yet the message has to name the link as
  // given and not its target.
  for (auto const& p : {folder, link}) {
    auto f = detect_source_kind(p);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().display(),
              "validation error: " + core::path_text(p) + " is a folder; import takes a file (" +
                  std::string(kSupportedFormats) + ")");
  }

  auto missing = detect_source_kind(dir.path() / "missing.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), core::CoreError::Kind::IoAt);

  // A gzip header takes at least 10 bytes, so 12 leave at most two of the compressed data. The
  // decoding error must come through as a Format error; the `.graphml` name may not stand in for
  // content that cannot be read.
  auto broken = dir.write("broken.graphml", gzip_member("<graphml>").substr(0, 12));
  auto b = detect_source_kind(broken);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().kind(), core::CoreError::Kind::Format);
}

}  // namespace
}  // namespace orbel::import
