// The keyboard in the program as it ships (its theme, fonts and panels, a
// fresh configuration), used as a person uses it: the pointer rests away
// from everything, keys are pressed and let go a fifth of a second apart,
// and the person looks at the window before the next key. Where the focus
// is, the test reads from the toolkit's navigation (what the ring marks).
//
// The rings are kept as screenshots in test-output/KeyboardFocus/ of the
// build folder: the welcome screen before and after the first Tab, and the
// Style tab with its focused switch and after a click on it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui_internal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/facade.hpp"
#include "app/state/app_state.hpp"
#include "app/state/welcome.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/kept_frame.hpp"
#include "app/support/test_home.hpp"
#include "app/ui/main_window.hpp"
#include "app/ui/program_services.hpp"
#include "app/ui/side_tabs/controls_panel.hpp"
#include "store/dataset.hpp"
#include "test_paths.hpp"

namespace orbel::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path built_program() { return fs::path(ORBEL_APP_BIN); }

class KeyboardDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    test::TestHome::get().reset();
    test::DriverOptions options;
    options.program = built_program();
    options.services = ui::program_services();
    auto texts = texts_;
    auto clock = std::make_shared<std::function<void()>>();
    frame_time_ = clock;
    options.services.draw_main_ui = [texts, clock](AppState& state) {
      ImRect const canvas = ui::draw_main_window(state);
      texts->clear();
      for (auto const& t : painted_kit_texts()) texts->emplace(t.text, t.rect);
      if (*clock) (*clock)();
      return canvas;
    };
    driver_ = std::make_unique<test::AppDriver>(std::move(options));
    // Each frame takes a tenth of a second of the person's time.
    *frame_time_ = [this] { driver_->clock().advance(100ms); };
    state().prefs.tour_offered = true;  // the first start's offer was answered before
    driver_->move(2, 300);
    ASSERT_TRUE(wait_input_idle());
    ASSERT_TRUE(wait_for([&] { return has("Open bundle\u2026"); })) << all_texts();
    // The sheet finds its height in its first frames; the person looks once it rests.
    std::optional<float> at, before;
    for (int i = 0; i < 20 && (!at || at != before); ++i) {
      before = at;
      pass();
      auto const r = text_rect("Open bundle\u2026");
      at = r ? std::optional<float>(r->Min.y) : std::nullopt;
    }
    ASSERT_TRUE(at && at == before) << "the welcome sheet does not come to rest";
  }
  void TearDown() override { driver_.reset(); }

  AppState& state() { return driver_->state(); }

  void pass() { driver_->drawn_step(); }
  bool wait_input_idle() { return driver_->take_in_input(); }
  bool wait_for(std::function<bool()> const& seen) { return driver_->redraw_until(seen); }
  // A key pressed, held two frames (a fifth of a second) and let go.
  void tap(SDL_Keycode key) {
    driver_->key(key, true);
    ASSERT_TRUE(wait_input_idle());
    pass();
    driver_->key(key, false);
    ASSERT_TRUE(wait_input_idle());
  }
  void click_at(ImVec2 at) {
    int const x = static_cast<int>(at.x), y = static_cast<int>(at.y);
    driver_->move(x, y);
    ASSERT_TRUE(wait_input_idle());
    driver_->press(x, y);
    ASSERT_TRUE(wait_input_idle());
    pass();
    driver_->release(x, y);
    ASSERT_TRUE(wait_input_idle());
  }

  bool has(std::string const& text) const { return texts_->count(text) > 0; }
  std::optional<ImRect> text_rect(std::string const& text) const {
    auto it = texts_->find(text);
    if (it == texts_->end()) return std::nullopt;
    return it->second;
  }
  std::string all_texts() const {
    std::string out;
    for (auto const& [text, rect] : *texts_) out += text + " | ";
    return out;
  }
  // The rectangle of the control the keyboard focus is on, when the focus
  // is shown.
  static std::optional<ImRect> focused() {
    ImGuiContext const& g = *GImGui;
    if (g.NavId == 0 || g.NavWindow == nullptr || g.NavDisableHighlight) return std::nullopt;
    return ImGui::WindowRectRelToAbs(g.NavWindow, g.NavWindow->NavRectRel[ImGuiNavLayer_Main]);
  }
  // Whether the focused control holds the painted `text`.
  bool focus_on(std::string const& text) const {
    auto const f = focused();
    auto const t = text_rect(text);
    return f && t && f->Contains(t->GetCenter());
  }
  // Tabs until the focus is on `text`; false after `limit` presses.
  bool tab_to(std::string const& text, int limit = 40) {
    for (int i = 0; i < limit; ++i) {
      if (focus_on(text)) return true;
      tap(SDLK_TAB);
    }
    return focus_on(text);
  }

  test::Frame screenshot(std::string const& name) {
    auto frame = driver_->read_frame();
    EXPECT_TRUE(frame);
    if (!frame) return {};
    auto const written = test::keep_frame(*frame, "KeyboardFocus", name);
    EXPECT_TRUE(written) << written.error().display();
    return std::move(*frame);
  }
  // Pixels of the band 2 to 4 points outside `control` (where the ring is
  // drawn) that are at least 60 levels brighter in `after` than in `before`.
  int ring_pixels(test::Frame const& before, test::Frame const& after, ImRect control) const {
    float const ppp = driver_->state().pixels_per_point;
    ImRect outer = control, inner = control;
    outer.Expand(kFocusRingGap + kFocusRingWidth);
    inner.Expand(kFocusRingGap);
    int count = 0;
    for (int y = static_cast<int>(outer.Min.y * ppp); y < static_cast<int>(outer.Max.y * ppp); ++y)
      for (int x = static_cast<int>(outer.Min.x * ppp); x < static_cast<int>(outer.Max.x * ppp); ++x) {
        if (x < 0 || y < 0 || x >= static_cast<int>(after.width) || y >= static_cast<int>(after.height)) continue;
        ImVec2 const p((x + 0.5f) / ppp, (y + 0.5f) / ppp);
        if (inner.Contains(p)) continue;
        auto const a = before.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
        auto const b = after.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
        if (b[0] >= a[0] + 60 && b[1] >= a[1] + 60 && b[2] >= a[2] + 60) ++count;
      }
    return count;
  }
  // The ring goes all the way round: its band lights up along each side.
  void expect_ring(test::Frame const& before, test::Frame const& after, ImRect control) {
    int const lit = ring_pixels(before, after, control);
    float const ppp = driver_->state().pixels_per_point;
    float const perimeter = 2.0f * (control.GetWidth() + control.GetHeight()) * ppp;
    EXPECT_GE(static_cast<float>(lit), perimeter) << "a ring of 2 points round the control shows " << lit << " pixels";
  }

  bool sample_open(std::string const& file) {
    return state().workspace && state().workspace->dataset &&
           state().workspace->dataset->root().filename() == fs::path(file);
  }
  // Opens the sample as a person does, with a click on its card, and waits
  // until its map and panels are up.
  void open_sample_by_click(std::string const& title, std::string const& file) {
    auto const card = text_rect(title);
    ASSERT_TRUE(card) << all_texts();
    click_at(card->GetCenter());
    ASSERT_TRUE(wait_for([&] { return sample_open(file) && has("Inspector") && !has("Open bundle\u2026"); }))
        << all_texts();
    driver_->move(2, 300);
    ASSERT_TRUE(wait_input_idle());
  }

  std::shared_ptr<std::multimap<std::string, ImRect>> texts_ = std::make_shared<std::multimap<std::string, ImRect>>();
  std::shared_ptr<std::function<void()>> frame_time_;
  std::unique_ptr<test::AppDriver> driver_;
};

