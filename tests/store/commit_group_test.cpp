#include "store/commit_group.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace orbel::store
