// orbel-fake-window [--profile NAME]: a test-only stand-in for an Orbel
// window with agent access switched on. Saves the profile enabled in the agent
// folder (creating its credential when none can be read), serves the control
// socket and answers every call with a success envelope echoing the tool and
// the arguments, until SIGTERM or the end of standard input.

#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <pthread.h>
#include <unistd.h>

#include "control/fake_window.hpp"
#include "control_api/agent_files.hpp"
#include "control_api/profile.hpp"
#include "core/log.hpp"

int main(int argc, char** argv) {
  std::string profile = "desktop";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--profile") == 0 && i + 1 < argc) {
      profile = argv[++i];
      if (!orbel::control_api::is_profile_name(profile)) {
        std::fprintf(stderr, "orbel-fake-window: a profile name is 1–32 letters, digits, `-` or `_`\n");
        return 2;
      }
    } else {
      std::fprintf(stderr, "usage: orbel-fake-window [--profile NAME]\n");
      return 2;
    }
  }
  orbel::core::init_logging("info");
  // SIGTERM is taken by sigwait below; every thread started later inherits the mask.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  orbel::test::FakeWindow::Options options;
  options.instance_id = orbel::control_api::random_hex(orbel::control_api::kInstanceIdBytes);
  options.process_start_unix = static_cast<std::uint64_t>(std::time(nullptr));
  // The stored profile as it is (its access level, datasets, hidden fields),
  // switched on; a default one when none can be read.
  auto stored = orbel::control_api::load_profile(profile);
  stored.enabled = true;
  options.profiles.push_back(std::move(stored));
  auto window = orbel::test::FakeWindow::start(std::move(options));
  if (!window) {
    std::fprintf(stderr, "orbel-fake-window: %s\n", window.error().display().c_str());
    return 1;
  }
  std::printf("listening on %s\n", (*window)->server().socket_path().c_str());
  std::fflush(stdout);

  std::thread([] {
    char buf[256];
    while (::read(0, buf, sizeof buf) > 0) {
    }
    ::kill(::getpid(), SIGTERM);
  }).detach();
  int sig = 0;
  sigwait(&set, &sig);
  (*window)->stop();
  return 0;
}
