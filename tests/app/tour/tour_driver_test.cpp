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
#include <set>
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
#include "app/support/window_grab.hpp"
#include "app/tour/placement.hpp"
#include "app/tour/tour.hpp"
#include "app/tour/tour_sample.hpp"
#include "app/ui/canvas/camera.hpp"
#include "app/ui/menus/command_actions.hpp"
#include "app/ui/main_window.hpp"
#include "app/ui/menus/menu_commands.hpp"
#include "app/kit/panel_flags.hpp"
#include "core/durable.hpp"
#include "script/formatter.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"
#include "test_paths.hpp"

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
  render::Camera const fitted = state().workspace->camera;
  go_to(1);
  state().workspace->camera.zoom *= 3.0;
  state().workspace->camera.center[0] += 5.0 / fitted.zoom;
  frame();
  ASSERT_NE(state().tour.done, 0u);
  open_social_sample_for_tour(state());
  std::vector<std::string> queued;
  for (auto const& c : state().script_queue) queued.push_back(script::format_script_command(c));
  EXPECT_EQ(queued, (std::vector<std::string>{"clear all", "window off", "fit", "loadview default"}));
  EXPECT_EQ(state().tour.step, 0u);
  EXPECT_EQ(state().tour.done, 0u);
  EXPECT_FALSE(state().tour.shown);
  auto const opened = state().workspace->dataset;
  ASSERT_TRUE(card_shows(1));
  EXPECT_EQ(state().workspace->dataset, opened) << "the sample is not opened again";
  // The zoomed camera is gone: the view is the whole graph again, as on the
  // first start of the tour, and zooming in counts as the task again.
  EXPECT_NEAR(state().workspace->camera.zoom, fitted.zoom, fitted.zoom * 1e-6);
  EXPECT_NEAR(state().workspace->camera.center[0], fitted.center[0], 1e-6 / fitted.zoom);
  EXPECT_NEAR(state().workspace->camera.center[1], fitted.center[1], 1e-6 / fitted.zoom);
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

// Escape leaves the tour as the close button does, once the map has
// nothing of its own for Escape to clear: a selection (or focus) goes first,
// with the tour still up; a text field keeps its Escape.
TEST_F(TourDriver, EscapeLeavesTheTourOnceTheMapHasNothingToClear) {
  auto const escape = [&] {
    driver_->key(SDLK_ESCAPE, true);
    frame();
    driver_->key(SDLK_ESCAPE, false);
    frame();
  };
  start_tour();
  go_to(4);
  state().workspace->selection = Selection{Selection::Kind::Node, 0};
  frame();
  escape();
  EXPECT_FALSE(state().workspace->selection) << "the map's Escape clears the selection";
  EXPECT_TRUE(state().tour.active) << "the first Escape was the map's";

  state().focus_search_requested = true;
  ASSERT_TRUE(frames_until([] { return ImGui::GetIO().WantTextInput; })) << "the search box has the keyboard";
  escape();
  EXPECT_TRUE(state().tour.active) << "the search box's Escape";
  // A few frames for the search box to let go of the keyboard, if it does.
  for (int i = 0; i < 10 && ImGui::GetIO().WantTextInput; ++i) frame();
  if (ImGui::GetIO().WantTextInput) {
    // Escape leaves a search box that kept the keyboard; the click on the
    // canvas does too.
    auto const canvas = driver_->panel_rect("canvas");
    ASSERT_TRUE(canvas);
    driver_->click(static_cast<int>(canvas->Min.x + 30), static_cast<int>(canvas->Max.y - 30));
    frame();
  }
  ASSERT_FALSE(ImGui::GetIO().WantTextInput);
  state().workspace->selection.reset();
  frame();
  escape();
  EXPECT_FALSE(state().tour.active);
  ASSERT_FALSE(state().notices.empty());
  EXPECT_EQ(state().notices.back().text, "Tour ended. Take it again from Help \u25b8 Product tour.");
  EXPECT_FALSE(state().prefs.tour_done);
}

