// The log file: rotation at start, the line layout, the header, the system
// description, and whole lines from concurrent threads.
#include <filesystem>
#include <map>
#include <optional>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/app_log.hpp"
#include "core/log.hpp"
#include "spawn_program.hpp"
#include "app/support/test_home.hpp"
#include "scoped_env.hpp"
#include "test_paths.hpp"

namespace orbel::app {
namespace {

namespace fs = std::filesystem;

TEST(LogFile, RotationAtStartAboveEightMebibytes) {
  struct Case {
    std::uint64_t size;
    bool rotated;
  };
  // 8 MiB is 8 x 1024 x 1024 = 8,388,608 bytes. A file of exactly that size stays; one byte more
  // rotates it.
  for (Case c : {Case{8'388'608, false}, Case{8'388'609, true}}) {
    SCOPED_TRACE(c.size);
    auto const dir = test::TestHome::get().root() / "rotate";
    // Both cases share this directory, so the files of the first must go before the second starts.
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "orbel.1.log") << "older";
    {
      // The inner scope closes the stream, so every byte is in the file before its size is checked
      // for rotation.
      std::ofstream out(dir / "orbel.log", std::ios::binary);
      out << std::string(c.size, 'x');
    }
    rotate_log_file(dir);
    if (c.rotated) {
      EXPECT_FALSE(fs::exists(dir / "orbel.log"));
      // The size shows that the rotated log replaced the older one, which held only five bytes.
      EXPECT_EQ(fs::file_size(dir / "orbel.1.log"), c.size);
    } else {
      EXPECT_EQ(fs::file_size(dir / "orbel.log"), c.size);
      EXPECT_EQ(test::read_text(dir / "orbel.1.log"), "older");
    }
  }
}

TEST(LogFile, LinesPadTheLevelToFive) {
  struct Case {
    core::LogLevel level;
    char const* line;
  };
  // Four-letter levels get one space of padding plus the separator, so two spaces follow them and
  // the targets line up. The time is passed in as text, which keeps the lines exact.
  Case const cases[] = {
      {core::LogLevel::Warn, "2026-03-01 14:05:09.042Z WARN  orbel_app::state: m\n"},
      {core::LogLevel::Info, "2026-03-01 14:05:09.042Z INFO  orbel_app::state: m\n"},
      {core::LogLevel::Error, "2026-03-01 14:05:09.042Z ERROR orbel_app::state: m\n"},
      {core::LogLevel::Debug, "2026-03-01 14:05:09.042Z DEBUG orbel_app::state: m\n"},
      {core::LogLevel::Trace, "2026-03-01 14:05:09.042Z TRACE orbel_app::state: m\n"},
  };
  for (auto const& c : cases)
    EXPECT_EQ(log_file_line({c.level, "orbel_app::state", "m", "2026-03-01 14:05:09.042Z"}), c.line);
}

TEST(LogFile, OsDescriptionFromFiles) {
  auto const dir = test::TestHome::get().root() / "os";
  fs::create_directories(dir);
  OsFiles files{dir / "os-release", dir / "osrelease"};
  struct Case {
    char const* name;
    std::optional<std::string> os_release, kernel;
    std::map<std::string, std::string> env;
    char const* want;
  };
  // Quotes and CRLF endings are stripped. An empty pretty name is used as it is, while a missing
  // line or file falls back to "Linux". A missing kernel file leaves its place empty, hence the
  // two spaces, and an empty desktop variable counts as unset.
  Case const cases[] = {
      {"quoted name, both desktop variables", "NAME=x\r\nPRETTY_NAME=\"Fedora Linux 41\"\r\n", " 6.11.4\n",
       {{"XDG_CURRENT_DESKTOP", "GNOME"}, {"XDG_SESSION_TYPE", "wayland"}},
       "Fedora Linux 41, kernel 6.11.4 (x86_64, GNOME, wayland)"},
      {"empty pretty name, no desktop variables", "PRETTY_NAME=\"\"\n", "6.8.0", {}, ", kernel 6.8.0 (x86_64)"},
      {"no pretty name line", "NAME=Debian\n", "6.1", {{"XDG_SESSION_TYPE", ""}}, "Linux, kernel 6.1 (x86_64)"},
      {"no files", std::nullopt, std::nullopt, {{"XDG_SESSION_TYPE", "x11"}}, "Linux, kernel  (x86_64, x11)"},
  };
  char const* names[] = {"XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE"};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing both files first lets a case without a value really test a missing file, not the
    // one written by the case before.
    fs::remove(files.os_release);
    fs::remove(files.kernel_release);
    if (c.os_release) std::ofstream(files.os_release) << *c.os_release;
    if (c.kernel) std::ofstream(files.kernel_release) << *c.kernel;
    // Both variables are named even when a case sets neither: the expected text holds only if the
    // desktop running the test does not show through. The guard must live until the description is
    // built.
    test::ScopedEnv env(names, c.env);
    EXPECT_EQ(os_description(files), c.want);
  }
}

TEST(LogFile, LinesFromSeveralThreadsNeverInterleave) {
  auto const dir = test::TestHome::get().root() / "threads";
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The filter must let info lines through, because that is the level the threads write at.
  core::init_logging("info");
  ASSERT_TRUE(open_log_file(dir));
  constexpr int kThreads = 8, kLines = 300;
  std::string const payload(200, 'p');
  std::vector<std::thread> threads;
  // The thread number is captured by value because the loop changes it. The payload is shared by
  // reference and outlives the threads, which are joined below.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &payload] {
      for (int i = 0; i < kLines; ++i) core::log_info("orbel_app::threads", "{} {} {}", t, i, payload);
    });
  // The file may only be read once every writer has finished, or the count could fall short.
  for (auto& t : threads) t.join();
  std::istringstream lines(test::read_text(dir / "orbel.log"));
  // The whole line must match, so text from two threads mixed into one fails. The thread number is
  // a single digit here, which limits kThreads to ten.
  std::regex const shape(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}Z INFO  orbel_app::threads: \d \d+ p{200})");
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    ++count;
    ASSERT_TRUE(std::regex_match(line, shape)) << line;
  }
  // 8 x 300 = 2400 lines: a lost line fails the count, and so would an extra one written when the
  // file is opened.
  EXPECT_EQ(count, kThreads * kLines);
}

TEST(LogFileProcess, HeaderFollowsTheFilter) {
  auto& home = test::TestHome::get();
  struct Case {
    char const* filter;
    bool header;
  };
  // The header is an info line, so it passes "debug" but not "warn". The start failure is an error
  // and appears under both.
  for (Case c : {Case{"debug", true}, Case{"warn", false}}) {
    SCOPED_TRACE(c.filter);
    home.reset();
    // With all three display variables empty the program ends by itself with status 1 and opens no
    // window.
    auto run = test::run_program({ORBEL_APP_BIN},
                                 {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"WAYLAND_SOCKET", ""}, {"ORBEL_LOG", c.filter}});
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status, 1);
    std::string const log = test::read_text(home.logs_dir() / "orbel.log");
    EXPECT_EQ(log.find(" INFO  orbel_app::support: Orbel 1.4.0 (build 107) on ") != std::string::npos, c.header) << log;
    EXPECT_NE(log.find("ERROR orbel_app::support: Orbel could not start"), std::string::npos);
  }
}

}  // namespace
}  // namespace orbel::app
