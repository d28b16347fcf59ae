/*
 * Checks the lock that keeps a bundle to one writer at a time, using real files, processes and
 * flock calls in a temporary folder. writer_lock_path maps a bundle to its lock file,
 * acquire_writer_lock takes the lock and writes the holder's record into that file, and
 * read_lock_owner reads the record back for the refusal message. The tests rely on the lock and
 * the record being separate: a record can outlive its writer, and a held lock can have a record
 * nobody can read. The last test covers the staging folders that taking the lock cleans up.
 */
#include "store/writer_lock.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "store/staging.hpp"

namespace orbel::store {
namespace {

namespace fs = std::filesystem;

// A temporary folder holding a bundle folder and the locks folder, with
// ORBEL_LOCK_DIR pointing at the latter for the test's duration.
class WriterLockTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the folder's final name over the six X's, so the template has to be a
    // writable string.
    std::string tmpl = (fs::temp_directory_path() / "orbel-lock-XXXXXX").string();
    tmp_ = ::mkdtemp(tmpl.data());
    bundle_ = tmp_ / "bundle";
    fs::create_directory(bundle_);
    // Only named, not created: the missing-bundle test depends on this folder not existing until a
    // lock is taken.
    locks_ = tmp_ / "locks";
    // Copied into a string, because the setenv below may invalidate the pointer getenv returned.
    if (char const* old = std::getenv("ORBEL_LOCK_DIR")) old_env_ = old;
    ::setenv("ORBEL_LOCK_DIR", locks_.c_str(), 1);
  }
  void TearDown() override {
    if (old_env_) {
      ::setenv("ORBEL_LOCK_DIR", old_env_->c_str(), 1);
    } else {
      ::unsetenv("ORBEL_LOCK_DIR");
    }
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(tmp_, ec);
  }

  static std::string read_text(fs::path const& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path tmp_, bundle_, locks_;
  std::optional<std::string> old_env_;
};

TEST_F(WriterLockTest, OneFileForEverySpellingOfTheBundleAndEveryHome) {
  auto p = writer_lock_path(bundle_);
  ASSERT_TRUE(p) << p.error().display();
  EXPECT_EQ(p->parent_path(), locks_);
  EXPECT_TRUE(p->filename().string().ends_with(".lock"));

  fs::create_directory_symlink(bundle_, tmp_ / "link");
  EXPECT_EQ(*writer_lock_path(tmp_ / "link"), *p);
  EXPECT_EQ(*writer_lock_path(tmp_ / "." / "bundle" / ".." / "bundle"), *p);
  // Another bundle in the same folder has a file of its own.
  fs::create_directory(tmp_ / "other");
  EXPECT_NE(*writer_lock_path(tmp_ / "other"), *p);
  // A bundle replaced by a commit keeps its lock file.
  fs::rename(bundle_, tmp_ / "aside");
  // The old folder still exists as "aside", so this one is a different directory at the same path.
  // An equal result shows that the lock file follows the path, not the directory's identity.
  fs::create_directory(bundle_);
  EXPECT_EQ(*writer_lock_path(bundle_), *p);

  // Without a lock folder named, writers meet in one folder of the machine,
  // whatever HOME they have, or none.
  ::unsetenv("ORBEL_LOCK_DIR");
  // Both values are copied before the environment changes. If HOME was unset to begin with, the
  // loop's last pass leaves it unset, so only a value that existed has to be put back.
  auto const home = std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
  auto const xdg =
      std::getenv("XDG_CONFIG_HOME") ? std::optional<std::string>(std::getenv("XDG_CONFIG_HOME")) : std::nullopt;
  ::unsetenv("XDG_CONFIG_HOME");
  std::vector<fs::path> seen;
  // The cast gives all three items one type; a bare nullptr would stop the list's type from being
  // deduced.
  for (char const* h : {"/home/a", "/home/b", static_cast<char const*>(nullptr)}) {
    if (h) {
      ::setenv("HOME", h, 1);
    } else {
      ::unsetenv("HOME");
    }
    auto shared = writer_lock_path(bundle_);
    ASSERT_TRUE(shared) << shared.error().display();
    seen.push_back(*shared);
  }
  if (home) ::setenv("HOME", home->c_str(), 1);
  if (xdg) ::setenv("XDG_CONFIG_HOME", xdg->c_str(), 1);
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0], seen[2]);
  EXPECT_EQ(seen[0].parent_path(), fs::path("/tmp/orbel-writer-locks"));
  // The lock folder doesn't enter into the file name: the same bundle gets the same name under
  // either folder.
  EXPECT_EQ(seen[0].filename(), p->filename());
}

