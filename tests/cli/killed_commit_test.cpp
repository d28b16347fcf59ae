// A writer killed (kill -9) at any step of a commit whose output is several
// files leaves them for the next writer of that folder, which finishes the
// group: afterwards the group is wholly as before the run or wholly as an
// uninterrupted run leaves it, the files of a pair agree, and nothing of
// the staging is left. Every writer that commits a group is run with the
// commit test hook killing it at each step in turn, and then the next writer
// of the same folder runs.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/commit_walk.hpp"
#include "cli/run_fixture.hpp"
#include "cli/spawned_graph.hpp"
#include "core/fd_io.hpp"
#include "core/json/json.hpp"
#include "store/derived_meta.hpp"
#include "store/file_checksum.hpp"

namespace orbel::cli {
namespace {

namespace fs = std::filesystem;
using testing::run;
using testing::ScratchDir;

int run_killed_at(std::vector<std::string> const& words, long step) {
  pid_t const pid = testing::spawn_orbel_graph(words, {fmt::format("ORBEL_TEST_STOP_AT_STEP={} {}", step, SIGKILL)});
  if (pid < 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

void must(std::vector<std::string> const& words) {
  auto const ran = run(words);
  ASSERT_EQ(ran.status, 0) << words.front() << ": " << ran.err;
}

std::string text_of(fs::path const& path) {
  std::string text;
  core::read_file_text(path.c_str(), text);
  return text;
}

// The group's entries below `root`: a file's bytes, "/" for a folder; the
// JSON records in a stamped folder (a creation time, a wall time) and
// their checksums by name.
using Tree = std::map<std::string, std::string>;
Tree group_tree(fs::path const& root, std::vector<std::string> const& members, std::vector<std::string> const& stamped) {
  Tree tree;
  for (auto const& member : members) {
    fs::path const top = root / member;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(top, ec))) continue;
    auto add = [&](fs::path const& p) {
      std::string const rel = fs::relative(p, root).string();
      // A record's checksum beside it is stamped with it.
      bool const is_record = p.extension() == ".json" || p.filename() == store::kDerivedMetaSumFile;
      bool const record = is_record && std::ranges::any_of(stamped, [&](std::string const& s) {
                            return rel.starts_with(s + "/");
                          });
      tree[rel] = fs::is_directory(fs::symlink_status(p, ec)) ? "/" : record ? "(record)" : text_of(p);
    };
    add(top);
    if (fs::is_directory(fs::symlink_status(top, ec)))
      for (fs::recursive_directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec)) add(it->path());
  }
  return tree;
}

// What this system's writers name their temporaries, staging folders,
// journals, locks and replaced copies.
std::vector<std::string> leftovers(fs::path const& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::string const name = it->path().filename().string();
    if (name.find(".orbel-") != std::string::npos || name.find(".staging-") != std::string::npos ||
        name.find(".old-") != std::string::npos)
      out.push_back(fs::relative(it->path(), root).string());
  }
  return out;
}

// The picture and its render report agree: the report names the picture's
// checksum.
bool report_agrees(fs::path const& picture) {
  fs::path report = picture;
  report.replace_extension(".render.json");
  auto value = json::parse(text_of(report));
  auto const sum = store::file_checksum(picture);
  if (!value || !sum) return false;
  auto const* named = value->find("output_xxh3_64");
  return named && named->as_string() && *named->as_string() == store::checksum_text(*sum);
}

// A writer of the same folder that changes nothing of the group.
std::vector<std::string> export_beside(fs::path const& work, fs::path const& base) {
  return {"export-positions", base.string(), "--out", (work / "next.csv").string()};
}

struct Writer {
  char const* what;
  std::function<void(fs::path const& work, fs::path const& base)> earlier;
  std::function<std::vector<std::string>(fs::path const& work, fs::path const& inputs)> words;
  std::vector<std::string> group;
  std::vector<std::string> stamped = {};
  // The next writer of the group's folder, which finds what the kill left.
  std::function<std::vector<std::string>(fs::path const& work, fs::path const& base)> next = export_beside;
  std::function<bool(fs::path const& work)> agrees = [](fs::path const&) { return true; };
};

