// The product tour in the real program under the private X server, on a
// small stand-in for the Social Media sample: starting and restarting it,
// waiting for the sample, the card's buttons, Return, the chapter bar, tasks
// and "Show me", leaving the Render workspace, other bundles, and the ends.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/jobs/job_list.hpp"
#include "app/shell/desktop.hpp"
#include "app/state/app_state.hpp"
#include "app/state/open.hpp"
#include "app/state/prefs.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/test_home.hpp"
#include "app/tour/placement.hpp"
#include "app/tour/tour.hpp"
#include "app/tour/tour_sample.hpp"
#include "app/ui/menus/command_actions.hpp"
#include "app/ui/main_window.hpp"
#include "app/ui/menus/menu_commands.hpp"
#include "app/kit/panel_flags.hpp"
#include "core/durable.hpp"
#include "script/formatter.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"

namespace orbel::app::tour {
namespace {

namespace fs = std::filesystem;

// What the main window showed in its last frame, and what was queued when
// it had been drawn.
struct Seen {
  std::multimap<std::string, ImRect> texts;
  std::vector<std::string> queued;
  bool has(std::string const& text) const { return texts.count(text) > 0; }
  // The last place `text` was painted: the card is drawn over the panels,
  // which may show the same word (the inspector's "Next" page button).
  std::optional<ImRect> rect(std::string const& text) const {
    auto [first, last] = texts.equal_range(text);
    if (first == last) return std::nullopt;
    return std::prev(last)->second;
  }
};

std::string header(std::string_view chapter, int step) {
  return fmt::format("{}  \u00b7  {} of 17", chapter, step);
}

class TourDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    test::TestHome::get().reset();
    sample_ds_ = resources_.build(resources_.sample());
    test::DriverOptions options;
    options.program = resources_.program();
    auto seen = seen_;
    options.services.draw_main_ui = [seen](AppState& state) {
      ImRect const canvas = ui::draw_main_window(state);
      seen->texts.clear();
      for (auto const& t : painted_kit_texts()) seen->texts.emplace(t.text, t.rect);
      seen->queued.clear();
      for (auto const& c : state.script_queue) seen->queued.push_back(script::format_script_command(c));
      return canvas;
    };
    driver_ = std::make_unique<test::AppDriver>(std::move(options));
  }
  void TearDown() override { driver_.reset(); }

  AppState& state() { return driver_->state(); }
  // One drawn frame, a tenth of a second after the last, so that the
  // card's fades end within a few frames.
  void frame() {
    driver_->clock().advance(std::chrono::milliseconds(100));
    driver_->app().request_redraw();
    driver_->step();
  }
  // Frames as above until `done` holds, bounded in real time (a job the
  // card waits for runs on its own thread).
  bool frames_until(std::function<bool()> const& done) {
    return driver_->run_until([&] {
      if (done()) return true;
      driver_->clock().advance(std::chrono::milliseconds(100));
      driver_->app().request_redraw();
      return false;
    });
  }
  // Frames until the card shows step `step` (counted from 1) with its fade
  // ended.
  bool card_shows(int step) {
    std::size_t const chapter = tour_step_chapter(static_cast<std::size_t>(step - 1));
    std::string const wanted = header(ui::kTourChapters[chapter].title, step);
    if (!frames_until([&] { return seen_->has(wanted); })) return false;
    for (int i = 0; i < 4; ++i) frame();
    return seen_->has(wanted);
  }
  void click_text(std::string const& text) {
    auto r = seen_->rect(text);
    ASSERT_TRUE(r) << text << " is not shown";
    driver_->click(static_cast<int>(r->GetCenter().x), static_cast<int>(r->GetCenter().y));
  }
  // Starts the tour from the Help menu and waits for its first card.
  void start_tour() {
    ui::run_menu_command(state(), 40);
    ASSERT_TRUE(state().tour.active);
    ASSERT_TRUE(card_shows(1));
  }
  void go_to(int step) {
    go_to_tour_step(state(), static_cast<std::size_t>(step));
    ASSERT_TRUE(card_shows(step + 1)) << "step " << step;
  }
  void press_return() {
    driver_->key(SDLK_RETURN, true);
    frame();
    driver_->key(SDLK_RETURN, false);
    frame();
  }
  Prefs saved_prefs() {
    auto p = parse_prefs(test::read_text(test::TestHome::get().config_dir() / "prefs.json"));
    return p ? *p : Prefs{};
  }

