// A file dialog in the program as it ships (its theme, fonts and panels, a
// fresh configuration), left open the way a person leaves it open while
// looking for a folder: the chooser holds the question until the test lets
// it answer. Meanwhile the window keeps drawing what its own loop is woken
// for, a second dialog is refused, and the answer, when it comes, wakes the
// loop and opens the chosen bundle. The person's minute in the dialog is no
// frame: the frame meter reads frame times afterwards. Quitting with the
// dialog open closes it and ends at once.
//
// What the window showed with the dialog open, and with the opened bundle
// and its frame meter after it, is kept in test-output/FileDialog/ of the
// build folder.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <SDL.h>
#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/kit/facade.hpp"
#include "app/shell/settling_windows.hpp"
#include "app/state/app_state.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/gated_dialogs.hpp"
#include "app/support/kept_frame.hpp"
#include "app/support/test_home.hpp"
#include "app/ui/bars/status_items.hpp"
#include "app/ui/main_window.hpp"
#include "app/ui/program_services.hpp"
#include "layout/test_bundle.hpp"
#include "store/dataset.hpp"
#include "test_paths.hpp"

namespace orbel::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FileDialogDriver : public layout::testing::TempBundles {
 protected:
  void SetUp() override {
    TempBundles::SetUp();
    test::TestHome::get().reset();
    auto ds = bundle(3, {{0, 1}, {1, 2}});
    chosen_ = ds->root();
    ds.reset();
    chooser_ = std::make_shared<test::GatedDialogs>(std::optional<fs::path>(chosen_));
    test::DriverOptions options;
    options.program = fs::path(ORBEL_APP_BIN);
    options.services = ui::program_services();
    options.services.file_dialogs = chooser_;
    auto texts = texts_;
    auto frame_time = frame_time_;
    options.services.draw_main_ui = [texts, frame_time](AppState& state) {
      ImRect const canvas = ui::draw_main_window(state);
      texts->clear();
      for (auto const& t : painted_kit_texts()) texts->emplace(t.text, t.rect);
      if (*frame_time) (*frame_time)();
      return canvas;
    };
    driver_ = std::make_unique<test::AppDriver>(std::move(options));
    // Each frame takes a tenth of a second of the person's time.
    *frame_time_ = [this] { driver_->clock().advance(100ms); };
    state().prefs.tour_offered = true;  // the first start's offer was answered before
    driver_->move(2, 300);
    ASSERT_TRUE(driver_->take_in_input());
    ASSERT_TRUE(driver_->redraw_until([&] { return texts_->count("Open bundle\u2026") > 0; }));
    driver_->settle();
  }
  void TearDown() override {
    chooser_->release();
    driver_.reset();
    TempBundles::TearDown();
  }
  AppState& state() { return driver_->state(); }

  std::optional<ImVec2> centre_of(std::string const& text) const {
    auto it = texts_->find(text);
    if (it == texts_->end()) return std::nullopt;
    return it->second.GetCenter();
  }
  // A press held a fifth of a second, then let go.
  void click_text(std::string const& text) {
    auto const at = centre_of(text);
    ASSERT_TRUE(at) << "no \"" << text << "\" on the window";
    int const x = static_cast<int>(at->x), y = static_cast<int>(at->y);
    driver_->move(x, y);
    ASSERT_TRUE(driver_->take_in_input());
    driver_->press(x, y);
    ASSERT_TRUE(driver_->take_in_input());
    std::this_thread::sleep_for(200ms);
    driver_->drawn_step();
    driver_->release(x, y);
    ASSERT_TRUE(driver_->take_in_input());
  }
  std::vector<std::string> notice_texts() {
    std::vector<std::string> out;
    for (auto const& n : state().notices) out.push_back(n.text);
    return out;
  }

  fs::path chosen_;
  std::shared_ptr<test::GatedDialogs> chooser_;
  std::shared_ptr<std::map<std::string, ImRect>> texts_ = std::make_shared<std::map<std::string, ImRect>>();
  std::shared_ptr<std::function<void()>> frame_time_ = std::make_shared<std::function<void()>>();
  std::unique_ptr<test::AppDriver> driver_;
};

