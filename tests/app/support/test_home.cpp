/*
 * Gives the test process a home folder of its own and empties it between tests. Two objects
 * registered with GoogleTest during static initialisation drive this: one creates the home before
 * the first test and deletes it after the last, the other resets it as a test starts. Tests and
 * stub scripts talk through files: a test writes under answers, a stub writes under calls, and
 * calls() reads those records back. In a process that inherited its home, the registered objects
 * neither empty nor delete it.
 */
#include "app/support/test_home.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace orbel::test {
namespace fs = std::filesystem;
namespace {

constexpr char const* kStubNames[] = {"zenity", "xdg-open", "wl-copy", "xclip", "xsel", "curl"};

// mkdir either creates the folder or fails, so stubs running at once get different numbers: a
// second zenity finds zenity.0 taken and records in zenity.1. The done file is made once argv and
// stdin are complete but before the answer is given, so a recorded call may still be running.
std::string stub_script(bool reads_input) {
  std::string s =
      "#!/bin/sh\n"
      "PATH=/usr/bin:/bin\n"
      "d=\"$(dirname \"$0\")/..\"\n"
      "n=\"$(basename \"$0\")\"\n"
      "i=0\n"
      "while ! mkdir \"$d/calls/$n.$i\" 2>/dev/null; do i=$((i+1)); [ $i -lt 10000 ] || exit 99; done\n"
      "for a in \"$@\"; do printf '%s\\000' \"$a\" >> \"$d/calls/$n.$i/argv\"; done\n"
      "touch \"$d/calls/$n.$i/argv\"\n";
  if (reads_input) s += "cat > \"$d/calls/$n.$i/stdin\"\n";
  s += "touch \"$d/calls/$n.$i/done\"\n"
       "if [ -f \"$d/answers/$n.out\" ]; then cat \"$d/answers/$n.out\"; fi\n"
       "if [ -f \"$d/answers/$n.sh\" ]; then . \"$d/answers/$n.sh\"; fi\n"
       "if [ -f \"$d/answers/$n.status\" ]; then exit \"$(cat \"$d/answers/$n.status\")\"; fi\n"
       "exit 0\n";
  return s;
}

class HomeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { TestHome::get(); }
  void TearDown() override { TestHome::get().remove_if_owned(); }
};
[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new HomeEnvironment);

// Every test starts in the home a test run alone finds: the configuration
// an earlier test of the process left (its preferences make the next start a
// second launch, which asks the update question over the canvas) is no state
// of this one. A death test's child keeps the home its parent prepared.
class FreshHomePerTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(::testing::TestInfo const&) override { TestHome::get().reset_if_owned(); }
};
[[maybe_unused]] bool const g_fresh_home = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHomePerTest);
  return true;
}();

}  // namespace

std::string read_text(fs::path const& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TestHome& TestHome::get() {
  static TestHome home;
  return home;
}

TestHome::TestHome() {
  // A death test's child process inherits its parent's home.
  if (char const* inherited = std::getenv("ORBEL_TEST_HOME"); inherited && *inherited) {
    // The parent has already written the stubs and set HOME and PATH, which the child inherits
    // along with this variable. Clearing owned_ keeps the child from emptying or deleting a folder
    // its parent still uses.
    root_ = inherited;
    owned_ = false;
    return;
  }
  root_ = fs::temp_directory_path() / ("orbel-app-test-" + std::to_string(::getpid()));
  ::setenv("ORBEL_TEST_HOME", root_.c_str(), 1);
  // Process numbers are reused, so a folder left by an earlier process may already have this name.
  fs::remove_all(root_);
  fs::create_directories(stub_dir());
  for (char const* name : kStubNames) {
    std::string const n = name;
    bool const reads = n == "wl-copy" || n == "xclip" || n == "xsel";
    auto const path = stub_dir() / name;
    std::ofstream(path) << stub_script(reads);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  }
  reset();
  ::setenv("HOME", root_.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
  char const* path = std::getenv("PATH");
  std::string const new_path = stub_dir().string() + ":" + (path ? path : "/usr/bin:/bin");
  ::setenv("PATH", new_path.c_str(), 1);
  ::unsetenv("ORBEL_LOG");
  ::unsetenv("ORBEL_SCREENSHOT");
  ::unsetenv("ORBEL_SCREENSHOT_EXIT");
  ::unsetenv("XDG_CURRENT_DESKTOP");
  ::unsetenv("XDG_SESSION_TYPE");
}

void TestHome::reset_if_owned() {
  if (owned_) reset();
}

void TestHome::remove_if_owned() {
  std::error_code ec;
  if (owned_) fs::remove_all(root_, ec);
}

void TestHome::reset() {
  // The bin folder is not in this list, so stubs survive a reset, and one taken away by
  // remove_stub() stays away.
  for (char const* sub : {"calls", "answers", "config", "state"}) {
    fs::remove_all(root_ / sub);
    fs::create_directories(root_ / sub);
  }
}

std::vector<StubCall> TestHome::calls(std::string const& name) const {
  std::vector<StubCall> out;
  for (int i = 0;; ++i) {
    fs::path const dir = root_ / "calls" / (name + "." + std::to_string(i));
    // Stubs take numbers from 0 upwards, so the first folder without done ends the list; a
    // finished call 1 stays hidden while call 0 is still recording.
    if (!fs::exists(dir / "done")) break;
    StubCall call;
    std::istringstream lines(read_text(dir / "argv"));
    // A zero byte ends an argument, so newlines and empty arguments survive: "a" followed by an
    // empty argument is stored as a and two zero bytes, and reads back as two entries.
    for (std::string arg; std::getline(lines, arg, '\0');) call.args.push_back(arg);
    call.input = read_text(dir / "stdin");
    out.push_back(std::move(call));
  }
  return out;
}

std::vector<StubCall> TestHome::wait_calls(std::string const& name, std::size_t count) const {
  // A deadline of real time: the stub is another process, which a loaded
  // machine may start late.
  auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    auto got = calls(name);
    if (got.size() >= count) return got;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Time is up: the caller gets whatever was recorded, possibly fewer than count calls, and has to
  // check the size.
  return calls(name);
}

void TestHome::answer(std::string const& name, int status, std::string const& out) {
  std::ofstream(root_ / "answers" / (name + ".status")) << status;
  if (!out.empty()) std::ofstream(root_ / "answers" / (name + ".out")) << out;
}

void TestHome::answer_script(std::string const& name, std::string const& script) {
  // The stub sources this after printing its .out text and before reading its .status file, so an
  // exit in the script overrides the status.
  std::ofstream(root_ / "answers" / (name + ".sh")) << script;
}

void TestHome::remove_stub(std::string const& name) { fs::remove(stub_dir() / name); }

}  // namespace orbel::test