// A keyboard user reaches every button of the card with Tab: the close
// button, Show me, Back and Next; Space on the focused Back goes back.
TEST_F(TourDriver, TabReachesEveryButtonOfTheCard) {
  auto const tap = [&](SDL_Keycode key) {
    driver_->key(key, true);
    frame();
    driver_->key(key, false);
    frame();
  };
  start_tour();
  go_to(1);  // a step with a task, so with Show me
  ASSERT_TRUE(seen_->has("Show me"));
  ASSERT_TRUE(seen_->has("Back"));
  // What the keyboard's focus is on: the painted label inside the focused
  // control's rectangle, or the close button at the header's right end.
  auto const focused = [&]() -> std::string {
    ImGuiContext const& g = *ImGui::GetCurrentContext();
    if (g.NavWindow == nullptr || g.NavId == 0 || g.NavDisableHighlight) return "";
    if (std::string_view(g.NavWindow->RootWindow->Name) != "tour-card") return "elsewhere";
    ImRect const r = ImGui::WindowRectRelToAbs(g.NavWindow, g.NavWindow->NavRectRel[0]);
    for (char const* label : {"Show me", "Back", "Next"})
      if (auto t = seen_->rect(label); t && r.Contains(t->GetCenter())) return label;
    ImRect const card = g.NavWindow->RootWindow->Rect();
    if (r.Contains(ImVec2(card.Min.x + 16 + 308 - 11, card.Min.y + 16 + 11))) return "close";
    return "other";
  };
  std::set<std::string> reached;
  for (int i = 0; i < 16 && reached.size() < 4; ++i) {
    tap(SDLK_TAB);
    std::string const at = focused();
    EXPECT_NE(at, "elsewhere") << "Tab left the card";
    if (at != "other" && !at.empty()) reached.insert(at);
  }
  EXPECT_EQ(reached, (std::set<std::string>{"close", "Show me", "Back", "Next"}));
  for (int i = 0; i < 16 && focused() != "Back"; ++i) tap(SDLK_TAB);
  ASSERT_EQ(focused(), "Back");
  // For a person to look at: the focus ring on Back.
  if (auto const shot = driver_->read_frame()) {
    EXPECT_TRUE(test::save_grab(*shot, fs::path(ORBEL_TEST_OUTPUT) / "tour-keys" / "back-focused.png"));
  }
  tap(SDLK_SPACE);
  EXPECT_TRUE(card_shows(1));
  EXPECT_EQ(state().tour.step, 0u);
}

// The map's hover texts stay off the card: none where the map is dimmed,
// and where the map is lit (a step about the whole canvas, whose card sits
// in the canvas's corner) none covers the card.
TEST_F(TourDriver, MapTooltipsStayOffTheCard) {
  start_tour();
  auto const canvas = driver_->panel_rect("canvas");
  ASSERT_TRUE(canvas);
  Workspace const& ws = *state().workspace;
  ui::CanvasFrame const frame_of_canvas{canvas->Min, state().canvas_size, state().pixels_per_point};
  auto const tooltip = [&]() -> std::optional<ImRect> {
    for (ImGuiWindow const* w : ImGui::GetCurrentContext()->Windows)
      if (w->Active && (w->Flags & ImGuiWindowFlags_Tooltip) && !w->Hidden) return w->Rect();
    return std::nullopt;
  };
  struct Case {
    char const* what;
    int step;
  };
  for (Case const c : {Case{"a step about the controls panel: the map is dimmed", 3},
                       Case{"a step about the whole canvas", 1}}) {
    SCOPED_TRACE(c.what);
    go_to(c.step);
    auto const card = driver_->panel_rect("tour-card");
    ASSERT_TRUE(card);
    ASSERT_TRUE(state().tour.current_hole);
    tour::TourRect const hole = *state().tour.current_hole;
    int hovered_nodes = 0;
    for (std::uint32_t v = 0; v < ws.dataset->node_count(); ++v) {
      auto const& at = (*ws.scene->positions)[v];
      ImVec2 const p = ui::world_to_screen(ws.camera, frame_of_canvas, {at[0], at[1]});
      if (!canvas->Contains(p) || card->Contains(p)) continue;
      bool const lit = p.x >= hole.x0 && p.x < hole.x1 && p.y >= hole.y0 && p.y < hole.y1;
      driver_->move(static_cast<int>(p.x), static_cast<int>(p.y));
      frame();
      frame();
      // Over a panel or a card on the canvas (the legend), not the map.
      ImGuiWindow const* over = ImGui::GetCurrentContext()->HoveredWindow;
      if (over == nullptr || std::string_view(over->RootWindow->Name) != "canvas") continue;
      auto const shown = tooltip();
      if (!lit) {
        EXPECT_FALSE(shown) << "node " << v << " in the dimmed map at " << p.x << ", " << p.y;
      }
      if (shown) {
        ++hovered_nodes;
        EXPECT_FALSE(shown->Overlaps(*card)) << "node " << v;
      }
    }
    if (c.step == 1) {
      EXPECT_GT(hovered_nodes, 0) << "no node of the lit map showed its hover text";
    }
  }
}

