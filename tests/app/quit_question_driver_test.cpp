// The quit question in the real program, driven as a person: while it waits,
// keys, typed text and presses outside it reach nothing behind it; Escape
// puts it away and only then reaches the map. Windows that only tell
// (Keyboard shortcuts) close on Escape without the map seeing it.
#include <SDL.h>

#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <memory>
#include <string>
#include <string_view>

#include "app/kit/facade.hpp"
#include "app/shell/question_hold.hpp"
#include "app/state/app_state.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/gated_dialogs.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/laid_out.hpp"
#include "app/support/test_home.hpp"
#include "app/support/view_bundle.hpp"
#include "app/ui/dialogs/window_bodies.hpp"
#include "app/ui/main_window.hpp"

namespace orbel::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class QuitQuestionDriver : public testing::ViewBundles {
 protected:
  void SetUp() override {
    ViewBundles::SetUp();
    test::TestHome::get().reset();
    auto ds = bundle(std::vector<testing::ViewNode>(6), {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}});
    ASSERT_TRUE(test::lay_out_graph_ne(*ds));
    chooser_ = std::make_shared<test::GatedDialogs>(std::optional<fs::path>());
    test::DriverOptions options;
    options.services.draw_main_ui = ui::draw_main_window;
    options.services.file_dialogs = chooser_;
    options.start_path = ds->root().string();
    driver_ = std::make_unique<test::AppDriver>(std::move(options));
    state().prefs.tour_offered = true;
    ASSERT_TRUE(driver_->redraw_until(
        [&] { return state().workspace && state().workspace->scene && state().workspace->packet; }));
    state().workspace->selection = Selection{Selection::Kind::Node, 0};
    frame();
  }
  void TearDown() override {
    if (chooser_) chooser_->release();
    if (job_) job_->count_down();
    driver_.reset();
  }

  AppState& state() { return driver_->state(); }
  void frame(std::chrono::milliseconds later = 20ms) { driver_->frame(later); }
  // A key held for 200 ms, as a person presses it; Ctrl held around it when asked.
  void press_key(SDL_Keycode key, bool ctrl = false) {
    std::uint16_t const mod = ctrl ? KMOD_LCTRL : KMOD_NONE;
    if (ctrl) {
      SDL_SetModState(KMOD_LCTRL);
      driver_->key(SDLK_LCTRL, true, mod);
      frame();
    }
    driver_->key(key, true, mod);
    frame();
    frame(200ms);
    driver_->key(key, false, mod);
    frame();
    if (ctrl) {
      SDL_SetModState(KMOD_NONE);
      driver_->key(SDLK_LCTRL, false, KMOD_NONE);
      frame();
    }
  }
  // A press of 180 ms at (x, y).
  void click_at(ImVec2 at) { driver_->held_click(static_cast<int>(at.x), static_cast<int>(at.y), 180ms); }
  // The last painted rectangle of a text: the question is drawn after
  // everything else (the status bar has a Cancel of its own).
  std::optional<ImRect> painted(std::string_view text) {
    std::optional<ImRect> last;
    for (auto const& t : painted_kit_texts())
      if (t.text == text) last = t.rect;
    return last;
  }
  ImVec2 file_menu() {
    ImGuiContext const& g = *ImGui::GetCurrentContext();
    for (ImGuiWindow const* w : g.Windows)
      if (w->Active && std::string_view(w->Name).find("##menu-bar") != std::string_view::npos)
        return ImVec2(w->Rect().Min.x + 18, w->Rect().GetCenter().y);
    ADD_FAILURE() << "no menu bar";
    return ImVec2(30, 22);
  }

  std::shared_ptr<std::latch> job_;  // a job that runs until the test ends
  std::shared_ptr<test::GatedDialogs> chooser_;
  std::unique_ptr<test::AppDriver> driver_;
};

TEST_F(QuitQuestionDriver, KeysAndOutsidePressesReachNothingAndEscapePutsItAway) {
  ImVec2 const menu = file_menu();
  // The File menu opens at a press while no question waits.
  click_at(menu);
  EXPECT_GT(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0) << "the File menu did not open";
  click_at(menu);
  ASSERT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0);
  ASSERT_EQ(state().workspace->selection, (Selection{Selection::Kind::Node, 0}));

  job_ = test::start_blocking_job(state(), "layout");
  driver_->close();
  frame();
  frame();
  ASSERT_TRUE(state().show_quit_question);
  auto const question = driver_->panel_rect(kQuitQuestionTitle);
  ASSERT_TRUE(question);
  auto const cancel = painted("Cancel");
  ASSERT_TRUE(cancel);
  // The window is as large as what it says: its buttons end it.
  EXPECT_LT(question->Max.y - cancel->Max.y, 32.0f) << "empty room under the buttons";
  EXPECT_TRUE(question->Contains(*cancel));

  Workspace const& ws = *state().workspace;
  bool const edges = ws.style.show_edges;
  auto const camera = ws.camera;
  // A press on the map beside the question, which would clear the selection.
  auto const canvas = driver_->panel_rect("canvas");
  ASSERT_TRUE(canvas);
  click_at(ImVec2(std::max(canvas->Min.x + 10, question->Min.x - 40), question->GetCenter().y));
  EXPECT_EQ(ws.selection, (Selection{Selection::Kind::Node, 0})) << "a press behind the question";
  click_at(menu);
  EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0) << "a menu opened behind the question";
  for (SDL_Keycode key : {SDLK_e, SDLK_f, SDLK_l, SDLK_RIGHT}) press_key(key);
  driver_->text("/");
  frame();
  // Last: a file dialog, once open, would keep the window from all input.
  press_key(SDLK_o, true);  // Ctrl+O
  frame();

  EXPECT_TRUE(state().show_quit_question);
  EXPECT_TRUE(chooser_->asked().empty()) << "a file dialog opened behind the question";
  EXPECT_FALSE(state().file_dialog.pending());
  EXPECT_EQ(ws.selection, (Selection{Selection::Kind::Node, 0}));
  EXPECT_EQ(ws.style.show_edges, edges);
  EXPECT_EQ(ws.camera.center, camera.center);
  EXPECT_EQ(ws.camera.zoom, camera.zoom);
  EXPECT_FALSE(state().focus_search_requested);
  EXPECT_FALSE(driver_->app().exit_requested());

  // Escape puts the question away and goes no further.
  press_key(SDLK_ESCAPE);
  EXPECT_FALSE(state().show_quit_question);
  EXPECT_FALSE(driver_->app().exit_requested());
  EXPECT_EQ(ws.selection, (Selection{Selection::Kind::Node, 0}));
  // The next Escape is the map's again.
  press_key(SDLK_ESCAPE);
  EXPECT_FALSE(ws.selection);
}

TEST_F(QuitQuestionDriver, EscapeClosesKeyboardShortcutsAndLeavesTheSelection) {
  state().pending_commands.push_back(36);  // Help ▸ Keyboard shortcuts
  frame();
  frame();
  ASSERT_TRUE(state().show_keyboard_shortcuts);
  press_key(SDLK_ESCAPE);
  EXPECT_FALSE(state().show_keyboard_shortcuts);
  EXPECT_EQ(state().workspace->selection, (Selection{Selection::Kind::Node, 0}));
}

}  // namespace
}  // namespace orbel::app
