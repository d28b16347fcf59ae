/*
 * Lets a test handle a program on an X display from outside: start it, find its window, send it
 * input and copy the window's pixels. Capture talks to Xlib directly, while pointer, input and
 * window search go through the xdotool program. ChildProgram owns one spawned process and kills it
 * on destruction unless wait_exit() has already collected it; park_pointer() relies on that to end
 * its helper when the caller drops the result.
 */
#include "app/support/window_grab.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <memory>
#include <thread>

#include "core/png_writer.hpp"
#include "core/process.hpp"

// Last: Xlib defines macros (Status, None, Bool) that the project's headers
// use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace orbel::test {

std::optional<Frame> grab_window(std::string const& display_name, unsigned long window) {
  std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(display_name.c_str()), &XCloseDisplay);
  if (!display) return std::nullopt;
  // A window that is gone raises an X error; the default handler would end
  // the test process.
  auto* const previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  XWindowAttributes attrs{};
  std::optional<Frame> out;
  // XGetImage fails with an X error on a window that is not viewable, so the map state is checked
  // first.
  if (XGetWindowAttributes(display.get(), window, &attrs) && attrs.map_state == IsViewable && attrs.width > 0 &&
      attrs.height > 0) {
    if (XImage* image = XGetImage(display.get(), window, 0, 0, static_cast<unsigned>(attrs.width),
                                  static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap)) {
      Frame f;
      f.width = static_cast<std::uint32_t>(attrs.width);
      f.height = static_cast<std::uint32_t>(attrs.height);
      f.rgba.resize(static_cast<std::size_t>(f.width) * f.height * 4);
      for (std::uint32_t y = 0; y < f.height; ++y)
        for (std::uint32_t x = 0; x < f.width; ++x) {
          unsigned long const p = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
          std::size_t const i = (static_cast<std::size_t>(y) * f.width + x) * 4;
          // The mask picks a channel's bits and its count of trailing zeros shifts them down: with
          // a green mask of 0xFF00, pixel 0x123456 gives 0x3400, shifted by 8 to 0x34.
          f.rgba[i] = static_cast<std::uint8_t>((p & image->red_mask) >> __builtin_ctzl(image->red_mask));
          f.rgba[i + 1] = static_cast<std::uint8_t>((p & image->green_mask) >> __builtin_ctzl(image->green_mask));
          f.rgba[i + 2] = static_cast<std::uint8_t>((p & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
          f.rgba[i + 3] = 255;
        }
      XDestroyImage(image);
      out = std::move(f);
    }
  }
  // X errors arrive asynchronously; waiting for the server here lets pending ones reach the silent
  // handler before the previous one returns.
  XSync(display.get(), False);
  XSetErrorHandler(previous);
  return out;
}

bool save_grab(Frame const& frame, std::filesystem::path const& path) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  return core::encode_png(path, frame.width, frame.height, core::PngColour::Rgba, frame.rgba).has_value();
}

ChildProgram::ChildProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  // The pointers refer to the strings in args, which is taken by value and so outlives the spawn
  // call. argv[0] must be a path, because posix_spawn does not search PATH.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
}

ChildProgram::~ChildProgram() {
  if (pid_ <= 0 || reaped_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

// Once the child is reaped the system may give its number to another process, so no signal is sent
// after that.
bool ChildProgram::send(int sig) const { return pid_ > 0 && !reaped_ && ::kill(pid_, sig) == 0; }

std::optional<int> ChildProgram::wait_exit(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return std::nullopt;
  auto const until = std::chrono::steady_clock::now() + limit;
  while (!reaped_) {
    int status = 0;
    pid_t const r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      // An exit code is returned as it is, and death by a signal as -1. Empty means still running
      // at the limit, never started, or already collected by an earlier call.
      return WIFEXITED(status) ? std::optional(WEXITSTATUS(status)) : std::optional(-1);
    }
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

std::unique_ptr<ChildProgram> park_pointer(int x, int y) {
  // The chained sleep keeps xdotool running for up to an hour after the move.
  auto mover = std::make_unique<ChildProgram>(std::vector<std::string>{
      "/usr/bin/xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "3600"});
  // Moved once the location reads back.
  auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The closing space makes the match exact: without it, a wanted y:10 would also accept y:100.
  std::string const want = "x:" + std::to_string(x) + " y:" + std::to_string(y) + " ";
  while (std::chrono::steady_clock::now() < until) {
    auto where = core::run_program_io("/usr/bin/xdotool", std::vector<std::string>{"getmouselocation"});
    if (where && where->out.starts_with(want)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return mover;
}

bool xdotool(std::vector<std::string> const& args) {
  auto run = core::run_program_io("/usr/bin/xdotool", args);
  return run && run->exit.success();
}

std::optional<unsigned long> find_window(std::string const& pattern, int seconds) {
  // With --sync, xdotool blocks until a window matches, so timeout bounds the wait; running out of
  // time gives a failing exit status and an empty result.
  auto const found = core::run_program_io(
      "/usr/bin/timeout",
      std::vector<std::string>{std::to_string(seconds), "/usr/bin/xdotool", "search", "--sync", "--name", pattern});
  if (!found || !found->exit.success()) return std::nullopt;
  try {
    // Several windows may match, one number per line, and the first is taken. Output that is not a
    // number makes stoul throw, which also gives an empty result.
    return std::stoul(found->out.substr(0, found->out.find('\n')));
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace orbel::test
