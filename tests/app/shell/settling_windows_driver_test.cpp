// Windows that size themselves from their content, on the real main window
// whose loop sleeps as the program's does, with no input at all: the
// welcome sheet on a first start, on a second start with the configuration
// the first left (where the update question joins it), and after a folder
// that is no dataset was refused (where a red message makes the sheet
// taller). Each is drawn where it belongs before the loop goes to sleep,
// and a frame drawn later shows it at the same place.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/kit/facade.hpp"
#include "app/shell/settling_windows.hpp"
#include "app/state/app_state.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/test_home.hpp"
#include "app/ui/main_window.hpp"
#include "core/error.hpp"

namespace orbel::app {
namespace {

namespace fs = std::filesystem;

constexpr char kUpdateQuestion[] = "Check for updates automatically?";

ImGuiWindow const* shown_window(test::AppDriver& driver, char const* name) {
  ImGui::SetCurrentContext(driver.app().gui_context());
  ImGuiWindow const* w = ImGui::FindWindowByName(name);
  if (w == nullptr || !w->Active || w->Hidden) return nullptr;
  return w;
}

bool painted(test::AppDriver& driver, std::string const& text) {
  ImGui::SetCurrentContext(driver.app().gui_context());
  for (auto const& t : painted_kit_texts())
    if (t.text.find(text) != std::string::npos) return true;
  return driver.painted_texts().find(text) != std::string::npos;
}

// Pixels of the last frame inside `r` that are light (a text, the logo).
std::size_t light_pixels(test::Frame const& f, ImRect r) {
  std::size_t n = 0;
  for (auto y = static_cast<std::uint32_t>(std::max(r.Min.y, 0.0f)); y < std::min<float>(r.Max.y, f.height); ++y)
    for (auto x = static_cast<std::uint32_t>(std::max(r.Min.x, 0.0f)); x < std::min<float>(r.Max.x, f.width); ++x) {
      auto const p = f.at(x, y);
      if (p[0] > 180 && p[1] > 180 && p[2] > 180) ++n;
    }
  return n;
}

test::DriverOptions main_window(std::optional<std::string> start_path = std::nullopt) {
  test::DriverOptions options;
  options.services.draw_main_ui = ui::draw_main_window;
  options.start_path = std::move(start_path);
  return options;
}

TEST(SettlingWindows, StartSheetsAreDrawnInPlaceWithoutInput) {
  test::TestHome::get().reset();
  auto const folder = test::TestHome::get().root() / "holiday photos";
  fs::create_directories(folder);
  std::string const refusal = core::path_text(folder) + " is not an Orbel dataset (it has no manifest.json)";
  struct Case {
    char const* what;
    std::optional<std::string> start_path;
    std::vector<char const*> windows;
    std::optional<std::string> text;
  };
  // In this order: each start finds the configuration the one before left.
  std::vector<Case> const cases = {
      {"first start, fresh configuration", std::nullopt, {"welcome"}, std::nullopt},
      {"second start", std::nullopt, {"welcome", kUpdateQuestion}, std::nullopt},
      {"a start with a folder that is no dataset", folder.string(), {"welcome", kUpdateQuestion}, refusal},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    test::AppDriver driver(main_window(c.start_path));
    // The pointer is outside the window: no event comes from the test.
    bool const settled = driver.wait_until([&] {
      if (driver.app().redraw_requested()) return false;
      for (char const* name : c.windows)
        if (!shown_window(driver, name)) return false;
      return !c.text || painted(driver, *c.text);
    });
    EXPECT_FALSE(driver.stalled()) << "the loop slept with a window not yet shown";
    ASSERT_TRUE(settled);
    std::vector<ImRect> places;
    for (char const* name : c.windows) places.push_back(shown_window(driver, name)->Rect());
    auto const frame = driver.read_frame();
    ASSERT_TRUE(frame);
    // The sheet's title and logo, and the question's text, are on the frame.
    for (ImRect const& r : places) EXPECT_GT(light_pixels(*frame, r), 200u);

    // A later frame, as the first pointer move would draw, moves nothing.
    for (int i = 0; i < 3; ++i) {
      driver.app().request_redraw();
      driver.step();
    }
    for (std::size_t i = 0; i < c.windows.size(); ++i) {
      SCOPED_TRACE(c.windows[i]);
      ImGuiWindow const* w = shown_window(driver, c.windows[i]);
      ASSERT_TRUE(w);
      EXPECT_EQ(w->Rect().Min.x, places[i].Min.x);
      EXPECT_EQ(w->Rect().Min.y, places[i].Min.y);
      EXPECT_EQ(w->Rect().Max.y, places[i].Max.y);
    }
  }
}

// A window of a fixed size (a side panel) shows a scrollbar from the content
// its frame before held: content that grows past its height (a chart whose
// data arrived) shows the scrollbar one frame late, and so does content that
// shrinks back the bar's going. The loop draws that frame before it sleeps,
// whatever frame the change came in.
TEST(SettlingWindows, AFixedWindowWhoseContentOutgrowsItShowsItsScrollbarBeforeTheLoopSleeps) {
  test::TestHome::get().reset();
  int lines = 3;
  test::DriverOptions options;
  options.services.draw_main_ui = [&lines](AppState&) {
    ImGui::SetNextWindowPos(ImVec2(40, 40), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(240, 160), ImGuiCond_Always);
    ImGui::Begin("grown list", nullptr, ImGuiWindowFlags_NoSavedSettings);
    for (int i = 0; i < lines; ++i) ImGui::Text("line %d", i);
    ImGui::End();
    ImVec2 const size = ImGui::GetIO().DisplaySize;
    return ImRect(ImVec2(0, 0), size);
  };
  test::AppDriver driver(std::move(options));
  auto scrollbar = [&]() -> std::optional<bool> {
    ImGuiWindow const* w = shown_window(driver, "grown list");
    if (w == nullptr) return std::nullopt;
    return w->ScrollbarY;
  };
  auto asleep = [&] { return !driver.app().redraw_requested() && scrollbar().has_value(); };
  ASSERT_TRUE(driver.wait_until(asleep));
  ASSERT_EQ(scrollbar(), false);
  struct Step {
    int lines;
    bool scrollbar;
  } const steps[] = {{40, true}, {3, false}, {200, true}};
  for (auto const& step : steps) {
    SCOPED_TRACE(fmt::format("{} lines", step.lines));
    lines = step.lines;
    driver.app().request_redraw();  // as a job's result does
    driver.step();
    bool const slept = driver.wait_until(asleep);
    EXPECT_FALSE(driver.stalled()) << "the loop slept with the scrollbar not yet as its content asks";
    ASSERT_TRUE(slept);
    EXPECT_EQ(scrollbar(), step.scrollbar);
  }
}

// The loop's bound: a window that changes size in every frame asks for a
// few frames, never for frames without end.
TEST(SettlingWindows, AWindowThatNeverSettlesStopsAskingForFrames) {
  SettlingFrames frames;
  int asked = 0;
  for (int i = 0; i < 100; ++i) asked += frames.next(true);
  EXPECT_EQ(asked, SettlingFrames::kMaxSettlingFrames);
  EXPECT_FALSE(frames.next(false));
  EXPECT_TRUE(frames.next(true)) << "a settled frame starts the count again";
}

}  // namespace
}  // namespace orbel::app