// The tour's "click a row to go to it": on the bottom panel's step, a
// person's click (press, 0.2 s, release) on the author's row, away from its
// row number, selects her; so does a double-click on another row's name.
TEST_F(TourDriver, AClickOnANodeTableRowSelectsItsNode) {
  start_tour();
  go_to(5);
  ImGuiWindow const* table = nullptr;
  for (ImGuiWindow const* w : ImGui::GetCurrentContext()->Windows)
    if (w->Active && std::string_view(w->Name).find("##node-table") != std::string_view::npos) table = w;
  ASSERT_TRUE(table) << "the node table is not shown";
  float const top = table->DC.CursorStartPos.y;
  auto const row_point = [&](int row, float x) {
    // Row 0 is the header; rows are 22 points apart.
    return ImVec2(table->InnerRect.Min.x + x, top + 22.0f * static_cast<float>(row + 1) + 8.0f);
  };
  auto const person_click = [&](ImVec2 at, int clicks) {
    int const x = static_cast<int>(at.x), y = static_cast<int>(at.y);
    driver_->move(x, y);
    frame();
    for (int i = 0; i < clicks; ++i) {
      driver_->press(x, y);
      driver_->clock().advance(std::chrono::milliseconds(100));
      frame();  // 0.2 s held
      driver_->release(x, y);
      frame();
    }
    frame();
  };
  struct Case {
    char const* what;
    int row;
    float x;
    int clicks;
  };
  for (Case const c : {Case{"the author's ID", 0, 120.0f, 1}, Case{"a double-click on the second row's name", 1, 260.0f, 2},
                       Case{"right of the last column", 0, table->InnerRect.GetWidth() - 20.0f, 1}}) {
    SCOPED_TRACE(c.what);
    state().workspace->selection.reset();
    frame();
    person_click(row_point(c.row, c.x), c.clicks);
    ASSERT_TRUE(state().workspace->selection);
    EXPECT_EQ(*state().workspace->selection, (Selection{Selection::Kind::Node, static_cast<std::uint32_t>(c.row)}));
  }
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

// Fitting nowhere beside its anchor, the card lies where it hides least of
// the hole: no place inside the window's margins hides less.
TEST_F(TourDriver, ATooSmallWindowPutsTheCardWhereItHidesLeastOfTheAnchor) {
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
  auto const [w, h] = state().tour.card_size;
  auto const hidden = [&](float x, float y) {
    float const ox = std::max(0.0f, std::min(x + w, placed.hole.x1) - std::max(x, placed.hole.x0));
    float const oy = std::max(0.0f, std::min(y + h, placed.hole.y1) - std::max(y, placed.hole.y0));
    return ox * oy;
  };
  float least = hidden(placed.card_x, placed.card_y);
  for (float x = 14.0f; x <= std::max(display.x - 14.0f - w, 14.0f); x += 1.0f)
    for (float y = 14.0f; y <= std::max(display.y - 14.0f - h, 14.0f); y += 1.0f) least = std::min(least, hidden(x, y));
  EXPECT_FLOAT_EQ(hidden(placed.card_x, placed.card_y), least);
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
