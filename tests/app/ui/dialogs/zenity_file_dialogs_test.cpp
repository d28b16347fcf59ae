// zenity's file chooser against a stand-in zenity script: the argument vector
// of each kind of dialog, and what each way of ending becomes.
#include "app/ui/dialogs/zenity_file_dialogs.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace orbel::app::ui {
namespace {

namespace fs = std::filesystem;

// A result as text, so that a failure shows what came back.
std::string describe(DialogResult const& r) {
  // The error has to be tested first, because reading `*r` from a result that holds an error is
  // undefined. The "path: " prefix keeps a file named "cancelled" apart from a cancelled dialog.
  if (!r) return "error: " + r.error();
  if (!*r) return "cancelled";
  return "path: " + (*r)->string();
}

// A folder holding "zenity": a script that writes its arguments one per line
// to "argv", prints the files "stdout" and "stderr" when present, raises the
// signal named in "signal" and exits with the status in "status" (0 without
// one).
class StubZenity : public testing::Test {
 protected:
  void SetUp() override {
    // `mkdtemp` overwrites the six X's in place, so the template has to be a mutable string;
    // afterwards it holds the real folder name.
    std::string tmpl = (fs::temp_directory_path() / "orbel-zenity-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    program = dir / "zenity";
    // fmt replaces each `{0}` with the test folder, so the script can hold no other braces. `argv`
    // is emptied first and shows the latest run alone. Output is printed before the signal check,
    // so a killed run can still have written text. `exec` turns the shell itself into the sleep,
    // so a signal sent to the started process ends the wait, with no child left behind holding the
    // output open.
    write("zenity", fmt::format(R"sh(#!/bin/sh
: > '{0}/argv'
for a in "$@"; do printf '%s\n' "$a" >> '{0}/argv'; done
[ -f '{0}/stdout' ] && cat '{0}/stdout'
[ -f '{0}/stderr' ] && cat '{0}/stderr' >&2
[ -f '{0}/signal' ] && kill -s "$(cat '{0}/signal')" $$
[ -f '{0}/wait' ] && exec sleep 60
exit "$(cat '{0}/status' 2>/dev/null || echo 0)"
)sh",
                                dir.string()));
    ::chmod(program.c_str(), 0755);
  }
  void TearDown() override {
    // With an `error_code` the removal doesn't throw, so a folder that can't be deleted doesn't
    // fail the test.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // next call starts the script. It doesn't create folders: a name such as "plain/zenity" needs
  // "plain" to exist.
  void write(std::string const& name, std::string const& text) const {
    std::ofstream(dir / name, std::ios::binary) << text;
  }
  // One line is one argument, so an argument with a line feed inside would come back as two.
  // Without an `argv` file the result is empty.
  std::vector<std::string> argv() const {
    std::ifstream in(dir / "argv");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  fs::path dir, program;
};

TEST_F(StubZenity, EachKindOfDialogGetsItsArguments) {
  struct Case {
    char const* what;
    std::function<DialogResult(FileDialogs&)> ask;
    std::vector<std::string> args;
  };
  // Extensions are given without dot or star: {"orbel", "txt"} must turn into `*.orbel *.txt`, and
  // an empty list into the pattern `*`.
  std::vector<FileFilter> const script_filters{{"Orbel scripts", {"orbel", "txt"}}, {"All files", {}}};
  // A start folder is passed with exactly one trailing slash, whether or not the caller wrote it.
  // When saving, folder and name are joined, and without a folder the bare name is passed. With
  // neither there is no `--filename` at all. Spaces need no quoting, since each entry arrives as
  // one argument.
  std::vector<Case> const cases{
      {"folder",
       [](FileDialogs& d) { return d.pick_folder("Open bundle"); },
       {"--file-selection", "--directory", "--title=Open bundle"}},
      {"file in a folder with filters",
       [&](FileDialogs& d) { return d.pick_file("Run script", fs::path("/data/my scripts"), script_filters); },
       {"--file-selection", "--title=Run script", "--filename=/data/my scripts/",
        "--file-filter=Orbel scripts | *.orbel *.txt", "--file-filter=All files | *"}},
      {"file, folder already ending in a slash",
       [](FileDialogs& d) { return d.pick_file("Load view", fs::path("/b/views/"), {}); },
       {"--file-selection", "--title=Load view", "--filename=/b/views/"}},
      {"file without folder or filters",
       [](FileDialogs& d) { return d.pick_file("Compare", std::nullopt, {}); },
       {"--file-selection", "--title=Compare"}},
      {"save in a folder",
       [](FileDialogs& d) {
         return d.save_file("Save view", fs::path("/b/views"), "view 1.json", {{"Views", {"json"}}});
       },
       {"--file-selection", "--save", "--confirm-overwrite", "--title=Save view", "--filename=/b/views/view 1.json",
        "--file-filter=Views | *.json"}},
      {"save without folder",
       [](FileDialogs& d) { return d.save_file("Export positions", std::nullopt, "positions.csv", {}); },
       {"--file-selection", "--save", "--confirm-overwrite", "--title=Export positions", "--filename=positions.csv"}},
      {"save without folder or name",
       [](FileDialogs& d) { return d.save_file("Save", std::nullopt, "", {}); },
       {"--file-selection", "--save", "--confirm-overwrite", "--title=Save"}},
  };
  // Each case gets the same answer, so the cases differ in the recorded arguments alone.
  write("stdout", "/chosen\n");
  ZenityFileDialogs dialogs(program);
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    auto const got = c.ask(dialogs);
    EXPECT_EQ(describe(got), "path: /chosen");
    EXPECT_EQ(argv(), c.args);
  }
}

// Once the window is known every dialog is its modal child, so that the
// window manager keeps it above the window; a dialog ended from the window
// ends alone, and the next one runs.
TEST_F(StubZenity, DialogsBelongToTheWindowAndOneCanBeEndedAlone) {
  write("stdout", "/chosen\n");
  ZenityFileDialogs dialogs(program);
  // The window ID is passed in decimal: 0x2a00005 is 44040192 + 5 = 44040197. Both window
  // arguments come after those of the dialog itself.
  dialogs.set_parent_window(0x2a00005);
  EXPECT_EQ(describe(dialogs.pick_folder("Open bundle")), "path: /chosen");
  EXPECT_EQ(argv(), (std::vector<std::string>{"--file-selection", "--directory", "--title=Open bundle", "--modal",
                                              "--attach=44040197"}));
  EXPECT_EQ(describe(dialogs.save_file("Save", std::nullopt, "", {})), "path: /chosen");
  EXPECT_EQ(argv(), (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite", "--title=Save",
                                              "--modal", "--attach=44040197"}));

