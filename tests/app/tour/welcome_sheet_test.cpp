// The first-run welcome sheet: when it is offered, and in the real program
// under the private X server, its answers, its backdrop and its size.
#include "app/tour/welcome_sheet.hpp"

#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/jobs/job_list.hpp"
#include "app/kit/facade.hpp"
#include "app/state/app_state.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "app/tour/tour_sample.hpp"
#include "app/ui/main_window.hpp"
#include "core/job.hpp"
#include "layout/test_bundle.hpp"

namespace orbel::app::tour {
namespace {

namespace fs = std::filesystem;

// TempBundles supplies bundle(), which the last case needs to open a real two-node dataset; the
// other cases touch only flags and lists in the state.
class WelcomeSheetDue : public layout::testing::TempBundles {};

// Each case begins with a state in which the sheet is due and changes a single thing, so a wrong
// answer points at one condition. The cases expected to be refused run at 5.0 s, far past the
// opening delay, so that the time cannot be what refuses them.
TEST_F(WelcomeSheetDue, EveryConditionMustHold) {
  test::TestHome::get().reset();
  struct Case {
    char const* what;
    std::function<void(AppState&)> change;
    double time;
    bool due;
  };
  // The first two rows enclose the time limit: 0.81 s is due and exactly 0.8 s is not, so the
  // comparison is strict.
  Case const cases[] = {
      {"first run", [](AppState&) {}, 0.81, true},
      {"not in the first 0.8 s", [](AppState&) {}, 0.8, false},
      {"offered before", [](AppState& s) { s.prefs.tour_offered = true; }, 5.0, false},
      {"answered in this run", [](AppState& s) { s.tour.sheet_dismissed = true; }, 5.0, false},
      {"a bundle was opened before", [](AppState& s) { s.prefs.recent.push_back("/data/a.orbel"); }, 5.0, false},
      {"no sample", [](AppState& s) { s.sample_social_media = false; }, 5.0, false},
      {"a job runs", [](AppState& s) { adopt_job(s.job_list, core::new_job_handle("import")); }, 5.0, false},
      {"the tour runs", [](AppState& s) { s.tour.active = true; }, 5.0, false},
      {"a dataset is open",
       [this](AppState& s) {
         Workspace ws;
         ws.dataset = bundle(2, {{0, 1}});
         s.workspace = std::move(ws);
       },
       5.0, false},
  };
  for (auto const& c : cases) {
    // A fresh state per case keeps one case's change, such as a running job or an open workspace,
    // out of the next.
    AppState state(no_resources());
    state.sample_social_media = true;
    c.change(state);
    EXPECT_EQ(welcome_sheet_due(state, c.time), c.due) << c.what;
  }
}

// The program on a first run with the sample among its resources.
class WelcomeSheetDriver : public ::testing::Test {
 protected:
  // An answer is kept in prefs.json in the test home, so what an earlier test saved there would
  // stop the sheet from being offered.
  void SetUp() override { test::TestHome::get().reset(); }
  void start() {
    // A test may call start() several times; the sample is built by the first call and found on
    // disk by the later ones.
    if (!fs::exists(resources_.sample())) resources_.build(resources_.sample());
    test::DriverOptions options;
    options.program = resources_.program();
    // The callback holds its own copy of the shared pointer and refills the map on each draw, so
    // texts_ describes the last drawn frame alone. It is a multimap because one text can be
    // painted more than once, which the count checks below would notice.
    auto texts = texts_;
    options.services.draw_main_ui = [texts](AppState& state) {
      ImRect const canvas = ui::draw_main_window(state);
      texts->clear();
      for (auto const& t : painted_kit_texts()) texts->emplace(t.text, t.rect);
      return canvas;
    };
    driver_ = std::make_unique<test::AppDriver>(std::move(options));
  }
  // Time moves only by the amount given here, so a test decides exactly on which side of the 0.8 s
  // limit a frame falls. The redraw is asked for because nothing else may have changed since the
  // last frame.
  void frame(std::chrono::milliseconds later = std::chrono::milliseconds(100)) {
    driver_->clock().advance(later);
    driver_->app().request_redraw();
    driver_->step();
  }
  // The welcome screen under it has a heading of its own; its buttons are
  // the sheet's alone.
  bool sheet_shown() const { return texts_->count("Explore on my own") > 0; }
  // Past the first 0.8 s, with the sheet on screen (a window sized by its
  // content is drawn from its second frame).
  void show_sheet() {
    // The clock reaches 0.5 s and then 1.0 s, so the second frame is the first in which the sheet
    // is due, and the third paints its texts.
    frame(std::chrono::milliseconds(500));
    frame(std::chrono::milliseconds(500));
    frame();
    ASSERT_TRUE(sheet_shown());
  }
  // Aims at the middle of the text where the last frame painted it, so a frame showing that text
  // must have been drawn before the call.
  void click_text(std::string const& text) {
    auto it = texts_->find(text);
    ASSERT_NE(it, texts_->end()) << text;
    driver_->click(static_cast<int>(it->second.GetCenter().x), static_cast<int>(it->second.GetCenter().y));
  }
  // Reads the file back instead of the state, which shows that the answer reached the disk; text
  // that does not parse counts as not offered.
  bool saved_offered() {
    auto p = parse_prefs(test::read_text(test::TestHome::get().config_dir() / "prefs.json"));
    return p && p->tour_offered;
  }
  AppState& state() { return driver_->state(); }

