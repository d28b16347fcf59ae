// The samples this build carries, met the way a new user meets them: Orbel
// starts with nothing open, the welcome sheet offers the tour and the three
// samples, and everything is clicked with the pointer (move, press,
// release) and waited for as a user waits. The tour is walked from its
// first step to "You're ready" with "Show me" doing every task; the Night
// Sky card opens its sample in the Render workspace.
//
// The first start's offer of the tour is answered with "Take the tour".
//
// The window starts as the program starts it (its theme, fonts and glass
// panels, a fresh configuration), and each frame takes time of its own, as
// on a software renderer. Every step of the walk leaves a screenshot,
// tour-step-01.png to tour-step-17.png, in test-output/SampleTour/ of the
// build folder, for people to look at; each must show the card's header
// drawn in light pixels.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/jobs/job_list.hpp"
#include "app/kit/facade.hpp"
#include "app/kit/numbers.hpp"
#include "app/state/app_state.hpp"
#include "app/state/prefs.hpp"
#include "app/state/welcome.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/kept_frame.hpp"
#include "app/support/test_home.hpp"
#include "app/tour/steps.hpp"
#include "app/tour/tour.hpp"
#include "app/ui/main_window.hpp"
#include "app/views/lens.hpp"
#include "app/ui/program_services.hpp"
#include "app/ui/menus/menu_commands.hpp"
#include "core/fd_io.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"
#include "test_paths.hpp"

namespace orbel::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Resources are looked for beside the program the build made.
fs::path built_program() { return fs::path(ORBEL_APP_BIN); }
fs::path built_sample(std::string_view file) { return built_program().parent_path() / "resources" / file; }

// What the main window painted in its last drawn frame.
struct Seen {
  std::multimap<std::string, ImRect> texts;
  bool has(std::string const& text) const { return texts.count(text) > 0; }
  // The last place `text` was painted: the tour card is drawn over the
  // panels, which may show the same word.
  std::optional<ImRect> rect(std::string const& text) const {
    auto [first, last] = texts.equal_range(text);
    if (first == last) return std::nullopt;
    return std::prev(last)->second;
  }
  std::string all() const {
    std::string out;
    for (auto const& [text, rect] : texts) out += text + " | ";
    return out;
  }
};

std::string step_header(std::size_t step) {
  std::size_t const chapter = tour::tour_step_chapter(step);
  return fmt::format("{}  \u00b7  {} of 17", ui::kTourChapters[chapter].title, step + 1);
}

class SampleDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    test::TestHome::get().reset();
    for (auto const& sample : sample_table())
      ASSERT_TRUE(fs::exists(built_sample(sample.file) / "manifest.json"))
          << built_sample(sample.file) << " is missing: the build makes the samples beside the program";
    test::DriverOptions options;
    options.program = built_program();
    options.services = ui::program_services();
    auto seen = seen_;
    auto clock = std::make_shared<std::function<void()>>();
    frame_time_ = clock;
    options.services.draw_main_ui = [seen, clock](AppState& state) {
      ImRect const canvas = ui::draw_main_window(state);
      seen->texts.clear();
      for (auto const& t : painted_kit_texts()) seen->texts.emplace(t.text, t.rect);
      if (*clock) (*clock)();
      return canvas;
    };
    driver_ = std::make_unique<test::AppDriver>(std::move(options));
    // Each pass's tenth of a second goes by while its frame is drawn, and
    // the next frame follows at once.
    *frame_time_ = [this] { driver_->clock().advance(100ms); };
    // This user answered the first start's offer with "Explore on my own";
    // the welcome sheet's own card is what starts the tour here.
    state().prefs.tour_offered = true;
    // The pointer rests away from everything until the user aims.
    driver_->move(2, 300);
    ASSERT_TRUE(wait_input_idle());
  }
  void TearDown() override { driver_.reset(); }

  AppState& state() { return driver_->state(); }

  // One drawn frame that takes a tenth of a second: the user's time passes
  // while they wait, so fades end and tooltips appear.
  void pass() {
    driver_->app().request_redraw();
    driver_->step();
  }
  // The window has taken in every input so far: SDL's queue is empty and a
  // frame was drawn after it. (A hovered animation may keep asking for
  // frames; the input is still taken in.)
  bool wait_input_idle() { return driver_->take_in_input(); }
  // The user waits until they see `seen` hold.
  bool wait_for(std::function<bool()> const& seen) { return driver_->redraw_until(seen); }
  // A click as the user makes it: aim, press, release, each followed by
  // waiting for the window to take it in.
  void click_text(std::string const& text) { hold_click_text(text, 0); }
  // The same with the button held for `held` more frames of a tenth of a
  // second each, as a person often holds it.
  void hold_click_text(std::string const& text, int held) {
    // The user aims at where it stays: a sheet that is still finding its
    // height moves in its first frames.
    auto const same = [](std::optional<ImRect> const& a, std::optional<ImRect> const& b) {
      return a && b && a->Min.x == b->Min.x && a->Min.y == b->Min.y && a->Max.x == b->Max.x && a->Max.y == b->Max.y;
    };
    std::optional<ImRect> at, before;
    for (int i = 0; i < 20 && !same(at, before); ++i) {
      before = at;
      pass();
      at = seen_->rect(text);
    }
    ASSERT_TRUE(at) << "the window shows no \"" << text << "\": " << seen_->all();
    int const x = static_cast<int>(at->GetCenter().x), y = static_cast<int>(at->GetCenter().y);
    driver_->move(x, y);
    ASSERT_TRUE(wait_input_idle());
    driver_->press(x, y);
    ASSERT_TRUE(wait_input_idle());
    for (int i = 0; i < held; ++i) pass();
    driver_->release(x, y);
    ASSERT_TRUE(wait_input_idle());
  }
  // The card shows `step` and its fade-in has ended.
  bool card_shows(std::size_t step) {
    if (!wait_for([&] { return seen_->has(step_header(step)); })) return false;
    // Half a second of the user's time.
    auto const entered = driver_->clock().now();
    return wait_for([&] { return driver_->clock().now() > entered + 500ms; }) && seen_->has(step_header(step));
  }
  // The window as it is now, kept for people to look at. The pointer rests
  // on the top bar first, so that no hover text of the map covers the card.
  void keep_screenshot(std::string const& name) {
    ImVec2 const display = ImGui::GetIO().DisplaySize;
    driver_->move(static_cast<int>(display.x * 0.6f), 8);
    ASSERT_TRUE(wait_input_idle());
    auto const frame = driver_->read_frame();
    ASSERT_TRUE(frame);
    auto const written = test::keep_frame(*frame, "SampleTour", name);
    ASSERT_TRUE(written) << written.error().display();
    last_frame_ = std::move(*frame);
  }
  // Pixels of the last screenshot inside `rect` (points) whose three
  // channels are all at least `least` (text on the dark card), or with
  // `dark`, all below it (the card's own fill).
  int pixels(ImRect rect, int least, bool dark = false) const {
    float const ppp = driver_->state().pixels_per_point;
    int count = 0;
    auto const x0 = static_cast<std::uint32_t>(std::max(0.0f, rect.Min.x * ppp));
    auto const y0 = static_cast<std::uint32_t>(std::max(0.0f, rect.Min.y * ppp));
    auto const x1 = std::min(last_frame_.width, static_cast<std::uint32_t>(rect.Max.x * ppp));
    auto const y1 = std::min(last_frame_.height, static_cast<std::uint32_t>(rect.Max.y * ppp));
    for (std::uint32_t y = y0; y < y1; ++y)
      for (std::uint32_t x = x0; x < x1; ++x) {
        auto const p = last_frame_.at(x, y);
        bool const light = p[0] >= least && p[1] >= least && p[2] >= least;
        bool const below = p[0] < least && p[1] < least && p[2] < least;
        if (dark ? below : light) ++count;
      }
    return count;
  }
  // The card of `step` as the screenshot shows it.
  void keep_step_screenshot(std::size_t step) {
    keep_screenshot(fmt::format("tour-step-{:02}.png", step + 1));
    auto const header = seen_->rect(step_header(step));
    ASSERT_TRUE(header) << seen_->all();
    // The header's text in grey on the card's near-black fill.
    float const ppp = driver_->state().pixels_per_point;
    int const all = static_cast<int>(header->GetWidth() * ppp) * static_cast<int>(header->GetHeight() * ppp);
    EXPECT_GE(pixels(*header, 90), 20) << "the card's header is not drawn visibly";
    EXPECT_GE(pixels(*header, 40, true), all / 2) << "the card's fill is not drawn";
  }
  bool task_done(std::size_t step) const { return ((driver_->state().tour.done >> step) & 1u) != 0; }
  Prefs saved_prefs() {
    std::string text;
    EXPECT_TRUE(core::read_file_text((test::TestHome::get().config_dir() / "prefs.json").c_str(), text));
    auto p = parse_prefs(text);
    return p ? *p : Prefs{};
  }

  std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
  std::shared_ptr<std::function<void()>> frame_time_;
  std::unique_ptr<test::AppDriver> driver_;
  test::Frame last_frame_;
};

