// What each writer of orbel-graph may do to what already stands where it
// writes: every writer against the user's file, the user's folder, a
// look-alike of its own output, a legacy name and another analysis's result,
// with and without --force. A refused run changes nothing in its folder; a
// run that replaces touches only the destination the user named; what the
// user made stays byte for byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/bench/bench_run.hpp"
#include "cli/run_fixture.hpp"
#include "test_paths.hpp"

namespace orbel::cli {
namespace {

namespace fs = std::filesystem;
using testing::run;
using testing::ScratchDir;

// Every entry under `root` by relative path: a file's bytes, "/" for a folder.
using Tree = std::map<std::string, std::string>;
// Two snapshots compare equal when the same paths hold the same bytes. A single file is stored
// under the key ".", and a missing path gives an empty tree, so one function serves for files,
// folders and destinations that are gone.
Tree snapshot(fs::path const& root) {
  Tree tree;
  // The error code overloads keep a missing root from throwing. The walk then simply ends, and the
  // tree stays as far as it got.
  std::error_code ec;
  if (fs::is_regular_file(fs::symlink_status(root, ec))) {
    std::ifstream in(root, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    tree["."] = bytes.str();
    return tree;
  }
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::string const rel = fs::relative(it->path(), root).string();
    if (it->is_directory()) {
      // A folder gets an entry of its own, so an empty folder that a refused run leaves behind
      // still makes the trees differ.
      tree[rel] = "/";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      tree[rel] = bytes.str();
    }
  }
  return tree;
}

void write_file(fs::path const& p, std::string const& text) {
  // Parent folders are made on the way, which lets a case name a file deep inside a folder that
  // does not exist yet.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// For the steps that prepare a case. ASSERT_EQ returns from this function only, so after a failed
// step the caller goes on, with the failure recorded under the command's name.
void must(std::vector<std::string> const& words) {
  auto const ran = run(words);
  ASSERT_EQ(ran.status, 0) << words.front() << ": " << ran.err;
}

// Refused is judged over the whole work folder, the other outcomes at the watched path. The file
// beside the destination is checked separately for every outcome.
enum class Expect {
  Refused,   // nonzero exit, the folder exactly as before
  Replaced,  // exit 0, the destination holds the writer's output
  Kept,      // exit 0, what the user made is byte for byte as before
  Beside,    // exit 0, the output written into the user's folder, the user's file in it kept
  Removed,   // exit 0, the destination gone (what the writer's new output supersedes)
};

// The words for the expected column of the printed table.
char const* expect_text(Expect e) {
  switch (e) {
    case Expect::Refused: return "refused";
    case Expect::Replaced: return "replaced";
    case Expect::Kept: return "kept";
    case Expect::Beside: return "written beside";
    case Expect::Removed: return "removed";
  }
  return "?";
}

// One thing that may already stand where a writer writes, with the outcome expected for it.
struct Destination {
  char const* kind;
  // Makes the destination in `work` (the bundle k.orbel, a copy of the
  // base, is there already).
  std::function<void(fs::path const& work)> make;
  // This run is made for every destination. The second one, with --force added, is made only when
  // `with_force` holds a value.
  Expect without_force;
  std::optional<Expect> with_force;  // none: the writer has no --force
};

// One command line and the destinations it is tried against. `words` never includes --force: the
// test appends it.
struct Writer {
  char const* what;
  char const* watched;  // the user's thing, relative to the work folder
  std::function<std::vector<std::string>(fs::path const& work)> words;
  std::vector<Destination> destinations;
};

// The text is the same for every file the user is said to own, and the check for Expect::Beside
// compares against it literally.
void users_file(fs::path const& p) { write_file(p, "the user's own file\n"); }
void users_folder(fs::path const& p) { write_file(p / "mine.txt", "the user's own file\n"); }

// The helpers below build functions from functions: file(at("out.orbel")) yields one that takes
// the work folder and puts the user's file at out.orbel in it. Nothing is written while the table
// is built, only when the test calls `make`.
std::vector<Writer> writers(fs::path const& karate) {
  auto at = [](char const* name) {
    // `name` is captured by value because the inner function is called long after `at` has
    // returned.
    return [name](fs::path const& work) { return work / name; };
  };
  auto file = [](auto where) { return [where](fs::path const& w) { users_file(where(w)); }; };
  auto folder = [](auto where) { return [where](fs::path const& w) { users_folder(where(w)); }; };
  // A folder holding a manifest.json that is no Orbel dataset's.
  auto not_a_bundle = [](auto where) {
    return [where](fs::path const& w) { write_file(where(w) / "manifest.json", "{\"format\": \"other-tool\"}\n"); };
  };
  auto earlier_bundle = [](auto where) {
    // The earlier bundle is a copy of k.orbel, so the test must have put k.orbel into the work
    // folder before it calls this.
    return [where](fs::path const& w) { fs::copy(w / "k.orbel", where(w), fs::copy_options::recursive); };
  };
  // Captured by copy in the entries below, since they are used after this function has returned.
  std::string const k = "k.orbel";
  return {
      {"import", "out.orbel",
       [karate](fs::path const& w) {
         // The output differs from the user's file, folder and look-alike in kind, and only a real
         // bundle gives way, and only to --force.
         return std::vector<std::string>{"import", karate.string(), "--out", (w / "out.orbel").string(),
                                         "--undirected"};
       },
       {{"user's file", file(at("out.orbel")), Expect::Refused, Expect::Refused},
        {"user's folder", folder(at("out.orbel")), Expect::Refused, Expect::Refused},
        {"look-alike (a manifest.json of another tool)", not_a_bundle(at("out.orbel")), Expect::Refused,
         Expect::Refused},
        {"earlier bundle", earlier_bundle(at("out.orbel")), Expect::Refused, Expect::Replaced}}},
      {"generate", "out.orbel",
       [](fs::path const& w) {
         return std::vector<std::string>{"generate", "--nodes", "40", "--edges", "90", "--out",
                                         (w / "out.orbel").string()};
       },
       {{"user's file", file(at("out.orbel")), Expect::Refused, Expect::Refused},
        {"user's folder", folder(at("out.orbel")), Expect::Refused, Expect::Refused},
        {"look-alike (a manifest.json of another tool)", not_a_bundle(at("out.orbel")), Expect::Refused,
         Expect::Refused},
        {"earlier bundle", earlier_bundle(at("out.orbel")), Expect::Refused, Expect::Replaced}}},
      {"share", "site",
       [k](fs::path const& w) {
         // The earlier share is made with --max 5, which this command does not pass. The two
         // outputs can then differ, as Expect::Replaced requires. That case needs no --force,
         // unlike files that merely carry the share's names.
         return std::vector<std::string>{"share", (w / k).string(), "--out", (w / "site").string()};
       },
       {{"user's file", file(at("site")), Expect::Refused, Expect::Refused},
        {"user's folder", folder(at("site")), Expect::Refused, Expect::Beside},
        {"look-alike (the user's files named index.html, viewer.js, data.js)",
         [](fs::path const& w) {
           // Only the names match a share here: each file holds the user's text. Without --force
           // that is enough to refuse, and with it they are overwritten.
           for (char const* name : {"index.html", "viewer.js", "data.js"}) users_file(w / "site" / name);
         },
         Expect::Refused, Expect::Replaced},
        {"earlier share",
         [k](fs::path const& w) { must({"share", (w / k).string(), "--out", (w / "site").string(), "--max", "5"}); },
         Expect::Replaced, Expect::Replaced}}},
      {"export-positions", "p.csv",
       [k](fs::path const& w) {
         // A file at the named path is overwritten without asking, but a folder there is refused.
         // The command is run once per case, having no --force.
         return std::vector<std::string>{"export-positions", (w / k).string(), "--out", (w / "p.csv").string()};
       },
       // The file the user names is the output itself.
       {{"user's file", file(at("p.csv")), Expect::Replaced, std::nullopt},
        {"user's folder", folder(at("p.csv")), Expect::Refused, std::nullopt}}},
      {"render", "map.svg",
       [k](fs::path const& w) {
         // The same rule as for export-positions: the named file is replaced, a folder of that
         // name is not.
         return std::vector<std::string>{"render", (w / k).string(), "--out", (w / "map.svg").string()};
       },
       {{"user's file", file(at("map.svg")), Expect::Replaced, std::nullopt},
        {"user's folder", folder(at("map.svg")), Expect::Refused, std::nullopt}}},
      {"analyze --only pagerank --name leiden", "k.orbel/derived/analysis/leiden",
       [k](fs::path const& w) {
         // The base already holds a leiden result, so `make` has nothing to do. Storing pagerank
         // under that name would replace the work of a different analysis, which takes --force.
         return std::vector<std::string>{"analyze", (w / k).string(), "--only", "pagerank", "--name", "leiden"};
       },
       {{"another analysis's result", [](fs::path const&) {}, Expect::Refused, Expect::Replaced}}},
      {"analyze --only leiden", "k.orbel/derived/analysis/leiden",
       [k](fs::path const& w) {
         // The base ran leiden without this parameter. Passing a seed makes it a different run, so
         // that the stored result can change, which Expect::Replaced demands.
         return std::vector<std::string>{"analyze", (w / k).string(), "--only", "leiden", "--param", "seed=3"};
       },
       {{"the same analysis's earlier result", [](fs::path const&) {}, Expect::Replaced, Expect::Replaced}}},
      {"layout --algorithm multilevel", "k.orbel/derived/layout/default",
       [k](fs::path const& w) {
         // The command does not name the watched slot `default`. The cases ask what happens to a
         // layout there: one the user put there stays, and one the same algorithm left there is
         // superseded.
         return std::vector<std::string>{"layout", (w / k).string(), "--algorithm", "multilevel"};
       },
       {{"legacy name (the user's `--slot default`)",
         [k](fs::path const& w) {
           // The user chose the slot name and another algorithm, so a later multilevel run has no
           // claim on it.
           must({"layout", (w / k).string(), "--slot", "default", "--algorithm", "snap-tfdp", "--epochs", "5"});
         },
         Expect::Kept, std::nullopt},
        {"legacy name (the user's `import-positions --slot default`)",
         [k](fs::path const& w) {
           // Positions are exported first only to have a valid file to import. What counts is that
           // the slot was then filled by import-positions.
           must({"export-positions", (w / k).string(), "--out", (w / "p.csv").string()});
           must({"import-positions", (w / k).string(), (w / "p.csv").string(), "--slot", "default"});
         },
         Expect::Kept, std::nullopt},
        {"legacy slot (an older bundle's multilevel layout)",
         [k](fs::path const& w) {
           // A current run stores its layout under `multilevel`. Renaming that folder to `default`
           // gives the arrangement of an older bundle, with the content still that of a multilevel
           // layout.
           must({"layout", (w / k).string(), "--algorithm", "multilevel"});
           fs::path const dir = w / k / "derived" / "layout";
           fs::rename(dir / "multilevel", dir / "default");
         },
         Expect::Removed, std::nullopt}}},
      {"layout --algorithm snap-tfdp --slot graph-ne", "k.orbel/derived/layout/graph-ne",
       [k](fs::path const& w) {
         // `make` is empty because the slot is expected to be filled already by the base's own
         // layout run, which names no algorithm or slot.
         return std::vector<std::string>{"layout",      (w / k).string(), "--algorithm", "snap-tfdp",
                                         "--epochs",    "5",              "--slot",      "graph-ne"};
       },
       {{"another algorithm's layout in the slot", [](fs::path const&) {}, Expect::Refused, Expect::Replaced}}},
      {"layout --algorithm graph-ne --slot graph-ne", "k.orbel/derived/layout/graph-ne",
       [k](fs::path const& w) {
         // The same algorithm may replace its own earlier layout without --force. The seed is
         // given so that the new positions can differ from the base's.
         return std::vector<std::string>{"layout",   (w / k).string(), "--algorithm", "graph-ne",
                                         "--epochs", "5",              "--seed",      "2",
                                         "--slot",   "graph-ne"};
       },
       {{"the same algorithm's earlier layout", [](fs::path const&) {}, Expect::Replaced, Expect::Replaced}}},
      {"bench --work", "bench",
       [](fs::path const& w) {
         // The report path lies inside the work folder too, so a refused run that had already
         // written its report would show up as a change.
         return std::vector<std::string>{"bench", "--nodes", "50", "--edges", "100", "--work", (w / "bench").string(),
                                         "--out", (w / "report.json").string()};
       },
       {{"user's file at bench.orbel", [](fs::path const& w) { users_file(w / "bench" / "bench.orbel"); },
         Expect::Refused, std::nullopt},
        {"user's bundle at bench.orbel",
         [](fs::path const& w) {
           // fs::copy makes the last folder of its target but not the parents, so `bench` has to
           // exist first.
           fs::create_directories(w / "bench");
           fs::copy(w / "k.orbel", w / "bench" / "bench.orbel", fs::copy_options::recursive);
         },
         Expect::Refused, std::nullopt},
        {"user's file in source-csv with a table's name",
         [](fs::path const& w) { users_file(w / "bench" / "source-csv" / "nodes.csv"); }, Expect::Refused,
         std::nullopt},
        {"user's file as source-csv", [](fs::path const& w) { users_file(w / "bench" / "source-csv"); },
         Expect::Refused, std::nullopt}}},
  };
}

TEST(DestinationGate, EachWriterTouchesOnlyTheDestinationTheUserNamed) {
  ScratchDir scratch;
  fs::path const base = scratch.path() / "base.orbel";
  fs::path const karate = fs::path(ORBEL_TEST_DATA) / "cli" / "karate.csv";
  // The base is built once and only copied afterwards. Several cases rely on what these three runs
  // leave in it: a layout, a leiden result and a pagerank result.
  must({"import", karate.string(), "--out", base.string(), "--undirected"});
  must({"layout", base.string(), "--epochs", "5"});
  must({"analyze", base.string(), "--only", "leiden,pagerank"});

  std::string table = "\nwriter | destination | --force | expected | got\n";
  int failures = 0;
  for (auto const& writer : writers(karate)) {
    for (auto const& dest : writer.destinations) {
      for (bool const force : {false, true}) {
        // A writer without --force has no second run, and passing the option would only test its
        // usage message.
        if (force && !dest.with_force) continue;
        Expect const expected = force ? *dest.with_force : dest.without_force;
        std::string const where = fmt::format("{} over {}{}", writer.what, dest.kind, force ? " --force" : "");
        SCOPED_TRACE(where);
        fs::path const work = scratch.path() / "work";
        // Every run uses the same path, so whatever the previous one left must be gone before the
        // copy.
        fs::remove_all(work);
        fs::create_directories(work);
        fs::copy(base, work / "k.orbel", fs::copy_options::recursive);
        // Stands next to every destination and is named by no command, so no outcome may change
        // it.
        users_file(work / "neighbour.txt");
        // Called after k.orbel is copied, because many cases copy it or run commands on it, and
        // before the snapshots, so that what it makes counts as the state before the run.
        dest.make(work);
        fs::path const watched = work / writer.watched;
        Tree const folder_before = snapshot(work);
        Tree const watched_before = snapshot(watched);
        Tree const neighbour_before = snapshot(work / "neighbour.txt");

        auto words = writer.words(work);
        if (force) words.push_back("--force");
        auto const ran = run(words);
        // `ok` repeats the checks of each case as one value for the table, while the EXPECT lines
        // give the details of a failure.
        bool ok = false;
        switch (expected) {
          case Expect::Refused:
            // The whole folder is compared, not just the destination, so a stray temporary file or
            // a half-made output also counts as a change.
            ok = ran.status != 0 && snapshot(work) == folder_before;
            EXPECT_NE(ran.status, 0) << ran.err;
            EXPECT_TRUE(snapshot(work) == folder_before) << "a refused run changed its folder";
            break;
          case Expect::Replaced:
            // A deleted destination would differ from before as well, since its tree is empty. The
            // last condition tells a replacement from a removal.
            ok = ran.status == 0 && snapshot(watched) != watched_before && !snapshot(watched).empty();
            EXPECT_EQ(ran.status, 0) << ran.err;
            EXPECT_NE(snapshot(watched), watched_before);
            break;
          case Expect::Kept:
            ok = ran.status == 0 && snapshot(watched) == watched_before;
            EXPECT_EQ(ran.status, 0) << ran.err;
            EXPECT_TRUE(snapshot(watched) == watched_before) << "the user's own work changed";
            break;
          case Expect::Beside:
            // The watched path is a folder here, so the user's file in it is compared on its own,
            // under the key ".". The index.html shows that the share was written into the same
            // folder.
            ok = ran.status == 0 && snapshot(watched / "mine.txt") == Tree{{".", "the user's own file\n"}} &&
                 fs::exists(watched / "index.html");
            EXPECT_EQ(ran.status, 0) << ran.err;
            EXPECT_EQ(snapshot(watched / "mine.txt"), (Tree{{".", "the user's own file\n"}}));
            break;
          case Expect::Removed:
            // Checked without following links, so a link left at the name, even a dangling one,
            // does not pass for a removal.
            ok = ran.status == 0 && !fs::exists(fs::symlink_status(watched));
            EXPECT_EQ(ran.status, 0) << ran.err;
            EXPECT_FALSE(fs::exists(fs::symlink_status(watched)));
            break;
        }
        // Whatever happened at the destination, the file beside it stays.
        EXPECT_TRUE(snapshot(work / "neighbour.txt") == neighbour_before);
        // Counted instead of stopping at the first one, so the table covers every combination in
        // one run.
        if (!ok) ++failures;
        table += fmt::format("{} | {} | {} | {} | {}\n", writer.what, dest.kind, force ? "yes" : "no",
                             expect_text(expected), ok ? "as expected" : "NOT AS EXPECTED");
      }
    }
  }
  // Printed on success too, as the full list of what each writer does to each destination.
  std::cout << table;
  EXPECT_EQ(failures, 0) << table;
}

// bench has no GPU-free way to run whole, so its --force is checked at the
// gate itself: with it, what an earlier run wrote is let through, and a
// user's file at a table's name is refused even then.
TEST(DestinationGate, BenchLetsAnOccupiedWorkFolderThroughOnlyWithForce) {
  ScratchDir scratch;
  fs::path const work = scratch.path() / "bench";
  // edges.csv has the name of a table bench writes, notes.txt has not. Only the first may cause a
  // refusal, and both messages below name it.
  users_file(work / "source-csv" / "edges.csv");
  users_file(work / "source-csv" / "notes.txt");
  bench::BenchRun run;
  run.work = work;
  // No force and no record: the refusal offers --force as a way out.
  auto refused = bench::check_work_folder(run);
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_report(refused.error()),
            fmt::format("Error: {} already exists. Choose another --work folder, or allow replacing it (--force)\n",
                        (work / "source-csv" / "edges.csv").string()));
  run.force = true;
  // With force the file is still refused, but for another reason: nothing records it as a table of
  // an earlier run. The message no longer offers --force.
  refused = bench::check_work_folder(run);
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_report(refused.error()),
            fmt::format("Error: {} is not a table an earlier bench run wrote, so bench leaves it, even with --force. "
                        "Move it, or choose another --work folder\n",
                        (work / "source-csv" / "edges.csv").string()));
  // The record now lists edges.csv, and the same file with the same bytes is let through. What
  // decides is the record, not the file's content.
  ASSERT_TRUE(bench::write_bench_tables_record(work / "source-csv", {work / "source-csv" / "edges.csv"}));
  EXPECT_TRUE(bench::check_work_folder(run));
  // Files of other names in the source folder are no obstacle.
  fs::remove(work / "source-csv" / "edges.csv");
  // With edges.csv removed, notes.txt still lies in the folder beside the record, and the check
  // passes even without force.
  run.force = false;
  EXPECT_TRUE(bench::check_work_folder(run));
}

}  // namespace
}  // namespace orbel::cli
