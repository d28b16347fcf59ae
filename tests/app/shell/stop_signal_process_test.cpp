// The program as it ships, on the private X server, with a dataset open and
// its layout job running: SIGTERM or SIGHUP quits it as a confirmed quit
// does, without a question (nobody may be there to answer one, and it would
// hold the loop), within a bounded real-time wait. What it saved stays whole
// and no temporary of its writes is left behind.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/support/display.hpp"
#include "app/support/test_home.hpp"
#include "app/support/window_grab.hpp"
#include "core/json/json.hpp"
#include "core/process.hpp"
#include "test_paths.hpp"

namespace orbel::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What our writers' temporaries, staging folders and their locks are named
// like, in `folder`.
std::vector<std::string> leftovers_in(fs::path const& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    bool const ours = name.find(".orbel-") != std::string::npos || name.find(".staging-") != std::string::npos ||
                      name.find(".tmp-") != std::string::npos || name.find(".partial") != std::string::npos;
    if (name.starts_with('.') && ours) names.push_back(std::move(name));
  }
  return names;
}

bool asked_to_quit(test::TestHome const& home) {
  for (auto const& call : home.calls("zenity"))
    for (auto const& arg : call.args)
      if (arg.find("Quit") != std::string::npos) return true;
  return false;
}

TEST(StopSignalProcess, SigtermAndSighupQuitWithoutAQuestionAndKeepWhatWasSaved) {
  auto& home = test::TestHome::get();
  std::string const display = test::private_display();
  for (int const sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGHUP");
    home.reset();
    // Large enough that its first layout is still running when the signal comes.
    fs::path const bundle = home.root() / "big.orbel";
    fs::remove_all(bundle);
    auto made = core::run_program_io(ORBEL_GRAPH_BIN, std::vector<std::string>{"generate", "--nodes", "200000", "--edges",
                                                                               "800000", "--out", bundle.string()});
    ASSERT_TRUE(made && made->exit.success()) << (made ? made->err : made.error().display());

    test::ChildProgram program({ORBEL_APP_BIN, bundle.string()});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(test::find_window("^Orbel", 60)) << "no window appeared";
    // The open is recorded in the preferences: something saved to keep.
    fs::path const prefs = home.config_dir() / "prefs.json";
    auto const until = std::chrono::steady_clock::now() + 60s;
    while (test::read_text(prefs).find("big.orbel") == std::string::npos && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(100ms);
    ASSERT_NE(test::read_text(prefs).find("big.orbel"), std::string::npos) << "the open was not recorded";

    ASSERT_TRUE(program.send(sig));
    // The teardown gives running jobs a few seconds to stop.
    auto const status = program.wait_exit(60s);
    ASSERT_TRUE(status) << "the window did not end after the signal";
    EXPECT_EQ(*status, 0) << "a quit, not a death by the signal";
    EXPECT_FALSE(asked_to_quit(home)) << "a signal is no person to ask";
    std::string const saved = test::read_text(prefs);
    EXPECT_TRUE(json::parse(saved)) << saved;
    EXPECT_NE(saved.find("big.orbel"), std::string::npos) << saved;
    EXPECT_EQ(leftovers_in(home.config_dir()), std::vector<std::string>{});
    EXPECT_EQ(leftovers_in(bundle / "views"), std::vector<std::string>{});
    EXPECT_EQ(leftovers_in(home.root()), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace orbel::app
