/*
 * Runs the folder lookups under controlled environments and the private-folder check on real
 * directories. The first test sets the variables anew for each table row and compares five
 * computed paths, with an absent path spelled as a word. The PrivateDir tests share a scratch
 * root, built before and removed after each one, and look at permission bits after
 * `ensure_private_dir` to see whether it narrowed, kept or refused a folder.
 */
#include "core/folders.hpp"

#include <cstdlib>
#include <fstream>
#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "scoped_env.hpp"

namespace orbel::core {
namespace {

namespace fs = std::filesystem;

// The rows that expect "none" hold only if a variable the row leaves out is also absent from the
// environment, so a variable that newly affects these folders belongs here.
const char* const kVars[] = {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "HOME", "ORBEL_AGENT_DIR", "ORBEL_LOCK_DIR"};

struct ScopedEnv : test::ScopedEnv {
  explicit ScopedEnv(std::map<std::string, std::string> const& vars) : test::ScopedEnv(kVars, vars) {}
};

std::string show(std::optional<fs::path> const& p) { return p ? p->string() : "none"; }

TEST(Folders, ComputedFromTheEnvironment) {
  // Row two shows which folders follow XDG_CONFIG_HOME: with /cfg, the config, agent and locks
  // folders move there, while presets stay under HOME. An empty variable counts as unset, and
  // relative values are kept as they are.
  struct Case {
    std::map<std::string, std::string> env;
    std::string config, presets, logs, agent, locks;
  } cases[] = {
      {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}},
       "/home/u/.config/orbel", "/home/u/.config/orbel/presets", "/home/u/.local/state/orbel/logs",
       "/home/u/.config/orbel/agent", "/home/u/.config/orbel/locks"},
      {{{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", "/home/u"}},
       "/cfg/orbel", "/home/u/.config/orbel/presets", "/home/u/.local/state/orbel/logs", "/cfg/orbel/agent",
       "/cfg/orbel/locks"},
      {{{"ORBEL_LOCK_DIR", "/run/l"}, {"ORBEL_AGENT_DIR", "rel/agent"}}, "none", "none", "none", "rel/agent", "/run/l"},
      {{}, "none", "none", "none", "none", "none"},
      {{{"XDG_STATE_HOME", "state"}, {"HOME", ""}}, "none", "none", "state/orbel/logs", "none", "none"},
  };
  for (auto const& c : cases) {
    ScopedEnv env(c.env);
    SCOPED_TRACE(c.config + " / " + c.logs);
    EXPECT_EQ(show(config_dir()), c.config);
    EXPECT_EQ(show(home_presets_dir()), c.presets);
    EXPECT_EQ(show(logs_dir()), c.logs);
    EXPECT_EQ(show(agent_dir()), c.agent);
    EXPECT_EQ(show(locks_dir()), c.locks);
  }
}

class PrivateDir : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / fmt::format("orbel-private-{}", ::getpid());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  // `lstat` reports on a link itself, not its target. If it fails, the zeroed struct yields mode
  // 0, so check existence separately before trusting a "no group bits" result.
  static mode_t mode_of(fs::path const& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
  }
  fs::path root_;
};

TEST_F(PrivateDir, CreatesNarrowsOrKeeps) {
  auto nested = root_ / "a" / "b";
  ASSERT_TRUE(ensure_private_dir(nested));
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_EQ(mode_of(nested) & 077, 0u);
  EXPECT_EQ(mode_of(root_ / "a") & 077, 0u);

  auto wide = root_ / "wide";
  fs::create_directory(wide);
  ::chmod(wide.c_str(), 0755);
  ASSERT_TRUE(ensure_private_dir(wide));
  EXPECT_EQ(mode_of(wide), 0700u);

  auto narrow = root_ / "narrow";
  fs::create_directory(narrow);
  ::chmod(narrow.c_str(), 0500);
  ASSERT_TRUE(ensure_private_dir(narrow));
  EXPECT_EQ(mode_of(narrow), 0500u);  // no group or other bits: left alone
  ::chmod(narrow.c_str(), 0700);
}

TEST_F(PrivateDir, RefusesLinksAndFiles) {
  auto target = root_ / "target";
  fs::create_directory(target);
  ::chmod(target.c_str(), 0755);
  auto link = root_ / "link";
  fs::create_directory_symlink(target, link);
  auto file = root_ / "file";
  std::ofstream(file) << "x";
  for (auto const& p : {link, file}) {
    auto r = ensure_private_dir(p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "I/O error: " + p.string() + " is not a directory");
  }
  EXPECT_EQ(mode_of(target), 0755u);  // the link's target is not touched
}

TEST_F(PrivateDir, RefusesAFolderOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  auto theirs = root_ / "theirs";
  fs::create_directory(theirs);
  ::chmod(theirs.c_str(), 0755);
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  // The check compares with the real user id.
  auto r = ensure_private_dir(theirs);
  // A process whose real id is 65534 owns the folder, so the refusal does not apply.
  if (::getuid() == 65534) GTEST_SKIP();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().system_error()->code, EACCES);
  EXPECT_EQ(r.error().display(), "I/O error: " + theirs.string() + " belongs to another user");
  // The mode is unchanged, so the refusal came without narrowing the folder first.
  EXPECT_EQ(mode_of(theirs), 0755u);
}

}  // namespace
}  // namespace orbel::core
