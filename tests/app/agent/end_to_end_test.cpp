// The whole way from an MCP client to a real Orbel window: the program runs
// as a child on the private X server with an enabled "desktop" profile, and a
// Node script on npm's MCP SDK client (test-only) drives it through the built
// orbel-mcp. The window is ended with Ctrl+Q, and killed after a time-out, so
// nothing outlives the test.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "agent_fixture.hpp"
#include "app/support/display.hpp"
#include "control_api/profile.hpp"
#include "core/json/json.hpp"
#include "core/process.hpp"
#include "peer_script.hpp"
#include "test_paths.hpp"

extern char** environ;

namespace orbel::app::agent {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A child that is ended (Ctrl+Q first, then SIGKILL) when the test ends.
class Window {
 public:
  explicit Window(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~Window() { stop(); }
  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    return true;
  }
  // Ctrl+Q to the window; true when it ended by itself within the time.
  bool quit(std::chrono::seconds within) {
    if (!running()) return false;
    std::vector<std::string> const search = {"30", "/usr/bin/xdotool", "search", "--sync", "--name", "^Orbel$"};
    if (auto found = core::run_program_io("/usr/bin/timeout", search); found && found->exit.success()) {
      std::string const id = found->out.substr(0, found->out.find('\n'));
      (void)core::run_program_io("/usr/bin/xdotool", std::vector<std::string>{"windowfocus", "--sync", id});
      // Held for a moment, so that the press spans a frame of the window.
      (void)core::run_program_io("/usr/bin/xdotool", std::vector<std::string>{"keydown", "ctrl", "keydown", "q", "sleep",
                                                                              "0.3", "keyup", "q", "keyup", "ctrl"});
    }
    auto const until = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < until) {
      if (!running()) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  void stop() {
    if (!running()) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

bool has_files(fs::path const& dir, std::string_view extension) {
  std::error_code ec;
  for (auto const& entry : fs::directory_iterator(dir, ec))
    if (entry.path().extension() == extension) return true;
  return false;
}

using AgentEndToEnd = app::testing::ViewBundles;

TEST_F(AgentEndToEnd, AnMcpSdkClientDrivesARealWindow) {
  if (auto missing = test::npm_package_missing("@modelcontextprotocol/sdk"); !missing.empty()) GTEST_SKIP() << missing;
  if (!fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "/usr/bin/xdotool is not installed";
  test::TestHome::get().reset();
  app::testing::AgentFolders folders;
  test::private_display();
  auto profile = control_api::default_profile("desktop");
  profile.enabled = true;
  profile.access = control_api::AccessLevel::Assist;
  ASSERT_TRUE(control_api::save_profile(profile));
  auto ds = plain(12, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 4}, {7, 8}, {8, 9}, {9, 10}, {10, 11}, {0, 7}});
  fs::path const root = ds->root();
  ds.reset();

  Window window({ORBEL_APP_BIN, root.string()});
  ASSERT_TRUE(window.running());
  auto const until = std::chrono::steady_clock::now() + 60s;
  while (!has_files(folders.instances(), ".json") && window.running() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(has_files(folders.instances(), ".json")) << "no discovery record appeared";

  json::Object input;
  input.set("program", json::Value(ORBEL_MCP_BIN));
  input.set("views", json::Value((root / "views").string()));
  auto out = test::run_peer("node", "app", "agent_e2e.js", json::write_compact(json::Value(std::move(input))).value());
  ASSERT_TRUE(out) << "the MCP client failed (its messages are on standard error)";
  EXPECT_TRUE(out->ends_with("ok\n")) << *out;
  EXPECT_TRUE(fs::exists(root / "views" / "agent_view.json"));

  ASSERT_TRUE(window.quit(30s)) << "Orbel did not end on Ctrl+Q";
  EXPECT_FALSE(has_files(folders.instances(), ".json")) << "the discovery record outlived the window";
  EXPECT_FALSE(has_files(folders.instances(), ".sock")) << "the socket outlived the window";
}

}  // namespace
}  // namespace orbel::app::agent
