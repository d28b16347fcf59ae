// Crash reports: faults on job threads (the process lives on), on the main
// thread (report, box, status 101) and fatal signals, in child processes.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/jobs/threads.hpp"
#include "app/shell/crash.hpp"
#include "app/support/test_home.hpp"
#include "core/log.hpp"

namespace orbel::app {
namespace {

namespace fs = std::filesystem;

// Lists the reports in no particular order, so the tests first assert that there is exactly one
// and then read index 0.
std::vector<fs::path> crash_reports() {
  std::vector<fs::path> out;
  auto const dir = test::TestHome::get().logs_dir();
  // A directory_iterator on a missing folder throws; no folder simply means no reports.
  if (!fs::exists(dir)) return out;
  for (auto const& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with("crash-")) out.push_back(e.path());
  return out;
}

// An exception that reaches std::terminate on this thread (the test
// framework would catch one escaping the test body).
[[noreturn]] void terminate_with(std::function<void()> const& thrower) {
  try {
    thrower();
  } catch (...) {
    // Called inside the handler, while the exception is still the current one, so that a terminate
    // handler can get at it through std::current_exception.
    std::terminate();
  }
  // Reached only if thrower returns normally; the function must not return even then.
  std::abort();
}

TEST(CrashReport, TextLayout) {
  // In order: the thread, the message, the place and the backtrace. The two blocks of several
  // lines bring their own final newline.
  FaultInfo const f{"job-search", "index 7 out of range", "a.cpp:12", "   0: frame\n"};
  EXPECT_EQ(crash_report_text(f, "2026-03-01 14:05:09.042Z", "Orbel 1.4.0 (build 107)\nGPU: x\n"),
            "Orbel crash report, 2026-03-01 14:05:09.042Z\n\n"
            "Panic on thread 'job-search': index 7 out of range\n"
            "At: a.cpp:12\n\n"
            "Orbel 1.4.0 (build 107)\nGPU: x\n"
            "\nBacktrace:\n   0: frame\n");
}

TEST(CrashReport, FaultsOnOurThreadsAreReportedAndTheProcessGoesOn) {
  auto& home = test::TestHome::get();
  struct Case {
    char const* name;
    std::function<void()> body;
    std::string first_lines;
  };
  // The first case stops after "At: " and leaves the place open. A thrown int carries neither
  // words nor a place, so both are expected as unknown.
  Case const cases[] = {
      {"formatted message on a named thread", [] { throw ProgramFault("index " + std::to_string(7) + " out of range"); },
       "Panic on thread 'job-find similar': index 7 out of range\nAt: "},
      {"a payload that is not text", [] { throw 42; }, "Panic on thread 'job-find similar': unknown panic\nAt: unknown\n"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh home, so the single report counted below is its own.
    home.reset();
    std::string reported;
    std::thread t([&] {
      set_current_thread_name("job-find similar");
      // An exception that left the thread's function would end the whole test process. That the
      // loop goes on shows that run_guarded stopped it.
      run_guarded(c.body, [&](std::string const& message) { reported = message; });
    });
    // The join comes before reported is read, since the other thread writes it.
    t.join();
    auto reports = crash_reports();
    ASSERT_EQ(reports.size(), 1u);
    std::string const text = test::read_text(reports[0]);
    EXPECT_TRUE(text.starts_with("Orbel crash report, ")) << text;
    EXPECT_NE(text.find("\n\n" + c.first_lines), std::string::npos) << text;
    EXPECT_NE(text.find("\nBacktrace:\n"), std::string::npos);
    EXPECT_FALSE(reported.empty());
    EXPECT_TRUE(home.calls("zenity").empty());
  }
}

// The report exists when the box is shown: the zenity stub lists the logs
// folder when it runs.
TEST(CrashReportDeathTest, MainThreadFaultWritesTheReportShowsTheBoxAndExits101) {
  // In this style the child starts the test program anew and runs this test up to EXPECT_EXIT, so
  // the set-up before it runs in both processes and must bear repeating.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto& home = test::TestHome::get();
  home.reset();
  home.answer_script("zenity", "ls \"$XDG_STATE_HOME/orbel/logs\" > \"$d/calls/logs-at-box\"\n");
  home.answer("zenity", 0);  // Show Report
  // The braces run in the child, so no variable set there comes back. The checks below rely on
  // what it left on disk: the report, the recorded calls and the listing.
  EXPECT_EXIT(
      {
        core::init_logging("info");
        install_crash_hook();
        terminate_with([] { throw ProgramFault("view has no camera"); });
      },
      testing::ExitedWithCode(101), "thread 'main' panicked at .*view has no camera");
  auto reports = crash_reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(test::read_text(home.root() / "calls" / "logs-at-box").find(reports[0].filename().string()), std::string::npos);
  auto zenity = home.calls("zenity");
  ASSERT_EQ(zenity.size(), 1u);
  EXPECT_EQ(zenity[0].args[0], "--question");
  EXPECT_EQ(zenity[0].args[2], "--title=Orbel quit unexpectedly");
  EXPECT_EQ(zenity[0].args[3], "--text=view has no camera\n\nA report was saved to " + reports[0].string() +
                                   ". Please send it with a description of what you were doing.");
  EXPECT_EQ(zenity[0].args[4], "--ok-label=Show Report");
  EXPECT_EQ(zenity[0].args[5], "--cancel-label=Quit");
  // Waits for the call to be recorded. What gets opened is the logs folder, not the report itself.
  auto opened = home.wait_calls("xdg-open", 1);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].args, std::vector<std::string>{home.logs_dir().string()});
}

TEST(CrashReportDeathTest, WithoutALogsFolderTheBoxHoldsTheMessageAlone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto& home = test::TestHome::get();
  home.reset();
  home.answer("zenity", 1);  // Quit
  // The variables are unset in the child alone, so the parent still finds its test home and the
  // recorded calls. The empty pattern accepts whatever the child prints.
  EXPECT_EXIT(
      {
        ::unsetenv("XDG_STATE_HOME");
        ::unsetenv("HOME");
        install_crash_hook();
        terminate_with([] { throw std::runtime_error("lost the view"); });
      },
      testing::ExitedWithCode(101), "");
  auto zenity = home.calls("zenity");
  ASSERT_EQ(zenity.size(), 1u);
  // The text is compared whole: without a saved report, no sentence about one may follow the
  // message.
  EXPECT_EQ(zenity[0].args[3], "--text=lost the view");
  EXPECT_TRUE(home.calls("xdg-open").empty());
}

TEST(CrashReportDeathTest, FatalSignalWritesAReportAndExits101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto& home = test::TestHome::get();
  home.reset();
  // ExitedWithCode accepts a normal exit only, so a child killed by the signal itself would fail
  // here.
  EXPECT_EXIT(
      {
        install_crash_hook();
        ::raise(SIGSEGV);
      },
      testing::ExitedWithCode(101), "");
  auto reports = crash_reports();
  ASSERT_EQ(reports.size(), 1u);
  std::string const text = test::read_text(reports[0]);
  EXPECT_TRUE(text.starts_with("Orbel crash report, ")) << text;
  EXPECT_NE(text.find("\n\nPanic on thread 'main': segmentation fault (SIGSEGV)\nAt: unknown\n\nOrbel 1.4.0 (build 107)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nBacktrace:\n"), std::string::npos);
  // A fatal signal leaves a report but shows no box, unlike an exception on the main thread.
  EXPECT_TRUE(home.calls("zenity").empty());
}

}  // namespace
}  // namespace orbel::app