// No click first: the welcome screen has the keyboard, Tab walks its
// controls from the top, and Space or Return acts on the focused one.
TEST_F(KeyboardDriver, TheWelcomeScreenTakesTabSpaceAndReturnWithoutAClick) {
  std::vector<std::string> const order{"Open bundle\u2026", "Import data\u2026", "Take the product tour",
                                       "Social Media", "Night Sky", "Channel Network"};
  EXPECT_FALSE(focused()) << "no focus is shown before a key";
  for (std::string const& stop : order) {
    tap(SDLK_TAB);
    EXPECT_TRUE(focus_on(stop)) << "expected the focus on " << stop;
  }
  tap(SDLK_TAB);
  EXPECT_TRUE(focus_on("Open bundle\u2026")) << "after the last control Tab goes round to the first";
  tap(SDLK_TAB);
  tap(SDLK_TAB);
  EXPECT_TRUE(focus_on("Take the product tour"));
  // Shift+Tab goes back.
  driver_->key(SDLK_LSHIFT, true, KMOD_LSHIFT);
  driver_->key(SDLK_TAB, true, KMOD_LSHIFT);
  ASSERT_TRUE(wait_input_idle());
  pass();
  driver_->key(SDLK_TAB, false, KMOD_LSHIFT);
  driver_->key(SDLK_LSHIFT, false);
  ASSERT_TRUE(wait_input_idle());
  EXPECT_TRUE(focus_on("Import data\u2026"));

  ASSERT_TRUE(tab_to("Channel Network"));
  EXPECT_FALSE(state().workspace);
  tap(SDLK_SPACE);
  EXPECT_TRUE(wait_for([&] { return sample_open("ChannelNetwork.orbel"); })) << "Space opened nothing";
}