  testing::TourSampleResources resources_;
  store::DatasetHandle sample_ds_;
  std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
  std::unique_ptr<test::AppDriver> driver_;
};

TEST_F(TourDriver, WaitsForTheSampleThenStartsAtStepZero) {
  ASSERT_TRUE(state().sample_social_media);
  ui::run_menu_command(state(), 40);
  EXPECT_TRUE(state().tour.active);
  EXPECT_TRUE(state().prefs.tour_offered);
  EXPECT_TRUE(saved_prefs().tour_offered);
  EXPECT_EQ(state().tour.dataset_id, sample_ds_->manifest().dataset_id);
  // Nothing is drawn while the sample opens, its layout loads and its
  // default view is applied.
  frame();
  EXPECT_FALSE(state().tour.shown);
  EXPECT_FALSE(seen_->has(header("The window", 1)));
  ASSERT_TRUE(card_shows(1));
  EXPECT_TRUE(state().workspace && state().workspace->layout_slot);
  EXPECT_TRUE(state().script_queue.empty());
  EXPECT_TRUE(seen_->has("Start"));
  EXPECT_FALSE(seen_->has("Back"));
  EXPECT_TRUE(seen_->has("Welcome to Norland"));
  EXPECT_FALSE(seen_->has("Open bundle\u2026"));
}

TEST_F(TourDriver, RestartingOnTheOpenSampleResetsItsView) {
  start_tour();
  go_to(1);
  state().workspace->camera.zoom *= 3.0;
  frame();
  ASSERT_NE(state().tour.done, 0u);
  open_social_sample_for_tour(state());
  std::vector<std::string> queued;
  for (auto const& c : state().script_queue) queued.push_back(script::format_script_command(c));
  EXPECT_EQ(queued, (std::vector<std::string>{"clear all", "window off", "loadview default"}));
  EXPECT_EQ(state().tour.step, 0u);
  EXPECT_EQ(state().tour.done, 0u);
  EXPECT_FALSE(state().tour.shown);
  auto const opened = state().workspace->dataset;
  ASSERT_TRUE(card_shows(1));
  EXPECT_EQ(state().workspace->dataset, opened) << "the sample is not opened again";
}

TEST_F(TourDriver, ReturnAdvancesUnlessATextFieldHasTheKeyboard) {
  start_tour();
  press_return();
  ASSERT_TRUE(card_shows(2));
  EXPECT_EQ(state().tour.step, 1u);
  EXPECT_TRUE(seen_->has("Back"));
  EXPECT_TRUE(seen_->has("Next"));

  state().focus_search_requested = true;
  ASSERT_TRUE(frames_until([] { return ImGui::GetIO().WantTextInput; })) << "the search box has the keyboard";
  press_return();
  frame();
  EXPECT_EQ(state().tour.step, 1u);
}

TEST_F(TourDriver, ButtonsAndChapterBarMoveThroughTheSteps) {
  start_tour();
  click_text("Start");
  ASSERT_TRUE(card_shows(2));
  click_text("Back");
  ASSERT_TRUE(card_shows(1));

  // The chapter bar sits left of the buttons, in the footer's row.
  auto const card = driver_->panel_rect("tour-card");
  auto const start = seen_->rect("Start");
  ASSERT_TRUE(card && start);
  float const left = card->Min.x + 16.0f, y = start->GetCenter().y;
  auto segment_centre = [&](std::size_t chapter) {
    float x = left;
    for (std::size_t i = 0; i < chapter; ++i) x += ui::kTourChapters[i].steps * 116.0f / 17.0f + 4.0f;
    return x + ui::kTourChapters[chapter].steps * 116.0f / 17.0f * 0.5f;
  };
  double const began = state().tour.step_time;
  driver_->click(static_cast<int>(segment_centre(0)), static_cast<int>(y));
  frame();
  EXPECT_EQ(state().tour.step, 0u);
  EXPECT_EQ(state().tour.step_time, began) << "the current step's own chapter start is no move";
  float const find = segment_centre(1);
  driver_->click(static_cast<int>(find), static_cast<int>(y));
  ASSERT_TRUE(card_shows(8));
  EXPECT_EQ(state().tour.step, 7u);
}

