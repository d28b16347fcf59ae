/*
 * Runs the whole application inside the test process and steers it from the test's thread. The
 * input methods only queue an event, so nothing happens until a later pass takes it in; click,
 * held_click and the draw helpers run those passes themselves. Waiting comes in two forms:
 * run_until and its variants poll with passes that never sleep, while wait_until sleeps as the
 * program does and so also proves that something wakes the loop. SDL's queue belongs to the
 * process, which is why both ends of a driver's life flush it.
 */
#include "app/support/app_driver.hpp"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "app/jobs/job_list.hpp"
#include "app/support/display.hpp"
#include "app/support/test_home.hpp"

namespace orbel::test {

AppDriver::AppDriver(DriverOptions options) : clock_(std::make_shared<app::ManualClock>()) {
  TestHome::get();
  init_sdl_video();
  // Events left from an earlier driver must not reach this one.
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  app::AppOptions o;
  // The driver keeps its own share of the clock, so frame() moves the very time the application
  // was given.
  o.clock = clock_;
  o.services = std::move(options.services);
  o.start_path = std::move(options.start_path);
  o.screenshot_path = std::move(options.screenshot_path);
  o.screenshot_after = options.screenshot_after;
  o.record_painted_texts = true;
  o.copy_from = options.copy_from;
  o.script = std::move(options.script);
  o.program = std::move(options.program);
  // A real exit would end the test process and the tests still to run, so reaching it is recorded
  // as a failure instead.
  o.exit_process = [] { ADD_FAILURE() << "the automated exit ran inside the test process"; };
  app_ = std::make_unique<app::App>(std::move(o));
  app_->on_resumed();
}

AppDriver::~AppDriver() {
  // The application goes before the flush, so events queued while it shuts down are dropped too.
  app_.reset();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

void AppDriver::step() { app_->pass(false); }

namespace {
// Rests between the passes of a wait once the first few have not ended it.
void rest_after(int pass) {
  // Passes 0 to 15 run back to back; from pass 16 on each one rests.
  if (pass >= 16) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
}  // namespace

bool AppDriver::run_until(std::function<bool()> const& done, std::chrono::milliseconds limit) {
  auto const until = std::chrono::steady_clock::now() + limit;
  for (int pass = 0;; ++pass) {
    // Checked before the time limit, so a condition that already holds needs no pass, and one met
    // by the last pass counts even if that pass overran.
    if (done()) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    step();
    rest_after(pass);
  }
}

bool AppDriver::run_until_jobs_end(std::chrono::milliseconds limit) {
  return run_until([&] { return !app::any_job_running(state().job_list); }, limit);
}

bool AppDriver::redraw_until(std::function<bool()> const& done, std::chrono::milliseconds limit) {
  return run_until(
      [&] {
        // run_until evaluates this just before each pass, so every pass starts with a frame asked
        // for.
        app_->request_redraw();
        return done();
      },
      limit);
}

bool AppDriver::wait_until(std::function<bool()> const& done, std::chrono::milliseconds limit) {
  auto const until = std::chrono::steady_clock::now() + limit;
  // Guards passes and finished, and stalled_ while the watchdog lives.
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t passes = 0;
  bool finished = false;
  stalled_ = false;
  // Wakes the loop when one pass has slept for a minute: the program would
  // then sleep until the user moved the pointer.
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    while (!finished) {
      // A changed count means the loop came back from its sleep, so the minute starts again for
      // the next pass.
      std::uint64_t const seen = passes;
      if (changed.wait_for(lock, std::chrono::minutes(1), [&] { return finished || passes != seen; })) continue;
      stalled_ = true;
      // An event type of its own, which the program ignores.
      static Uint32 const kWatchdogEvent = SDL_RegisterEvents(1);
      // The lock is held from setting stalled_ until the wait below, so the woken loop cannot read
      // the flag too early.
      SDL_Event e{};
      e.type = kWatchdogEvent;
      SDL_PushEvent(&e);
      // Waits for the loop to answer, so one stall sends one event.
      changed.wait(lock, [&] { return finished || passes != seen; });
    }
  });
  bool held = false;
  while (std::chrono::steady_clock::now() <= until) {
    app_->pass(false);
    // Tested before sleeping, because once the condition holds there may be nothing left to wake
    // the loop.
    if (done()) {
      held = true;
      break;
    }
    app_->sleep();
    std::lock_guard lock(mutex);
    ++passes;
    changed.notify_all();
    if (stalled_) break;
  }
  {
    std::lock_guard lock(mutex);
    // Set under the mutex: otherwise the watchdog could test its predicate, miss the notification
    // and keep join waiting.
    finished = true;
  }
  changed.notify_all();
  watchdog.join();
  return held;
}

void AppDriver::drawn_step() {
  app_->request_redraw();
  step();
}

bool AppDriver::take_in_input(std::chrono::milliseconds limit) {
  auto const until = std::chrono::steady_clock::now() + limit;
  for (int pass = 0; std::chrono::steady_clock::now() <= until; ++pass) {
    drawn_step();
    SDL_PumpEvents();
    // With no buffer, SDL_PeepEvents only counts the queued events and removes none; the pump
    // before it brings in what the window system has sent.
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) <= 0) return true;
    rest_after(pass);
  }
  return false;
}

