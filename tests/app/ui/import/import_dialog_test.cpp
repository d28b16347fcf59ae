// The import window's record: the override choices as sniffing options, and
// the source preview with its direction, its error line and its size limit.
#include "app/ui/import/import_dialog.hpp"

#include <fstream>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "import/test_util.hpp"

namespace orbel::app::ui {
namespace {

namespace fs = std::filesystem;
using import::Delimiter;
using import::HeaderOption;

// Every row checks a delimiter choice and a header choice at once. Choice 0 stands for detection
// in both lists, and the last row shows that a value past either list falls back to detection
// instead of failing.
TEST(ImportDialogChoices, MapOntoTheSnifferOptions) {
  struct Case {
    std::uint8_t delimiter_choice, header_choice;
    std::optional<Delimiter> delimiter;
    HeaderOption header;
  };
  Case const cases[] = {
      {0, 0, std::nullopt, HeaderOption::Detect}, {1, 1, Delimiter::Tab, HeaderOption::Yes},
      {2, 2, Delimiter::Comma, HeaderOption::No}, {3, 0, Delimiter::Semicolon, HeaderOption::Detect},
      {4, 0, Delimiter::Pipe, HeaderOption::Detect}, {5, 0, Delimiter::Whitespace, HeaderOption::Detect},
      {6, 3, std::nullopt, HeaderOption::Detect},  // out of range: as detected
  };
  for (auto const& c : cases) {
    auto const o = sniff_options_for(c.delimiter_choice, c.header_choice);
    // A std::uint8_t streams as a character, so the cast is what makes a failure print the choice
    // as a number.
    EXPECT_EQ(o.delimiter, c.delimiter) << int(c.delimiter_choice);
    EXPECT_EQ(o.header, c.header) << int(c.header_choice);
  }
}

TEST(ImportDialogPreview, OverridesSplitTheEdgeListAnew) {
  import::testing::TempDir dir;
  ImportDialog d;
  // Seeded so that a refresh without a source can be told from one that ran: a successful refresh
  // clears the error line, as checked below.
  d.error = "earlier";
  refresh_source_preview(d);  // no source: nothing happens
  EXPECT_EQ(d.error, "earlier");
  EXPECT_FALSE(d.source_preview);

  d.source = dir.write("pairs.csv", "from;to\na;b\nb;c\n");
  refresh_source_preview(d);
  EXPECT_EQ(d.error, std::nullopt);
  // Reads the preview held at the time of the call, so it follows each refresh. It dereferences
  // the optional and must only be called while a preview is present.
  auto rows = [&] {
    auto const* e = std::get_if<import::EdgeListInspection>(&*d.source_preview);
    return e ? e->sample_rows : std::vector<std::vector<std::string>>{};
  };
  ASSERT_TRUE(d.source_preview);
  // Points into the preview stored in the dialog, so it must not be read after the next refresh.
  auto const* detected = std::get_if<import::EdgeListInspection>(&*d.source_preview);
  ASSERT_NE(detected, nullptr);
  EXPECT_EQ(detected->dialect.delimiter, Delimiter::Semicolon);
  EXPECT_TRUE(detected->dialect.header);
  EXPECT_TRUE(d.directed);

  // "no header" keeps the first line as data.
  d.header_choice = 2;
  refresh_source_preview(d);
  ASSERT_TRUE(d.source_preview);
  EXPECT_FALSE(std::get<import::EdgeListInspection>(*d.source_preview).dialect.header);
  // Only the header is overridden here. The semicolon is still detected, so `from;to` comes back
  // as a first row of two cells.
  EXPECT_EQ(rows().front(), (std::vector<std::string>{"from", "to"}));

  // A comma split leaves each line whole, which is no edge list.
  d.header_choice = 0;
  d.delimiter_choice = 2;
  refresh_source_preview(d);
  // A refused source also removes the earlier preview, so the window cannot show rows split under
  // the old choices.
  EXPECT_FALSE(d.source_preview);
  ASSERT_TRUE(d.error);
  EXPECT_TRUE(d.error->starts_with(d.source->string() + ": not a graph file Orbel recognises"))
      << *d.error;

  // Back to detection: the preview returns and the error line clears.
  d.delimiter_choice = 0;
  refresh_source_preview(d);
  EXPECT_TRUE(d.source_preview);
  EXPECT_EQ(d.error, std::nullopt);
}

// Where a file has a direction, the box starts at the opposite value, so a refresh that left it
// alone would fail. The table-set form runs from both values, so one that forced either would fail
// too.
TEST(ImportDialogPreview, DirectionFollowsEdgeListsAndGraphFilesOnly) {
  import::testing::TempDir dir;
  struct Case {
    std::string name, bytes;
    bool before, after;
  };
  Case const cases[] = {
      {"konect.txt", "% sym unweighted\n1 2\n2 3\n", true, false},
      {"plain.txt", "1 2\n2 3\n", false, true},
      {"g.graphml",
       "<graphml><graph edgedefault=\"undirected\"><node id=\"a\"/><node id=\"b\"/>"
       "<edge source=\"a\" target=\"b\"/></graph></graphml>",
       true, false},
      {"g.gml", "graph [ directed 1 node [ id 1 ] node [ id 2 ] edge [ source 1 target 2 ] ]\n", false, true},
      // Forms without a direction leave the checkbox as it was.
      {"graph.json", "{\"format\": \"property-graph-table-set\", \"format_version\": 1}", true, true},
      {"graph.json", "{\"format\": \"property-graph-table-set\", \"format_version\": 1}", false, false},
      {"people.jsonl", "{\"id\": 1}\n", true, true},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    ImportDialog d;
    d.source = dir.write(c.name, c.bytes);
    // Has to be set before the refresh, which is the step that may overwrite it.
    d.directed = c.before;
    refresh_source_preview(d);
    ASSERT_TRUE(d.source_preview) << d.error.value_or("");
    EXPECT_EQ(d.directed, c.after);
  }
}

TEST(ImportDialogPreview, GraphFilesAboveTheLimitAreOnlyNamed) {
  import::testing::TempDir dir;
  std::string const head = "<graphml><!--";
  std::string const tail = "--><graph edgedefault=\"directed\"><node id=\"a\"/></graph></graphml>";
  std::string text = head;
  // The padding sits inside an XML comment, so the file reaches exactly the limit while still
  // being a well-formed graph of one node.
  text.append(kImportPreviewLimitBytes - head.size() - tail.size(), 'x');
  text += tail;
  ASSERT_EQ(text.size(), kImportPreviewLimitBytes);
  fs::path const path = dir.write("big.graphml", text);

  ImportDialog d;
  d.source = path;
  refresh_source_preview(d);
  ASSERT_TRUE(d.source_preview) << d.error.value_or("");
  auto const* scanned = std::get_if<import::GraphFileSummary>(&*d.source_preview);
  ASSERT_NE(scanned, nullptr);
  EXPECT_EQ(scanned->nodes, 1u);

  // The temporary stream closes at the end of the statement, so the extra byte is on disk before
  // the refresh. The limit is inclusive: this one byte turns a scanned file into a named one.
  std::ofstream(path, std::ios::app) << "\n";
  // The file declares itself directed, so a box that stays off shows that its direction was not
  // applied.
  d.directed = false;
  refresh_source_preview(d);
  ASSERT_TRUE(d.source_preview);
  auto const* named = std::get_if<import::TooLargeSource>(&*d.source_preview);
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->file_bytes, kImportPreviewLimitBytes + 1);
  EXPECT_EQ(named->kind, import::SourceKind::GraphMl);
  EXPECT_FALSE(named->gzip);
  EXPECT_FALSE(d.directed);
}

}  // namespace
}  // namespace orbel::app::ui
