// The main routine's decisions as tables, and the two process checks that
// need a fresh process: the version switch and a start without a display.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/shell/version.hpp"
#include "gpu/context.hpp"
#include "spawn_program.hpp"
#include "app/support/test_home.hpp"
#include "test_paths.hpp"

namespace orbel::app {
namespace {

TEST(MainRoutine, VersionSwitchAndStartPathFromArguments) {
  struct Case {
    std::vector<std::string> args;
    bool version;
    std::optional<std::string> start;
  };
  // The version switch counts at any position but only in its exact spellings. The start path is
  // the first argument left once a dash argument has taken its value along: -NSx skips YES and
  // leaves data.csv. An empty argument still counts as a path, and bytes that are not UTF-8 pass
  // through unchanged.
  Case const cases[] = {
      {{"-V"}, true, std::nullopt},
      {{"--version"}, true, std::nullopt},
      {{"file.csv", "-V"}, true, "file.csv"},
      {{"--version=1"}, false, std::nullopt},
      {{"-v"}, false, std::nullopt},
      {{"-NSx", "YES", "data.csv"}, false, "data.csv"},
      {{"-AppleLanguages", "(en)", "b"}, false, "b"},
      {{"-x", "-", "a", "b"}, false, "a"},
      {{""}, false, ""},
      {{"a", "b"}, false, "a"},
      {{}, false, std::nullopt},
      {{"-NS"}, false, std::nullopt},
      {{std::string("\xff\xfe.csv")}, false, std::string("\xff\xfe.csv")},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(wants_version(c.args), c.version);
    EXPECT_EQ(choose_start_path(c.args), c.start);
  }
  EXPECT_EQ(version_line(), "Orbel 1.4.0 (build 107)");
}

TEST(MainRoutine, ScreenshotDelayTexts) {
  struct Case {
    std::optional<std::string> text;
    double seconds;
  };
  // The whole text must be a finite number, so "2 " with its trailing space gives the default of
  // 3, as do negative values. Zero is accepted, while 86401, one second more than a day, is
  // refused.
  Case const cases[] = {
      {std::nullopt, 3.0}, {"soon", 3.0}, {"0.5", 0.5}, {"2", 2.0},    {"1e1", 10.0}, {"-1", 3.0},
      {"inf", 3.0},        {"nan", 3.0},  {"", 3.0},    {"0", 0.0},    {"86401", 3.0}, {"2 ", 3.0},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.text.value_or("<unset>"));
    // The view points into the case's own string, which outlives the call. The explicit optional
    // type gives both branches of the conditional a common type.
    EXPECT_DOUBLE_EQ(screenshot_delay_seconds(c.text ? std::optional<std::string_view>(*c.text) : std::nullopt),
                     c.seconds);
  }
}

TEST(MainRoutine, BackEndFromDisplayVariables) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<std::string> driver;  // none: the error
  };
  // An empty variable counts as unset. Either Wayland variable is enough by itself, and Wayland
  // wins when DISPLAY is set as well.
  Case const cases[] = {
      {{}, std::nullopt},
      {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"WAYLAND_SOCKET", ""}}, std::nullopt},
      {{{"DISPLAY", ":1"}}, "x11"},
      {{{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":1"}}, "x11"},
      {{{"WAYLAND_DISPLAY", ""}, {"WAYLAND_SOCKET", "3"}}, "wayland"},
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":1"}}, "wayland"},
  };
  for (auto const& c : cases) {
    // The lookup stands in for the environment, so the table does not depend on the desktop
    // running the test. It returns a variable set to "" as an empty string, leaving it to the code
    // under test to treat that as unset.
    auto lookup = [&](char const* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    auto got = choose_video_driver(lookup);
    if (c.driver) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, *c.driver);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), "no display server: neither WAYLAND_DISPLAY nor WAYLAND_SOCKET nor DISPLAY is set.");
    }
  }
}

TEST(MainRoutineProcess, VersionPrintsTheLineAndCreatesNoLogs) {
  auto& home = test::TestHome::get();
  home.reset();
  // The switch is tried alone and after a file name, since a start path must not keep the version
  // from being printed.
  for (std::vector<std::string> args : {std::vector<std::string>{ORBEL_APP_BIN, "-V"},
                                        std::vector<std::string>{ORBEL_APP_BIN, "file.csv", "--version"}}) {
    auto run = test::run_program(args);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status, 0);
    EXPECT_EQ(run->out, "Orbel 1.4.0 (build 107)\n");
  }
  // There is no reset between the two runs, so this one check covers both: the switch must be
  // handled before the log directory is created.
  EXPECT_FALSE(std::filesystem::exists(home.logs_dir()));
}