TEST_F(WriterLockTest, MissingBundleFailsWithoutCreatingLockFile) {
  auto lock = acquire_writer_lock(tmp_ / "absent", "test");
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind(), core::CoreError::Kind::IoAt);
  EXPECT_EQ(lock.error().text(), (tmp_ / "absent").string());
  // The bundle is checked before anything is created, so a mistyped path leaves no lock folder
  // behind.
  EXPECT_FALSE(fs::exists(locks_));
}

// Two calls in one process must exclude each other too. An fcntl record lock alone would not do
// that, since it belongs to the process, while flock belongs to the open file.
TEST_F(WriterLockTest, SecondAcquisitionInSameProcessNamesHolder) {
  auto first = acquire_writer_lock(bundle_, "Orbel (desktop app)");
  ASSERT_TRUE(first) << first.error().display();
  auto const record = read_lock_owner(read_text(first->path()));
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, first->owner());
  EXPECT_EQ(record->pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(record->bundle, bundle_.string());

  // Through a symbolic link the lock file is the same one.
  fs::create_directory_symlink(bundle_, tmp_ / "link");
  auto second = acquire_writer_lock(tmp_ / "link", "orbel-graph analyze");
  ASSERT_FALSE(second);
  // The path in the message comes from the holder's record, so it is the bundle as the first
  // writer named it, not the link the second one asked through.
  EXPECT_EQ(second.error().display(), "writer busy: Orbel (desktop app) (pid " + std::to_string(::getpid()) +
                                          ") is writing to " + bundle_.string() +
                                          "; close it there or wait for it to finish");
}

TEST_F(WriterLockTest, ReleaseEmptiesFileAndFreesLock) {
  fs::path path;
  {
    auto lock = acquire_writer_lock(bundle_, "a");
    ASSERT_TRUE(lock);
    path = lock->path();
    WriterLock moved = std::move(*lock);  // the moved-from value releases nothing
    // The lock is still held here, now by the moved-to value; at the end of the scope that one
    // releases it.
    EXPECT_FALSE(acquire_writer_lock(bundle_, "b"));
  }
  // Release empties the file but leaves it in place, so later writers keep meeting at the same
  // file.
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(read_text(path), "");
  auto again = acquire_writer_lock(bundle_, "b");
  ASSERT_TRUE(again);
  EXPECT_EQ(read_lock_owner(read_text(path))->program, "b");
}

TEST_F(WriterLockTest, UnreadableHolderRecordGivesShortMessage) {
  auto path = writer_lock_path(bundle_);
  ASSERT_TRUE(path);
  fs::create_directories(locks_);
  struct Case {
    char const* content;
    bool readable;
  };
  // In order: an empty file, a missing closing brace, a missing since_unix, a negative pid, text
  // after the object, and a valid record. The valid one shows that key order, outer spaces and
  // unknown keys don't matter.
  for (auto c : {Case{"", false}, Case{R"({"pid":1,"program":"p","bundle":"b")", false},
                 Case{R"({"pid":1,"program":"p","bundle":"b"})", false},
                 Case{R"({"pid":-1,"program":"p","bundle":"b","since_unix":2})", false},
                 Case{R"({"pid":1,"program":"p","bundle":"b","since_unix":2} x)", false},
                 Case{R"( {"extra":[1,{}],"since_unix":2,"bundle":"b","program":"p","pid":1} )", true}}) {
    {
      // The temporary stream closes at the end of the statement, so the content is on file before
      // the lock is tried. It also creates the file, which the open below does not.
      std::ofstream(*path, std::ios::binary | std::ios::trunc) << c.content;
    }
    // Hold the lock through a file of our own, as another writer would.
    int const fd = ::open(path->c_str(), O_RDWR);
    // LOCK_NB makes an unexpected holder fail the test instead of hanging it.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    // Asked through a path with a "." in it, so the expected text shows its source: "b" from a
    // readable record, otherwise the path as the caller spelled it.
    auto lock = acquire_writer_lock(tmp_ / "." / "bundle", "x");
    ::close(fd);
    ASSERT_FALSE(lock);
    std::string const want = c.readable ? "writer busy: p (pid 1) is writing to b; close it there or wait for it to finish"
                                        : "writer busy: another process is writing to " + (tmp_ / "." / "bundle").string();
    EXPECT_EQ(lock.error().display(), want) << c.content;
  }
}