TEST_F(SampleDriver, TheTourCardStartsTheTourAndShowMeDoesEveryTaskToTheEnd) {
  ASSERT_TRUE(state().sample_social_media);
  ASSERT_FALSE(state().workspace) << "nothing is open at the start";
  ASSERT_TRUE(seen_->has("Take the product tour")) << seen_->all();
  click_text("Take the product tour");
  ASSERT_TRUE(state().tour.active);
  ASSERT_TRUE(card_shows(0)) << seen_->all();
  ASSERT_TRUE(state().workspace && state().workspace->dataset);
  EXPECT_EQ(state().workspace->dataset->root(), test::TestHome::get().config_dir() / "SocialMedia.orbel")
      << "the sample was installed into the configuration folder and opened from there";
  EXPECT_TRUE(seen_->has(fmt::format("Welcome to {}", tour::kTourSample.country)));

  for (std::size_t step = 0; step < tour::TOUR_STEPS.size(); ++step) {
    SCOPED_TRACE(fmt::format("step {}: {}", step, tour::TOUR_STEPS[step].title));
    if (step > 0) {
      click_text(step == 1 ? "Start" : "Next");
      ASSERT_TRUE(card_shows(step)) << seen_->all();
      ASSERT_EQ(state().tour.step, step);
    }
    if (!tour::TOUR_STEPS[step].task.empty()) {
      EXPECT_FALSE(task_done(step)) << "the task is not done before Show me";
      click_text("Show me");
      EXPECT_TRUE(wait_for([&] { return task_done(step); })) << "Show me did not do the task";
      ASSERT_TRUE(wait_input_idle());
      EXPECT_TRUE(seen_->has("Done"));
      EXPECT_FALSE(seen_->has("Show me"));
    }
    keep_step_screenshot(step);
    ASSERT_TRUE(seen_->has(step_header(step))) << "the card is still up after the screenshot";
  }
  EXPECT_TRUE(seen_->has("You're ready"));
  std::uint64_t all_tasks = 0;
  for (std::size_t step = 0; step < tour::TOUR_STEPS.size(); ++step)
    if (!tour::TOUR_STEPS[step].task.empty()) all_tasks |= std::uint64_t{1} << step;
  EXPECT_EQ(state().tour.done, all_tasks);
  click_text("Finish");
  EXPECT_FALSE(state().tour.active);
  EXPECT_TRUE(saved_prefs().tour_done);
  for (auto const& notice : state().notices) EXPECT_FALSE(notice.is_error) << notice.text;
}

