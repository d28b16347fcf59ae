// orbel-graph with its standard streams closed, and with an output that is
// one of them (/dev/stdout, /dev/stderr) or another descriptor (/dev/fd/3):
// a closed stream is no hazard, the program's messages never go into the
// stream that is the output, and a descriptor's real target is checked like
// any path.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_fixture.hpp"
#include "test_paths.hpp"

extern char** environ;

namespace orbel::cli {
namespace {

namespace fs = std::filesystem;
using testing::run;
using testing::ScratchDir;

// Where descriptors 0-3 of the child go: a file (opened for reading for 0,
// else created), or closed when none. Descriptor 3 is opened without
// truncation, read and write.
struct Streams {
  std::optional<fs::path> in, out, err, fd3;
};

// The raw wait status.
int spawn(std::vector<std::string> const& words, Streams const& streams) {
  std::vector<std::string> argv_text{ORBEL_GRAPH_BIN};
  argv_text.insert(argv_text.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (auto& w : argv_text) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  auto place = [&](int fd, std::optional<fs::path> const& path, int flags) {
    if (path) {
      posix_spawn_file_actions_addopen(&actions, fd, path->c_str(), flags, 0600);
    } else {
      posix_spawn_file_actions_addclose(&actions, fd);
    }
  };
  place(0, streams.in, O_RDONLY);
  place(1, streams.out, O_WRONLY | O_CREAT | O_TRUNC);
  place(2, streams.err, O_WRONLY | O_CREAT | O_TRUNC);
  if (streams.fd3) posix_spawn_file_actions_addopen(&actions, 3, streams.fd3->c_str(), O_RDWR, 0);
  pid_t pid = -1;
  int const err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

std::string slurp(fs::path const& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status); }

class StandardStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle_ = dir_.path() / "b.orbel";
    ASSERT_EQ(run({"generate", "--nodes", "60", "--edges", "150", "--out", bundle_.string()}).status, 0);
  }
  ScratchDir dir_;
  fs::path bundle_;
};

TEST_F(StandardStreams, ClosedStreamsAreNoHazard) {
  // Standard input closed: reading it ends (nothing to import), never waits.
  int const read_closed = spawn({"import", "-", "--out", (dir_.path() / "in.orbel").string()},
                                {.in = std::nullopt, .out = dir_.path() / "o", .err = dir_.path() / "e"});
  EXPECT_TRUE(WIFEXITED(read_closed)) << read_closed;
  EXPECT_NE(exit_code(read_closed), 0);

  // Output and error closed: the work is done, and its bundle is whole.
  for (auto const& words : std::vector<std::vector<std::string>>{
           {"generate", "--nodes", "50", "--edges", "120", "--out", (dir_.path() / "g.orbel").string()},
           {"analyze", bundle_.string(), "--only", "degree"}}) {
    SCOPED_TRACE(words.front());
    int const status = spawn(words, {.in = fs::path("/dev/null")});
    EXPECT_EQ(exit_code(status), 0);
  }
  EXPECT_EQ(run({"verify", (dir_.path() / "g.orbel").string()}).status, 0);
  EXPECT_EQ(run({"verify", bundle_.string()}).status, 0);
}

TEST_F(StandardStreams, AStreamThatIsTheOutputHoldsTheOutputAlone) {
  // The reference: the same output written to a file.
  fs::path const file = dir_.path() / "g.graphml";
  ASSERT_EQ(run({"export", bundle_.string(), "--format", "graphml", "--out", file.string()}).status, 0);
  fs::path const err = dir_.path() / "err.txt";
  int const status = spawn({"export", bundle_.string(), "--format", "graphml", "--out", "/dev/stderr"},
                           {.in = fs::path("/dev/null"), .out = dir_.path() / "out.txt", .err = err});
  EXPECT_EQ(exit_code(status), 0);
  EXPECT_EQ(slurp(err), slurp(file)) << "no message in the stream that is the output";

  // Nor a log record, when logging is asked for: the SVG on standard error is
  // the SVG written to a file.
  ASSERT_EQ(run({"layout", bundle_.string(), "--epochs", "5"}).status, 0);
  fs::path const svg = dir_.path() / "g.svg";
  ASSERT_EQ(run({"render", bundle_.string(), "--format", "svg", "--out", svg.string()}).status, 0);
  fs::path const svg_err = dir_.path() / "svg-err.txt";
  ::setenv("ORBEL_LOG", "trace", 1);
  int const rendered = spawn({"render", bundle_.string(), "--format", "svg", "--out", "/dev/stderr"},
                             {.in = fs::path("/dev/null"), .out = dir_.path() / "svg-out.txt", .err = svg_err});
  ::unsetenv("ORBEL_LOG");
  EXPECT_EQ(exit_code(rendered), 0);
  EXPECT_EQ(slurp(svg_err), slurp(svg)) << "no log record in the stream that is the output";

  fs::path const report = dir_.path() / "q.json";
  ASSERT_EQ(run({"layout-quality", bundle_.string(), "--out", report.string()}).status, 0);
  fs::path const out = dir_.path() / "q-out.txt";
  int const quality = spawn({"layout-quality", bundle_.string(), "--out", "/dev/stdout"},
                            {.in = fs::path("/dev/null"), .out = out, .err = dir_.path() / "q-err.txt"});
  EXPECT_EQ(exit_code(quality), 0);
  // Timings differ between runs: the one "dataset_id" says the report is
  // there once, and nothing else is.
  std::string const written = slurp(out);
  std::size_t ids = 0;
  for (std::size_t at = written.find("\"dataset_id\""); at != std::string::npos;
       at = written.find("\"dataset_id\"", at + 1))
    ++ids;
  EXPECT_EQ(ids, 1u) << written;
  EXPECT_TRUE(written.starts_with("{") && written.find_last_not_of('\n') == written.rfind('}')) << written;
}

TEST_F(StandardStreams, ADescriptorIntoTheInputBundleIsRefused) {
  fs::path const manifest = bundle_ / "manifest.json";
  std::string const before = slurp(manifest);
  int const status = spawn({"export", bundle_.string(), "--format", "graphml", "--out", "/dev/fd/3"},
                           {.in = fs::path("/dev/null"), .out = dir_.path() / "o", .err = dir_.path() / "e",
                            .fd3 = manifest});
  EXPECT_EQ(exit_code(status), 1);
  EXPECT_NE(slurp(dir_.path() / "e").find("is inside the dataset"), std::string::npos) << slurp(dir_.path() / "e");
  EXPECT_EQ(slurp(manifest), before);
  EXPECT_EQ(run({"verify", bundle_.string()}).status, 0);
}

}  // namespace
}  // namespace orbel::cli
