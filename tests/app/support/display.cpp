/*
 * Starts one Xvfb for the process, learns its display number through a pipe and points the
 * environment at it. The outcome, name or error, stays in a static Server, so a failed start is
 * reported to each later caller of private_display and not tried again. SDL is initialised only
 * after the environment is set, because its X11 driver reads DISPLAY.
 */
#include "app/support/display.hpp"

#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace orbel::test {
namespace {

struct Server {
  pid_t pid = -1;
  std::string name;
  std::string error;
  ~Server() {
    // Without the guard, a pid of -1 would make kill signal every process it may reach.
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

Server& server() {
  static Server s;
  static std::once_flag once;
  std::call_once(once, [] {
    int fds[2];
    if (::pipe(fds) != 0) {
      s.error = "pipe failed";
      return;
    }
    // The child inherits the pipe's write end under the same number, so Xvfb can be told it as
    // text.
    std::string const fd_text = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd_text, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    int const rc = ::posix_spawnp(&s.pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
      s.error = "Xvfb could not be started";
      // A failed spawn leaves the pid unspecified, and the destructor must not signal it.
      s.pid = -1;
      ::close(fds[0]);
      return;
    }
    // Our write end is closed by now, so a server that dies early ends the read instead of
    // blocking it. A reply of 99 and a newline becomes ":99".
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) {
      s.error = "Xvfb reported no display";
      return;
    }
    s.name = ":" + number;
  });
  return s;
}

}  // namespace

std::string private_display() {
  Server& s = server();
  if (s.name.empty()) {
    ADD_FAILURE() << "no private X server: " << s.error;
    return {};
  }
  ::setenv("DISPLAY", s.name.c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  ::unsetenv("WAYLAND_SOCKET");
  return s.name;
}

void init_sdl_video() {
  static std::once_flag once;
  std::call_once(once, [] {
    private_display();
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) ADD_FAILURE() << "SDL_Init: " << SDL_GetError();
  });
}

}  // namespace orbel::test
