// `orbel-graph diff`: the printed report and the JSON document as golden
// text, and a failed JSON write that leaves nothing behind.

#include "cli/diff_command.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <iterator>

#include <gtest/gtest.h>

#include "cli/run_fixture.hpp"
#include "store/dataset.hpp"

namespace orbel::cli {
namespace {

namespace fs = std::filesystem;
using testing::run;
using testing::ScratchDir;

// Imports "src dst" lines (node IDs as text) into a bundle at `bundle`.
void import(fs::path const& dir, std::string const& name, std::string const& lines) {
  // The CSV is written next to the bundle, so each import leaves two entries in the scratch
  // folder: `old` gives `old.csv` and `old`. A later test counts on this when it counts the
  // folder's entries.
  auto const file = dir / (name + ".csv");
  // The stream is a temporary, destroyed at the end of this statement. That flushes and closes the
  // file before the import command reads it.
  std::ofstream(file) << "src,dst\n" << lines;
  auto r = run({"import", file.string(), "--out", (dir / name).string()});
  // An ASSERT in a helper leaves only the helper. After a failed import the calling test goes on
  // and stops at its own next check.
  ASSERT_EQ(r.status, 0) << r.err;
}

// The diff is filled in by hand, so formatting is tested apart from the comparison. The bundle
// only supplies the node names: index 0 is alpha and index 1 is b.
TEST(DiffCommand, ReportLinesAsGoldenText) {
  ScratchDir dir;
  import(dir.path(), "b", "alpha,b\n");
  auto ds = store::open_dataset(dir / "b");
  ASSERT_TRUE(ds);
  analysis::VersionDiff d;
  d.nodes = {3, 2};
  d.nodes_added = 1;
  d.nodes_removed = 2;
  d.edge_pairs = {10, 12};
  d.pairs_added = 4;
  d.pairs_removed = 2;
  // Each entry holds the change in z-score, the degree before, the degree now and the node's
  // index. The report prints the list as given: -0.25 stays under "rising", since neither sign nor
  // order is checked while printing.
  d.rising = {{2.5, 1, 4, 0}, {-0.25, 3, 2, 1}};
  // Only the two values are given. The report works out the last column itself: 2.0 - 1.5 =
  // +0.500000.
  d.stats = {{"degree/mean", 1.5, 2.0}};
  std::string const expected =
      "nodes       3 → 2  (+1 −2)\n"
      "edge pairs  10 → 12  (+4 −2)\n"
      "rising (Δ in-degree z):\n"
      "  alpha                                      +2.500  in 1 → 4\n"
      "  b                                          -0.250  in 3 → 2\n"
      "falling:\n"
      "  degree/mean                                    1.500000       2.000000 +0.500000\n";
  // With no falling entries the heading still appears, and the statistics follow it directly.
  EXPECT_EQ(diff_report_text(d, **ds), expected);
  // An undirected comparison ranks degrees and labels them so.
  d.undirected = true;
  auto const undirected = diff_report_text(d, **ds);
  EXPECT_NE(undirected.find("rising (Δ degree z):\n  alpha                                      +2.500  degree 1 → 4\n"),
            std::string::npos)
      << undirected;
  d.undirected = false;
  // The report rounds the NMI to three decimals, 0.123, while the JSON below keeps 0.123456. The
  // searched text also fixes the place of this line: right after the falling list, ahead of the
  // statistics.
  d.communities = analysis::CommunityComparison{{}, {}, {0}, 0.123456};
  EXPECT_NE(diff_report_text(d, **ds).find("falling:\nLeiden communities across versions: NMI 0.123\n"),
            std::string::npos);

  Diff args{"old dir", "new", std::nullopt};
  // JSON has no NaN, so a z-score change that is undefined must come out as null and keep its
  // entry.
  d.falling = {{std::nan(""), 0, 0, 1}};
  auto json = diff_report_json(d, **ds, args);
  ASSERT_TRUE(json);
  // Keys are expected in alphabetical order, not in the order of the struct's fields, and `older`
  // and `newer` repeat the paths as they were given.
  EXPECT_EQ(*json, R"({
  "community_nmi": 0.123456,
  "edge_pairs": [
    10,
    12
  ],
  "falling": [
    {
      "dz": null,
      "in_before": 0,
      "in_now": 0,
      "node": "b"
    }
  ],
  "newer": "new",
  "nodes": [
    3,
    2
  ],
  "nodes_added": 1,
  "nodes_removed": 2,
  "older": "old dir",
  "pairs_added": 4,
  "pairs_removed": 2,
  "rising": [
    {
      "dz": 2.5,
      "in_before": 1,
      "in_now": 4,
      "node": "alpha"
    },
    {
      "dz": -0.25,
      "in_before": 3,
      "in_now": 2,
      "node": "b"
    }
  ],
  "stats": [
    {
      "newer": 2.0,
      "older": 1.5,
      "stat": "degree/mean"
    }
  ]
})");
  // The byte 0xff never occurs in UTF-8, so this path cannot become a JSON string. The function
  // must return an error instead of a document.
  args.newer = fs::path(std::string("bad\xff"));
  EXPECT_EQ(diff_report_json(d, **ds, args).error().text(), "path contains invalid UTF-8 characters");
}

TEST(DiffCommand, SaysWhenNothingMovedOrNothingMatches) {
  ScratchDir dir;
  import(dir.path(), "a", "x,y\ny,z\nz,x\nw,x\n");
  import(dir.path(), "other", "p,q\nq,r\n");
  std::string const a = (dir / "a").string(), other = (dir / "other").string();
  std::string const warning = "warning: " + a + " and " + other + " have no node ID in common";
  struct Case {
    std::vector<std::string> words;
    bool warns;
  } const cases[] = {
      {{"diff", a, a}, false},
      {{"diff", a, other}, true},
  };
  for (auto const& c : cases) {
    auto const r = run(c.words);
    // Having no node in common is a warning and not a failure: both cases must exit with 0.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find(warning) != std::string::npos, c.warns) << r.err;
    // A row for an unmoved node would show a change of zero with either sign. The search would
    // also hit a statistic printed as +0.000000.
    EXPECT_EQ(r.out.find("+0.000"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("-0.000"), std::string::npos) << r.out;
  }
  // The same bundle twice: nothing rose or fell, in the table or the file.
  auto const same = run({"diff", a, a, "--json", (dir / "same.json").string()});
  ASSERT_EQ(same.status, 0) << same.err;
  EXPECT_NE(same.out.find("rising (Δ in-degree z):\nfalling:\n"), std::string::npos) << same.out;
  std::ifstream in(dir / "same.json");
  std::string const doc{std::istreambuf_iterator<char>(in), {}};
  EXPECT_NE(doc.find("\"rising\": []"), std::string::npos) << doc;
  EXPECT_NE(doc.find("\"falling\": []"), std::string::npos) << doc;
}

// Only nodes whose in-degree changed are movers: the others' z-scores shift
// with the mean when edges are added elsewhere, their in-degree does not.
// Without a node in both versions, the communities' NMI is undefined.
TEST(DiffCommand, MoversChangedTheirDegreeAndNoNmiWithoutSharedNodes) {
  // From old to new only b gains an incoming edge among the old nodes, a → b, so its in-degree
  // goes from 1 to 2. Those of a and y stay at 1.
  ScratchDir dir;
  import(dir.path(), "old", "h,a\nh,b\nx,y\n");
  import(dir.path(), "new", "h,a\nh,b\nx,y\np,q\nq,r\nr,p\np,r\nq,p\na,b\n");
  auto const r = run({"diff", (dir / "old").string(), (dir / "new").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  int movers = 0;
  for (std::string line; std::getline(lines, line);) {
    auto const arrow = line.find(" → ");
    // The node and edge totals contain an arrow too, but they are not indented, so this skips
    // them.
    if (!line.starts_with("  ") || arrow == std::string::npos) continue;
    ++movers;
    // Takes the number between the last space before the arrow and the arrow itself: "in 1 → 2"
    // gives "1". The text after the arrow is the new degree; its start uses the byte length of " →
    // ", which is 5 in UTF-8, not 3.
    auto const before = line.substr(line.rfind(' ', arrow - 1) + 1, arrow - line.rfind(' ', arrow - 1) - 1);
    EXPECT_NE(before, line.substr(arrow + std::string_view(" → ").size())) << line;
  }
  EXPECT_GE(movers, 1) << r.out;  // b's in-degree rose

  import(dir.path(), "apart", "s,t\nt,u\n");
  // The community line needs stored Leiden results. The next test runs no analysis and expects no
  // such line.
  for (auto const& name : {"old", "apart"})
    ASSERT_EQ(run({"analyze", (dir / name).string(), "--only", "leiden"}).status, 0);
  auto const apart = run({"diff", (dir / "old").string(), (dir / "apart").string()});
  ASSERT_EQ(apart.status, 0) << apart.err;
  EXPECT_NE(apart.out.find("Leiden communities across versions: no node is in both versions, so no NMI"),
            std::string::npos)
      << apart.out;
  // Two empty sets of shared labels could pass for perfect agreement, so a score of 1 must not
  // appear.
  EXPECT_EQ(apart.out.find("NMI 1.000"), std::string::npos) << apart.out;
}

TEST(DiffCommand, ComparesTwoImportedRevisions) {
  ScratchDir dir;
  import(dir.path(), "old", "a,b\nb,c\n");
  import(dir.path(), "new", "a,b\nd,a\n");
  auto const json = dir / "report.json";
  auto r = run({"diff", (dir / "old").string(), (dir / "new").string(), "--json", json.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // Node d came and c went; edge d → a came and b → c went. The totals stay equal while both
  // counts of changes are one.
  EXPECT_TRUE(r.out.starts_with("nodes       3 → 3  (+1 −1)\nedge pairs  2 → 2  (+1 −1)\nrising (Δ in-degree z):\n"))
      << r.out;
  EXPECT_EQ(r.out.find("Leiden communities"), std::string::npos);
  EXPECT_TRUE(r.err.starts_with("compared in ")) << r.err;
  std::ifstream in(json);
  std::string const text{std::istreambuf_iterator<char>(in), {}};
  EXPECT_TRUE(text.starts_with("{\n  \"community_nmi\": null,\n  \"edge_pairs\": [\n    2,\n    2\n  ],")) << text;
  EXPECT_TRUE(text.ends_with("\"stats\": []\n}")) << text;

  // Identical revisions; no --json file.
  r = run({"diff", (dir / "old").string(), (dir / "old").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("nodes       3 → 3  (+0 −0)\nedge pairs  2 → 2  (+0 −0)\n")) << r.out;

  // A JSON path below a file: refused in words before the comparison, with
  // no timing line and no temporary file left.
  std::ofstream(dir / "plain") << "x";
  r = run({"diff", (dir / "old").string(), (dir / "new").string(), "--json", (dir / "plain" / "r.json").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.empty()) << r.out;
  EXPECT_TRUE(r.err.starts_with("Error: --json " + (dir / "plain" / "r.json").string() + " cannot be made: " +
                                (dir / "plain").string() + " is not a folder"))
      << r.err;
  EXPECT_EQ(r.err.find("compared in"), std::string::npos);
  fs::create_directories(dir / "locked");
  // Read and execute without write lets the folder be listed, but no file can be created in it.
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  r = run({"diff", (dir / "old").string(), (dir / "new").string(), "--json", (dir / "locked" / "r.json").string()});
  // A user such as root is not held back by permission bits, so the write may succeed there.
  // Leftovers are looked for only when the command failed.
  if (r.status == 1) {
    EXPECT_TRUE(fs::is_empty(dir / "locked"));
  }
  // Files in a folder cannot be deleted without write access to it, so the owner gets it back.
  fs::permissions(dir / "locked", fs::perms::owner_all);
  // Counts the top level only. A temporary file left beside the reports would make it 8, and
  // another import in this test would add 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 7);  // old, new, their csv files, report.json, plain, locked

  r = run({"diff", (dir / "missing").string(), (dir / "new").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.empty());
}

}  // namespace
}  // namespace orbel::cli