  // The script tests only whether this file exists, so its content doesn't matter.
  write("wait", "");
  std::optional<DialogResult> waited;
  // `pick_folder` blocks until its process ends, so it needs a thread of its own. `waited` is read
  // only after the join, which is what makes the unlocked write to it sound.
  std::thread asker([&] { waited = dialogs.pick_folder("left open"); });
  auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The stand-in writes its arguments before it waits.
  auto started = [&] {
    // The save dialog before this one left six arguments in the file, and a run in progress may
    // have written only some of its own. Count and title together show that this dialog has
    // written all five.
    auto const a = argv();
    return a.size() == 5 && a[2] == "--title=left open";
  };
  while (!started()) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "zenity never started";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  dialogs.cancel_dialog();
  asker.join();
  ASSERT_TRUE(waited);
  // The script had already printed "/chosen" when it was ended, so a path on standard output must
  // not count when the process did not exit by itself.
  EXPECT_FALSE(waited->has_value()) << "an ended dialog is no answer: " << describe(*waited);
  // With the file still there the next dialog would sleep as well instead of answering.
  fs::remove(dir / "wait");
  EXPECT_EQ(describe(dialogs.pick_folder("next")), "path: /chosen") << "the next dialog was ended too";
}

TEST_F(StubZenity, ExitStatusesBecomePathsCancelsAndErrors) {
  struct Case {
    char const* what;
    int status;
    // `signal` is a name as `kill -s` takes it, such as "TERM"; an empty text means that the file
    // is not written.
    std::string out, err, signal;
    DialogResult expected;
  };
  // Status 0 takes the path from standard output less one line feed, so "odd\n\n" keeps its first.
  // Status 1 is a cancel whatever was printed as a warning. Another status reports the trimmed
  // standard error, or the number when there is none. A signal outranks standard error: the dconf
  // warning is dropped and signal 15 is named.
  std::vector<Case> const cases{
      {"chosen", 0, "/home/u/a b.json\n", "Gtk-Message: noise\n", "", fs::path("/home/u/a b.json")},
      {"chosen, no line feed", 0, "/home/u/x", "", "", fs::path("/home/u/x")},
      {"only the last line feed is the terminator", 0, "/home/u/odd\n\n", "", "", fs::path("/home/u/odd\n")},
      {"cancelled", 1, "", "", "", std::nullopt},
      {"cancelled, with warnings", 1, "", "Gtk-WARNING: theme\n", "", std::nullopt},
      {"status 5 with its standard error", 5, "", "  The dialog timed out.\n\n", "",
       std::unexpected(std::string("The dialog timed out."))},
      {"status 5 without standard error", 5, "", "", "",
       std::unexpected(std::string("zenity ended with exit status 5"))},
      {"status 255 (no display)", 255, "", "cannot open display: :99\n", "",
       std::unexpected(std::string("cannot open display: :99"))},
      {"success without a path", 0, "", "", "", std::unexpected(std::string("zenity returned no path"))},
      {"killed", 0, "", "", "KILL",
       std::unexpected(std::string("the file dialog was closed from outside (zenity was ended by signal 9)"))},
      {"killed after a warning", 0, "", "dconf-WARNING: failed to commit changes to dconf\n", "TERM",
       std::unexpected(std::string("the file dialog was closed from outside (zenity was ended by signal 15)"))},
  };
  ZenityFileDialogs dialogs(program);
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    // The three files are written only for non-empty texts, so leftovers of the previous case have
    // to go first. Removing an absent file is no error.
    for (char const* name : {"stdout", "stderr", "signal"}) fs::remove(dir / name);
    write("status", std::to_string(c.status));
    if (!c.out.empty()) write("stdout", c.out);
    if (!c.err.empty()) write("stderr", c.err);
    if (!c.signal.empty()) write("signal", c.signal);
    EXPECT_EQ(describe(dialogs.pick_folder("Open bundle")), describe(c.expected));
    EXPECT_EQ(describe(dialogs.save_file("Save", std::nullopt, "a", {})), describe(c.expected));
  }
}

