// Every command that writes a file or folder the user names (render, export,
// export-positions, compose, share) replaces what is at --out, a symbolic link
// included, and never writes through the link; and it removes the hidden
// temporaries that an ended (killed) writer left in that folder, and only
// those.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/run_fixture.hpp"
#include "core/leftovers.hpp"
#include "ended_process.hpp"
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

using test::ended_process;

// A temporary for `target` made by a writer that then ended without its
// cleanup, as a killed one does.
fs::path killed_writers_temporary(fs::path const& target) {
  int names[2];
  if (::pipe(names) != 0) return {};
  pid_t const child = ::fork();
  if (child == 0) {
    auto made = core::create_own_temporary(target);
    std::string const name = made ? made->path.string() : std::string();
    [[maybe_unused]] auto w = ::write(names[1], name.data(), name.size());
    ::_exit(0);
  }
  ::close(names[1]);
  std::string name;
  char buffer[512];
  for (ssize_t n; (n = ::read(names[0], buffer, sizeof buffer)) > 0;) name.append(buffer, static_cast<std::size_t>(n));
  ::close(names[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(fs::exists(name)) << "no temporary made for " << target;
  return name;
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
    fs::path const killed_tmp = killed_writers_temporary(folder / c.file);
    // Names a user may give their own files: a number in them proves nothing.
    fs::path const lookalike_tmp = folder / fmt::format(".{}.tmp-{}-0-0", c.file, gone);
    fs::path const lookalike_partial = folder / fmt::format(".{}.partial-{}", c.file, gone);
    for (auto const& p : {lookalike_tmp, lookalike_partial}) std::ofstream(p) << "mine";
    auto live_tmp = core::create_own_temporary(folder / c.file);  // this process writes it still
    ASSERT_TRUE(live_tmp) << live_tmp.error().display();

    std::vector<std::string> words = c.words;
    words.insert(words.end(), {"--out", out.string()});
    auto r = run(words);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::is_symlink(out)) << "the link is replaced";
    EXPECT_EQ(slurp(c.inside ? out / c.inside : out).rfind(c.starts, 0), 0u);
    EXPECT_EQ(slurp(target), "keep") << "the link's target is untouched";
    EXPECT_FALSE(fs::exists(killed_tmp));
    EXPECT_TRUE(fs::exists(lookalike_tmp));
    EXPECT_TRUE(fs::exists(lookalike_partial));
    EXPECT_TRUE(fs::exists(live_tmp->path)) << "a writer that still runs keeps its file";
    ::close(live_tmp->fd);
  }
}

}  // namespace
}  // namespace orbel::cli
