// A stop signal that comes while a writer commits lands before the commit
// (everything stays as it was) or after it (the new output is whole), never
// inside it. Every writer of orbel-graph is run with the commit test hook
// sending a stop signal at each step of its commits, from the last write
// to the final rename, and what its folder holds afterwards is compared with
// the folder before the run and with the one an uninterrupted run leaves.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cli/commit_walk.hpp"
#include "cli/run_fixture.hpp"
#include "cli/spawned_graph.hpp"
#include "store/derived_meta.hpp"
#include "test_paths.hpp"

namespace orbel::cli {
namespace {

namespace fs = std::filesystem;
using testing::run;
using testing::ScratchDir;

// orbel-graph started with the hook set; the raw wait status.
int run_with_stop_at(std::vector<std::string> const& words, long step, int sig) {
  pid_t const pid = testing::spawn_orbel_graph(words, {fmt::format("ORBEL_TEST_STOP_AT_STEP={} {}", step, sig)});
  if (pid < 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// Every entry under `root` (hidden ones included) by relative path: a
// file's bytes, or "/" for a folder.
using Tree = std::map<std::string, std::string>;
Tree snapshot(fs::path const& root) {
  Tree tree;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::string const rel = fs::relative(it->path(), root).string();
    if (it->is_directory()) {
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

std::vector<std::string> paths_of(Tree const& tree) {
  std::vector<std::string> paths;
  for (auto const& [path, bytes] : tree) paths.push_back(path);
  return paths;
}

// The bundles in the folder pass a full audit.
bool bundles_verify(fs::path const& root) {
  for (auto const& entry : fs::directory_iterator(root))
    if (entry.path().extension() == ".orbel" && run({"verify", entry.path().string()}).status != 0) return false;
  return true;
}

struct Writer {
  char const* what;
  // Prepares the earlier state in the work folder (`base` is a small bundle
  // with a layout, a stored degree and an embedding, outside it).
  std::function<void(fs::path const& work, fs::path const& base)> earlier;
  std::function<std::vector<std::string>(fs::path const& work, fs::path const& inputs)> words;
  // Outputs of several files that are one commit: each group (paths
  // relative to the work folder, a folder standing for all below it) must
  // be wholly as before or wholly as an uninterrupted run leaves it, byte
  // for byte, never a mix of the two.
  std::vector<std::vector<std::string>> groups = {};
  // Folders of a group whose JSON records hold what differs from run to run
  // (a creation time, a layout's wall time, and the file table's checksums
  // of such records): there only the records' names are compared; every
  // other file of the group byte for byte.
  std::vector<std::string> stamped = {};
};

// The entries of `tree` that belong to the group.
Tree group_of(Tree const& tree, std::vector<std::string> const& group, std::vector<std::string> const& stamped = {}) {
  Tree out;
  for (auto const& [path, bytes] : tree)
    for (auto const& member : group)
      if (path == member || path.starts_with(member + "/")) {
        // A record's checksum beside it is stamped with it.
        bool const is_record = path.ends_with(".json") || path.ends_with(std::string("/") + store::kDerivedMetaSumFile);
        bool const record = is_record && std::ranges::any_of(stamped, [&](std::string const& folder) {
                              return path.starts_with(folder + "/");
                            });
        out.emplace(path, record ? std::string("(record)") : bytes);
      }
  return out;
}

void copy_bundle(fs::path const& base, fs::path const& to) { fs::copy(base, to, fs::copy_options::recursive); }

void must(std::vector<std::string> words) {
  auto const ran = run(words);
  ASSERT_EQ(ran.status, 0) << words.front() << ": " << ran.err;
}

std::vector<Writer> writers() {
  auto b = [](fs::path const& work) { return (work / "b.orbel").string(); };
  return {
      {"import --force over a bundle", [](auto const& w, auto const& base) { copy_bundle(base, w / "b.orbel"); },
       [b](auto const& w, auto const& in) {
         return std::vector<std::string>{"import", (in / "edges.csv").string(), "--out", b(w), "--force"};
       }},
      {"import to a new name", [](auto const&, auto const&) {},
       [b](auto const& w, auto const& in) {
         return std::vector<std::string>{"import", (in / "edges.csv").string(), "--out", b(w)};
       }},
      {"generate --force over a bundle", [](auto const& w, auto const& base) { copy_bundle(base, w / "b.orbel"); },
       [b](auto const& w, auto const&) {
         return std::vector<std::string>{"generate", "--nodes", "70", "--edges", "160", "--seed", "9",
                                         "--out", b(w), "--force"};
       }},
      {"analyze over a stored result", [](auto const& w, auto const& base) { copy_bundle(base, w / "b.orbel"); },
       [b](auto const& w, auto const&) {
         return std::vector<std::string>{"analyze", b(w), "--only", "pagerank", "--param", "damping=0.5"};
       }},
      {"layout --slot over a slot",
       [](auto const& w, auto const& base) {
         copy_bundle(base, w / "b.orbel");
         must({"layout", (w / "b.orbel").string(), "--slot", "s", "--epochs", "5"});
       },
       [b](auto const& w, auto const&) {
         return std::vector<std::string>{"layout", b(w), "--slot", "s", "--epochs", "5", "--seed", "2"};
       }},
      {"index over an index",
       [](auto const& w, auto const& base) {
         copy_bundle(base, w / "b.orbel");
         must({"index", (w / "b.orbel").string(), "--m", "4", "--ef", "16"});
       },
       [b](auto const& w, auto const&) {
         return std::vector<std::string>{"index", b(w), "--m", "8", "--ef", "16"};
       }},
      {"share --force over a share",
       [](auto const& w, auto const& base) { must({"share", base.string(), "--out", (w / "share").string()}); },
       // Fewer nodes than the first share wrote: the new share differs
       // whatever the layout's shape makes of the canvas size.
       [](auto const& w, auto const&) {
         return std::vector<std::string>{"share", (w.parent_path() / "base.orbel").string(), "--out",
                                         (w / "share").string(), "--force", "--width", "640", "--max", "30"};
       }},
      {"compose over a picture",
       [](auto const& w, auto const& base) {
         copy_bundle(base, w / "b.orbel");
         must({"compose", (w / "b.orbel").string(), "c", "--out", (w / "c.png").string()});
         std::ofstream(w / "c.png") << "earlier";
       },
       [b](auto const& w, auto const&) {
         return std::vector<std::string>{"compose", b(w), "c", "--out", (w / "c.png").string()};
       }},
      // A film's frames folder is one output. The composition the run saves
      // in the bundle is already there as it saves it (an earlier run
      // elsewhere), so that only the film changes.
      {"compose a film over an earlier film",
       [](auto const& w, auto const& base) {
         copy_bundle(base, w / "b.orbel");
         auto film = [&](fs::path const& out, char const* fps) {
           must({"compose", (w / "b.orbel").string(), "f", "--out", out.string(), "--format", "frames", "--mode",
                 "video", "--duration", "0.5", "--fps", fps, "--width", "32", "--height", "18"});
         };
         film(w / "f", "8");
         film(w.parent_path() / "elsewhere", "6");
       },
       [b](auto const& w, auto const&) {
         return std::vector<std::string>{"compose", b(w),     "f",     "--out",   (w / "f").string(),
                                         "--format", "frames", "--mode", "video", "--duration",
                                         "0.5",      "--fps",  "6",      "--width", "32",
                                         "--height", "18"};
       },
       {{"f"}}},
      {"export-positions over an earlier pair",
       [](auto const& w, auto const& base) {
         copy_bundle(base, w / "b.orbel");
         must({"layout", (w / "b.orbel").string(), "--slot", "s", "--epochs", "5", "--seed", "2"});
         must({"export-positions", (w / "b.orbel").string(), "--layout", "s", "--out", (w / "p.csv").string()});
       },
       [b](auto const& w, auto const&) {
         return std::vector<std::string>{"export-positions", b(w), "--layout", "graph-ne", "--out",
                                         (w / "p.csv").string()};
       },
       {{"p.csv", "p.meta.json"}}},
      // The tables, the bundle made from them and its layout are one output.
      {"knn --force over an earlier pair",
       // Spawned: knn starts its layout as a child of the running program.
       [](auto const& w, auto const& base) {
         EXPECT_EQ(run_with_stop_at({"knn", (base.parent_path() / "inputs" / "vectors.arrow").string(), "--out",
                                     (w / "k.orbel").string(), "--vector", "embedding", "--id", "doc_id", "--k", "3"},
                                    1000000, SIGINT),
                   0);
       },
       [](auto const& w, auto const& in) {
         return std::vector<std::string>{"knn",      (in / "vectors.arrow").string(), "--out", (w / "k.orbel").string(),
                                         "--vector", "embedding", "--id", "doc_id", "--k", "5", "--force"};
       },
       {{"k.orbel", "k.knn-tables"}},
       {"k.orbel"}},
      // The bundle and the layout its file's positions make are one commit.
      {"import of a file with positions over a bundle",
       [](auto const& w, auto const& base) { copy_bundle(base, w / "b.orbel"); },
       [b](auto const& w, auto const& in) {
         return std::vector<std::string>{"import", (in / "drawn.gml").string(), "--out", b(w), "--force"};
       }},
      // A table set of one run never stands beside tables of another.
      {"generate --format csv --force over a table set",
       [](auto const& w, auto const&) {
         must({"generate", "--format", "csv", "--nodes", "40", "--edges", "90", "--seed", "1", "--out",
               (w / "t").string()});
       },
       [](auto const& w, auto const&) {
         return std::vector<std::string>{"generate", "--format", "csv",  "--nodes", "30",         "--edges", "70",
                                         "--seed",   "2",        "--out", (w / "t").string(), "--force"};
       },
       {{"t"}}},
      // A new slot and the pointer that makes it active are one commit.
      {"layout --slot beside the active layout",
       [](auto const& w, auto const& base) { copy_bundle(base, w / "b.orbel"); },
       [b](auto const& w, auto const&) {
         return std::vector<std::string>{"layout", b(w), "--slot", "s", "--epochs", "5", "--seed", "2"};
       },
       {{"b.orbel/derived/layout/active.json"}}},
      {"import-positions --slot beside the active layout",
       [](auto const& w, auto const& base) { copy_bundle(base, w / "b.orbel"); },
       [b](auto const& w, auto const& in) {
         return std::vector<std::string>{"import-positions", b(w), (in / "positions.csv").string(), "--slot", "q"};
       },
       {{"b.orbel/derived/layout/active.json"}}},
      {"export over a file",
       [](auto const& w, auto const&) { std::ofstream(w / "g.graphml") << "earlier"; },
       [](auto const& w, auto const&) {
         return std::vector<std::string>{"export", (w.parent_path() / "base.orbel").string(), "--format", "graphml",
                                         "--out", (w / "g.graphml").string()};
       }},
  };
}

TEST(StoppedCommit, AStopAtAnyStepOfACommitLandsBeforeOrAfterIt) {
  ScratchDir scratch;
  fs::path const base = scratch.path() / "base.orbel";
  fs::path const inputs = scratch.path() / "inputs";
  fs::create_directories(inputs);
  std::ofstream(inputs / "edges.csv") << "source,target\na,b\nb,c\nc,d\nd,a\na,e\n";
  testing::write_knn_vectors(inputs / "vectors.arrow");
  must({"generate", "--nodes", "60", "--edges", "150", "--out", base.string()});
  must({"layout", base.string(), "--epochs", "5"});
  must({"analyze", base.string(), "--only", "degree,pagerank,fastrp"});
  must({"export-positions", base.string(), "--out", (inputs / "positions.csv").string()});
  std::ofstream(inputs / "drawn.gml") << "graph [ node [ id 1 graphics [ x 0 y 0 ] ] node [ id 2 graphics [ x 1.5 y -2 ] ]\n"
                                         "node [ id 3 graphics [ x 3 y 1 ] ] edge [ source 1 target 2 ]\n"
                                         "edge [ source 2 target 3 ] ]\n";

  // The three stop signals are installed as one handler (each also stops
  // writers mid-work in interrupted_writers_test.cpp), so a step stopped by
  // one of them proves what the others would: they take turns by step, each
  // step met once and each signal at every third.
  int const signals[] = {SIGINT, SIGTERM, SIGHUP};
  testing::CommitOutcomes outcomes;
  for (auto const& writer : writers()) {
    SCOPED_TRACE(writer.what);
    fs::path const work = scratch.path() / "work";
    auto fresh = [&] {
      // A run that still wrote into the folder after its process ended
      // would make this fail; said with what was left.
      std::error_code ec;
      fs::remove_all(work, ec);
      ASSERT_FALSE(ec) << "the folder of the last run could not be removed: " << ec.message() << ":"
                       << fmt::format(" {}", fmt::join(paths_of(snapshot(work)), " "));
      fs::create_directories(work);
      writer.earlier(work, base);
    };
    // What an uninterrupted run leaves (the hook's step is never reached).
    fresh();
    Tree const earlier = snapshot(work);
    ASSERT_EQ(run_with_stop_at(writer.words(work, inputs), 1000000, SIGINT), 0);
    Tree const finished_tree = snapshot(work);
    auto const finished = paths_of(finished_tree);
    ASSERT_NE(finished_tree, earlier) << "the writer changed nothing";
    for (auto const& group : writer.groups)
      ASSERT_NE(group_of(finished_tree, group, writer.stamped), group_of(earlier, group, writer.stamped))
          << "the run leaves a group as it was";

    for (long step = 1;; ++step) {
      ASSERT_LT(step, 200) << "the steps never end";
      int const sig = signals[(step - 1) % std::size(signals)];
      fresh();
      // The state this run starts from: an earlier state made by a command
      // holds its own stamps, so each run is judged against its own.
      Tree const start = snapshot(work);
      int const status = run_with_stop_at(writer.words(work, inputs), step, sig);
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) break;  // past the last step
      std::string const where = fmt::format("{}, step {}, signal {}", writer.what, step, sig);
      ++outcomes.runs[writer.what];
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << where << ": status " << status;
      Tree const now = snapshot(work);
      bool const groups_after = std::ranges::all_of(
          writer.groups, [&](auto const& group) {
            return group_of(now, group, writer.stamped) == group_of(finished_tree, group, writer.stamped);
          });
      if (now == start) {
        ++outcomes.before[writer.what];
      } else if (paths_of(now) == finished && groups_after && bundles_verify(work)) {
        ++outcomes.after[writer.what];
      } else {
        ++outcomes.other[writer.what];
        std::string listing;
        for (auto const& path : paths_of(now)) listing += " " + path;
        outcomes.others.push_back(fmt::format("{}:{}", where, listing));
      }
    }
    EXPECT_GT(outcomes.runs[writer.what], 0) << "no step of this writer's commit was met";
  }
  std::vector<std::string> names;
  for (auto const& writer : writers()) names.push_back(writer.what);
  outcomes.expect_no_other("runs", names);
}

}  // namespace
}  // namespace orbel::cli