TEST_F(StubZenity, MissingProgramIsUnavailableAndAnError) {
  // Neither the program nor its folder exists. Asking anyway must give an error that names the
  // full path, not a cancel.
  ZenityFileDialogs dialogs(dir / "absent" / "zenity");
  EXPECT_FALSE(dialogs.available());
  auto const got = dialogs.pick_file("Run script", std::nullopt, {});
  ASSERT_FALSE(got.has_value());
  EXPECT_NE(got.error().find((dir / "absent" / "zenity").string()), std::string::npos) << got.error();
}

// PATH is this process's: set for the test and put back.
class PathOverride {
 public:
  explicit PathOverride(std::string const& value) {
    // The value is copied because `setenv` may invalidate the pointer that `getenv` returned.
    if (char const* old = std::getenv("PATH")) old_ = old;
    ::setenv("PATH", value.c_str(), 1);
  }
  ~PathOverride() {
    // A PATH that was unset is unset again; putting back an empty value would be a different
    // environment.
    if (old_)
      ::setenv("PATH", old_->c_str(), 1);
    else
      ::unsetenv("PATH");
  }

 private:
  std::optional<std::string> old_;
};

TEST_F(StubZenity, BareNameIsFoundFirstOnPath) {
  fs::create_directories(dir / "empty");
  fs::create_directories(dir / "plain");
  write("plain/zenity", "not a program\n");  // present but not executable
  // One object is made before PATH changes and must answer both ways below, so the search has to
  // happen at each call and not in the constructor.
  ZenityFileDialogs dialogs;
  {
    // The double colon puts an empty element between the two folders, and the list must still
    // yield no program.
    PathOverride path((dir / "empty").string() + "::" + (dir / "plain").string());
    EXPECT_FALSE(dialogs.available());
  }
  write("stdout", "/from/path\n");
  // The test folder stands before /usr/bin, so an installed zenity can't win. The system folders
  // stay in the list because the script itself calls `cat`.
  PathOverride path((dir / "empty").string() + ":" + dir.string() + ":/usr/bin:/bin");
  EXPECT_TRUE(dialogs.available());
  EXPECT_EQ(describe(dialogs.pick_folder("Open bundle")), "path: /from/path");
  EXPECT_EQ(argv(), (std::vector<std::string>{"--file-selection", "--directory", "--title=Open bundle"}));
}

}  // namespace
}  // namespace orbel::app::ui