TEST_F(KeyboardDriver, ReturnOnTheTourCardStartsTheTour) {
  ASSERT_TRUE(tab_to("Take the product tour"));
  tap(SDLK_RETURN);
  EXPECT_TRUE(wait_for([&] { return state().tour.active; })) << "Return started nothing";
}

// The focused control shows a ring round it, clearly lighter than the dark
// sheet, and none before the keyboard is used.
TEST_F(KeyboardDriver, TheFocusedControlShowsARing) {
  auto const button = text_rect("Import data\u2026");
  ASSERT_TRUE(button);
  test::Frame const before = screenshot("welcome-before-tab.png");
  tap(SDLK_TAB);
  tap(SDLK_TAB);
  ASSERT_TRUE(focus_on("Import data\u2026"));
  ImRect const control = *focused();
  test::Frame const after = screenshot("welcome-import-focused.png");
  ASSERT_TRUE(text_rect("Import data\u2026"));
  EXPECT_EQ(text_rect("Import data\u2026")->Min.y, button->Min.y) << "the sheet moved between the two frames";
  expect_ring(before, after, control);
  // The first button lost the focus, and with it its ring.
  ASSERT_TRUE(tab_to("Open bundle\u2026"));
  EXPECT_EQ(ring_pixels(before, screenshot("welcome-open-focused.png"), control), 0);
}

