// Starting a program and waiting for it: exit codes, death by a signal,
// arguments passed as they are (no shell in between), a program that cannot
// be started, and the running program's own path.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/process.hpp"

namespace orbel::core {
namespace {

TEST(Process, ReportsHowTheChildEnded) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    bool signalled;
    int code;
  };
  for (auto const& c : std::vector<Case>{
           {"/bin/true", {}, false, 0},
           {"/bin/false", {}, false, 1},
           {"/bin/sh", {"-c", "exit 7"}, false, 7},
           {"/bin/sh", {"-c", "kill -9 $$"}, true, 9},
           // Each argument arrives whole: spaces, quotes, a leading dash, shell syntax.
           {"/bin/sh",
            {"-c", R"(test "$1" = 'a b "c"' && test "$2" = "-odd" && test "$3" = '$(false);*' && test $# = 3)", "sh",
             "a b \"c\"", "-odd", "$(false);*"},
            false,
            0},
       }) {
    auto ended = run_program(c.program, c.args);
    ASSERT_TRUE(ended) << c.program << ": " << ended.error().display();
    EXPECT_EQ(ended->signalled, c.signalled) << c.program;
    EXPECT_EQ(ended->code, c.code) << c.program;
    EXPECT_EQ(ended->success(), !c.signalled && c.code == 0);
  }
}

TEST(Process, AProgramThatCannotStartIsAnIoErrorAtItsPath) {
  for (std::string program : {"/nonexistent/orbel-program", "/etc/hostname", "/tmp"}) {
    auto ended = run_program(program, {});
    ASSERT_FALSE(ended) << program;
    EXPECT_TRUE(ended.error().is(CoreError::Kind::IoAt)) << ended.error().display();
    EXPECT_NE(ended.error().display().find(program), std::string::npos) << ended.error().display();
  }
}

// What a program prints: standard output whole (more than one pipe read),
// standard error dropped, the exit status ignored, the program found on PATH.
TEST(ProgramOutput, CapturesStandardOutputOnly) {
  struct Case {
    char const* name;
    std::string program;
    std::vector<std::string> args;
    std::string out;
  } const cases[] = {
      {"plain", "/bin/echo", {"a b", "c"}, "a b c\n"},
      {"found on PATH, stderr dropped, failing status", "sh", {"-c", "printf out; printf err >&2; exit 3"}, "out"},
      {"killed by a signal", "sh", {"-c", "printf partial; kill -9 $$"}, "partial"},
      {"bytes as they are", "printf", {"\\377\\000x"}, std::string("\xff\0x", 3)},
      {"large output", "sh", {"-c", "head -c 100000 /dev/zero | tr '\\0' y"}, std::string(100000, 'y')},
      {"reads nothing from our input", "cat", {}, ""},
  };
  for (auto const& c : cases) {
    auto out = program_output(c.program, c.args);
    ASSERT_TRUE(out) << c.name << ": " << out.error().display();
    EXPECT_EQ(*out, c.out) << c.name;
  }
}

TEST(ProgramOutput, AProgramThatCannotStartIsAnIoErrorNamingIt) {
  for (std::string program : {"orbel-no-such-program", "/nonexistent/orbel-program", "/tmp"}) {
    auto out = program_output(program, {});
    ASSERT_FALSE(out) << program;
    EXPECT_TRUE(out.error().is(CoreError::Kind::IoAt)) << out.error().display();
    EXPECT_NE(out.error().display().find(program), std::string::npos) << out.error().display();
  }
}

TEST(Process, RunningProgramPathIsThisTestProgram) {
  auto self = running_program_path();
  ASSERT_TRUE(self) << self.error().display();
  EXPECT_TRUE(self->is_absolute());
  EXPECT_EQ(self->filename(), "test_core");
  EXPECT_TRUE(std::filesystem::equivalent(*self, "/proc/self/exe"));
}

// Input and both outputs larger than a pipe holds: reading them together
// with the input being written is what keeps the child from stalling.
TEST(ProcessIo, InputAndBothOutputsTogether) {
  std::string const input(1 << 20, 'x');
  std::vector<std::string> const args = {"-c", "cat; head -c 300000 /dev/zero | tr '\\0' e >&2; exit 3"};
  auto run = run_program_io("/bin/sh", args, input);
  ASSERT_TRUE(run) << run.error().display();
  EXPECT_EQ(run->exit.code, 3);
  EXPECT_EQ(run->out, input);
  EXPECT_EQ(run->err, std::string(300000, 'e'));
}

TEST(ProcessIo, ChildThatIgnoresItsInputAndProgramsOnPath) {
  // The child exits without reading: the write fails, this process lives on.
  std::vector<std::string> const args = {"-c", "exit 0"};
  auto run = run_program_io("sh", args, std::string(1 << 22, 'x'));
  ASSERT_TRUE(run) << run.error().display();
  EXPECT_TRUE(run->exit.success());
  auto missing = run_program_io("orbel-no-such-program", {});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().display().find("orbel-no-such-program"), std::string::npos);
  // Discarded output: a helper left running with the streams open does not
  // hold the call.
  std::vector<std::string> const background = {"-c", "echo out; (sleep 3 &) ; exit 0"};
  auto detached = run_program_io("/bin/sh", background, {}, ChildOutput::Discard);
  ASSERT_TRUE(detached);
  EXPECT_TRUE(detached->out.empty());
}

// A stop ended from another thread ends the child the call waits for,
// whether the child was already running or started after the stop was
// ended; the call then returns, reporting the signal.
TEST(ProcessIo, AStopEndsTheChildWaitedFor) {
  struct Case {
    char const* what;
    bool end_first;  // ended before the child starts
  };
  for (Case const c : {Case{"ended while the child runs", false}, Case{"ended before the child starts", true}}) {
    SCOPED_TRACE(c.what);
    auto const marker =
        std::filesystem::temp_directory_path() / ("orbel-stop-" + std::to_string(::getpid()) + (c.end_first ? "a" : "b"));
    std::filesystem::remove(marker);
    ChildStop stop;
    if (c.end_first) stop.end();
    std::vector<std::string> const args = {"-c", "touch \"$0\"; exec sleep 600", marker.string()};
    auto run = std::async(std::launch::async, [&] { return run_program_io("/bin/sh", args, {}, ChildOutput::Collect, &stop); });
    if (!c.end_first) {
      auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      bool const ran = std::filesystem::exists(marker);
      stop.end();
      ASSERT_TRUE(ran) << "the child never ran";
    }
    ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the child was not ended";
    auto const got = run.get();
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_TRUE(got->exit.signalled);
    EXPECT_EQ(got->exit.code, SIGTERM);
    std::filesystem::remove(marker);
  }
}

TEST(ProcessDetached, StartsWithoutWaitingAndReportsAMissingProgram) {
  auto const marker = std::filesystem::temp_directory_path() / ("orbel-detached-" + std::to_string(::getpid()));
  std::filesystem::remove(marker);
  std::vector<std::string> const args = {"-c", "touch \"$0\"", marker.string()};
  ASSERT_TRUE(spawn_detached("/bin/sh", args));
  for (int i = 0; i < 2000 && !std::filesystem::exists(marker); ++i) ::usleep(10000);
  EXPECT_TRUE(std::filesystem::exists(marker));
  std::filesystem::remove(marker);
  auto missing = spawn_detached("/nonexistent/orbel-program", {});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(CoreError::Kind::IoAt));
}

}  // namespace
}  // namespace orbel::core