// In a window of 800 by 600 the canvas between the side panels is narrower
// than the tour's card: the step that speaks of the canvas puts its card
// where it hides least of it, and most of the canvas stays in sight.
TEST_F(SampleDriver, InASmallWindowTheCanvasStepLeavesTheCanvasInSight) {
  SDL_SetWindowSize(driver_->app().window(), 800, 600);
  ASSERT_TRUE(wait_for([&] {
    ImVec2 const size = ImGui::GetIO().DisplaySize;
    return size.x == 800.0f && size.y == 600.0f;
  })) << "the window did not take its new size";
  click_text("Take the product tour");
  ASSERT_TRUE(card_shows(0)) << seen_->all();
  click_text("Start");
  ASSERT_TRUE(card_shows(1)) << seen_->all();
  keep_screenshot("canvas-step-800x600.png");
  auto const canvas = tour::tour_anchor_rect(tour::TourAnchor::Canvas);
  auto const card = driver_->panel_rect("tour-card");
  ASSERT_TRUE(canvas && card);
  ImRect shared = *canvas;
  shared.ClipWithFull(*card);
  float const hidden = shared.GetWidth() > 0 && shared.GetHeight() > 0 ? shared.GetArea() : 0.0f;
  EXPECT_LE(hidden, canvas->GetArea() / 4) << "the card covers the canvas it speaks of";
  EXPECT_LT(hidden, card->GetArea() / 2) << "most of the card lies beside the canvas";
}

// A first start: once the window has been up a moment, the tour is offered
// over the welcome screen; taking it opens the sample at the tour's first
// step, and the offer is not made again.
TEST_F(SampleDriver, AFirstStartOffersTheTourAndTakingItStartsItOnTheSample) {
  state().prefs.tour_offered = false;
  ASSERT_TRUE(wait_for([&] { return seen_->has("Take the tour"); })) << seen_->all();
  click_text("Take the tour");
  EXPECT_TRUE(state().tour.active);
  EXPECT_TRUE(saved_prefs().tour_offered);
  ASSERT_TRUE(card_shows(0)) << seen_->all();
  EXPECT_EQ(state().workspace->dataset->root(), test::TestHome::get().config_dir() / "SocialMedia.orbel");
  EXPECT_FALSE(seen_->has("Take the tour"));
}

TEST_F(SampleDriver, TheSampleCardsShowTheirCountsAndNightSkyOpensInRender) {
  // The menu commands that open the samples and start the tour are offered.
  for (ui::MenuCommand const command : std::initializer_list<ui::MenuCommand>{1, 2, 3, 40})
    EXPECT_TRUE(ui::menu_command_state(state(), command).enabled) << "menu command " << int{command};
  // Each card's counts are its manifest's, grouped by three digits.
  for (auto const& sample : sample_table()) {
    SCOPED_TRACE(sample.file);
    std::string text;
    ASSERT_TRUE(core::read_file_text((built_sample(sample.file) / "manifest.json").c_str(), text));
    auto const manifest = store::read_manifest_json(text);
    ASSERT_TRUE(manifest);
    EXPECT_TRUE(seen_->has(std::string(sample.title))) << seen_->all();
    EXPECT_TRUE(seen_->has(fmt::format("{} nodes  \u00b7  {} edges", format_grouped_u64(manifest->node_count),
                                       format_grouped_u64(manifest->edge_count))))
        << seen_->all();
  }
  click_text("Night Sky");
  EXPECT_TRUE(wait_for([&] { return state().render_mode; })) << "the sample opens in the Render workspace";
  ASSERT_TRUE(state().workspace && state().workspace->dataset);
  EXPECT_EQ(state().workspace->dataset->root(), test::TestHome::get().config_dir() / "NightSky.orbel");
  EXPECT_TRUE(state().render_tab.current) << "its film composition is open";
  for (auto const& notice : state().notices) EXPECT_FALSE(notice.is_error) << notice.text;
}