// With a sample open: a click on the controls panel's heading gives it the
// keyboard; Tab reaches the tab strip and the page's controls, Space picks
// a tab and flips a switch, and the switch shows the ring until a click.
TEST_F(KeyboardDriver, TabAndSpaceWorkInTheControlsPanelAndTheInspector) {
  open_sample_by_click("Channel Network", "ChannelNetwork.orbel");
  Workspace& ws = *state().workspace;
  ASSERT_EQ(ui::current_controls_tab(), ui::ControlsTab::Style) << "the sample opens on its Style tab";
  auto const heading = text_rect("Style");
  ASSERT_TRUE(heading) << all_texts();
  click_at(heading->GetCenter());

  // The tab strip over the heading: five tabs, Layout first and Style second.
  ImRect const strip(heading->Min.x - 12.0f, heading->Min.y - 40.0f, heading->Min.x + 300.0f, heading->Min.y);
  float const tab_width = 292.0f / 5.0f;  // the panel's content width shared by five tabs
  auto const tab_to_strip = [&](int index) {
    for (int i = 0; i < 40; ++i) {
      auto const f = focused();
      float const left = heading->Min.x + tab_width * static_cast<float>(index);
      if (f && strip.Contains(f->GetCenter()) && f->GetCenter().x >= left && f->GetCenter().x < left + tab_width)
        return true;
      tap(SDLK_TAB);
    }
    return false;
  };
  ASSERT_TRUE(tab_to_strip(0)) << "Tab never reached the Layout tab";
  tap(SDLK_SPACE);
  EXPECT_EQ(ui::current_controls_tab(), ui::ControlsTab::Layout) << "Space did not pick the Layout tab";
  ASSERT_TRUE(tab_to_strip(1)) << "Tab never reached the Style tab";
  tap(SDLK_RETURN);
  EXPECT_EQ(ui::current_controls_tab(), ui::ControlsTab::Style) << "Return did not pick the Style tab";

  std::string const taper = "Taper towards the target";
  ASSERT_TRUE(tab_to(taper)) << all_texts();
  bool const was = ws.style.taper;
  test::Frame const focused_frame = screenshot("style-switch-focused.png");
  tap(SDLK_SPACE);
  EXPECT_EQ(ws.style.taper, !was) << "Space did not flip the switch";
  tap(SDLK_RETURN);
  EXPECT_EQ(ws.style.taper, was) << "Return did not flip the switch back";

  // A click on the switch flips it and hides the ring.
  ImRect const row = *focused();
  click_at(ImVec2(row.Max.x - 12.0f, row.GetCenter().y));
  EXPECT_EQ(ws.style.taper, !was);
  driver_->move(2, 300);
  ASSERT_TRUE(wait_input_idle());
  test::Frame const clicked = screenshot("style-switch-after-click.png");
  expect_ring(clicked, focused_frame, row);
  EXPECT_FALSE(focused()) << "the focus is hidden after a click";

  // The inspector: a node is selected and the keyboard taken there with a
  // click on its title; Tab reaches the Explore section's buttons.
  ws.selection = Selection{Selection::Kind::Node, 0};
  std::string const profile = "Profile its group in kind";
  ASSERT_TRUE(wait_for([&] { return has(profile); })) << all_texts();
  auto const title = text_rect("Inspector");
  ASSERT_TRUE(title) << all_texts();
  click_at(title->GetCenter());
  ASSERT_TRUE(tab_to(profile)) << all_texts();
  EXPECT_FALSE(state().show_profile);
  tap(SDLK_SPACE);
  EXPECT_TRUE(state().show_profile) << "Space did not run the button";
  ASSERT_TRUE(driver_->run_until_jobs_end());
}

// The welcome screen with five recent bundles: its list ends above the
// status bar, and the wheel scrolls it a row or more a notch down to the
// last entry.
TEST_F(KeyboardDriver, TheRecentListEndsAboveTheStatusBarAndScrollsByRows) {
  for (int i = 0; i < 5; ++i)
    state().prefs.recent.push_back(test::TestHome::get().config_dir().parent_path() / "maps" / fmt::format("map-{}.orbel", i));
  ASSERT_TRUE(wait_for([&] { return has("map-4.orbel"); })) << all_texts();
  ASSERT_TRUE(wait_input_idle());
  auto const status = driver_->panel_rect("status");
  auto const sheet = driver_->panel_rect("welcome");
  ASSERT_TRUE(status && sheet);
  EXPECT_LE(sheet->Max.y, status->Min.y) << "the sheet runs under the status bar";
  auto const first = text_rect("map-0.orbel");
  auto const second = text_rect("map-1.orbel");
  ASSERT_TRUE(first && second);
  float const row = second->Min.y - first->Min.y;

  ImVec2 const over = sheet->GetCenter();
  driver_->move(static_cast<int>(over.x), static_cast<int>(over.y));
  ASSERT_TRUE(wait_input_idle());
  driver_->wheel(-1);
  ASSERT_TRUE(wait_input_idle());
  auto const moved = text_rect("map-0.orbel");
  ASSERT_TRUE(moved);
  EXPECT_GE(first->Min.y - moved->Min.y, row) << "one notch scrolled less than a row";
  for (int i = 0; i < 30; ++i) {
    driver_->wheel(-1);
    ASSERT_TRUE(wait_input_idle());
  }
  auto const last = text_rect("map-4.orbel");
  ASSERT_TRUE(last);
  EXPECT_LE(last->Max.y, std::min(status->Min.y, driver_->panel_rect("welcome")->Max.y))
      << "the last entry stays out of sight";
}

}  // namespace
}  // namespace orbel::app

