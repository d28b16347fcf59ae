// The program as it ships (its theme, fonts, samples and preferences), on
// the private X server with the pointer parked outside its window, started
// twice the way a new user starts it: the first start with a fresh
// configuration shows the first-run offer, which the user puts away with
// Escape before quitting with Ctrl+Q; the second start, with the
// configuration the first left, must show the welcome sheet and the update
// question with no input at all, and so must a start whose folder is
// refused, with the sheet placed for its message. What the window shows is read from the X
// server, and kept in test-output/ for a person to look at.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/support/display.hpp"
#include "app/support/test_home.hpp"
#include "app/support/window_grab.hpp"
#include "test_paths.hpp"

namespace orbel::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Grabs the window until its middle holds at least `light` light pixels,
// for at most `limit` of real time; the last grab either way.
std::optional<test::Frame> grab_until_drawn(std::string const& display, unsigned long window, std::size_t light,
                                            std::chrono::seconds limit) {
  auto const until = std::chrono::steady_clock::now() + limit;
  std::optional<test::Frame> last;
  while (true) {
    if (auto f = test::grab_window(display, window)) last = std::move(f);
    if (last && test::middle_light_pixels(*last) >= light) return last;
    if (std::chrono::steady_clock::now() >= until) return last;
    std::this_thread::sleep_for(100ms);
  }
}

std::size_t differing_pixels(test::Frame const& a, test::Frame const& b) {
  if (a.width != b.width || a.height != b.height) return a.rgba.size() / 4;
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.rgba.size(); i += 4)
    if (std::abs(a.rgba[i] - b.rgba[i]) > 24 || std::abs(a.rgba[i + 1] - b.rgba[i + 1]) > 24 ||
        std::abs(a.rgba[i + 2] - b.rgba[i + 2]) > 24)
      ++n;
  return n;
}

// A sheet with its title, buttons and sample cards lights many thousand
// pixels of the middle; an empty canvas none.
constexpr std::size_t kDrawn = 3000;

TEST(SecondStartProcess, TheSheetAndTheUpdateQuestionAreDrawnWithoutInput) {
  for (char const* tool : {"/usr/bin/xdotool", "/usr/bin/timeout"})
    if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed";
  auto& home = test::TestHome::get();
  home.reset();
  std::string const display = test::private_display();
  fs::path const out = fs::path(ORBEL_TEST_OUTPUT) / "second-start";
  fs::create_directories(out);
  // The program's window is smaller than the screen and centred; this
  // corner is outside it.
  auto const parked = test::park_pointer(1910, 1075);

  {
    SCOPED_TRACE("first start, fresh configuration");
    test::ChildProgram program({ORBEL_APP_BIN});
    ASSERT_TRUE(program.started());
    auto const window = test::find_window("^Orbel$", 60);
    ASSERT_TRUE(window) << "no window appeared";
    auto const sheet = grab_until_drawn(display, *window, kDrawn, 60s);
    ASSERT_TRUE(sheet);
    ASSERT_GE(test::middle_light_pixels(*sheet), kDrawn) << "the welcome sheet was not drawn";
    // The offer comes over the sheet a moment later. The user puts it away
    // with Escape (held 0.2 s) once it shows, which the preferences record;
    // an Escape before it showed does nothing.
    ASSERT_TRUE(test::xdotool({"windowfocus", "--sync", std::to_string(*window)}));
    auto const prefs = home.config_dir() / "prefs.json";
    auto const offered = [&] { return test::read_text(prefs).find("\"tour_offered\": true") != std::string::npos; };
    auto const until = std::chrono::steady_clock::now() + 60s;
    while (!offered() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(1s);
      if (auto const f = test::grab_window(display, *window)) {
        EXPECT_TRUE(test::save_grab(*f, out / "first-start.png"));
      }
      ASSERT_TRUE(test::xdotool({"keydown", "Escape", "sleep", "0.2", "keyup", "Escape", "sleep", "0.5"}));
    }
    ASSERT_TRUE(offered()) << test::read_text(prefs);
    ASSERT_TRUE(test::xdotool({"keydown", "ctrl", "sleep", "0.05", "keydown", "q", "sleep", "0.2", "keyup", "q",
                               "keyup", "ctrl"}));
    EXPECT_EQ(program.wait_exit(30s), 0) << "Ctrl+Q did not quit";
  }

  // Each later start finds the configuration the one before left; the
  // last is given a folder that is no dataset, whose refusal makes the sheet
  // taller with a red message once the open has failed.
  fs::path const folder = home.root() / "holiday photos";
  fs::create_directories(folder);
  struct Start {
    char const* what;
    char const* name;
    std::vector<std::string> args;
  };
  Start const starts[] = {
      {"second start", "second-start", {ORBEL_APP_BIN}},
      {"a start with a folder that is no dataset", "refused-folder", {ORBEL_APP_BIN, folder.string()}},
  };
  for (Start const& start : starts) {
    SCOPED_TRACE(start.what);
    test::ChildProgram program(start.args);
    ASSERT_TRUE(program.started());
    auto const window = test::find_window("^Orbel$", 60);
    ASSERT_TRUE(window) << "no window appeared";
    auto const mapped = std::chrono::steady_clock::now();
    // Nothing but waiting: no key, no pointer move.
    auto const before = grab_until_drawn(display, *window, kDrawn, 60s);
    auto const waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - mapped).count();
    ASSERT_TRUE(before);
    EXPECT_TRUE(test::save_grab(*before, out / (std::string(start.name) + "-before-input.png")));
    ASSERT_GE(test::middle_light_pixels(*before), kDrawn) << "the welcome sheet was not drawn without input";
    RecordProperty(std::string(start.name) + "_seconds_from_window_to_sheet", std::to_string(waited));

    // Held still a moment longer, it settles; then the first pointer move
    // (over the empty canvas, where nothing lights up) changes nothing: the
    // sheet, its message and the update question were already where they
    // belong.
    std::this_thread::sleep_for(1500ms);
    auto const still = test::grab_window(display, *window);
    ASSERT_TRUE(still);
    EXPECT_TRUE(test::save_grab(*still, out / (std::string(start.name) + "-still.png")));
    ASSERT_TRUE(test::xdotool({"mousemove", "--window", std::to_string(*window), "60",
                               std::to_string(still->height - 80), "sleep", "1.5"}));
    auto const after = test::grab_window(display, *window);
    ASSERT_TRUE(after);
    EXPECT_TRUE(test::save_grab(*after, out / (std::string(start.name) + "-after-input.png")));
    // The animated logo and the frame meter's figure may differ.
    EXPECT_LT(differing_pixels(*still, *after), after->rgba.size() / 4 / 200)
        << "the first pointer move changed what the window showed";
    // Back outside for the next start.
    auto const again = test::park_pointer(1910, 1075);
    ASSERT_TRUE(test::xdotool({"windowfocus", "--sync", std::to_string(*window)}));
    ASSERT_TRUE(test::xdotool({"keydown", "ctrl", "sleep", "0.05", "keydown", "q", "sleep", "0.2", "keyup", "q",
                               "keyup", "ctrl"}));
    EXPECT_EQ(program.wait_exit(30s), 0) << "Ctrl+Q did not quit";
  }
}

}  // namespace
}  // namespace orbel::app
