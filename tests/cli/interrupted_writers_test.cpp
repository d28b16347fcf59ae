// A writer stopped midway leaves nothing behind: stopped by SIGINT, SIGTERM
// or SIGHUP, orbel-graph removes its own staging, scratch and temporaries
// and still ends by the signal; killed outright (SIGKILL), what it left is
// removed by the next writer in that folder.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cli/run_fixture.hpp"
#include "cli/spawned_graph.hpp"
#include "test_paths.hpp"

extern char** environ;

namespace orbel::cli {
namespace {

namespace fs = std::filesystem;
using testing::run;
using testing::ScratchDir;

pid_t start(std::vector<std::string> const& words) { return testing::spawn_orbel_graph(words); }

std::vector<std::string> names_in(fs::path const& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Waits until the writer has work of its own under way in `folder` (at
// least `entries` entries there: a staging or scratch folder and the lock
// beside it), or has ended. True while it runs.
bool wait_until_mid_work(pid_t pid, fs::path const& folder, std::size_t entries) {
  while (true) {
    if (names_in(folder).size() >= entries) return true;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

class InterruptedWriters : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    input_ = new ScratchDir();
    // Large enough that a writer is still at work when it is stopped.
    auto made = run({"generate", "--nodes", "200000", "--edges", "1500000", "--format", "csv", "--out",
                     (input_->path() / "in").string()});
    ASSERT_EQ(made.status, 0) << made.err;
  }
  static void TearDownTestSuite() {
    delete input_;
    input_ = nullptr;
  }
  static fs::path edges() { return input_->path() / "in" / "edges.csv"; }

  struct Command {
    char const* what;
    std::vector<std::string> words;  // --out DESTINATION follows
  };
  static std::vector<Command> commands() {
    return {
        {"import", {"import", edges().string()}},
        {"import with the external join", {"import", (input_->path() / "in" / "graph.json").string(), "--join", "external"}},
        {"generate", {"generate", "--nodes", "300000", "--edges", "3000000"}},
    };
  }

  static ScratchDir* input_;
};

ScratchDir* InterruptedWriters::input_ = nullptr;

TEST_F(InterruptedWriters, AStopSignalLeavesNothingAndEndsByTheSignal) {
  for (auto const& command : commands()) {
    for (int const sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(fmt::format("{}, signal {}", command.what, sig));
      ScratchDir dir;
      auto words = command.words;
      words.insert(words.end(), {"--out", (dir.path() / "out.orbel").string()});
      pid_t const pid = start(words);
      ASSERT_GT(pid, 0);
      ASSERT_TRUE(wait_until_mid_work(pid, dir.path(), 2)) << "the writer ended before it could be stopped";
      ASSERT_EQ(::kill(pid, sig), 0);
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        // The signal came as the writer finished: its bundle is whole, and
        // nothing else is there.
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.orbel"});
        continue;
      }
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
      EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{}) << fmt::format("{}", fmt::join(names_in(dir.path()), " "));
    }
  }
}

// A writer killed outright removes nothing; the next writer in that folder
// removes what it left (and only that: the user's files stay).
TEST_F(InterruptedWriters, WhatAKilledWriterLeftGoesWithTheNextWriterThere) {
  for (auto const& command : commands()) {
    SCOPED_TRACE(command.what);
    ScratchDir dir;
    fs::create_directories(dir.path() / ".photos.tmp-31000-backup");
    std::ofstream(dir.path() / ".photos.tmp-31000-backup" / "a.jpg") << "mine";
    auto words = command.words;
    words.insert(words.end(), {"--out", (dir.path() / "out.orbel").string()});
    pid_t const pid = start(words);
    ASSERT_GT(pid, 0);
    // The user's folder and at least a folder of the writer's and its lock.
    ASSERT_TRUE(wait_until_mid_work(pid, dir.path(), 3)) << "the writer ended before it was killed";
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_GT(names_in(dir.path()).size(), 1u) << "a killed writer leaves its work";

    auto next = run({"generate", "--nodes", "50", "--edges", "100", "--out", (dir.path() / "small.orbel").string()});
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{".photos.tmp-31000-backup", "small.orbel"}))
        << fmt::format("{}", fmt::join(names_in(dir.path()), " "));
  }
}

}  // namespace
}  // namespace orbel::cli

namespace orbel::cli {
namespace {

// `preview -` keeps its copy of standard input in a folder of its own in the
// temporary folder; killed outright, it leaves that copy, which the next
// preview removes.
TEST(InterruptedPreview, TheCopyAKilledPreviewLeftGoesWithTheNextPreview) {
  ScratchDir tmp;
  auto preview = [&](int in) {
    return testing::spawn_orbel_graph({"preview", "-"}, {"TMPDIR=" + tmp.path().string()}, in);
  };
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  pid_t const first = preview(pipe_fds[0]);
  ASSERT_GT(first, 0);
  ::close(pipe_fds[0]);
  std::string const head = "source,target\na,b\n";
  ASSERT_EQ(::write(pipe_fds[1], head.data(), head.size()), static_cast<ssize_t>(head.size()));
  // Its folder and the lease beside it, with the copy under way.
  ASSERT_TRUE(wait_until_mid_work(first, tmp.path(), 2));
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(first, &status, 0), first);
  ::close(pipe_fds[1]);
  ASSERT_FALSE(names_in(tmp.path()).empty()) << "a killed preview leaves its copy";

  fs::path const input = tmp.path() / "edges.csv";
  std::ofstream(input) << head;
  int const in = ::open(input.c_str(), O_RDONLY);
  pid_t const second = preview(in);
  ::close(in);
  ASSERT_GT(second, 0);
  ASSERT_EQ(::waitpid(second, &status, 0), second);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"edges.csv"})
      << fmt::format("{}", fmt::join(names_in(tmp.path()), " "));
}

}  // namespace
}  // namespace orbel::cli
