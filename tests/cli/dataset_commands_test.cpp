// info and verify run end to end through the program's main routine on
// bundles built in a temporary folder.

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cli/run_fixture.hpp"
#include "core/budget.hpp"
#include "core/leftovers.hpp"
#include "store/builder.hpp"
#include "store/small_bundle.hpp"
#include "store/staging.hpp"
#include "test_paths.hpp"

namespace orbel::cli {
namespace {

namespace fs = std::filesystem;

using TempDir = testing::ScratchDir;
using RunResult = testing::Ran;
using testing::run;

// A bundle of text-ID nodes a, b, c with the edges a->b, b->c, c->c.
std::string verify_file_text(fs::path const& path) {
  // Binary mode keeps the bytes as stored. The damage helpers below write this text back with only
  // one change, so any newline translation here would be a second one.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Node rows are numbered in push order, so a, b, c become 0, 1, 2. Returns the path it was given,
// which lets a test build under any name, including the aside name of a replaced bundle.
fs::path build_bundle(fs::path const& dest, bool directed) {
  store::EntitySchema nodes, edges;
  auto b = store::new_dataset_builder(dest, "tiny", directed, nodes, edges, true);
  // gtest evaluates what is streamed into a check only when the check fails, so error() is not
  // reached on a builder that holds a value.
  EXPECT_TRUE(b.has_value()) << b.error().display();
  for (std::string_view id : {"a", "b", "c"}) EXPECT_TRUE(store::push_node_row(*b, store::IdRef{id}, {}).has_value());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(store::push_edge_row(*b, std::nullopt, {}).has_value());
  // Read in pairs these are 0->1, 1->2 and 2->2, one pair for each edge row pushed above. The last
  // pair is the self loop that the degree and loop counts in the tests rest on.
  const std::vector<std::uint32_t> src{0, 1, 2}, dst{1, 2, 2};
  auto done = store::finish_dataset_build(std::move(*b), src, dst, store::Provenance{},
                                          core::MemoryBudget(std::uint64_t{1} << 32));
  EXPECT_TRUE(done.has_value()) << done.error().display();
  return dest;
}

TEST(DatasetCommands, InfoPrintsTheSummaryOfABundle) {
  TempDir tmp;
  fs::path bundle = build_bundle(tmp.path() / "directed", true);
  RunResult r = run({"info", bundle.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  // The note is compared whole and on stderr, so any further message there fails the test, and
  // stdout stays free for the summary alone.
  EXPECT_EQ(r.err, "note: info checks the files' sizes, not their contents; `orbel-graph verify " + bundle.string() +
                       "` reads every file\n");
  EXPECT_TRUE(r.out.starts_with("name        tiny\n")) << r.out;
  EXPECT_NE(r.out.find("directed    true\nnodes       3\nedges       3\nself loops  1\n"), std::string::npos) << r.out;
  // Each node has one outgoing edge, so the largest out-degree is 1. Node c receives b->c and its
  // own loop, so the largest in-degree is 2.
  EXPECT_NE(r.out.find("max out/in  1 / 2\n"), std::string::npos) << r.out;

  fs::path undirected = build_bundle(tmp.path() / "undirected", false);
  r = run({"info", undirected.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  // c: the edge from b plus its loop, which counts twice.
  EXPECT_NE(r.out.find("max degree  3 (incident edges; a loop counts twice)\n"), std::string::npos) << r.out;
}

TEST(DatasetCommands, InfoListsTheStoredResults) {
  TempDir tmp;
  fs::path bundle = build_bundle(tmp.path() / "directed", true);
  RunResult none = run({"info", bundle.string()});
  EXPECT_EQ(none.status, 0) << none.err;
  // ends_with also pins the results section as the last thing info prints.
  EXPECT_TRUE(none.out.ends_with("results     none\n")) << none.out;

  // Three results are stored under their analysis names here. The next run stores wcc under the
  // name `parts`, so one row has a name and an analysis that differ, and the count comes to four.
  ASSERT_EQ(run({"analyze", bundle.string(), "--only", "degree,reciprocity,pagerank"}).status, 0);
  ASSERT_EQ(run({"analyze", bundle.string(), "--only", "wcc", "--name", "parts"}).status, 0);
  RunResult r = run({"info", bundle.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  auto const at = r.out.find("results     4\n");
  ASSERT_NE(at, std::string::npos) << r.out;
  // Reading starts at the results heading, and the first getline drops that heading, so the loop
  // below meets the rows only.
  std::istringstream lines(r.out.substr(at));
  std::string line;
  std::getline(lines, line);
  // By name: name, analysis, status, when stored, then the columns.
  struct Expected {
    // `start` runs up to the first character of the time, padding included: the longest name,
    // `reciprocity`, has 11 letters, so `degree` is followed by 7 spaces to reach the same column.
    // `columns` is matched at the end of the line.
    std::string start, columns;
  } const expected[] = {
      {"  degree       degree       Completed  ", "  node: out, in"},
      {"  pagerank     pagerank     Completed  ", "  node: pagerank"},
      {"  parts        wcc          Completed  ", "  node: component  tables: 1"},
      {"  reciprocity  reciprocity  Completed  ", "  node: share, mutual"},
  };
  // The order is by name, not by time of storing: `parts` was stored last and still comes before
  // `reciprocity`.
  for (auto const& e : expected) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_TRUE(line.starts_with(e.start)) << line;
    EXPECT_TRUE(line.ends_with(e.columns)) << line;
    // The time it was stored, in UTC.
    std::string const when = line.substr(e.start.size(), 20);
    // The time changes from run to run, so only its shape is checked: a form like
    // 2000-01-01T00:00:00Z has 20 characters, with T at index 10 and Z at the end. substr cuts
    // short on a short line, which the size check then shows.
    EXPECT_EQ(when.size(), 20u);
    EXPECT_EQ(when.back(), 'Z') << line;
    EXPECT_EQ(when[10], 'T') << line;
  }
  // A fifth row would mean that info lists something beyond the four stored results.
  EXPECT_FALSE(std::getline(lines, line)) << line;
}

// What info reads beyond the manifest: the stored results' metadata and,
// undirected, the row offsets. Damage there is told, not passed over.
TEST(DatasetCommands, InfoTellsTheDamageItReads) {
  TempDir tmp;
  fs::path bundle = build_bundle(tmp.path() / "directed", true);
  ASSERT_EQ(run({"analyze", bundle.string(), "--only", "degree,pagerank"}).status, 0);
  fs::path const meta = bundle / "derived/analysis/pagerank/meta.json";
  // Cutting the file in half leaves it present but no longer the text its checksum was taken over.
  fs::resize_file(meta, fs::file_size(meta) / 2);
  RunResult r = run({"info", bundle.string()});
  // One unreadable result does not fail the command: it gets a row of its own, and the count below
  // still includes it. Damaged row offsets, in the second half of this test, end the command
  // instead.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("results     2\n"), std::string::npos) << r.out;
  // The leading newline ties the match to the start of a row. Dashes fill the fields that would
  // have come from the unreadable metadata.
  auto const line = r.out.find("\n  pagerank  -       unreadable  -                     ");
  ASSERT_NE(line, std::string::npos) << r.out;
  // The search starts at the damaged row, so the same words printed earlier in the output would
  // not satisfy it.
  EXPECT_NE(r.out.find("pagerank/meta.json: checksum mismatch", line), std::string::npos) << r.out;

  fs::path undirected = build_bundle(tmp.path() / "undirected", false);
  // Offset 1 becomes 3 and offset 2 becomes 0, so the sequence falls between them, whatever the
  // other offsets hold.
  store::testing::poke_element<std::uint64_t>(undirected / "topology/out.off.u64", 1, 3);
  store::testing::poke_element<std::uint64_t>(undirected / "topology/out.off.u64", 2, 0);
  r = run({"info", undirected.string()});
  EXPECT_EQ(r.status, 1);
  // Nothing of the summary may appear before the failure: a reader of stdout gets either the full
  // summary or nothing.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("CSR offsets not monotone"), std::string::npos) << r.err;
}

TEST(DatasetCommands, VerifyPrintsSevenStagesThenTheTimingLine) {
  TempDir tmp;
  fs::path bundle = build_bundle(tmp.path() / "b", true);
  RunResult r = run({"verify", bundle.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::vector<std::string> got;
  // Only stage lines go to stdout. The timing line is looked for on stderr below, so it does not
  // count among the seven.
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  ASSERT_EQ(got.size(), 7u) << r.out;
  for (auto const& line : got) EXPECT_TRUE(line.starts_with("ok  ")) << line;
  EXPECT_TRUE(got.front().ends_with("inventoried files present")) << got.front();
  // The bundle was just built and nothing was run on it, so the last stage has nothing to read and
  // still reports ok with zero counts.
  EXPECT_EQ(got.back(), "ok  derived stores: 0 results, 0 layouts, 0 embeddings, 0 compositions");
  EXPECT_TRUE(r.err.starts_with("elapsed ")) << r.err;
  EXPECT_NE(r.err.find("s, peak RSS "), std::string::npos);
}

// verify reads every derived store through the reader the commands use, so
// a damaged result, slot, pointer, embedding or composition fails it, each
// told in the words of its reader; the intact bundle passes with a count.
TEST(DatasetCommands, VerifyReadsEveryDerivedStoreAndTellsEachDamagedEntry) {
  TempDir tmp;
  fs::path const intact = tmp.path() / "intact.orbel";
  // These runs give the counts expected below: three analyses make 3 results, one layout fills 1
  // slot, and fastrp also leaves the 1 embedding. No composition is made, so the composition case
  // has to write its own file.
  for (auto const& words : std::vector<std::vector<std::string>>{
           {"generate", "--nodes", "60", "--edges", "150", "--out", intact.string()},
           {"layout", intact.string(), "--algorithm", "multilevel"},
           {"analyze", intact.string(), "--only", "pagerank,fastrp,wcc"}}) {
    auto const done = run(words);
    ASSERT_EQ(done.status, 0) << words[0] << ": " << done.err;
  }
  RunResult const passed = run({"verify", intact.string()});
  ASSERT_EQ(passed.status, 0) << passed.err;
  EXPECT_NE(passed.out.find("ok  derived stores: 3 results, 1 layouts, 1 embeddings, 0 compositions"),
            std::string::npos)
      << passed.out;

  // The byte changed is the fourth from the end, and only one bit of it. The file keeps its
  // length, so a check of sizes alone would not notice. The file must hold at least four bytes.
  auto flip_middle = [](fs::path const& file) {
    std::string bytes = verify_file_text(file);
    bytes[bytes.size() - 4] = static_cast<char>(bytes[bytes.size() - 4] ^ 0x10);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before verify opens it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  };
  auto write = [](fs::path const& file, std::string const& text) {
    // The intact bundle holds no composition, so the `renders` folder may not exist yet. For the
    // other files this call changes nothing.
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  };
  // `damage` gets the root of a private copy of the bundle, and `said` is a piece of the message
  // verify must then print on stderr. `what` only labels a failed check.
  struct Case {
    const char* what;
    std::function<void(fs::path const&)> damage;
    const char* said;
  };
  std::vector<Case> const cases = {
      {"a result's meta.json edited",
       [&](fs::path const& b) {
         // A trailing space leaves the JSON with the same meaning, so the file still parses and
         // only its checksum can tell the change.
         fs::path const meta = b / "derived/analysis/pagerank/meta.json";
         write(meta, verify_file_text(meta) + " ");
       },
       "result `pagerank` is damaged: "},
      {"a result's meta.sum deleted", [](fs::path const& b) { fs::remove(b / "derived/analysis/pagerank/meta.sum"); },
       "pagerank/meta.sum: missing; this bundle records a checksum"},
      {"a result's column flipped", [&](fs::path const& b) { flip_middle(b / "derived/analysis/pagerank/pagerank.f64"); },
       "result `pagerank` is damaged: "},
      {"a result's tables.json edited",
       [&](fs::path const& b) {
         // The same harmless-looking space, now in the tables file, whose checksum is kept apart
         // in tables.sum.
         fs::path const tables = b / "derived/analysis/wcc/tables.json";
         write(tables, verify_file_text(tables) + " ");
       },
       "wcc/tables.json: checksum mismatch (tables.sum records "},
      {"a result's tables.json deleted with its sum",
       [](fs::path const& b) {
         // With the file and its sum both gone, no checksum is left to disagree. The loss shows
         // only because meta.json still names the tables.
         fs::remove(b / "derived/analysis/wcc/tables.json");
         fs::remove(b / "derived/analysis/wcc/tables.sum");
       },
       "wcc/tables.json: holds the tables [], but meta.json names ["},
      {"the embedding's meta.sum deleted", [](fs::path const& b) { fs::remove(b / "derived/index/fastrp/meta.sum"); },
       "embedding `fastrp` is damaged: "},
      {"a slot's positions flipped", [&](fs::path const& b) { flip_middle(b / "derived/layout/multilevel/positions.f32"); },
       "layout `multilevel` is damaged: "},
      {"the active pointer cut", [&](fs::path const& b) { write(b / "derived/layout/active.json", "{\"slot\": "); },
       "the active layout is unreadable: "},
      {"the embedding flipped", [&](fs::path const& b) { flip_middle(b / "derived/index/fastrp/embedding.u16"); },
       "embedding `fastrp` is damaged: "},
      {"a composition cut", [&](fs::path const& b) { write(b / "renders/cut.json", "{\"name\": \"cut\""); },
       "composition `cut` is damaged: "},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Case const& c = cases[i];
    // Each case starts from its own copy of the intact bundle. Damage therefore does not add up,
    // and the count of exactly 1 damaged entry holds for each case.
    fs::path const b = store::testing::copy_bundle(intact, tmp.path() / fmt::format("d{}.orbel", i));
    c.damage(b);
    RunResult const r = run({"verify", b.string()});
    EXPECT_EQ(r.status, 1) << c.what << ": " << r.out;
    EXPECT_NE(r.err.find("Error: 1 damaged entry in the derived stores:\n  "), std::string::npos) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << c.what << ": " << r.err;
    // The stage line must be absent as well: verify may not report the derived stores as ok and
    // then fail them.
    EXPECT_EQ(r.out.find("ok  derived stores"), std::string::npos) << c.what;
  }
}

TEST(DatasetCommands, FailuresPrintOneErrorAndExitWithOne) {
  TempDir tmp;
  RunResult missing = run({"info", (tmp.path() / "nothing").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_TRUE(missing.err.starts_with("Error: ")) << missing.err;

  fs::path bundle = build_bundle(tmp.path() / "b", true);
  // Flip the last byte of one inventoried file.
  fs::path victim = bundle / "topology" / "src.u32";
  ASSERT_TRUE(fs::exists(victim));
  std::fstream f(victim, std::ios::in | std::ios::out | std::ios::binary);
  // Reading the byte moves the position past it, and a file stream needs a seek between a read and
  // a write, hence the second seek before put.
  f.seekg(-1, std::ios::end);
  char c = 0;
  f.get(c);
  f.seekp(-1, std::ios::end);
  // XOR with a nonzero value changes the byte whatever it was, and the file's size stays the same.
  f.put(static_cast<char>(c ^ 0x5a));
  // Closing flushes the changed byte to disk before verify reads the file.
  f.close();
  RunResult corrupt = run({"verify", bundle.string()});
  EXPECT_EQ(corrupt.status, 1);
  // No stage at all may be reported ok, so the damage has to be found before the first stage line
  // is printed.
  EXPECT_EQ(corrupt.out.find("ok  "), std::string::npos) << corrupt.out;
  EXPECT_TRUE(corrupt.err.starts_with("Error: ")) << corrupt.err;
  EXPECT_NE(corrupt.err.find("src.u32"), std::string::npos) << corrupt.err;
}

// A writer that ended between the two renames of a replacement left the
// earlier bundle aside and nothing at its name: every command that opens or
// locks the bundle says so, with the copy's name, as verify does; so does a
// bundle writer given that name without --force, before any work, rather
// than put the copy back and then refuse it as one that appeared meanwhile.
TEST(DatasetCommands, ABundleLeftAsideIsToldByEveryReaderAndWriter) {
  TempDir tmp;
  fs::path const bundle = tmp.path() / "b2.orbel";
  // Building straight at the aside name gives the state after the first rename: a whole bundle
  // aside, and nothing at the bundle's own name.
  fs::path const aside = store::aside_path(bundle, 4242);
  build_bundle(aside, true);
  {
    // The mark is held only inside this block, so the object is destroyed before the first command
    // runs.
    auto mark = core::FolderLease::take_aside(aside);
    ASSERT_TRUE(mark) << mark.error().display();
    mark->keep();  // as a killed writer leaves it
  }
  std::string const said = fmt::format("{} is missing: a writer that ended while replacing it left the earlier "
                                       "bundle at {}",
                                       bundle.string(), aside.string());
  std::string const edges = std::string(ORBEL_TEST_DATA) + "/cli/karate.csv";
  // No p.csv is ever written, so import-positions must report the missing bundle before it
  // complains about its input. The import and generate runs carry no --force.
  for (std::vector<std::string> const& words :
       {std::vector<std::string>{"info", bundle.string()}, {"verify", bundle.string()},
        {"analyze", bundle.string(), "--only", "degree"}, {"layout", bundle.string(), "--epochs", "5"},
        {"import-positions", bundle.string(), (tmp.path() / "p.csv").string()},
        {"import", edges, "--out", bundle.string()},
        {"generate", "--nodes", "20", "--edges", "30", "--out", bundle.string()}}) {
    RunResult r = run(words);
    EXPECT_EQ(r.status, 1) << words.front();
    EXPECT_TRUE(r.err.starts_with("Error: ")) << words.front() << ": " << r.err;
    EXPECT_NE(r.err.find(said), std::string::npos) << words.front() << ": " << r.err;
    EXPECT_EQ(r.err.find("appeared while"), std::string::npos) << words.front() << ": " << r.err;
    // symlink_status does not follow links, so even a dangling link left at the name would count.
    // This also keeps the starting state the same for the next command in the loop.
    EXPECT_FALSE(fs::exists(fs::symlink_status(bundle))) << words.front();
  }
  // After all seven commands the earlier bundle must still be where the message says it is.
  EXPECT_TRUE(fs::exists(aside / "manifest.json"));
}

TEST(Dispatch, ShareReachesItsBodyAndItsUsage) {
  RunResult r = run({"share", "no-such-bundle", "--out", "shared"});
  // Exit 1 shows that the arguments were accepted and the command itself failed on the missing
  // bundle. The call below omits --out and gets 2, the status for wrong usage.
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("Error: ")) << r.err;
  EXPECT_EQ(r.err.find("not available"), std::string::npos) << r.err;
  RunResult usage = run({"share", "bundle"});
  EXPECT_EQ(usage.status, 2);
}

}  // namespace
}  // namespace orbel::cli