std::vector<Writer> writers() {
  auto b = [](fs::path const& work) { return (work / "b.orbel").string(); };
  return {
      {"layout --slot: the slot and the active pointer",
       [](auto const& w, auto const& base) { fs::copy(base, w / "b.orbel", fs::copy_options::recursive); },
       [b](auto const& w, auto const&) {
         return std::vector<std::string>{"layout", b(w), "--slot", "s", "--epochs", "5", "--seed", "2"};
       },
       {"b.orbel/derived/layout/active.json", "b.orbel/derived/layout/s"},
       {"b.orbel/derived/layout/s"},
       [b](auto const& w, auto const&) {
         return std::vector<std::string>{"analyze", b(w), "--only", "degree"};
       }},
      {"generate --format csv --force: the table set",
       [](auto const& w, auto const&) {
         must({"generate", "--format", "csv", "--nodes", "40", "--edges", "90", "--seed", "1", "--out",
               (w / "t").string()});
       },
       [](auto const& w, auto const&) {
         return std::vector<std::string>{"generate", "--format", "csv",  "--nodes", "30",         "--edges", "70",
                                         "--seed",   "2",        "--out", (w / "t").string(), "--force"};
       },
       {"t/graph.json", "t/nodes.csv", "t/edges.csv"},
       {},
       [](auto const& w, auto const& base) {
         return std::vector<std::string>{"export-positions", base.string(), "--out", (w / "t" / "next.csv").string()};
       }},
      {"export-positions: the positions and their description",
       [](auto const& w, auto const& base) {
         must({"export-positions", base.string(), "--layout", "s", "--out", (w / "p.csv").string()});
       },
       [](auto const& w, auto const&) {
         return std::vector<std::string>{"export-positions", (w.parent_path() / "base.orbel").string(), "--out",
                                         (w / "p.csv").string()};
       },
       {"p.csv", "p.meta.json"}},
      {"compose: the picture and its report",
       [](auto const& w, auto const& base) {
         must({"compose", base.string(), "c", "--out", (w / "c.png").string(), "--width", "48", "--height", "32"});
       },
       [](auto const& w, auto const&) {
         return std::vector<std::string>{"compose",  (w.parent_path() / "base.orbel").string(), "c", "--out",
                                         (w / "c.png").string(), "--width", "64", "--height", "40"};
       },
       {"c.png"},
       {},
       export_beside,
       [](fs::path const& w) { return report_agrees(w / "c.png"); }},
      {"knn --force: the bundle and its tables",
       [](auto const& w, auto const& base) {
         must({"knn", (base.parent_path() / "inputs" / "vectors.arrow").string(), "--out", (w / "k.orbel").string(),
               "--vector", "embedding", "--id", "doc_id", "--k", "3", "--no-layout"});
       },
       [](auto const& w, auto const& in) {
         return std::vector<std::string>{"knn",      (in / "vectors.arrow").string(), "--out", (w / "k.orbel").string(),
                                         "--vector", "embedding", "--id", "doc_id", "--k", "5", "--force",
                                         "--no-layout"};
       },
       {"k.orbel", "k.knn-tables"},
       {"k.orbel"}},
  };
}

TEST(KilledCommit, AKillAtAnyStepOfAGroupLeavesItWholeOnceTheNextWriterRuns) {
  ScratchDir scratch;
  fs::path const base = scratch.path() / "base.orbel";
  fs::path const inputs = scratch.path() / "inputs";
  fs::create_directories(inputs);
  testing::write_knn_vectors(inputs / "vectors.arrow");
  must({"generate", "--nodes", "60", "--edges", "150", "--out", base.string()});
  must({"layout", base.string(), "--epochs", "5"});
  must({"layout", base.string(), "--slot", "s", "--epochs", "5", "--seed", "3"});
  must({"layout", base.string(), "--slot", "graph-ne", "--algorithm", "graph-ne", "--epochs", "5"});

  testing::CommitOutcomes outcomes;
  for (auto const& writer : writers()) {
    SCOPED_TRACE(writer.what);
    fs::path const work = scratch.path() / "work";
    auto fresh = [&] {
      std::error_code ec;
      fs::remove_all(work, ec);
      fs::create_directories(work);
      writer.earlier(work, base);
    };
    fresh();
    Tree const earlier = group_tree(work, writer.group, writer.stamped);
    ASSERT_EQ(run_killed_at(writer.words(work, inputs), 1000000), 0);
    Tree const finished = group_tree(work, writer.group, writer.stamped);
    ASSERT_NE(finished, earlier) << "the run leaves its group as it was";

    for (long step = 1;; ++step) {
      ASSERT_LT(step, 300) << "the steps never end";
      fresh();
      int const status = run_killed_at(writer.words(work, inputs), step);
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) break;  // past the last step
      std::string const where = fmt::format("{}, killed at step {}", writer.what, step);
      ++outcomes.runs[writer.what];
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << where << ": status " << status;
      // A program of its own, as the next writer is: one in this process
      // has swept the folder once already.
      EXPECT_EQ(run_killed_at(writer.next(work, base), 1000000), 0) << where << ": the next writer failed";
      Tree const now = group_tree(work, writer.group, writer.stamped);
      auto const left = leftovers(work);
      bool const whole = left.empty() && writer.agrees(work);
      if (whole && now == earlier) {
        ++outcomes.before[writer.what];
      } else if (whole && now == finished) {
        ++outcomes.after[writer.what];
      } else {
        ++outcomes.other[writer.what];
        outcomes.others.push_back(fmt::format("{}: {} entries of the group, left: {}", where, now.size(), fmt::join(left, " ")));
      }
    }
    EXPECT_GT(outcomes.after[writer.what], 0) << "no kill came after the group began";
  }
  std::vector<std::string> names;
  for (auto const& writer : writers()) names.push_back(writer.what);
  outcomes.expect_no_other("kills", names);
}

}  // namespace
}  // namespace orbel::cli
