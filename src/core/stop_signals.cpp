#include "core/stop_signals.hpp"

#include "core/log.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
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

// A registered child: its id, and a descriptor on it where the system has
// them (a signal through it never reaches another process that took the id
// once the child is reaped).
struct Child {
  pid_t pid = -1;
  int pidfd = -1;
};
std::map<std::uint64_t, Child>& children() {
  static auto* entries = new std::map<std::uint64_t, Child>;
  return *entries;
}

std::function<bool(int)>& first_request() {
  static auto* request = new std::function<bool(int)>;
  return *request;
}

// Under the registry's mutex: a stop has begun removing (no section may
// begin), and the commit sections now open (a stop waits for none).
bool stopping = false;
int open_sections = 0;
thread_local int section_depth = 0;
std::condition_variable& sections_closed() {
  static auto* closed = new std::condition_variable;
  return *closed;
}

// The test hook of commit_step().
std::atomic<long> hook_step{0};
std::atomic<int> hook_signal{0};
std::atomic<long> steps_seen{0};
std::atomic<bool> signal_taken{false};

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

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// Without a descriptor: whether the child is still running and not yet
// reaped by the thread that waits for it (never reaped here).
bool running_unreaped(pid_t pid) {
  siginfo_t info{};
  info.si_pid = 0;
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  return info.si_pid == 0;
}

void signal_child(Child const& child, int sig) {
#ifdef SYS_pidfd_send_signal
  if (child.pidfd >= 0) {
    ::syscall(SYS_pidfd_send_signal, child.pidfd, sig, nullptr, 0);
    return;
  }
#endif
  if (running_unreaped(child.pid)) ::kill(child.pid, sig);
}

// Whether the child ended within `limit` (a child its waiter has already
// reaped has ended).
bool child_ends_within(Child const& child, std::chrono::milliseconds limit) {
  auto const until = std::chrono::steady_clock::now() + limit;
  while (true) {
    auto const left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (child.pidfd >= 0) {
      pollfd p{child.pidfd, POLLIN, 0};
      int const n = ::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0)));
      if (n > 0) return true;
      if (n < 0 && errno != EINTR) return true;  // nothing left to wait on
    } else {
      if (!running_unreaped(child.pid)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (left <= 0) return false;
  }
}

// Every registered child is sent the stop and ends before anything of ours
// is removed; one that does not end in time is killed.
void end_children_locked(int sig) {
  for (auto const& [id, child] : children()) signal_child(child, sig);
  for (auto const& [id, child] : children()) {
    if (child_ends_within(child, std::chrono::seconds(10))) continue;
    signal_child(child, SIGKILL);
    (void)child_ends_within(child, std::chrono::seconds(10));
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
      if (request && request(sig)) {
        signal_taken = true;
        continue;
      }
    }
    std::unique_lock lock(registry_mutex());  // held to the end: no new registrations
    stopping = true;
    signal_taken = true;
    // A commit under way is let finish: what it moves into place is whole,
    // and it has taken its paths off the list (or they are gone).
    sections_closed().wait(lock, [] { return open_sections == 0; });
    end_children_locked(sig);
    remove_locked();
    end_by(sig);
  }
}

// A thread that would go on while a stop removes and ends the process waits
// for that end instead: it must not commit, nor end the process with an exit
// status of its own.
[[noreturn]] void wait_for_the_end() {
  while (true) ::pause();
}

void exit_during_stop() {
  bool under_way = false;
  {
    std::lock_guard lock(registry_mutex());
    under_way = stopping;
  }
  if (under_way) wait_for_the_end();
}

// Descriptors 0-2 that are closed get /dev/null: a file or pipe opened later
// (ours or a library's) never takes a standard stream's number, so nothing
// meant for standard output lands in it and no read of standard input meets it.
void occupy_closed_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int const null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

// Moves a descriptor to 3 or above (close-on-exec), closing the original.
int above_standard(int fd) {
  if (fd > 2) return fd;
  int const moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

void read_step_hook() {
  char const* text = std::getenv("ORBEL_TEST_STOP_AT_STEP");
  if (text == nullptr) return;
  long step = 0;
  int sig = 0;
  if (std::sscanf(text, "%ld %d", &step, &sig) != 2 || step <= 0 || sig <= 0) return;
  hook_signal = sig;
  hook_step = step;
}

}  // namespace

CommitSection::CommitSection() {
  if (section_depth++ > 0) return;
  std::unique_lock lock(registry_mutex());
  if (stopping) {
    lock.unlock();
    wait_for_the_end();
  }
  ++open_sections;
}

CommitSection::~CommitSection() {
  if (--section_depth > 0) return;
  std::lock_guard lock(registry_mutex());
  if (--open_sections == 0) sections_closed().notify_all();
}

void commit_step() {
  long const at = hook_step.load();
  if (at == 0 || steps_seen.fetch_add(1) + 1 != at) return;
  signal_taken = false;
  // Said first, so that a test can tell a run the hook stopped from one
  // that never reached the step.
  log_info("orbel_core::stop", "commit step {}: stop signal {} sent by the test hook", at, hook_signal.load());
  ::kill(::getpid(), hook_signal.load());
  while (!signal_taken) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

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

StopChild::StopChild(int pid) {
  Child child{pid, open_pidfd(pid)};
  std::lock_guard lock(registry_mutex());
  id_ = ++next_id;
  children().emplace(id_, child);
}

StopChild::StopChild(StopChild&& other) noexcept : id_(std::exchange(other.id_, 0)) {}

StopChild& StopChild::operator=(StopChild&& other) noexcept {
  if (this != &other) {
    dismiss();
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

StopChild::~StopChild() { dismiss(); }

void StopChild::dismiss() noexcept {
  if (id_ == 0) return;
  std::lock_guard lock(registry_mutex());
  auto const it = children().find(std::exchange(id_, 0));
  if (it == children().end()) return;
  if (it->second.pidfd >= 0) ::close(it->second.pidfd);
  children().erase(it);
}

void install_stop_signal_cleanup(std::function<bool(int)> request) {
  {
    std::lock_guard lock(registry_mutex());
    first_request() = std::move(request);
  }
  if (installed_by.load() == ::getpid()) return;
  occupy_closed_standard_streams();
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  fds[0] = above_standard(fds[0]);
  fds[1] = above_standard(fds[1]);
  if (fds[0] < 0 || fds[1] < 0) {
    if (fds[0] >= 0) ::close(fds[0]);
    if (fds[1] >= 0) ::close(fds[1]);
    return;
  }
  wake_pipe[0] = fds[0];
  wake_pipe[1] = fds[1];
  read_step_hook();
  // Without its watcher a stop would be caught and never acted on: under a
  // limit that leaves no room for a thread, the default actions stay.
  try {
    std::thread(watch).detach();
  } catch (std::system_error const&) {
    ::close(fds[0]);
    ::close(fds[1]);
    wake_pipe[0] = wake_pipe[1] = -1;
    return;
  }
  if (installed_by.load() == 0) std::atexit(exit_during_stop);
  installed_by = ::getpid();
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