  testing::TourSampleResources resources_;
  std::shared_ptr<std::multimap<std::string, ImRect>> texts_ = std::make_shared<std::multimap<std::string, ImRect>>();
  // Declared last and so destroyed first: the program is gone before resources_ removes the folder
  // it was started beside.
  std::unique_ptr<test::AppDriver> driver_;
};

TEST_F(WelcomeSheetDriver, OffersTheTourAfterTheFirstMomentAndStartsIt) {
  start();
  frame(std::chrono::milliseconds(500));
  EXPECT_FALSE(driver_->panel_rect("welcome-sheet")) << "not in the first 0.8 s";
  frame(std::chrono::milliseconds(500));
  EXPECT_TRUE(driver_->panel_rect("welcome-sheet"));
  frame();
  ASSERT_TRUE(sheet_shown());
  EXPECT_EQ(texts_->count("Take the tour"), 1u);
  EXPECT_EQ(texts_->count("Explore on my own"), 1u);
  EXPECT_EQ(texts_->count("The tour stays on the welcome screen and in Help \u25b8 Product tour."), 1u);
  click_text("Take the tour");
  EXPECT_TRUE(state().tour.active);
  EXPECT_TRUE(state().tour.sheet_dismissed);
  EXPECT_TRUE(saved_offered());
  // texts_ still holds the frame drawn before the answer took effect; another frame is needed to
  // see the sheet gone.
  frame();
  EXPECT_FALSE(sheet_shown());
}

TEST_F(WelcomeSheetDriver, EachOtherAnswerIsRemembered) {
  struct Case {
    char const* what;
    std::function<void()> answer;
  };
  Case const cases[] = {
      {"Explore on my own", [this] { click_text("Explore on my own"); }},
      {"a click on the backdrop", [this] { driver_->click(6, 300); }},
      {"Escape",
       [this] {
         // Press and release are separated by a frame, so that one frame is drawn with the key
         // down.
         driver_->key(SDLK_ESCAPE, true);
         frame();
         driver_->key(SDLK_ESCAPE, false);
         frame();
       }},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this reset the answer saved in the previous round would keep the sheet from
    // appearing in this one.
    test::TestHome::get().reset();
    start();
    show_sheet();
    c.answer();
    frame();
    EXPECT_TRUE(state().tour.sheet_dismissed);
    EXPECT_TRUE(state().prefs.tour_offered);
    EXPECT_TRUE(saved_offered());
    EXPECT_FALSE(state().tour.active);
    EXPECT_FALSE(sheet_shown());
    // Ends this run before the next start(), whose assignment would otherwise build the new driver
    // while the old one is still alive.
    driver_.reset();
  }
}

TEST_F(WelcomeSheetDriver, StaysAwayForTheRunWhenThePreferencesCannotBeSaved) {
  // A folder where the file should be: every save fails.
  fs::create_directories(test::TestHome::get().config_dir() / "prefs.json");
  start();
  show_sheet();
  click_text("Explore on my own");
  // Half a second more, well past the limit: with nothing on disk, only the state of this run can
  // keep the sheet away.
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_FALSE(saved_offered());
  EXPECT_FALSE(sheet_shown());
}

TEST_F(WelcomeSheetDriver, IsA460PointSheetOverADarkenedWindow) {
  start();
  frame();
  // Taken 0.1 s into the run, before the sheet is due, as the undarkened picture that the last
  // check compares against.
  auto const before = driver_->read_frame();
  show_sheet();
  for (int i = 0; i < 3; ++i) frame();
  auto const after = driver_->read_frame();
  auto const sheet = driver_->panel_rect("welcome-sheet");
  ASSERT_TRUE(before && after && sheet);
  // Pixels per point: panel rectangles are in points and frames in pixels, so each comparison
  // between them goes through this factor.
  float const scale = static_cast<float>(after->width) / ImGui::GetIO().DisplaySize.x;
  EXPECT_NEAR(sheet->GetWidth(), 460.0f, 0.5f);

  // Along a row in the sheet's bottom margin: the fill #0f0e0e, as wide as
  // the sheet less its 1-point outline.
  auto const y = static_cast<std::uint32_t>((sheet->Max.y - 10.0f) * scale);
  // Finds the longest unbroken run of the fill colour; any other pixel sets the run back to 0, so
  // matching pixels scattered over the window do not add up.
  std::uint32_t run = 0, longest = 0;
  for (std::uint32_t x = 0; x < after->width; ++x) {
    auto const p = after->at(x, y);
    run = (p[0] == 0x0f && p[1] == 0x0e && p[2] == 0x0e) ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  // 460 points less one for the outline on each side leaves 458.
  EXPECT_NEAR(static_cast<float>(longest) / scale, 458.0f, 3.0f);

  // Outside the sheet the window is darkened to 105/255 of itself.
  for (auto const& [px, py] : {std::pair{10u, 60u}, std::pair{after->width - 10, after->height / 2}}) {
    auto const was = before->at(px, py), now = after->at(px, py);
    // A channel that was 200 should now be about 200 * 105 / 255 = 82, with 2 allowed for
    // rounding.
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(now[ch], was[ch] * 105 / 255, 2) << px << "," << py;
  }
}

}  // namespace
}  // namespace orbel::app::tour