TEST_F(TourDriver, ZoomingInDoesStepOneAndShowMeGivesWayToDone) {
  start_tour();
  go_to(1);
  EXPECT_TRUE(seen_->has("Show me"));
  EXPECT_FALSE(seen_->has("Done"));
  double const baseline = state().tour.zoom_baseline;
  state().workspace->camera.zoom = baseline * 1.7;
  frame();
  EXPECT_EQ(state().tour.done, 0u);
  state().workspace->camera.zoom = baseline * 1.8;
  frame();
  frame();
  EXPECT_EQ(state().tour.done, std::uint64_t{1} << 1);
  EXPECT_TRUE(seen_->has("Done"));
  EXPECT_FALSE(seen_->has("Show me"));
  state().workspace->camera.zoom = baseline * 0.5;
  frame();
  EXPECT_EQ(state().tour.done, std::uint64_t{1} << 1) << "a task once done stays done";
  EXPECT_TRUE(seen_->has("Done"));
}

TEST_F(TourDriver, ShowMeOnStepNineWithTheAuthorSelectedOnlyFocuses) {
  start_tour();
  go_to(9);
  state().workspace->selection = Selection{Selection::Kind::Node, 0};
  ASSERT_EQ(store::node_id_text(*state().workspace->dataset, 0), kTourSample.tour_author_id);
  frame();
  auto const show = seen_->rect("Show me");
  ASSERT_TRUE(show);
  driver_->move(static_cast<int>(show->GetCenter().x), static_cast<int>(show->GetCenter().y));
  frame();
  driver_->press(static_cast<int>(show->GetCenter().x), static_cast<int>(show->GetCenter().y));
  frame();
  driver_->release(static_cast<int>(show->GetCenter().x), static_cast<int>(show->GetCenter().y));
  frame();
  EXPECT_EQ(seen_->queued, (std::vector<std::string>{"doi both 1 300"}));
  ASSERT_TRUE(frames_until([&] { return state().workspace->focus.has_value(); }));
  EXPECT_TRUE(frames_until([&] { return (state().tour.done >> 9) & 1u; }));
}

TEST_F(TourDriver, EntryScriptsAreAppliedBeforeTheNextStepIsEntered) {
  start_tour();
  for (int step : {10, 13}) {
    SCOPED_TRACE(step);
    go_to_tour_step(state(), static_cast<std::size_t>(step));
    frame();
    ASSERT_TRUE(state().tour.entered);
    ASSERT_FALSE(seen_->queued.empty()) << "the entry script is queued";
    go_to_tour_step(state(), static_cast<std::size_t>(step + 1));
    frame();
    EXPECT_FALSE(state().tour.entered) << "waits while the entry script runs";
    EXPECT_FALSE(seen_->has(header(step + 1 == 11 ? "Ask questions" : "Keep and share", step + 2)));
    ASSERT_TRUE(card_shows(step + 2));
    EXPECT_TRUE(state().script_queue.empty());
  }
  EXPECT_EQ(state().bottom_tab, 1) << "step 13 showed the timeline";
}

TEST_F(TourDriver, TheRenderWorkspaceIsLeftOnTheNextStepExceptOnRender) {
  start_tour();
  go_to(2);
  state().render_mode = true;
  frame();
  go_to(3);
  EXPECT_FALSE(state().render_mode);

  go_to(14);
  click_text("Show me");
  ASSERT_TRUE(frames_until([&] { return (state().tour.done >> 14) & 1u; }));
  EXPECT_TRUE(state().render_mode);
  EXPECT_TRUE(state().render_tab.current) << "a composition was made from the view";
  EXPECT_TRUE(seen_->has(header("Keep and share", 15))) << "the card is drawn in the Render workspace";
  go_to(15);
  EXPECT_FALSE(state().render_mode);
}