// Gives up silently after limit passes, so a return does not prove that the application is idle.
void AppDriver::settle(int limit) {
  for (int i = 0; i < limit; ++i) {
    step();
    if (!app_->redraw_requested()) {
      SDL_PumpEvents();
      if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) <= 0) return;
    }
  }
}

bool AppDriver::draw_workspace(app::Workspace workspace, std::array<float, 2> size) {
  auto& s = state();
  s.window_size = size;
  s.canvas_size = size;
  s.workspace = std::move(workspace);
  app_->request_redraw();
  // The packet comes from the builder's thread, however long a loaded machine
  // makes it take; its message wakes the loop, as it wakes the program.
  if (!wait_until([&] { return s.workspace->packet != nullptr; })) return false;
  // The wait can end on a pass that drew before the packet was there, so one more frame is
  // requested to show it.
  app_->request_redraw();
  settle();
  return true;
}

// SDL copies the event into its queue, so passing a local one is fine.
void AppDriver::push(SDL_Event event) { SDL_PushEvent(&event); }

namespace {
std::uint32_t window_id(app::App& a) { return SDL_GetWindowID(a.window()); }
}  // namespace

void AppDriver::move(int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = window_id(*app_);
  e.motion.x = x;
  e.motion.y = y;
  push(e);
}

namespace {
SDL_Event button_event(app::App& a, int x, int y, std::uint8_t button, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = window_id(a);
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  // Always a single click, however quickly presses follow each other.
  e.button.clicks = 1;
  e.button.x = x;
  e.button.y = y;
  return e;
}
}  // namespace

void AppDriver::press(int x, int y, std::uint8_t button) { push(button_event(*app_, x, y, button, true)); }
void AppDriver::release(int x, int y, std::uint8_t button) { push(button_event(*app_, x, y, button, false)); }

// Each event gets its own pass, so the hover, the press and the release are seen one after
// another. The driven clock is not advanced; held_click is for code that measures time.
void AppDriver::click(int x, int y) {
  move(x, y);
  step();
  press(x, y);
  step();
  release(x, y);
  step();
}

void AppDriver::frame(std::chrono::milliseconds later) {
  // The clock moves first, so the pass already sees the new time.
  clock().advance(later);
  app().request_redraw();
  step();
}

// With the default hold the press is taken in at 40 ms and the release at 240 ms, since the frame
// after the release adds its own 20 ms to the 180.
void AppDriver::held_click(int x, int y, std::chrono::milliseconds hold) {
  move(x, y);
  frame();
  press(x, y);
  frame();
  frame(hold);
  release(x, y);
  frame();
  frame();
}

void AppDriver::wheel(int dy) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = window_id(*app_);
  e.wheel.y = dy;
  push(e);
}

void AppDriver::key(SDL_Keycode key, bool down, std::uint16_t mod) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = window_id(*app_);
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  // The modifiers travel in this event alone; SDL's own modifier state does not change.
  e.key.keysym.mod = mod;
  push(e);
}

void AppDriver::text(std::string const& text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = window_id(*app_);
  // The event starts zeroed and the last byte is never written, so the text stays terminated; what
  // does not fit is cut off.
  std::strncpy(e.text.text, text.c_str(), sizeof e.text.text - 1);
  push(e);
}

void AppDriver::drop(std::filesystem::path const& path) {
  SDL_Event e{};
  e.type = SDL_DROPFILE;
  e.drop.windowID = window_id(*app_);
  // SDL2 has the receiver free this string with SDL_free, so it must come from SDL's allocator.
  e.drop.file = SDL_strdup(path.c_str());
  push(e);
}

void AppDriver::window_event(std::uint8_t kind, int data1, int data2) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = window_id(*app_);
  e.window.event = kind;
  e.window.data1 = data1;
  e.window.data2 = data2;
  push(e);
}

void AppDriver::hide() {
  // The window system's events of the earlier showing come first.
  settle();
  SDL_HideWindow(app_->window());
  step();
}

void AppDriver::show() {
  SDL_ShowWindow(app_->window());
  step();
}

std::optional<Frame> AppDriver::read_frame() {
  Frame f;
  auto pixels = app_->read_frame(f.width, f.height);
  if (!pixels) return std::nullopt;
  f.rgba = std::move(*pixels);
  return f;
}

std::optional<ImRect> AppDriver::panel_rect(std::string const& name) {
  // Window lookup uses the current context, which a test's own GUI context may have replaced.
  // ImGui also remembers windows it no longer draws, so a rectangle does not prove that the panel
  // is showing.
  ImGui::SetCurrentContext(app_->gui_context());
  ImGuiWindow* w = ImGui::FindWindowByName(name.c_str());
  if (!w) return std::nullopt;
  return w->Rect();
}

}  // namespace orbel::test