// The switches made of segments take a press held a quarter or half a
// second, as a button does: the composition's Image/Video, the workspace's
// Workbench/Render and the Style tab's lens.
TEST_F(SampleDriver, SegmentedSwitchesTakeAPressHeldLikeAPersons) {
  click_text("Night Sky");
  ASSERT_TRUE(wait_for([&] { return state().render_mode && state().render_tab.current; }));
  ASSERT_TRUE(wait_input_idle());
  ASSERT_EQ(state().render_tab.current->mode, viewmodel::Mode::Video) << "Night Sky opens its film";
  for (int held : {2, 5}) {
    SCOPED_TRACE(fmt::format("held for {} frames", held + 1));
    hold_click_text("Image", held);
    EXPECT_EQ(state().render_tab.current->mode, viewmodel::Mode::Image);
    hold_click_text("Video", held);
    EXPECT_EQ(state().render_tab.current->mode, viewmodel::Mode::Video);
  }
  hold_click_text("Workbench", 3);
  ASSERT_TRUE(wait_for([&] { return !state().render_mode; }));
  ASSERT_TRUE(wait_input_idle());
  hold_click_text("Render", 3);
  EXPECT_TRUE(wait_for([&] { return state().render_mode; }));
  hold_click_text("Workbench", 3);
  ASSERT_TRUE(wait_for([&] { return !state().render_mode; }));
  ASSERT_TRUE(wait_input_idle());

  // The lens, in the Style tab's last section: the user scrolls down to it.
  driver_->move(120, 500);
  for (int i = 0; i < 30 && !seen_->has("Lens"); ++i) {
    driver_->wheel(-2);
    ASSERT_TRUE(wait_input_idle());
  }
  ASSERT_TRUE(seen_->has("Lens")) << seen_->all();
  if (!seen_->has("Fisheye")) click_text("Lens");
  driver_->move(120, 500);
  for (int i = 0; i < 30 && !seen_->has("Fisheye"); ++i) {
    driver_->wheel(-2);
    ASSERT_TRUE(wait_input_idle());
  }
  ASSERT_TRUE(seen_->has("Fisheye")) << seen_->all();
  hold_click_text("Fisheye", 4);
  EXPECT_EQ(state().lens_kind, views::kLensFisheye);
}

// A first start on which the user does nothing: the offer of the tour
// comes 0.8 s after the window, the loop waking for it by itself; and a
// click the user began before it showed still lands where it began.
class FirstStart : public SampleDriver {
 protected:
  void SetUp() override {
    SampleDriver::SetUp();
    state().prefs.tour_offered = false;
  }
};

TEST_F(FirstStart, TheOfferShowsWithoutInputAfterItsDelay) {
  driver_->settle();
  ASSERT_FALSE(seen_->has("Take the tour")) << "not before its time";
  auto const wake = driver_->app().wake_at();
  ASSERT_TRUE(wake) << "nothing would wake the loop for the offer";
  EXPECT_LE(*wake - driver_->clock().now(), 900ms);
  driver_->clock().advance(*wake - driver_->clock().now());
  for (int i = 0; i < 10 && !seen_->has("Take the tour"); ++i) driver_->step();
  EXPECT_TRUE(seen_->has("Take the tour")) << seen_->all();
}

TEST_F(FirstStart, AClickBegunBeforeTheOfferLandsOnWhatWasUnderIt) {
  ASSERT_FALSE(seen_->has("Take the tour"));
  auto const card = seen_->rect("Night Sky");
  ASSERT_TRUE(card) << seen_->all();
  int const x = static_cast<int>(card->GetCenter().x), y = static_cast<int>(card->GetCenter().y);
  driver_->move(x, y);
  pass();
  driver_->press(x, y);
  // Held past the offer's time: the offer waits.
  for (int i = 0; i < 10; ++i) {
    pass();
    EXPECT_FALSE(seen_->has("Take the tour")) << "shown under a held button, frame " << i;
  }
  driver_->release(x, y);
  ASSERT_TRUE(wait_for([&] { return state().render_mode; })) << "the click opened nothing";
  EXPECT_FALSE(seen_->has("Take the tour"));
}

}  // namespace
}  // namespace orbel::app