TEST_F(TourDriver, AnotherBundleEndsTheTourOnceOpenedButTheSameDatasetKeepsIt) {
  start_tour();
  // A copy of the sample has its dataset id.
  fs::path const copy = resources_.root() / "copy.orbel";
  ASSERT_TRUE(copy_dir(resources_.sample(), copy));
  request_open_dataset(state(), copy);
  ASSERT_TRUE(frames_until([&] {
    return !any_job_running(state().job_list) && state().workspace && state().workspace->dataset->root() == copy;
  }));
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_TRUE(state().tour.active);

  auto other = resources_.build(resources_.root() / "other.orbel", 20);
  ASSERT_NE(other->manifest().dataset_id, sample_ds_->manifest().dataset_id);
  std::size_t const notices = state().notices.size();
  request_open_dataset(state(), other->root());
  frame();
  EXPECT_TRUE(state().tour.active) << "still loading";
  ASSERT_TRUE(frames_until([&] { return !state().tour.active; }));
  EXPECT_EQ(state().workspace->dataset->root(), other->root());
  for (std::size_t i = notices; i < state().notices.size(); ++i)
    EXPECT_EQ(state().notices[i].text.find("Tour"), std::string::npos) << state().notices[i].text;
  EXPECT_FALSE(state().prefs.tour_done);
}

TEST_F(TourDriver, ClosingKeepsTourDoneAndFinishingSavesIt) {
  start_tour();
  go_to(4);
  auto const card = driver_->panel_rect("tour-card");
  ASSERT_TRUE(card);
  // The close button ends the header row, 16 in from the card's edges.
  driver_->click(static_cast<int>(card->Min.x + 16 + 308 - 11), static_cast<int>(card->Min.y + 16 + 11));
  frame();
  EXPECT_FALSE(state().tour.active);
  ASSERT_FALSE(state().notices.empty());
  EXPECT_EQ(state().notices.back().text, "Tour ended. Take it again from Help \u25b8 Product tour.");
  EXPECT_FALSE(state().notices.back().is_error);
  EXPECT_FALSE(state().prefs.tour_done);

  start_tour();
  go_to(16);
  EXPECT_TRUE(seen_->has("Finish"));
  EXPECT_TRUE(seen_->has("Open bundle\u2026"));
  EXPECT_TRUE(seen_->has("Import data\u2026"));
  click_text("Finish");
  EXPECT_FALSE(state().tour.active);
  EXPECT_TRUE(state().prefs.tour_done);
  EXPECT_TRUE(saved_prefs().tour_done);
}

TEST_F(TourDriver, ImportDataOnTheLastStepFinishesAndOpensTheImportWindow) {
  start_tour();
  go_to(16);
  click_text("Import data\u2026");
  EXPECT_FALSE(state().tour.active);
  EXPECT_TRUE(saved_prefs().tour_done);
  EXPECT_TRUE(state().show_import_dialog);
}

TEST_F(TourDriver, ATooSmallWindowPutsTheCardInTheAnchorsCorner) {
  start_tour();
  go_to(3);
  SDL_SetWindowSize(driver_->app().window(), 420, 320);
  driver_->resize(420, 320);
  driver_->settle();
  frame();
  frame();
  auto const anchor = tour_anchor_rect(TourAnchor::Controls);
  auto const card = driver_->panel_rect("tour-card");
  ASSERT_TRUE(anchor && card);
  ImVec2 const display = ImGui::GetIO().DisplaySize;
  ASSERT_LT(display.x, 500.0f);
  TourPlacement const placed =
      place_tour_card(TourRect{0, 0, display.x, display.y},
                      TourRect{anchor->Min.x, anchor->Min.y, anchor->Max.x, anchor->Max.y},
                      state().tour.card_size, 3);
  EXPECT_FLOAT_EQ(card->Min.x, placed.card_x);
  EXPECT_FLOAT_EQ(card->Min.y, placed.card_y);
  EXPECT_FLOAT_EQ(placed.card_x, std::clamp(placed.hole.x1 - 14 - state().tour.card_size[0], 14.0f,
                                            std::max(display.x - 14 - state().tour.card_size[0], 14.0f)));
}

