// Starting a program and waiting for it: exit codes, death by a signal,
// arguments passed as they are (no shell in between), a program that cannot
// be started, and the running program's own path.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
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

}  // namespace
}  // namespace orbel::core
