// Every command that writes a file or folder the user names (render, export,
// export-positions, compose, share) replaces what is at --out, a symbolic link
// included, and never writes through the link; and it removes the hidden
// temporaries that an ended (killed) writer left in that folder.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/run_fixture.hpp"
#include "test_paths.hpp"

namespace orbel::cli {
namespace {

namespace fs = std::filesystem;
using testing::run;
using testing::ScratchDir;

std::string slurp(fs::path const& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The id of a process that has ended (and been waited for).
pid_t ended_process() {
  pid_t const child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST(OutputPaths, ALinkAtOutIsReplacedAndAnEndedWritersTemporariesGo) {
  ScratchDir dir;
  std::string const bundle = (dir.path() / "karate.orbel").string();
  ASSERT_EQ(run({"import", std::string(ORBEL_TEST_DATA) + "/cli/karate.csv", "--out", bundle, "--undirected"}).status,
            0);
  auto laid = run({"layout", bundle, "--epochs", "20"});
  ASSERT_EQ(laid.status, 0) << laid.err;
  struct Case {
    char const* what;
    std::vector<std::string> words;  // --out follows
    char const* file;
    char const* starts;  // the written file's first bytes
    char const* inside = nullptr;  // a folder output: the file in it to check
  };
  std::vector<Case> const cases{
      {"render png", {"render", bundle}, "map.png", "\x89PNG"},
      {"render svg", {"render", bundle}, "map.svg", "<svg"},
      {"export", {"export", bundle}, "g.graphml", "<?xml"},
      {"export-positions", {"export-positions", bundle}, "p.csv", "id,"},
      {"compose", {"compose", bundle, "still", "--width", "64", "--height", "48"}, "still.png", "\x89PNG"},
      {"share", {"share", bundle, "--force"}, "site", "<!", "index.html"},
  };
  pid_t const gone = ended_process();
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder of its own: each process sweeps a folder once.
    fs::path const folder = dir.path() / c.what;
    fs::create_directories(folder / "elsewhere");
    fs::path const target = folder / "elsewhere" / "keep.txt";
    std::ofstream(target) << "keep";
    fs::path const out = folder / c.file;
    fs::create_symlink(target, out);
    fs::path const killed_tmp = folder / fmt::format(".{}.tmp-{}-0-0", c.file, gone);
    fs::path const killed_partial = folder / fmt::format(".{}.partial-{}", c.file, gone);
    fs::path const live_tmp = folder / fmt::format(".{}.tmp-{}-0-0", c.file, ::getppid());
    for (auto const& p : {killed_tmp, killed_partial, live_tmp}) std::ofstream(p) << "half";

    std::vector<std::string> words = c.words;
    words.insert(words.end(), {"--out", out.string()});
    auto r = run(words);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::is_symlink(out)) << "the link is replaced";
    EXPECT_EQ(slurp(c.inside ? out / c.inside : out).rfind(c.starts, 0), 0u);
    EXPECT_EQ(slurp(target), "keep") << "the link's target is untouched";
    EXPECT_FALSE(fs::exists(killed_tmp));
    EXPECT_FALSE(fs::exists(killed_partial));
    EXPECT_TRUE(fs::exists(live_tmp)) << "a writer that still runs keeps its file";
  }
}

}  // namespace
}  // namespace orbel::cli
