// The real application on a window of the private X server, driven through
// the loop's own callbacks with a manual clock.
#include <filesystem>
#include <fstream>
#include <cstring>
#include <functional>
#include <latch>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/app.hpp"
#include "app/shell/panels.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/painted_texts.hpp"
#include "app/ui/main_window.hpp"
#include "app/support/test_home.hpp"
#include "core/process.hpp"
#include "gpu/context.hpp"

namespace orbel::app {
namespace {

using test::start_blocking_job;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(AppStart, WindowTitleClassSizeAndOneResume) {
  test::TestHome::get().reset();
  std::vector<fs::path> opened;
  test::DriverOptions options;
  options.start_path = "data.orbel";
  options.services.open_path = [&](AppState&, fs::path const& p) { opened.push_back(p); };
  test::AppDriver driver(std::move(options));
  int w = 0, h = 0;
  SDL_GetWindowSize(driver.app().window(), &w, &h);
  EXPECT_EQ(w, 1632);
  EXPECT_EQ(h, 918);
  std::vector<std::string> const args = {"-name", "Orbel", "WM_NAME", "WM_CLASS"};
  auto xprop = core::run_program_io("xprop", args);
  ASSERT_TRUE(xprop) << "xprop is needed";
  EXPECT_NE(xprop->out.find("WM_NAME(STRING) = \"Orbel\""), std::string::npos) << xprop->out;
  EXPECT_NE(xprop->out.find("WM_CLASS(STRING) = \"orbel\", \"io.orbel.Orbel\""), std::string::npos) << xprop->out;

  SDL_Window* window = driver.app().window();
  AppState* state = driver.app().state();
  driver.app().on_resumed();
  driver.step();
  EXPECT_EQ(driver.app().window(), window);
  EXPECT_EQ(driver.app().state(), state);
  EXPECT_EQ(opened, std::vector<fs::path>{"data.orbel"});
}

TEST(AppStart, NothingOpenedWithoutAStartPath) {
  int calls = 0;
  test::DriverOptions options;
  options.services.open_path = [&](AppState&, fs::path const&) { ++calls; };
  test::AppDriver driver(std::move(options));
  driver.settle();
  EXPECT_EQ(calls, 0);
}

TEST(AppLoop, GpuErrorsBecomeNoticesInOrder) {
  test::AppDriver driver;
  driver.settle();
  auto& sink = driver.app().gpu()->sink();
  for (char const* text : {"first", "second", "third"}) sink.record_error(text);
  driver.step();
  auto const& notices = driver.state().notices;
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(notices[0].text, "GPU: first");
  EXPECT_EQ(notices[1].text, "GPU: second");
  EXPECT_EQ(notices[2].text, "GPU: third");
  EXPECT_TRUE(notices[2].is_error);
  driver.step();
  EXPECT_EQ(driver.state().notices.size(), 3u);
}

TEST(AppLoop, LostDeviceIsReportedAndEndsTheLoop) {
  auto& home = test::TestHome::get();
  home.reset();
  home.answer("zenity", 1);  // Quit: nothing is restarted
  test::AppDriver driver;
  driver.settle();
  driver.app().gpu()->sink().record_loss(gpu::GpuLossReason::Unknown, "context reset");
  driver.step();
  EXPECT_TRUE(driver.app().exit_requested());
  auto zenity = home.calls("zenity");
  ASSERT_EQ(zenity.size(), 1u);
  EXPECT_EQ(zenity[0].args[2], "--title=The GPU stopped responding");
}

TEST(AppLoop, ResizeToZeroConfiguresOnePixel) {
  test::AppDriver driver;
  driver.settle();
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
  e.window.data1 = 0;
  e.window.data2 = 0;
  driver.app().handle_event(e);
  EXPECT_EQ(driver.app().surface_config()->width, 1u);
  EXPECT_EQ(driver.app().surface_config()->height, 1u);
  EXPECT_TRUE(driver.app().redraw_requested());
  // The next frame finds the drawable larger and configures it again.
  driver.settle();
  EXPECT_EQ(driver.app().surface_config()->width, 1632u);
}

TEST(AppLoop, QuitAndCloseAskInTheWindowOnlyWhileJobsRun) {
  auto& home = test::TestHome::get();
  home.reset();
  {
    test::AppDriver driver;
    driver.settle();
    driver.state().quit_requested = true;
    driver.step();
    EXPECT_TRUE(driver.app().exit_requested());
    EXPECT_TRUE(home.calls("zenity").empty());
  }
  // With a job running, each way of quitting asks in the window, which goes
  // on drawing while it waits and takes a press on either button; no program
  // of its own is started for the question.
  test::PaintedTexts painted;
  test::DriverOptions options;
  options.services.draw_main_ui = [&](AppState& state) {
    ImRect const canvas = ui::draw_main_window(state);
    painted.texts.clear();
    painted.add_painted();
    return canvas;
  };
  test::AppDriver driver(std::move(options));
  driver.settle();
  auto release = start_blocking_job(driver.state(), "import");
  auto press_button = [&](std::string const& text) {
    driver.app().request_redraw();
    driver.step();
    auto const r = painted.find(text, true);
    ASSERT_TRUE(r) << text;
    auto const c = r->GetCenter();
    driver.move(static_cast<int>(c.x), static_cast<int>(c.y));
    driver.step();
    driver.press(static_cast<int>(c.x), static_cast<int>(c.y));
    driver.clock().advance(200ms);
    driver.step();
    driver.release(static_cast<int>(c.x), static_cast<int>(c.y));
    driver.step();
    driver.step();
  };
  using Ask = std::function<void()>;
  Ask const asks[] = {[&] { driver.close(); }, [&] { driver.state().quit_requested = true; }};
  for (Ask const& ask : asks) {
    ask();
    driver.step();
    EXPECT_FALSE(driver.app().exit_requested());
    ASSERT_TRUE(driver.state().show_quit_question);
    auto const frames = driver.app().frames_drawn();
    driver.app().request_redraw();
    driver.step();
    EXPECT_GT(driver.app().frames_drawn(), frames) << "the window stops drawing while it asks";
    EXPECT_TRUE(painted.find("Still running: import. Quitting stops it, and its result is not saved."));
    press_button("Cancel");
    EXPECT_FALSE(driver.state().show_quit_question);
    EXPECT_FALSE(driver.app().exit_requested());
  }
  driver.close();
  driver.step();
  press_button("Quit");
  EXPECT_TRUE(driver.app().exit_requested());
  EXPECT_TRUE(home.calls("zenity").empty());
  release->count_down();
}

TEST(AppLoop, AQuitQuestionWhoseJobsEndQuits) {
  test::TestHome::get().reset();
  test::AppDriver driver;
  driver.settle();
  auto release = start_blocking_job(driver.state(), "layout");
  driver.state().quit_requested = true;
  driver.step();
  ASSERT_TRUE(driver.state().show_quit_question);
  EXPECT_FALSE(driver.app().exit_requested());
  release->count_down();
  EXPECT_TRUE(driver.run_until([&] { return driver.app().exit_requested(); }));
}

TEST(AppLoop, IdleWindowDrawsNothingOverMinutes) {
  test::AppDriver driver;
  driver.settle();
  auto const frames = driver.app().frames_drawn();
  for (int i = 0; i < 100; ++i) {
    driver.clock().advance(3s);
    driver.step();
    EXPECT_FALSE(driver.app().wake_at());
  }
  EXPECT_EQ(driver.app().frames_drawn(), frames);
}

TEST(AppLoop, BusyLoopWakesEvery100msAndDrawsOnlyWhenOlder) {
  test::AppDriver driver;
  driver.settle();
  auto release = start_blocking_job(driver.state(), "layout");
  driver.step();
  ASSERT_TRUE(driver.app().wake_at());
  EXPECT_EQ(*driver.app().wake_at() - driver.clock().now(), AppClock::duration(100ms));
  auto const frames = driver.app().frames_drawn();
  driver.clock().advance(50ms);
  driver.step();
  driver.step();
  EXPECT_EQ(driver.app().frames_drawn(), frames);
  driver.clock().advance(60ms);
  driver.step();  // asks for a frame
  driver.step();  // draws it
  EXPECT_EQ(driver.app().frames_drawn(), frames + 1);
  // Hidden: no periodic frames.
  driver.hide();
  driver.step();
  EXPECT_TRUE(driver.app().occluded());
  auto const hidden_frames = driver.app().frames_drawn();
  for (int i = 0; i < 5; ++i) {
    driver.clock().advance(200ms);
    driver.step();
  }
  EXPECT_EQ(driver.app().frames_drawn(), hidden_frames);
  release->count_down();
  EXPECT_TRUE(driver.run_until_jobs_end());
}

TEST(AppFrame, KeepsTheLast240FrameTimes) {
  test::AppDriver driver;
  // A small window keeps the software renderer's frames cheap.
  SDL_SetWindowSize(driver.app().window(), 64, 64);
  driver.settle();
  for (int i = 0; i < 241; ++i) {
    driver.app().request_redraw();
    driver.step();
  }
  EXPECT_EQ(driver.state().frame_times.size(), 240u);
}

TEST(AppFrame, BlackCanvasAndTheGuiWithoutADataset) {
  test::DriverOptions options;
  options.services.draw_main_ui = [](AppState&) {
    PanelFrame frame;
    frame.begin(PanelSpec{"status", PanelSide::Bottom, 28, 28, 28, false, false, {}, {}, IM_COL32(255, 0, 0, 255)});
    ImGui::TextUnformatted("no dataset open");
    frame.end();
    return frame.free_rect();
  };
  test::AppDriver driver(std::move(options));
  driver.settle();
  auto frame = driver.read_frame();
  ASSERT_TRUE(frame);
  ASSERT_EQ(frame->width, 1632u);
  ASSERT_EQ(frame->height, 918u);
  EXPECT_EQ(frame->at(10, 10), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
  EXPECT_EQ(frame->at(800, 450), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
  EXPECT_EQ(frame->at(800, 905), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_NE(driver.painted_texts().find("no dataset open"), std::string::npos) << driver.painted_texts();
  auto rect = driver.panel_rect("status");
  ASSERT_TRUE(rect);
  EXPECT_FLOAT_EQ(rect->Min.y, 890);
}

TEST(AppFrame, EditCommandsAndDroppedFiles) {
  static char buffer[64];
  std::strcpy(buffer, "hello");
  std::vector<fs::path> dropped;
  test::DriverOptions options;
  options.services.draw_main_ui = [&](AppState& state) {
    for (auto const& p : state.dropped_files) dropped.push_back(p);
    ImGui::SetNextWindowPos(ImVec2(100, 100));
    ImGui::SetNextWindowSize(ImVec2(400, 100));
    ImGui::Begin("edit", nullptr, ImGuiWindowFlags_NoTitleBar);
    ImGui::InputText("##field", buffer, sizeof buffer);
    ImGui::End();
    return empty_rect();
  };
  test::AppDriver driver(std::move(options));
  driver.steps(3);
  driver.click(150, 112);
  driver.steps(3);
  ASSERT_TRUE(ImGui::GetIO().WantTextInput);
  // Paste with an empty clipboard adds nothing.
  SDL_SetClipboardText("");
  driver.state().pending_edit_commands.push_back(20);
  driver.app().request_redraw();
  driver.steps(3);
  EXPECT_STREQ(buffer, "hello");
  // Select all, then typing replaces the whole text.
  driver.state().pending_edit_commands.push_back(21);
  driver.app().request_redraw();
  driver.steps(3);
  driver.text("Z");
  driver.steps(3);
  EXPECT_STREQ(buffer, "Z");

  driver.drop("/data/nodes.csv");
  driver.steps(3);
  EXPECT_EQ(dropped, std::vector<fs::path>{"/data/nodes.csv"});
  // Dropped together, both are handed on in one frame as they arrived; the
  // main window opens node files first.
  dropped.clear();
  driver.drop("/data/edges.csv");
  driver.drop("/data/Nodes.CSV.gz");
  driver.steps(3);
  EXPECT_EQ(dropped, (std::vector<fs::path>{"/data/edges.csv", "/data/Nodes.CSV.gz"}));
}

// A key pressed and let go between two frames (a quick Ctrl+Z while a frame
// was slow) is still seen as pressed, once, with the modifiers of its press.
TEST(AppFrame, AKeyTappedBetweenFramesIsSeenPressedOnce) {
  struct Seen {
    bool pressed, down, ctrl;
    bool operator==(Seen const&) const = default;
  };
  std::vector<Seen> seen;
  test::DriverOptions options;
  options.services.draw_main_ui = [&](AppState&) {
    ImGuiIO const& io = ImGui::GetIO();
    seen.push_back({ImGui::IsKeyPressed(SDL_SCANCODE_Z, false), io.KeysDown[SDL_SCANCODE_Z], io.KeyCtrl});
    return empty_rect();
  };
  test::AppDriver driver(std::move(options));
  driver.settle();
  auto frames = [&](int n) {
    seen.clear();
    for (int i = 0; i < n; ++i) {
      driver.app().request_redraw();
      driver.step();
    }
    return seen;
  };

  struct Case {
    char const* what;
    std::function<void()> keys;
    std::vector<Seen> frames;
  };
  Case const cases[] = {
      {"Ctrl+Z, all four events between two frames",
       [&] {
         driver.key(SDLK_LCTRL, true, KMOD_LCTRL);
         driver.key(SDLK_z, true, KMOD_LCTRL);
         driver.key(SDLK_z, false, KMOD_LCTRL);
         driver.key(SDLK_LCTRL, false, KMOD_NONE);
       },
       {{true, true, true}, {false, false, false}, {false, false, false}}},
      {"Z held over two frames",
       [&] {
         driver.key(SDLK_z, true);
         frames(2);
         driver.key(SDLK_z, false);
       },
       {{false, false, false}, {false, false, false}}},
      // The second is let up for a frame, then seen.
      {"two taps, each between its own two frames",
       [&] {
         driver.key(SDLK_z, true);
         driver.key(SDLK_z, false);
         EXPECT_EQ(frames(1), (std::vector<Seen>{{true, true, false}}));
         driver.key(SDLK_z, true);
         driver.key(SDLK_z, false);
       },
       {{false, false, false}, {true, true, false}, {false, false, false}}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    c.keys();
    EXPECT_EQ(frames(static_cast<int>(c.frames.size())), c.frames);
  }

  // While held, the key is down and pressed in its first frame only.
  driver.key(SDLK_z, true);
  EXPECT_EQ(frames(2), (std::vector<Seen>{{true, true, false}, {false, true, false}}));
  driver.key(SDLK_z, false);
  EXPECT_EQ(frames(1), (std::vector<Seen>{{false, false, false}}));
}

// Frames that take their time drawing (a software renderer) and follow one
// another at once: the GUI's clock, which times fades and delays, counts the
// drawing too.
TEST(AppFrame, TheGuiClockRunsFromFrameStartToFrameStart) {
  test::TestHome::get().reset();
  std::vector<double> times;
  test::AppDriver* running = nullptr;
  test::DriverOptions options;
  options.services.draw_main_ui = [&](AppState&) {
    times.push_back(ImGui::GetTime());
    if (running) running->clock().advance(200ms);  // the frame takes 0.2 s
    return empty_rect();
  };
  test::AppDriver driver(std::move(options));
  driver.settle();
  running = &driver;
  times.clear();
  for (int i = 0; i < 6; ++i) {
    driver.app().request_redraw();
    driver.step();
  }
  ASSERT_EQ(times.size(), 6u);
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_NEAR(times[i] - times[i - 1], 0.2, 1e-3) << i;
}

// A person's click on a frame that takes seconds (a large map on the
// software renderer): the pointer comes to the button, presses, lets go
// 0.2 s later and moves on, all while one frame is drawn.
TEST(AppFrame, AClickDuringOneSlowFrameLandsWhereItWasMade) {
  test::TestHome::get().reset();
  int clicks = 0;
  std::function<void()> during_frame;
  std::vector<bool> down_seen;
  test::DriverOptions options;
  options.services.draw_main_ui = [&](AppState&) {
    ImGui::SetNextWindowPos(ImVec2(100, 100));
    ImGui::SetNextWindowSize(ImVec2(300, 200));
    ImGui::Begin("input-probe", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::SetCursorScreenPos(ImVec2(120, 120));
    if (ImGui::Button("probe", ImVec2(80, 30))) ++clicks;
    ImGui::End();
    down_seen.push_back(ImGui::GetIO().MouseDown[0]);
    if (auto slow = std::exchange(during_frame, {})) slow();
    return empty_rect();
  };
  test::AppDriver driver(std::move(options));
  driver.move(380, 280);
  driver.settle();
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) {
      driver.app().request_redraw();
      driver.step();
    }
  };

  struct Case {
    char const* what;
    int expected_clicks;
    std::function<void()> input;
  };
  Case const cases[] = {
      {"move, press, release and move on within the frame", 1,
       [&] {
         driver.move(160, 135);
         driver.press(160, 135);
         driver.release(160, 135);
         driver.move(380, 280);
       }},
      {"a press on the button released elsewhere", 0,
       [&] {
         driver.move(160, 135);
         driver.press(160, 135);
         driver.move(380, 280);
         driver.release(380, 280);
       }},
      {"two clicks within the frame", 2,
       [&] {
         driver.move(160, 135);
         for (int i = 0; i < 2; ++i) {
           driver.press(160, 135);
           driver.release(160, 135);
         }
         driver.move(380, 280);
       }},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    clicks = 0;
    during_frame = [&] {
      driver.clock().advance(3s);
      c.input();
    };
    frames(1);  // the slow frame, during which the events come
    down_seen.clear();
    frames(8);
    EXPECT_EQ(clicks, c.expected_clicks);
    // Each press is seen down in a frame of its own: as many presses as
    // were made (a press moved away from the button is held while it moves).
    int presses = 0;
    for (std::size_t i = 0; i < down_seen.size(); ++i) presses += down_seen[i] && (i == 0 || !down_seen[i - 1]);
    EXPECT_EQ(presses, c.expected_clicks == 0 ? 1 : c.expected_clicks);
    EXPECT_FALSE(down_seen.back());
  }
}

// A person's drag over a frame that takes seconds: the pointer presses,
// moves 120 px over a second and lets go at once, and the motions and the
// release all arrive while one frame is drawn. The drag moves as far as
// the hand did, for what pans by the pointer's motion (the canvas) and for
// what follows its position (a slider), however the events fall into the
// slow frames.
TEST(AppFrame, ADragDuringSlowFramesMovesAsFarAsThePointer) {
  test::TestHome::get().reset();
  float panned = 0.0f;
  float slider = 0.0f;
  std::function<void()> during_frame;
  test::DriverOptions options;
  options.services.draw_main_ui = [&](AppState&) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800, 400));
    ImGui::Begin("drag-probe", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    // As the canvas pans: the pointer's motion while held, from the frame
    // after the press on.
    ImGui::SetCursorScreenPos(ImVec2(100, 50));
    ImGui::InvisibleButton("pan", ImVec2(400, 150));
    if (ImGui::IsItemActive() && !ImGui::IsItemActivated()) panned += ImGui::GetIO().MouseDelta.x;
    // 400 px wide for 0..400, so that a pixel is a unit.
    ImGui::SetCursorScreenPos(ImVec2(100, 250));
    ImGui::PushItemWidth(400);
    ImGui::SliderFloat("##slider", &slider, 0.0f, 400.0f);
    ImGui::PopItemWidth();
    ImGui::End();
    if (auto slow = std::exchange(during_frame, {})) slow();
    return empty_rect();
  };
  test::AppDriver driver(std::move(options));
  driver.settle();
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) {
      driver.app().request_redraw();
      driver.step();
    }
  };
  // Twelve motions of 10 px from `x`, then the release where they ended.
  auto const drag = [&](int x, int y, bool release) {
    for (int i = 1; i <= 12; ++i) driver.move(x + 10 * i, y);
    if (release) driver.release(x + 120, y);
  };
  enum class Split { FrameEach, PressThenRest, AllInOneFrame, MotionsThenRelease };
  struct Case {
    char const* what;
    Split split;
  };
  // The first, each event in a quick frame of its own, is what the hand did.
  Case const cases[] = {
      {"each event in a frame of its own", Split::FrameEach},
      {"press in one slow frame, motions and release in the next", Split::PressThenRest},
      {"press, motions and release in one slow frame", Split::AllInOneFrame},
      {"motions in one slow frame, release in the next", Split::MotionsThenRelease},
  };
  struct Target {
    char const* what;
    int x, y;
    float const* moved;
  };
  // The slider's handle starts at 0, at its left end.
  Target const targets[] = {{"pan area", 200, 120, &panned}, {"slider", 104, 260, &slider}};
  for (auto const& t : targets) {
    std::optional<float> by_hand;
    for (auto const& c : cases) {
      SCOPED_TRACE(std::string(t.what) + ": " + c.what);
      panned = 0.0f;
      slider = 0.0f;
      driver.move(t.x, t.y);
      frames(2);
      float const start = *t.moved;
      auto slow = [&](std::function<void()> input) {
        during_frame = [&driver, input] {
          driver.clock().advance(2400ms);
          input();
        };
        frames(1);
      };
      switch (c.split) {
        case Split::FrameEach:
          driver.press(t.x, t.y);
          frames(1);
          for (int i = 1; i <= 12; ++i) {
            driver.move(t.x + 10 * i, t.y);
            frames(1);
          }
          driver.release(t.x + 120, t.y);
          break;
        case Split::PressThenRest:
          slow([&] { driver.press(t.x, t.y); });
          slow([&] { drag(t.x, t.y, true); });
          break;
        case Split::AllInOneFrame:
          slow([&] {
            driver.press(t.x, t.y);
            drag(t.x, t.y, true);
          });
          break;
        case Split::MotionsThenRelease:
          slow([&] { driver.press(t.x, t.y); });
          slow([&] { drag(t.x, t.y, false); });
          slow([&] { driver.release(t.x + 120, t.y); });
          break;
      }
      frames(6);
      float const moved = *t.moved - start;
      if (!by_hand) by_hand = moved;
      // A slider's grab takes a few pixels of its width: 120 px of pointer
      // are a little more than 120 of its units.
      EXPECT_NEAR(moved, 120.0f, t.moved == &panned ? 0.5f : 8.0f);
      EXPECT_NEAR(moved, *by_hand, 0.5f);
      EXPECT_FALSE(ImGui::GetIO().MouseDown[0]) << "the release was taken in";
    }
  }
}

TEST(AppScreenshot, TakenOnceAlsoFromAHiddenWindow) {
  auto const dir = test::TestHome::get().root() / "shots";
  fs::create_directories(dir);
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "hidden" : "shown");
    fs::path const shot = dir / (hidden ? "hidden.png" : "shown.png");
    test::DriverOptions options;
    options.screenshot_path = shot;
    options.screenshot_after = 0.5;
    test::AppDriver driver(std::move(options));
    if (hidden) driver.hide();
    driver.settle();
    EXPECT_FALSE(fs::exists(shot)) << "taken before it was due";
    // Pending: the loop keeps waking every 100 ms.
    ASSERT_TRUE(driver.app().wake_at());
    EXPECT_TRUE(driver.run_until(
        [&] {
          driver.clock().advance(100ms);
          return fs::exists(shot);
        }));
    EXPECT_EQ(driver.app().occluded(), hidden);
    EXPECT_FALSE(driver.app().screenshot_path());
    fs::remove(shot);
    for (int i = 0; i < 10; ++i) {
      driver.clock().advance(100ms);
      driver.app().request_redraw();
      driver.step();
    }
    EXPECT_FALSE(fs::exists(shot)) << "a second screenshot";
    EXPECT_FALSE(driver.app().wake_at());
  }
}

}  // namespace
}  // namespace orbel::app