TEST_F(WriterLockTest, ForkedHolderExcludesUsUntilItExits) {
  // The child reports on `ready` whether it got the lock. No byte is ever sent on `quit`: closing
  // the parent's end is the signal, which works only because the child closed its own copy of that
  // end.
  int ready[2], quit[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(quit), 0);
  pid_t const child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    ::close(quit[1]);
    auto lock = acquire_writer_lock(bundle_, "orbel-graph index");
    char const ok = lock ? '1' : '0';
    (void)!::write(ready[1], &ok, 1);
    char c;
    (void)!::read(quit[0], &c, 1);  // until the parent closes its end
    ::_exit(0);                     // ends without releasing: the OS drops the lock
  }
  ::close(ready[1]);
  ::close(quit[0]);
  char ok = 0;
  // If the child dies before writing, this reads 0 bytes and fails rather than blocking, since the
  // parent has closed its write end.
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, '1');

  auto refused = acquire_writer_lock(bundle_, "test");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), core::CoreError::Kind::WriterBusy);
  EXPECT_EQ(refused.error().text(), "orbel-graph index (pid " + std::to_string(child) + ") is writing to " +
                                        bundle_.string() + "; close it there or wait for it to finish");

  ::close(quit[1]);
  int status = 0;
  // Waiting for the child's exit makes sure its descriptors are closed, and the lock with them,
  // before the lock is taken again.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(ready[0]);

  auto path = writer_lock_path(bundle_);
  // The record still names the ended child, yet the next call succeeds: the OS lock decides, not
  // the record.
  EXPECT_EQ(read_lock_owner(read_text(*path))->pid, static_cast<std::uint32_t>(child));  // left behind
  auto taken = acquire_writer_lock(bundle_, "test");
  ASSERT_TRUE(taken) << taken.error().display();
  EXPECT_EQ(read_lock_owner(read_text(*path))->pid, static_cast<std::uint32_t>(::getpid()));
}

// A writer killed before its commit leaves its staging folder; the next one
// to take the lock removes it beside the bundle, in it and in its folders,
// and only it: a running writer's staging and look-alike names stay.
TEST_F(WriterLockTest, TakingTheLockRemovesStagingFoldersOfEndedWriters) {
  fs::create_directories(bundle_ / "layouts");
  fs::create_directories(bundle_ / "results");
  // Four destinations with four different parent folders, so the listing below visits each folder
  // once and counts nothing twice.
  fs::path const killed_at[] = {tmp_ / "bundle", bundle_ / "layouts" / "fr", bundle_ / "results" / "leiden",
                                bundle_ / "manifest"};
  auto live = create_staging_dir(tmp_ / "bundle");
  ASSERT_TRUE(live) << live.error().display();
  pid_t const gone = ::fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) {
    // Holds every staging until _exit, so that none is cleaned up by its destructor during the
    // loop.
    std::vector<StagingDir> open;  // never dropped
    for (auto const& dest : killed_at) {
      auto staging = create_staging_dir(dest);
      if (!staging) ::_exit(1);
      fs::create_directories(staging->root / "topology");
      std::ofstream(staging->root / "topology" / "src.u32") << "half";
      open.push_back(std::move(*staging));
    }
    ::_exit(0);  // killed: no destructor runs
  }
  int status = 0;
  ASSERT_EQ(::waitpid(gone, &status, 0), gone);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  auto stagings_in = [&](fs::path const& folder) {
    std::vector<fs::path> found;
    for (auto const& e : fs::directory_iterator(folder))
      if (e.path().filename().string().find(".staging-") != std::string::npos) found.push_back(e.path());
    // Leaves out the live writer's staging and whatever beside it starts with the same path, so
    // only the ended child's remain: 4 folders and 4 locks, 8 in all.
    std::erase_if(found, [&](fs::path const& p) { return p.string().starts_with(live->root.string()); });
    return found;
  };
  std::vector<fs::path> killed;
  for (auto const& dest : killed_at)
    for (auto const& p : stagings_in(dest.parent_path())) killed.push_back(p);
  ASSERT_EQ(killed.size(), 8u) << "four folders, each with its lock beside it";
  std::string const dead = std::to_string(gone);
  // These carry the ended writer's pid, so a dead pid in the name must not be enough to get a
  // folder deleted.
  fs::path const lookalikes[] = {tmp_ / (".bundle.staging-" + dead + "-12"),
                                 bundle_ / "layouts" / (".fr.staging-" + dead + "-5"),
                                 bundle_ / "layouts" / ("fr.staging-" + dead + "-5")};
  for (auto const& p : lookalikes) {
    fs::create_directories(p / "topology");
    std::ofstream(p / "topology" / "src.u32") << "the user's";
  }
  auto lock = acquire_writer_lock(bundle_, "test");
  ASSERT_TRUE(lock) << lock.error().display();
  for (auto const& p : killed) EXPECT_FALSE(fs::exists(p)) << p;
  for (auto const& p : lookalikes) EXPECT_TRUE(fs::exists(p / "topology" / "src.u32")) << p;
  // The staging of this running process survives, even though the same process has just taken the
  // lock.
  EXPECT_TRUE(fs::is_directory(live->root));
  EXPECT_TRUE(fs::is_directory(bundle_ / "layouts"));
}

}  // namespace
}  // namespace orbel::store
