#pragma once
// The real application on a real window under the private X server, with
// the test's services and a manual clock. `step` runs one loop pass through
// the program's own callbacks; events are injected into SDL's queue.
#include <SDL.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/app.hpp"
#include "app/state/clock.hpp"

namespace orbel::test {

struct Frame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // top-down rows
  std::array<std::uint8_t, 4> at(std::uint32_t x, std::uint32_t y) const {
    std::size_t const i = (static_cast<std::size_t>(y) * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
};

// Light pixels (text, the logo, the sheet's pictures) in the window's middle,
// away from the top bar and the status bar, which show in any frame.
inline std::size_t middle_light_pixels(Frame const& f) {
  std::size_t n = 0;
  for (std::uint32_t y = f.height / 6; y < f.height * 5 / 6; ++y)
    for (std::uint32_t x = f.width / 4; x < f.width * 3 / 4; ++x) {
      auto const p = f.at(x, y);
      if (p[0] > 150 && p[1] > 150 && p[2] > 150) ++n;
    }
  return n;
}

struct DriverOptions {
  app::ShellServices services;
  std::optional<std::string> start_path;
  std::optional<std::filesystem::path> screenshot_path;
  double screenshot_after = 0.0;
  bool copy_from = true;
  std::optional<std::string> script;  // as ORBEL_SCRIPT gives it
  std::optional<std::filesystem::path> program;  // where resources are searched
};

class AppDriver {
 public:
  explicit AppDriver(DriverOptions options = {});
  ~AppDriver();

  app::App& app() { return *app_; }
  app::AppState& state() { return *app_->state(); }
  app::ManualClock& clock() { return *clock_; }

  // One pass of the loop without waiting.
  void step();
  // A wait is never bounded by a count of passes: on a loaded machine a job
  // thread that was released may not run before thousands of passes that do
  // not wait. After the first few passes each pass rests a millisecond, so
  // that the threads a wait is for get the CPU. Its default limit only ends a
  // wait that hangs: it is as long as the test runner allows a test (ten
  // minutes) less time to report, so a slow or loaded machine that still
  // makes progress is never failed by it.
  static constexpr std::chrono::milliseconds kWaitLimit{std::chrono::minutes(9)};

  // Steps until `done` holds, for at most `limit`; whether it held.
  bool run_until(std::function<bool()> const& done, std::chrono::milliseconds limit = kWaitLimit);
  // Steps until no job of the state runs, for at most `limit`.
  bool run_until_jobs_end(std::chrono::milliseconds limit = kWaitLimit);
  // The same as run_until, asking for a frame before each pass (background
  // results show only in a drawn frame).
  bool redraw_until(std::function<bool()> const& done, std::chrono::milliseconds limit = kWaitLimit);
  void steps(int n) {
    for (int i = 0; i < n; ++i) step();
  }
  // Passes of the program's own loop that sleep as it sleeps, with no input
  // from the test, until `done` holds after a pass (checked before the pass
  // sleeps); whether it did within `limit`. A loop that nobody wakes would
  // sleep for ever: a watchdog wakes it after a minute of sleep and the wait
  // ends as failed (`stalled` says so).
  bool wait_until(std::function<bool()> const& done, std::chrono::milliseconds limit = kWaitLimit);
  bool stalled() const { return stalled_; }
  // One pass that draws a frame, as a person's look at the window.
  void drawn_step();
  // Drawn passes until the window has taken in every input so far: SDL's
  // queue is empty after a drawn frame (a hovered animation may keep asking
  // for frames; the input is still taken in). False after `limit`.
  bool take_in_input(std::chrono::milliseconds limit = kWaitLimit);
  // Steps until nothing asks for another frame, at most `limit` passes. This
  // is no wait for another thread (a hovered animation asks for frames for
  // ever, so it must end by itself): to wait for a job, use run_until.
  void settle(int limit = 50);
  // Installs the workspace on a window and canvas of `size` pixels, steps
  // until its first packet arrives and then until the frame is drawn; false
  // when no packet came.
  bool draw_workspace(app::Workspace workspace, std::array<float, 2> size);

  void push(SDL_Event event);
  void move(int x, int y);
  void press(int x, int y, std::uint8_t button = SDL_BUTTON_LEFT);
  void release(int x, int y, std::uint8_t button = SDL_BUTTON_LEFT);
  void click(int x, int y);
  // One frame after the driven clock moves on by `later`.
  void frame(std::chrono::milliseconds later = std::chrono::milliseconds(20));
  // A press held for `hold` at (x, y), with frames on each side, as a person
  // clicks on a driven clock.
  void held_click(int x, int y, std::chrono::milliseconds hold = std::chrono::milliseconds(180));
  void wheel(int dy);
  void key(SDL_Keycode key, bool down, std::uint16_t mod = 0);
  void text(std::string const& text);
  void drop(std::filesystem::path const& path);
  void window_event(std::uint8_t kind, int data1 = 0, int data2 = 0);
  void resize(int w, int h) { window_event(SDL_WINDOWEVENT_SIZE_CHANGED, w, h); }
  // Hides or shows the real window; the window system's own events follow.
  void hide();
  void show();
  void close() { window_event(SDL_WINDOWEVENT_CLOSE); }

  // The texts the last frame painted.
  std::string const& painted_texts() const { return app_->painted_texts(); }
  // The last frame through the screenshot's copy path.
  std::optional<Frame> read_frame();
  // A GUI window's rectangle by name, in points.
  std::optional<ImRect> panel_rect(std::string const& name);

 private:
  std::shared_ptr<app::ManualClock> clock_;
  std::unique_ptr<app::App> app_;
  bool stalled_ = false;
};

}  // namespace orbel::test
