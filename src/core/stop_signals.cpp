#include "core/stop_signals.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace orbel::core {

namespace fs = std::filesystem;

namespace {

struct Entry {
  fs::path path;
  bool folder = false;
};

// Leaked on purpose: the watching thread may use them while static
// destructors run at exit.
std::mutex& registry_mutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::map<std::uint64_t, Entry>& registry() {
  static auto* entries = new std::map<std::uint64_t, Entry>;
  return *entries;
}
std::uint64_t next_id = 0;  // under the mutex

std::function<bool(int)>& first_request() {
  static auto* request = new std::function<bool(int)>;
  return *request;
}

int wake_pipe[2] = {-1, -1};
std::atomic<pid_t> installed_by{0};

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void remove_locked() {
  // A writer still running on another thread may add files to a folder
  // while it goes: a few rounds take those too.
  for (bool const folders : {true, false}) {
    for (auto const& [id, entry] : registry()) {
      if (entry.folder != folders) continue;
      std::error_code ec;
      if (!folders) {
        ::unlink(entry.path.c_str());
        continue;
      }
      // Gone means gone and still gone a moment later: a writer thread that
      // was between the listing and its next file (or folder) makes it
      // again, and only ends with the process. Bounded at about two seconds.
      for (int round = 0; round < 200; ++round) {
        ec.clear();
        fs::remove_all(entry.path, ec);
        if (fs::exists(fs::symlink_status(entry.path, ec))) continue;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!fs::exists(fs::symlink_status(entry.path, ec))) break;
      }
    }
  }
}

[[noreturn]] void end_by(int sig) {
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  // Not reached for the default actions of these signals.
  ::_exit(128 + sig);
}

extern "C" void on_stop_signal(int sig) {
  int const saved = errno;
  // A forked child without the watching thread ends at once.
  if (::getpid() != installed_by.load() || wake_pipe[1] < 0) {
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    errno = saved;
    return;
  }
  auto const byte = static_cast<unsigned char>(sig);
  [[maybe_unused]] auto const n = ::write(wake_pipe[1], &byte, 1);
  errno = saved;
}

void watch() {
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, nullptr);  // the handler runs on other threads
  bool asked = false;
  while (true) {
    unsigned char byte = 0;
    ssize_t const n = ::read(wake_pipe[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) return;
    int const sig = byte;
    if (!asked) {
      std::function<bool(int)> request;
      {
        std::lock_guard lock(registry_mutex());
        request = first_request();
      }
      asked = true;
      if (request && request(sig)) continue;
    }
    std::lock_guard lock(registry_mutex());  // held to the end: no new registrations
    remove_locked();
    end_by(sig);
  }
}

}  // namespace

StopCleanup::StopCleanup(fs::path path, bool folder) {
  std::lock_guard lock(registry_mutex());
  id_ = ++next_id;
  registry().emplace(id_, Entry{std::move(path), folder});
}

StopCleanup::StopCleanup(StopCleanup&& other) noexcept : id_(std::exchange(other.id_, 0)) {}

StopCleanup& StopCleanup::operator=(StopCleanup&& other) noexcept {
  if (this != &other) {
    dismiss();
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

StopCleanup::~StopCleanup() { dismiss(); }

void StopCleanup::dismiss() noexcept {
  if (id_ == 0) return;
  std::lock_guard lock(registry_mutex());
  registry().erase(std::exchange(id_, 0));
}

void install_stop_signal_cleanup(std::function<bool(int)> request) {
  {
    std::lock_guard lock(registry_mutex());
    first_request() = std::move(request);
  }
  if (installed_by.load() == ::getpid()) return;
  if (::pipe2(wake_pipe, O_CLOEXEC) != 0) return;
  installed_by = ::getpid();
  std::thread(watch).detach();
  struct sigaction sa{};
  sa.sa_handler = on_stop_signal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  for (int sig : kStopSignals) {
    // A signal the program was started to ignore (nohup, a background job)
    // stays ignored.
    struct sigaction old{};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &sa, nullptr);
  }
}

void remove_registered_for_stop() {
  std::lock_guard lock(registry_mutex());
  remove_locked();
}

}  // namespace orbel::core
