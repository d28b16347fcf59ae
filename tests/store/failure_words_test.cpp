#include "store/failure_words.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cerrno>
#include <unistd.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "store/scratch_folder.hpp"
#include "store/writer_lock.hpp"

namespace orbel::store {
namespace {

using core::CoreError;
using core::SystemError;

// Every error number the system can give reads as words with advice, the
// table's own or the system's text, and never as "(os error N)"; the command
// line's advice is the table's only.
TEST(FailureWords, EveryErrorNumberReadsAsWordsWithAdvice) {
  std::vector<int> worded(worded_system_errors().begin(), worded_system_errors().end());
  for (int code = 1; code < 134; ++code) {
    SCOPED_TRACE(code);
    SystemWords const words = system_words(code);
    EXPECT_FALSE(words.what.empty());
    EXPECT_FALSE(words.todo.empty());
    std::string const said = failure_words(CoreError::io_at("/data/a.orbel/x.u32", SystemError::from_code(code)));
    EXPECT_TRUE(said.starts_with("/data/a.orbel/x.u32 ")) << said;
    EXPECT_EQ(said.find("os error"), std::string::npos) << said;
    EXPECT_FALSE(said.starts_with("I/O error")) << said;
    bool const in_table = std::find(worded.begin(), worded.end(), code) != worded.end();
    EXPECT_EQ(failure_advice(CoreError::io(SystemError::from_code(code))).has_value(), in_table);
  }
  EXPECT_EQ(failure_words(CoreError::io_at("/c/prefs.json", SystemError::from_code(ENOSPC))),
            "/c/prefs.json could not be written: the disk is full. Free some space on that disk and try again.");
  EXPECT_EQ(failure_words(CoreError::io(SystemError::from_code(EROFS))),
            "A file is on a read-only file system. Copy it to a folder you can write to, or choose another place.");
  // A failure the system did not number keeps its own text; the kinds that
  // carry words already are shown as they are.
  EXPECT_EQ(failure_words(CoreError::io_at("/x", SystemError::with_text(0, "failed to fill whole buffer"))),
            "/x could not be used: failed to fill whole buffer.");
  EXPECT_EQ(failure_words(CoreError::validation("`k` must be at least 1")), "`k` must be at least 1");
  EXPECT_FALSE(failure_advice(CoreError::message("x")));
}

// Every kind of error reads as words, whether the window holds the error or
// only its display text behind a caller's context: no error number and no
// kind's prefix is left, and the display text gives the same words as the
// error itself.
TEST(FailureWords, EveryKindReadsAsWordsFromItsErrorAndFromItsDisplayText) {
  std::vector<CoreError> const errors{
      CoreError::io_at("/data/a.orbel/nodes.u32", SystemError::from_code(EIO)),
      CoreError::io_at("/data/10:30: run/a.orbel", SystemError::from_code(ENOENT)),  // ": " in the path
      CoreError::io_at("/x/prefs.json", SystemError::from_code(EHWPOISON)),            // not in the table
      CoreError::io_at("/x/a.csv", SystemError::with_text(0, "failed to fill whole buffer")),
      CoreError::io(SystemError::from_code(ENOSPC)),
      CoreError::format("bad magic in nodes.u32"),
      CoreError::validation("`k` must be at least 1"),
      CoreError::limit("the canvas draws at most 4 096 pixels, not 9 000"),
      CoreError::admission("layout needs 3.2 GiB, 1.1 GiB is free"),
      CoreError::cancelled(),
      CoreError::writer_busy("orbel-graph (pid 7) is writing to /b"),
      CoreError::unsupported("index width 64"),
      CoreError::message("no layout is stored yet"),
  };
  constexpr std::string_view kRaw[] = {"os error",          "I/O error",          "format error:",
                                       "validation error:", "limit exceeded:",    "admission refused:",
                                       "writer busy:",      "unsupported:",       "cancelled"};
  for (auto const& error : errors) {
    SCOPED_TRACE(error.display());
    std::string const words = failure_words(error);
    for (std::string_view context : {"", "GPU: ", "labels: could not start: "}) {
      std::string const screen = screen_words(std::string(context) + error.display());
      // "cancelled" is a word already; it has no form to find.
      bool const has_form = !error.is(CoreError::Kind::Cancelled) && !error.is(CoreError::Kind::Message);
      if (has_form) {
        EXPECT_EQ(screen, std::string(context) + words);
      }
      for (auto const raw : kRaw) {
        EXPECT_EQ(words.find(raw), std::string::npos) << words;
        if (has_form) {
          EXPECT_EQ(screen.find(raw), std::string::npos) << screen;
        }
      }
    }
    if (error.is(CoreError::Kind::IoAt)) {
      EXPECT_TRUE(words.starts_with(error.text() + " ")) << "the path leads";
    }
    EXPECT_NE(words.find_first_not_of(' '), std::string::npos);
  }
  EXPECT_EQ(failure_words(CoreError::format("bad magic.")), "The data could not be read: bad magic.") << "one stop";
  // A system text written into a message by hand loses its number and gains
  // the table's advice; a message without an error's form stays as it is.
  EXPECT_EQ(screen_words("could not run curl: Permission denied (os error 13)"),
            "could not run curl: Permission denied. Ask its owner for access, or choose another place.");
  EXPECT_EQ(screen_words("image export: saved to /tmp/a.png"), "image export: saved to /tmp/a.png");
  EXPECT_EQ(screen_words("the (os error) list"), "the (os error) list");
}

// A refused writer is told who holds the bundle, from the lock's own refusal:
// a window keeps its bundle while it has it open (closing that window frees
// it), a command writes until it ends. Any other busy text stays as it is.
TEST(FailureWords, ABusyBundleIsToldByItsHolder) {
  testing::TempDir tmp("orbel-busy");
  std::filesystem::path const bundle = tmp.path() / "a.orbel";
  std::filesystem::create_directories(bundle);
  std::string const pid = std::to_string(::getpid());
  std::string const b = bundle.string();
  struct Case {
    std::string holder;
    std::string words;
  } const cases[] = {
      {std::string(kWindowLockHolder),
       b + " is open in another Orbel window (pid " + pid + "), which keeps it for its own saves; to change it here, "
           "close that window (File ▸ Close window) and open it here again."},
      {"orbel-graph analyze", "orbel-graph analyze (pid " + pid + ") is writing to " + b +
                                  ". Wait for it to finish, then try again."},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.holder);
    auto held = acquire_writer_lock(bundle, c.holder);
    ASSERT_TRUE(held) << held.error().display();
    auto refused = acquire_writer_lock(bundle, "second");
    ASSERT_FALSE(refused);
    ASSERT_TRUE(refused.error().is(CoreError::Kind::WriterBusy));
    EXPECT_EQ(failure_words(refused.error()), c.words);
    EXPECT_EQ(screen_words("save layout: " + refused.error().display()), "save layout: " + c.words);
  }
  EXPECT_EQ(failure_words(CoreError::writer_busy("another process is writing to /b")),
            "Another program is writing to /b. Wait for it to finish, then try again.");
  EXPECT_EQ(failure_words(CoreError::writer_busy("another job of this window is writing to /b; wait for it to finish")),
            "another job of this window is writing to /b; wait for it to finish");
}

// A path is missing only where the system says so.
TEST(FailureWords, PathStateTellsMissingFromUnreachable) {
  int code = 0;
  EXPECT_EQ(path_state("/"), PathState::Folder);
  EXPECT_EQ(path_state("/proc/self/status"), PathState::File);
  EXPECT_EQ(path_state("/no/such/bundle.orbel", &code), PathState::Missing);
  EXPECT_EQ(code, ENOENT);
  EXPECT_EQ(path_state("/proc/self/status/x", &code), PathState::Missing);  // a file on the way
  std::string const too_long = "/" + std::string(5000, 'a');
  EXPECT_EQ(path_state(too_long, &code), PathState::Unreachable);
  EXPECT_EQ(code, ENAMETOOLONG);
  std::string const said = bundle_open_words(too_long, CoreError::io_at(too_long, SystemError::from_code(ENAMETOOLONG)));
  EXPECT_NE(said.find("cannot be opened: it has a name too long for the file system"), std::string::npos) << said;
  EXPECT_EQ(bundle_open_words("/no/such/bundle.orbel", CoreError::message("x")),
            "/no/such/bundle.orbel does not exist. It may have been moved, renamed or deleted.");
}

// The words of a path's shape name the path the person gave, or the file on
// its way; every other error stays the I/O error at the path.
TEST(PathShapeError, NamesTheFolderOrTheFileOnTheWay) {
  testing::TempDir tmp("orbel-shape");
  std::filesystem::path const dir = tmp.path();
  std::filesystem::create_directories(dir / "folder");
  std::ofstream(dir / "file") << "x";
  std::string const d = dir.string();
  struct Case {
    std::filesystem::path path;
    int code;
    PathUse use;
    std::string display;
  } const cases[] = {
      {dir / "folder", EISDIR, PathUse::Read, "validation error: " + d + "/folder is a folder, not a file; name a file to read"},
      {dir / "folder", EISDIR, PathUse::Write, "validation error: " + d + "/folder is a folder, not a file; name a file to write"},
      {dir / "file" / "a" / "b.csv", ENOTDIR, PathUse::Read,
       "validation error: " + d + "/file is a file, not a folder; nothing can be read below it"},
      {dir / "file" / "", ENOTDIR, PathUse::Write,
       "validation error: " + d + "/file is a file, not a folder; nothing can be written below it"},
      {dir / "file", EACCES, PathUse::Read, "I/O error at " + d + "/file: Permission denied (os error 13)"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.display);
    EXPECT_EQ(path_shape_error(c.path, c.code, c.use).display(), c.display);
  }
}

}  // namespace
}  // namespace orbel::store