TEST_F(TourDriver, AnAnchorNotRecordedThisFrameCentresTheCard) {
  start_tour();
  go_to(3);
  ASSERT_TRUE(tour_anchor_rect(TourAnchor::Controls)) << "the controls panel records its place";
  ui::set_panel_flag("controls", false);
  frame();
  frame();
  EXPECT_FALSE(tour_anchor_rect(TourAnchor::Controls)) << "last frame's record no longer counts";
  auto const card = driver_->panel_rect("tour-card");
  ASSERT_TRUE(card);
  ImVec2 const display = ImGui::GetIO().DisplaySize;
  EXPECT_NEAR(card->GetCenter().x, display.x / 2, 1.0f);
  EXPECT_NEAR(card->GetCenter().y, display.y / 2, 1.0f);
  ASSERT_TRUE(state().tour.current_hole);
  EXPECT_EQ(*state().tour.current_hole, (TourRect{display.x / 2, display.y / 2, display.x / 2, display.y / 2}));
}

TEST_F(TourDriver, EveryShowMeDoesItsTaskOnTheSampleFromStartToFinish) {
  start_tour();
  for (std::size_t step = 0; step < TOUR_STEPS.size(); ++step) {
    SCOPED_TRACE(step);
    if (step > 0) {
      click_text(step == 1 ? "Start" : "Next");
      ASSERT_TRUE(card_shows(static_cast<int>(step) + 1));
    }
    if (TOUR_STEPS[step].task.empty()) continue;
    if (step == 10) {
      // A bundle with a Leiden result opens coloured by it: done on entry.
      EXPECT_TRUE((state().tour.done >> step) & 1u);
      EXPECT_TRUE(seen_->has("Done"));
      continue;
    }
    EXPECT_FALSE((state().tour.done >> step) & 1u) << "not done before Show me";
    click_text("Show me");
    EXPECT_TRUE(frames_until([&] { return ((state().tour.done >> step) & 1u) != 0; }));
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_TRUE(seen_->has("Done"));
  }
  click_text("Finish");
  EXPECT_FALSE(state().tour.active);
  EXPECT_TRUE(saved_prefs().tour_done);
  for (auto const& notice : state().notices) EXPECT_FALSE(notice.is_error) << notice.text;
}

TEST(TourStart, WithoutTheSampleNothingStarts) {
  test::TestHome::get().reset();
  testing::TourSampleResources resources;  // no sample built
  AppStateOptions o;
  o.program = resources.program();
  AppState state(std::move(o));
  EXPECT_FALSE(state.sample_social_media);
  open_social_sample_for_tour(state);
  auto const expected = install_sample_bundle("SocialMedia.orbel", resources.program());
  ASSERT_FALSE(expected);
  ASSERT_FALSE(state.notices.empty());
  EXPECT_EQ(state.notices.back().text, "the tour needs the Social Media sample: " + expected.error());
  EXPECT_TRUE(state.notices.back().is_error);
  EXPECT_FALSE(state.tour.active);
  EXPECT_FALSE(state.prefs.tour_offered);
  EXPECT_TRUE(collect_job_status(state.job_list).empty());
}

TEST(TourStart, AManifestWithoutAStringDatasetIdGivesAnEmptyId) {
  test::TestHome::get().reset();
  testing::TourSampleResources resources;
  for (std::string_view manifest : {R"({"dataset_id": 5})", R"({"name": "x"})", "[1, 2]", "not json"}) {
    SCOPED_TRACE(manifest);
    fs::remove_all(test::TestHome::get().config_dir() / "SocialMedia.orbel");
    fs::create_directories(resources.sample());
    ASSERT_TRUE(core::write_file_durable(resources.sample() / "manifest.json", manifest));
    AppStateOptions o;
    o.program = resources.program();
    AppState state(std::move(o));
    state.tour.dataset_id = "stale";
    open_social_sample_for_tour(state);
    EXPECT_TRUE(state.tour.active);
    EXPECT_EQ(state.tour.dataset_id, "");
    EXPECT_TRUE(state.prefs.tour_offered);
    EXPECT_FALSE(state.job_list.jobs().empty()) << "the sample is being opened";
  }
}

}  // namespace
}  // namespace orbel::app::tour
