#pragma once
// What a window of the private X server shows, read from the server as a
// person would see it (not through the program), and a pointer parked by a
// helper process: the server puts the pointer back where it was when the
// client that moved it disconnects, so the mover stays until the test ends.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/support/app_driver.hpp"

namespace orbel::test {

// The window's pixels (RGBA, alpha 255, top-down rows); none when the window
// is gone or not mapped. `window` is the server's id, as xdotool prints it.
std::optional<Frame> grab_window(std::string const& display, unsigned long window);

// Writes a grab as PNG; false when it could not be written.
bool save_grab(Frame const& frame, std::filesystem::path const& path);

// A program the test started with an argument vector, killed (and reaped)
// when it goes out of scope unless it has ended.
class ChildProgram {
 public:
  explicit ChildProgram(std::vector<std::string> args);
  ~ChildProgram();
  ChildProgram(ChildProgram const&) = delete;
  ChildProgram& operator=(ChildProgram const&) = delete;
  bool started() const { return pid_ > 0; }
  // Sends `sig` while it has not been reaped; whether it was sent.
  bool send(int sig) const;
  // Waits up to `limit` (real time) for it to end; its exit status, or none.
  std::optional<int> wait_exit(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// The pointer moved to (x, y) of the screen and kept there while the
// returned helper lives.
std::unique_ptr<ChildProgram> park_pointer(int x, int y);

// xdotool with `args`; whether it succeeded.
bool xdotool(std::vector<std::string> const& args);

// The id of the first window whose name matches `pattern`, waiting for it up
// to `seconds` of real time.
std::optional<unsigned long> find_window(std::string const& pattern, int seconds);

}  // namespace orbel::test
