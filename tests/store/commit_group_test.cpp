#include "store/commit_group.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/fd_io.hpp"
#include "core/group_journal.hpp"
#include "core/leftovers.hpp"
#include "store/scratch_folder.hpp"

namespace orbel::store {
namespace {

namespace fs = std::filesystem;

using testing::read_text;
using testing::write_text;

// A scratch folder named for these tests.
struct TempDir : testing::TempDir {
  TempDir() : testing::TempDir("orbel-group") {}
};

// Every entry below `root` with a file's text, or "/" for a folder.
std::vector<std::string> tree(fs::path const& root) {
  std::vector<std::string> out;
  for (auto const& e : fs::recursive_directory_iterator(root)) {
    std::string const rel = fs::relative(e.path(), root).string();
    out.push_back(e.is_directory() ? rel + "/" : rel + "=" + read_text(e.path()));
  }
  std::ranges::sort(out);
  return out;
}

ReplaceRule any_slot() {
  return ReplaceRule{[](fs::path const& p) { return fs::exists(p / "meta.json"); }, "a layout slot"};
}

// A slot folder and a pointer file, as a layout save stages them: the
// earlier pair in place, the new pair staged beside it.
struct Pair {
  fs::path slot, pointer, staged_slot, staged_pointer;
  std::vector<GroupMove> moves() const {
    return {{staged_slot, slot, any_slot()}, {staged_pointer, pointer}};
  }
};

Pair staged_pair(fs::path const& dir, bool earlier) {
  Pair p{dir / "s", dir / "active.json", dir / ".s.staging", dir / ".active.json.tmp"};
  if (earlier) {
    write_text(p.slot / "meta.json", "old meta");
    write_text(p.slot / "positions.f32", "old xy");
    write_text(p.pointer, "old");
  }
  write_text(p.staged_slot / "meta.json", "new meta");
  write_text(p.staged_pointer, "new");
  return p;
}

std::vector<std::string> const kEarlier = {"active.json=old", "s/", "s/meta.json=old meta", "s/positions.f32=old xy"};
std::vector<std::string> const kNew = {"active.json=new", "s/", "s/meta.json=new meta"};

// Every road the file system may offer: the pair lands whole, or a move that
// fails puts the earlier ones back; nothing of the staging is left either way.
TEST(CommitGroup, APairLandsWholeOrNotAtAll) {
  struct Case {
    char const* what;
    bool earlier;           // a pair stands there already
    bool exchange;          // the file system exchanges two names
    int fail_rename_to;     // the move whose rename fails: 0 none, 1 slot, 2 pointer
    std::vector<std::string> expected;
  };
  std::vector<std::string> const nothing = {};
  Case const cases[] = {
      {"new pair, exchange offered", false, true, 0, kNew},
      {"over a pair, exchange offered", true, true, 0, kNew},
      {"over a pair, no exchange", true, false, 0, kNew},
      {"new pair, the pointer's rename fails", false, true, 2, nothing},
      {"over a pair without exchange, the pointer's rename fails", true, false, 2, kEarlier},
      {"over a pair without exchange, the slot's rename fails", true, false, 1, kEarlier},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    Pair const pair = staged_pair(tmp.path(), c.earlier);
    CommitOps ops = system_commit_ops();
    auto const real_exchange = ops.exchange;
    auto const real_rename = ops.rename;
    ops.exchange = [&](fs::path const& a, fs::path const& b) { return c.exchange ? real_exchange(a, b) : EINVAL; };
    ops.rename = [&](fs::path const& a, fs::path const& b) {
      bool const to_slot = a == pair.staged_slot && b == pair.slot;
      bool const to_pointer = a == pair.staged_pointer && b == pair.pointer;
      if ((c.fail_rename_to == 1 && to_slot) || (c.fail_rename_to == 2 && to_pointer)) return EXDEV;
      return real_rename(a, b);
    };
    auto const moves = pair.moves();
    auto const done = commit_group(moves, ops);
    EXPECT_EQ(done.has_value(), c.fail_rename_to == 0);
    if (!done) {
      EXPECT_EQ(done.error().system_error(), core::SystemError::from_code(EXDEV)) << done.error().display();
      // The staged entries are back under their names, for their owners to drop.
      EXPECT_EQ(read_text(pair.staged_pointer), "new");
      EXPECT_EQ(read_text(pair.staged_slot / "meta.json"), "new meta");
      std::error_code ec;
      fs::remove_all(pair.staged_slot, ec);
      fs::remove(pair.staged_pointer, ec);
    }
    EXPECT_EQ(tree(tmp.path()), c.expected);
  }
}

// Each destination is checked before anything moves: a refusal at the
// second leaves the first as it was.
TEST(CommitGroup, ARefusedDestinationMovesNothing) {
  struct Case {
    char const* what;
    void (*occupy)(Pair const&);
    char const* said;
  };
  Case const cases[] = {
      {"a folder at the pointer's name", [](Pair const& p) { fs::create_directories(p.pointer / "x"); },
       "is a folder, not a file; refusing to replace it"},
      {"a stranger's folder at the slot's name", [](Pair const& p) { write_text(p.slot / "mine.txt", "mine"); },
       "is neither empty nor a layout slot; refusing to replace it"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    Pair const pair = staged_pair(tmp.path(), false);
    c.occupy(pair);
    auto const before = tree(tmp.path());
    auto const moves = pair.moves();
    auto const done = commit_group(moves);
    ASSERT_FALSE(done);
    EXPECT_NE(done.error().display().find(c.said), std::string::npos) << done.error().display();
    EXPECT_EQ(tree(tmp.path()), before);
  }
}

// In a child process: the earlier pair (when asked) and a new pair staged
// under names of this system's own, as a writer stages them, then the group,
// killed at its `kill_at`-th file-system call (0: never).
[[noreturn]] void group_killed_at(fs::path const& dir, bool earlier, bool exchange, int kill_at) {
  if (earlier) {
    write_text(dir / "s" / "meta.json", "old meta");
    write_text(dir / "s" / "positions.f32", "old xy");
    write_text(dir / "active.json", "old");
  }
  auto slot = core::create_own_folder(dir / "s", "staging");
  auto pointer = core::create_own_temporary(dir / "active.json");
  if (!slot || !pointer || !core::write_all(pointer->fd, "new", 3)) ::_exit(2);
  write_text(slot->path / "meta.json", "new meta");
  int calls = 0;
  auto step = [&] {
    if (++calls == kill_at) ::kill(::getpid(), SIGKILL);
  };
  CommitOps ops = system_commit_ops();
  auto const real_exchange = ops.exchange;
  auto const real_rename = ops.rename;
  ops.exchange = [&](fs::path const& a, fs::path const& b) {
    step();
    return exchange ? real_exchange(a, b) : EINVAL;
  };
  ops.rename = [&](fs::path const& a, fs::path const& b) {
    step();
    return real_rename(a, b);
  };
  // Without the pool: a forked child has none of its threads.
  ops.remove_all = [&](fs::path const& p) {
    step();
    std::error_code ec;
    fs::remove_all(p, ec);
    return ec ? ec.value() : 0;
  };
  GroupMove const moves[] = {{slot->path, dir / "s", any_slot()}, {pointer->path, dir / "active.json"}};
  ::_exit(commit_group(moves, ops) ? 0 : 1);
}

// A kill (kill -9) at any file-system call of a group leaves the folder for
// the next writer, whose sweep finishes the group from its journal: the
// folder then holds the whole new pair, and nothing of the staging, the
// journal or the replaced pair is left.
TEST(CommitGroup, AKillAtAnyStepIsFinishedByTheNextWritersSweep) {
  struct Road {
    char const* what;
    bool earlier;
    bool exchange;
  };
  Road const roads[] = {
      {"a new pair", false, true},
      {"over a pair, exchange offered", true, true},
      {"over a pair, no exchange", true, false},
  };
  for (Road const& road : roads) {
    int killed = 0;
    for (int kill_at = 1;; ++kill_at) {
      SCOPED_TRACE(::testing::Message() << road.what << ", killed at call " << kill_at);
      ASSERT_LT(kill_at, 50) << "the calls never end";
      TempDir tmp;
      pid_t const pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) group_killed_at(tmp.path(), road.earlier, road.exchange, kill_at);
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      bool const finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      ASSERT_TRUE(finished || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) << "status " << status;
      // What the next writer of the slot runs before it writes.
      recover_replaced_copies(tmp.path() / "s");
      core::remove_ended_leftovers(tmp.path());
      EXPECT_EQ(tree(tmp.path()), kNew);
      if (finished) break;
      ++killed;
    }
    EXPECT_GE(killed, 2) << road.what << ": the kill never came between two moves";
  }
}

// A sweep moves only what a journal names by its inode, and only once the
// journal's writer has ended: a group still moving is left to its writer; a
// journal whose staged entry is another file (a user's, of that name) moves
// nothing and goes; a file of a journal's name that is no journal stays.
TEST(CommitGroup, AJournalMovesOnlyTheEntriesItNamesOnceItsWriterHasEnded) {
  TempDir tmp;
  fs::path const dir = tmp.path();
  write_text(dir / ".s.orbel-group-1-0000000000000000", "orbel commit group 1\n1\n1 2 3:abc1:s\n");
  write_text(dir / ".t.orbel-group-2-0000000000000000", "not a journal");
  write_text(dir / "abc", "a stranger's file");
  core::remove_ended_leftovers(dir);
  EXPECT_EQ(tree(dir), (std::vector<std::string>{".t.orbel-group-2-0000000000000000=not a journal",
                                                 "abc=a stranger's file"}));

  // A running group: its journal and staged entries stay while it holds
  // them, whoever sweeps.
  auto staged = core::create_own_temporary(dir / "p");
  ASSERT_TRUE(staged);
  ASSERT_TRUE(core::write_all(staged->fd, "new", 3));
  core::JournalMove const moves[] = {{staged->path, dir / "p"}};
  auto journal = core::GroupJournal::write(moves);
  ASSERT_TRUE(journal) << journal.error().display();
  auto const running = tree(dir);
  core::remove_ended_leftovers(dir);
  EXPECT_EQ(tree(dir), running);
  journal->remove();
  ::unlink(staged->path.c_str());
  ::close(staged->fd);
  staged->cleanup.dismiss();
}

// The journal refuses, before writing anything, a group that is not one
// folder's: the next writer of one destination would not find it.
TEST(CommitGroup, AGroupOfTwoFoldersIsRefusedBeforeAnythingIsWritten) {
  TempDir tmp;
  write_text(tmp.path() / "a" / "staged", "x");
  write_text(tmp.path() / "b" / "staged", "y");
  core::JournalMove const moves[] = {{tmp.path() / "a" / "staged", tmp.path() / "a" / "out"},
                                     {tmp.path() / "b" / "staged", tmp.path() / "b" / "out"}};
  auto const before = tree(tmp.path());
  auto journal = core::GroupJournal::write(moves);
  ASSERT_FALSE(journal);
  EXPECT_NE(journal.error().display().find("are not one group"), std::string::npos) << journal.error().display();
  EXPECT_EQ(tree(tmp.path()), before);
}

}  // namespace
}  // namespace orbel::store
