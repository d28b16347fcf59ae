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

TEST(Process, RunningProgramPathIsThisTestProgram) {
  auto self = running_program_path();
  ASSERT_TRUE(self) << self.error().display();
  EXPECT_TRUE(self->is_absolute());
  EXPECT_EQ(self->filename(), "test_core");
  EXPECT_TRUE(std::filesystem::equivalent(*self, "/proc/self/exe"));
}

}  // namespace
}  // namespace orbel::core
