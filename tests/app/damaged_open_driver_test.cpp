// Opening a damaged or a held bundle in the real program: the open ends,
// with the map or with the words of the damaged-bundle table, and nothing
// keeps loading. Kept as test-output/DamagedOpen/*.png.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "app/agent/bridge.hpp"
#include "app/kit/facade.hpp"
#include "app/state/app_state.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/display.hpp"
#include "app/support/kept_frame.hpp"
#include "app/support/laid_out.hpp"
#include "app/support/test_home.hpp"
#include "app/support/view_bundle.hpp"
#include "app/support/window_grab.hpp"
#include "app/ui/main_window.hpp"
#include "core/folders.hpp"
#include "core/json/error.hpp"
#include "store/array.hpp"
#include "store/writer_lock.hpp"
#include "test_paths.hpp"

namespace orbel::app {
namespace {

namespace fs = std::filesystem;

class DamagedOpenDriver : public testing::ViewBundles {
 protected:
  fs::path laid_out_ring() {
    auto ds = bundle(std::vector<testing::ViewNode>(5), {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}});
    EXPECT_TRUE(test::lay_out_graph_ne(*ds));
    return ds->root();
  }
  // Opens `root` and steps until no job runs; the painted texts of the last frame.
  std::string open_and_settle(fs::path const& root, std::unique_ptr<test::AppDriver>& driver, bool reset = true) {
    if (reset) test::TestHome::get().reset();
    test::DriverOptions options;
    options.services.draw_main_ui = ui::draw_main_window;
    agent::install_agent_services(options.services);
    options.start_path = root.string();
    driver = std::make_unique<test::AppDriver>(std::move(options));
    driver->state().prefs.tour_offered = true;
    EXPECT_TRUE(driver->redraw_until([&] {
      return !driver->state().job_list.jobs().empty() &&
             std::ranges::none_of(driver->state().job_list.jobs(), [](auto const& j) {
               return !core::progress_snapshot(j.progress).finished();
             });
    })) << "the open never ended";
    driver->app().request_redraw();
    driver->step();
    std::string texts;
    for (auto const& t : painted_kit_texts()) texts += t.text + "\n";
    return texts;
  }
};

TEST_F(DamagedOpenDriver, AnEndpointWithAFlippedBitIsRefusedAsDamage) {
  fs::path const root = laid_out_ring();
  fs::path const dst = root / "topology" / "dst.u32";
  std::fstream f(dst, std::ios::binary | std::ios::in | std::ios::out);
  f.seekg(static_cast<std::streamoff>(store::kArrayHeaderBytes));
  char byte = 0;
  f.read(&byte, 1);
  byte = static_cast<char>(byte ^ 1);
  f.seekp(static_cast<std::streamoff>(store::kArrayHeaderBytes));
  f.write(&byte, 1);
  f.close();
  std::unique_ptr<test::AppDriver> driver;
  std::string const texts = open_and_settle(root, driver);
  EXPECT_FALSE(driver->state().workspace);
  ASSERT_TRUE(driver->state().open_refusal);
  EXPECT_TRUE(driver->state().open_refusal->starts_with(core::path_text(root) + " is damaged: "))
      << *driver->state().open_refusal;
  EXPECT_NE(texts.find("orbel-graph verify"), std::string::npos) << texts;
  EXPECT_EQ(texts.find("Reading positions"), std::string::npos) << texts;
}

TEST_F(DamagedOpenDriver, PositionsCutShortEndTheOpenWithWordsOnTheCanvas) {
  fs::path const root = laid_out_ring();
  std::optional<fs::path> positions;
  for (auto const& entry : fs::recursive_directory_iterator(root))
    if (entry.path().filename() == "positions.f32") positions = entry.path();
  ASSERT_TRUE(positions);
  fs::resize_file(*positions, fs::file_size(*positions) - 8);
  std::unique_ptr<test::AppDriver> driver;
  std::string const texts = open_and_settle(root, driver);
  ASSERT_TRUE(driver->state().workspace);
  EXPECT_FALSE(driver->state().workspace->scene);
  ASSERT_TRUE(driver->state().workspace->map_failure);
  EXPECT_NE(texts.find(*driver->state().workspace->map_failure), std::string::npos) << texts;
  EXPECT_NE(texts.find("orbel-graph verify"), std::string::npos) << texts;
  EXPECT_EQ(texts.find("Reading positions"), std::string::npos) << texts;
}

// A manifest cut short, as an interrupted copy leaves it, is told as that in
// the window, not in the JSON reader's words.
TEST_F(DamagedOpenDriver, AManifestCutShortIsToldAsCutShort) {
  fs::path const root = laid_out_ring();
  fs::resize_file(root / "manifest.json", fs::file_size(root / "manifest.json") / 2);
  std::unique_ptr<test::AppDriver> driver;
  std::string const texts = open_and_settle(root, driver);
  EXPECT_FALSE(driver->state().workspace);
  ASSERT_TRUE(driver->state().open_refusal);
  std::string const& refusal = *driver->state().open_refusal;
  EXPECT_TRUE(refusal.starts_with(core::path_text(root) + " is damaged: its manifest.json ends in the middle (at line "))
      << refusal;
  EXPECT_NE(refusal.find("it was cut short, as an interrupted copy leaves it"), std::string::npos) << refusal;
  // The status bar cuts a notice this long to its width and shows the rest
  // on hover: the advice is in the words it keeps whole.
  EXPECT_NE(refusal.find("orbel-graph verify"), std::string::npos) << refusal;
  EXPECT_NE(texts.find("ends in the middle"), std::string::npos) << texts;
  for (std::string_view raw : {json::syntax::kEofObject, json::syntax::kEofString, json::syntax::kEofValue,
                               json::syntax::kEofList, std::string_view("format error")})
    EXPECT_EQ(texts.find(raw), std::string::npos) << texts;
  auto const frame = driver->read_frame();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(test::keep_frame(*frame, "DamagedOpen", "manifest-cut-short.png"));
}

// A second window on a bundle the first has open: the first, the program as
// it ships, keeps the bundle's writer lock; the second opens it to look at
// and says where it is held and what frees it, with a command that exists.
TEST_F(DamagedOpenDriver, ASecondWindowSaysWhereTheBundleIsHeldAndWhatFreesIt) {
  using namespace std::chrono_literals;
  fs::path const root = laid_out_ring();
  test::TestHome::get().reset();
  auto const lock_file = store::writer_lock_path(root);
  ASSERT_TRUE(lock_file) << lock_file.error().display();
  // The first window is its own process: it finds the private display
  // through DISPLAY, which nothing in this process may have set yet.
  ASSERT_FALSE(test::private_display().empty());
  test::ChildProgram first({ORBEL_APP_BIN, root.string()});
  ASSERT_TRUE(first.started());
  std::optional<store::LockOwner> holder;
  for (auto const until = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < until;) {
    std::ifstream in(*lock_file);
    std::string const text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    holder = store::read_lock_owner(text);
    if (holder) break;
    std::this_thread::sleep_for(200ms);
  }
  ASSERT_TRUE(holder) << "the first window never took the bundle's lock";
  EXPECT_EQ(holder->program, store::kWindowLockHolder);
  EXPECT_NE(holder->pid, static_cast<std::uint32_t>(::getpid()));

  std::unique_ptr<test::AppDriver> driver;
  (void)open_and_settle(root, driver, false);
  ASSERT_TRUE(driver->state().workspace) << "the second window opens the bundle to look at";
  std::string const words = fmt::format(
      "{} is open in another Orbel window (pid {}), which keeps it for its own saves; to change it here, close that "
      "window (File ▸ Close window) and open it here again.",
      holder->bundle, holder->pid);
  ASSERT_TRUE(driver->redraw_until([&] {
    return std::ranges::any_of(driver->state().notices, [&](auto const& n) { return n.text.starts_with(words); });
  }, 60s)) << "no notice of the held bundle";
  driver->app().request_redraw();
  driver->step();
  std::string texts;
  for (auto const& t : painted_kit_texts()) texts += t.text + "\n";
  EXPECT_NE(texts.find("is open in another Orbel window (pid " + std::to_string(holder->pid) + ")"), std::string::npos)
      << texts;
  for (std::string_view raw : {"close the dataset", "writer busy", "close it there"})
    EXPECT_EQ(texts.find(raw), std::string::npos) << texts;
  auto const frame = driver->read_frame();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(test::keep_frame(*frame, "DamagedOpen", "second-window.png"));
  driver.reset();
  EXPECT_TRUE(first.send(SIGKILL));
  EXPECT_TRUE(first.wait_exit(30s));
}

}  // namespace
}  // namespace orbel::app