TEST(MainRoutineProcess, NoDisplayLogsAndShowsTheStartFailure) {
  auto& home = test::TestHome::get();
  home.reset();
  // The variables are emptied explicitly, because a display taken over from the test's own
  // environment would let the program start.
  auto run = test::run_program({ORBEL_APP_BIN}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"WAYLAND_SOCKET", ""}});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->status, 1);
  std::string const text = test::read_text(home.logs_dir() / "orbel.log");
  EXPECT_NE(text.find("ERROR orbel_app::support: Orbel could not start: no display server: neither WAYLAND_DISPLAY "
                      "nor WAYLAND_SOCKET nor DISPLAY is set.\n"),
            std::string::npos)
      << text;
  auto calls = home.calls("zenity");
  // Exactly one dialog is expected, and this must hold before the first call is read below.
  ASSERT_EQ(calls.size(), 1u);
  auto const& args = calls[0].args;
  EXPECT_EQ(args[0], "--error");
  EXPECT_NE(std::find(args.begin(), args.end(), "--no-markup"), args.end());
  EXPECT_NE(std::find(args.begin(), args.end(), "--title=Orbel could not start"), args.end());
  // The message contains the log's path, which depends on the test home, so the argument is found
  // by its prefix and then checked in pieces.
  auto const text_arg = std::find_if(args.begin(), args.end(), [](auto const& a) { return a.starts_with("--text="); });
  ASSERT_NE(text_arg, args.end());
  EXPECT_TRUE(text_arg->ends_with(" to Korvanth.")) << *text_arg;
  EXPECT_NE(text_arg->find((home.logs_dir() / "orbel.log").string()), std::string::npos) << *text_arg;
}

// Under an address-space limit that leaves the GPU driver too little, the
// window refuses to start, in words, before it opens the display or loads
// the driver (which would crash inside): whatever the display, the refusal
// is the first thing it says. The limits below what the driver needs on this
// machine are tried; 600 MiB is below what it needs on any.
TEST(MainRoutineProcess, AnAddressSpaceTooSmallForTheDriverIsRefusedBeforeTheWindow) {
  // util-linux's prlimit sets the limit for the program it starts, with no shell.
  char const* const kPrlimit = "/usr/bin/prlimit";
  if (!std::filesystem::exists(kPrlimit)) GTEST_SKIP() << kPrlimit << " (util-linux) is not installed";
  auto& home = test::TestHome::get();
  std::uint64_t constexpr kMiB = std::uint64_t{1} << 20;
  int tried = 0;
  for (std::uint64_t const limit : {600 * kMiB, 1024 * kMiB, 2048 * kMiB, 4096 * kMiB}) {
    // A limit the driver fits under would not be refused, so it is skipped on this machine.
    if (limit >= gpu::driver_address_space()) continue;
    SCOPED_TRACE(::testing::Message() << "ulimit -v " << limit / 1024);
    ++tried;
    home.reset();
    // prlimit takes bytes, while the trace above shows the KiB of ulimit -v: 600 MiB is
    // 629,145,600 bytes, or 614,400 KiB.
    auto run = test::run_program({kPrlimit, fmt::format("--as={}", limit), ORBEL_APP_BIN},
                                 {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"WAYLAND_SOCKET", ""}});
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status, 1) << "a crash is no refusal";
    std::string const text = test::read_text(home.logs_dir() / "orbel.log");
    EXPECT_NE(text.find("ERROR orbel_app::support: Orbel could not start: admission refused: the GPU driver needs "
                        "about"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("under its address-space limit (ulimit -v)"), std::string::npos) << text;
    // The display variables are empty too, so a start that looked for the display first would have
    // reported that. Its absence proves the order of the two checks.
    EXPECT_EQ(text.find("no display server"), std::string::npos) << "the display was tried first: " << text;
    ASSERT_EQ(home.calls("zenity").size(), 1u);
  }
  // If every limit were skipped, the loop would check nothing and the test would still pass.
  EXPECT_GT(tried, 0);
}

}  // namespace
}  // namespace orbel::app
