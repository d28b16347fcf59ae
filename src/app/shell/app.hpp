#pragma once
// The application handler: the window, the GPU, the GUI and the central
// state, and the loop's callbacks over them. One pass of the loop drains the
// queued events, draws a requested frame, runs the per-wake-up work and
// decides when to wake next; the program's loop and the test driver run the
// same passes.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/services.hpp"
#include "app/shell/window_rules.hpp"
#include "app/state/app_state.hpp"
#include "app/shell/settling_windows.hpp"
#include "app/state/clock.hpp"

namespace orbel::app {

// The kinds of the loop's user event.
// `JobResult`: a background thread queued a message for the UI thread; the
// pass that follows drains it.
enum class UserEventKind : std::int32_t { Accessibility = 0, AgentCall = 1, JobResult = 2, DialogAnswer = 3 };

struct SurfaceConfig {
  SurfaceFormat format = SurfaceFormat::Rgba8Unorm;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  bool copy_from = true;  // the default framebuffer can be read and blitted
};

struct Graphics;

struct AppOptions {
  ClockHandle clock = steady_clock_handle();
  ShellServices services;
  std::optional<std::string> start_path;  // bytes
  std::optional<std::filesystem::path> screenshot_path;
  double screenshot_after = 3.0;
  // Script text queued once the start path is opened (ORBEL_SCRIPT, bytes).
  std::optional<std::string> script;
  // Ends the process after the automated screenshot; std::quick_exit(0)
  // by default, since job threads may still run.
  std::function<void()> exit_process;
  // Where resources are searched; the running program when none.
  std::optional<std::filesystem::path> program;
  // Creates the window hidden and keeps it hidden (tests that draw without
  // showing anything).
  bool keep_hidden = false;
  // Keeps the texts painted by each frame (`painted_texts`), for tests.
  bool record_painted_texts = false;
  // The frame can be copied from, so the glass pass exists.
  bool copy_from = true;
};

class App {
 public:
  explicit App(AppOptions options);
  ~App();
  App(App const&) = delete;
  App& operator=(App const&) = delete;

  // The first resume builds everything; a later one does nothing. Start-up
  // failures end the process with their report.
  void on_resumed();
  void handle_event(SDL_Event const& event);
  void about_to_wait();
  void draw_frame();

  // One pass of the loop. With `wait`, blocks until the next event or the
  // wake-up time when nothing asked for a frame.
  void pass(bool wait);
  // The waiting part of a pass: until the next event, or the wake-up time
  // when one is set; not at all when a frame or the exit was asked for.
  void sleep();

  void request_redraw() { redraw_requested_ = true; }
  bool redraw_requested() const { return redraw_requested_; }
  bool exit_requested() const { return exit_requested_; }
  std::optional<AppClock::time_point> wake_at() const { return wake_at_; }

  AppState* state() { return state_.get(); }
  Graphics* graphics() { return gfx_.get(); }
  SDL_Window* window() const;
  ImGuiContext* gui_context() const;
  gpu::GpuContext const* gpu() const;
  SurfaceConfig const* surface_config() const;
  std::uint32_t user_event_type() const { return user_event_; }
  bool occluded() const { return occluded_; }
  AppClock::time_point last_frame_at() const { return last_frame_at_; }
  std::uint64_t frames_drawn() const { return frames_drawn_; }
  // Frames that drew the map's edges and nodes (the others copied the last).
  std::uint64_t maps_drawn() const { return maps_drawn_; }
  std::optional<std::filesystem::path> const& screenshot_path() const { return screenshot_path_; }
  // The texts the last frame painted, when recording was asked for.
  std::string const& painted_texts() const { return painted_texts_; }
  ClockHandle const& clock() const { return clock_; }

  // The last frame as top-down RGBA rows (alpha 255) through the same copy
  // path as the screenshot; none before the first frame.
  std::optional<std::vector<std::uint8_t>> read_frame(std::uint32_t& width, std::uint32_t& height);

  // Posts a user event of `kind`; safe from any thread.
  void post_user_event(UserEventKind kind) const;

 private:
  // `started_job`: the frame's panels started a job, whose result shows only
  // in a later frame.
  bool screenshot_due(bool started_job) const;
  bool busy_job() const;
  // Quits at once when no job runs; else asks in the window, which goes on
  // drawing until the question is answered.
  void ask_to_quit();
  void configure_surface(std::uint32_t width, std::uint32_t height);
  void apply_edit_commands();
  void update_gui_input();
  void feed_input();
  void take_screenshot(std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height);

  ClockHandle clock_;
  ShellServices services_;
  AppOptions options_;
  std::unique_ptr<Graphics> gfx_;
  std::unique_ptr<AppState> state_;
  std::optional<std::string> start_path_;
  std::optional<std::filesystem::path> screenshot_path_;
  AppClock::time_point screenshot_not_before_;
  // At the last frame's job drain: a job or packet counted finished there
  // had its results drained.
  bool jobs_busy_at_drain_ = false;
  std::uint64_t packets_at_drain_ = 0;
  AppClock::time_point last_frame_at_;
  AppClock::time_point frame_began_at_{};
  AppClock::time_point gui_clock_at_{};  // the start of the last frame, for the GUI's clock
  std::optional<AppClock::time_point> wake_at_;
  // When the last frame's panels asked for the next one, if they did.
  std::optional<AppClock::time_point> repaint_at_;
  // A wake-up for queued job messages is in the event queue and not yet
  // followed by a drain.
  std::shared_ptr<std::atomic<bool>> result_wake_pending_ = std::make_shared<std::atomic<bool>>(false);
  std::uint32_t user_event_ = 0;
  std::uint64_t frames_drawn_ = 0;
  std::uint64_t maps_drawn_ = 0;
  bool occluded_ = false;
  bool redraw_requested_ = false;
  bool followed_up_ = false;  // the last frame was drawn for a change in the one before
  SettlingFrames settling_frames_;
  bool exit_requested_ = false;
  bool resumed_ = false;
  // Input bookkeeping for the GUI: whether input arrived this frame or the
  // one before (the toolkit settles over two frames), the pointer position
  // and buttons as the events fed so far say.
  int input_frames_ = 0;
  ImVec2 pointer_{-FLT_MAX, -FLT_MAX};
  // The window system reports where a resting pointer is when the window
  // comes to lie under it (its motion after an enter): the pointer is
  // nowhere for the window until it moves from there or presses.
  bool pointer_resting_ = false;
  std::optional<ImVec2> rest_place_;
  bool buttons_[5] = {};
  // Pointer, button, wheel, key and text events in their order of arrival,
  // waiting for the frame that feeds them to the toolkit (`feed_input`).
  std::deque<SDL_Event> input_queue_;
  std::vector<SDL_Scancode> edit_keys_down_;
  std::string painted_texts_;
};

// The window-move hit test: draggable only while the state's flag holds.
SDL_HitTestResult window_hit_test(bool window_move_enabled);

// The main routine: version switch, logging, start path, back end, the loop.
// Returns the process's exit status.
int run_main(int argc, char** argv, ShellServices services);

}  // namespace orbel::app