TEST_F(FileDialogDriver, TheWindowKeepsDrawingWhileTheDialogIsOpenAndTheAnswerWakesIt) {
  click_text("Open bundle\u2026");
  ASSERT_TRUE(chooser_->wait_asked(1)) << "no dialog was asked";
  EXPECT_EQ(chooser_->asked()[0].title, "Open a dataset bundle (.orbel)");
  EXPECT_TRUE(state().file_dialog.pending());

  // The person moves the pointer over the window while choosing: the
  // program's own loop, sleeping as it sleeps, is woken and draws.
  auto const import_at = centre_of("Import data\u2026");
  ASSERT_TRUE(import_at);
  for (int i = 0; i < 5; ++i) {
    std::uint64_t const before = driver_->app().frames_drawn();
    driver_->move(static_cast<int>(import_at->x) + i * 3, static_cast<int>(import_at->y));
    ASSERT_TRUE(driver_->wait_until([&] { return driver_->app().frames_drawn() > before; }))
        << "no frame was drawn with the dialog open (pass " << i << ")";
  }
  EXPECT_FALSE(driver_->stalled());
  // What the person sees: the welcome sheet, not a black window.
  driver_->drawn_step();
  auto const frame = driver_->read_frame();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(test::keep_frame(*frame, "FileDialog", "while-open.png"));
  EXPECT_GE(test::middle_light_pixels(*frame), 3000u) << "the window was not drawn with the dialog open";

  // One dialog at a time: a second press on the button asks nothing.
  state().notices.clear();
  click_text("Open bundle\u2026");
  EXPECT_EQ(notice_texts(), std::vector<std::string>{std::string(ui::kDialogAlreadyOpenText)});
  EXPECT_EQ(chooser_->asked().size(), 1u);
  EXPECT_FALSE(state().workspace);

  // The person answers after a minute; the answer comes back between two
  // frames and wakes the loop, which opens the chosen bundle with no further
  // input.
  chooser_->release([this] { driver_->clock().advance(60s); });
  ASSERT_TRUE(chooser_->wait_answered(1));
  EXPECT_TRUE(driver_->wait_until(
      [&] { return state().workspace && state().workspace->dataset && state().workspace->dataset->root() == chosen_; }))
      << "the chosen bundle did not open";
  EXPECT_FALSE(driver_->stalled()) << "the answer did not wake the loop";
  EXPECT_FALSE(state().file_dialog.pending());

  // The meter reads the frames the loop drew, none of them the minute.
  for (int i = 0; i < 5; ++i) driver_->drawn_step();
  auto const figures = ui::frame_time_figures(state().frame_times);
  ASSERT_TRUE(figures);
  EXPECT_LT(figures->slowest, 10'000.0f) << "the dialog's time was counted as a frame";
  auto const after = driver_->read_frame();
  ASSERT_TRUE(after);
  EXPECT_TRUE(test::keep_frame(*after, "FileDialog", "after-answer.png"));
}

// The dialog belongs to the window (a window manager keeps it above it); one
// that is lost all the same, behind the window after a click on it, can be
// closed from the status bar, and the next press asks a new one.
TEST_F(FileDialogDriver, ADialogLostBehindTheWindowIsClosedFromTheStatusBarAndAskedAgain) {
  EXPECT_NE(chooser_->parent_window(), 0u) << "the dialogs were not given the window to belong to";
  click_text("Open bundle\u2026");
  ASSERT_TRUE(chooser_->wait_asked(1));
  // A click on the window, where a window manager that ignores the parent
  // would hide the dialog; then the person looks for a way out.
  click_text("Import data\u2026");
  ASSERT_TRUE(driver_->redraw_until([&] { return centre_of(std::string(ui::kCloseDialogText)).has_value(); }))
      << "the status bar offers no way to close the open dialog";
  auto const frame = driver_->read_frame();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(test::keep_frame(*frame, "FileDialog", "close-offered.png"));
  click_text(std::string(ui::kCloseDialogText));
  EXPECT_EQ(chooser_->cancels(), 1u);
  EXPECT_FALSE(state().file_dialog.pending());
  EXPECT_TRUE(chooser_->wait_answered(1)) << "the closed dialog's call did not return";
  for (int i = 0; i < 3; ++i) driver_->drawn_step();
  EXPECT_FALSE(centre_of(std::string(ui::kCloseDialogText))) << "the offer outlived the dialog";
  for (auto const& n : state().notices) EXPECT_FALSE(n.is_error) << n.text;

  click_text("Open bundle\u2026");
  ASSERT_TRUE(chooser_->wait_asked(2)) << "no new dialog was asked after the close";
  chooser_->release();
  EXPECT_TRUE(driver_->wait_until(
      [&] { return state().workspace && state().workspace->dataset && state().workspace->dataset->root() == chosen_; }))
      << "the chosen bundle did not open";
}

// The columns of every table the toolkit drew in the last frame that are
// narrower than what they hold: "table column: width < content".
std::vector<std::string> crushed_columns(ImGuiContext& g) {
  std::vector<std::string> out;
  for (int n = 0; n < g.Tables.GetMapSize(); ++n) {
    ImGuiTable const* t = g.Tables.TryGetMapData(n);
    if (!t || t->LastFrameActive != g.FrameCount) continue;
    for (int c = 0; c < t->ColumnsCount; ++c) {
      ImGuiTableColumn const& col = t->Columns[c];
      if (!col.IsEnabled || !(col.Flags & ImGuiTableColumnFlags_WidthFixed)) continue;
      float const content = ImMax(col.ContentMaxXFrozen, col.ContentMaxXUnfrozen) - col.WorkMinX;
      if (col.WidthGiven + 1.0f < content)
        out.push_back(fmt::format("table {:08x} column {}: {:.0f} < {:.0f}", t->ID, c, col.WidthGiven, content));
    }
  }
  return out;
}

// A dialog answered while the pointer rests outside the window: the import
// window's tables are shown at the width of what they hold before the loop
// goes to sleep, not a few pixels wide until the pointer moves.
TEST_F(FileDialogDriver, TheImportWindowsTablesAreDrawnWholeWhenTheDialogAnswersWithoutInput) {
  auto const csv = test::TestHome::get().root() / "trips.csv";
  std::ofstream(csv) << "origin;destination;passengers\nBern;Basel;1200\nBasel;Genf;850\nGenf;Bern;40\n";
  chooser_->answer_with(std::optional<fs::path>(csv));
  click_text("Import data\u2026");
  ASSERT_TRUE(driver_->redraw_until([&] { return centre_of("Choose file\u2026").has_value(); }))
      << "the import window did not open";
  click_text("Choose file\u2026");
  ASSERT_TRUE(chooser_->wait_asked(1));
  // The pointer is parked at the window's edge; the person answers later.
  driver_->move(2, 300);
  ASSERT_TRUE(driver_->take_in_input());
  chooser_->release([this] { driver_->clock().advance(5s); });
  ASSERT_TRUE(chooser_->wait_answered(1));
  ImGuiContext& g = *driver_->app().gui_context();
  bool const settled = driver_->wait_until([&] {
    if (driver_->app().redraw_requested()) return false;
    return texts_->count("delimiter") > 0;
  });
  EXPECT_FALSE(driver_->stalled()) << "the loop slept with the import window not yet laid out";
  ASSERT_TRUE(settled) << "the answer did not show the file's options";
  auto const frame = driver_->read_frame();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(test::keep_frame(*frame, "FileDialog", "import-tables-after-answer.png"));
  EXPECT_EQ(crushed_columns(g), std::vector<std::string>{});
  EXPECT_FALSE(gui_tables_settling(g));
  driver_->drawn_step();
  EXPECT_EQ(crushed_columns(g), std::vector<std::string>{}) << "a later frame";
  // What the first pointer move would draw moves no column.
  std::map<std::string, ImRect> const before = *texts_;
  driver_->move(4, 300);
  ASSERT_TRUE(driver_->take_in_input());
  driver_->drawn_step();
  for (auto const& name : {"delimiter", "header", "columns"}) {
    ASSERT_TRUE(before.count(name) && texts_->count(name)) << name;
    EXPECT_EQ(before.at(name).Min.x, texts_->at(name).Min.x) << name;
  }
}

TEST_F(FileDialogDriver, QuittingWithTheDialogOpenClosesItAndEndsAtOnce) {
  click_text("Open bundle\u2026");
  ASSERT_TRUE(chooser_->wait_asked(1));
  driver_->key(SDLK_LCTRL, true, KMOD_LCTRL);
  ASSERT_TRUE(driver_->take_in_input());
  driver_->key(SDLK_q, true, KMOD_LCTRL);
  ASSERT_TRUE(driver_->take_in_input());
  std::this_thread::sleep_for(200ms);
  driver_->key(SDLK_q, false, KMOD_LCTRL);
  driver_->key(SDLK_LCTRL, false, KMOD_NONE);
  ASSERT_TRUE(driver_->run_until([&] { return driver_->app().exit_requested(); }, 60s)) << "Ctrl+Q did not quit";
  // The window goes while the chooser still holds the question.
  driver_.reset();
  EXPECT_TRUE(chooser_->closed()) << "the open dialog was not closed";
  EXPECT_TRUE(chooser_->wait_answered(1)) << "the closed dialog's call did not return";
}

}  // namespace
}  // namespace orbel::app
