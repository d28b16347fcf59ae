/*
 * Starts child programs through posix_spawn, with arguments passed as a null-terminated pointer
 * array, and turns their wait status into a result. One route only waits, one also moves input and
 * output through pipes in a poll loop, and one goes through a short-lived middle process so that
 * the caller never waits for the program itself. ChildStop shares a pid between the thread running
 * the poll loop and threads that want to end the child. Its mutex covers both the pid and the
 * kill, so attach has to follow the start and detach has to precede the reaping.
 */
#include "core/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "core/stop_signals.hpp"
#include "core/try.hpp"

extern char** environ;

namespace orbel::core {

Result<std::filesystem::path> running_program_path() {
  std::filesystem::path const link = "/proc/self/exe";
  std::error_code ec;
  auto target = std::filesystem::read_symlink(link, ec);
  if (ec) return std::unexpected(CoreError::io_at(link, SystemError::from_code(ec.value())));
  return target;
}

namespace {

// The pointers borrow from `file` and `args`, so both must outlive the spawn call. Two arguments
// take four slots: the program, the two arguments and the closing null.
std::vector<char*> argv_of(std::string const& file, std::span<const std::string> args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(file.c_str()));
  for (auto const& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// waitpid is retried when a signal handler interrupts it. A child killed by SIGTERM gives {true,
// 15}, one that exits with 3 gives {false, 3}.
Result<ProcessExit> wait_for(pid_t pid, std::filesystem::path const& program) {
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, 0) == pid) break;
    if (errno != EINTR) return std::unexpected(CoreError::io_at(program, SystemError::last()));
  }
  if (WIFSIGNALED(status)) return ProcessExit{true, WTERMSIG(status)};
  return ProcessExit{false, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Owns both descriptors, so an early return closes whatever is still open. A copy would close the
// same numbers twice.
struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  void close_end(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    // The -1 keeps the destructor from closing a number the system may have handed out again, and
    // tells the poll loop that this end is finished.
    fd[i] = -1;
  }
};

}  // namespace

Result<ProcessExit> run_program(std::filesystem::path const& program, std::span<const std::string> args) {
  std::string const file = program.string();
  auto argv = argv_of(file, args);
  pid_t pid = -1;
  // Declared outside the block so that the registration lasts until wait_for has returned.
  StopChild registered;
  {
    // Started and registered in one section: once a stop is under way no
    // child starts, and a stop that comes now ends the child before this
    // process removes what the child may be writing into.
    CommitSection section;
    // glibc reports a failed exec through the return value (the child is a
    // vfork-style clone), so a missing or unexecutable program fails here.
    if (int const rc = ::posix_spawn(&pid, file.c_str(), nullptr, nullptr, argv.data(), environ); rc != 0)
      return std::unexpected(CoreError::io_at(program, SystemError::from_code(rc)));
    registered = StopChild(pid);
  }
  return wait_for(pid, program);
}

void ChildStop::end() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  // The test matters: kill with pid -1 would signal every process this user may signal. Holding
  // the lock keeps detach, and so the reaping, from slipping in before the kill.
  if (pid_ > 0) ::kill(pid_, SIGTERM);
}

void ChildStop::end_one() {
  std::lock_guard lock(mutex_);
  if (pid_ > 0) ::kill(pid_, SIGTERM);
  else end_next_ = true;
}

void ChildStop::arm_one() {
  std::lock_guard lock(mutex_);
  end_next_ = false;
}

void ChildStop::attach(int pid) {
  std::lock_guard lock(mutex_);
  pid_ = pid;
  // Delivers a request that came before the child existed. After end_one with no child, the first
  // attach signals and clears the flag, and the second child runs on; `ended_` is never cleared.
  if (ended_ || std::exchange(end_next_, false)) ::kill(pid_, SIGTERM);
}

void ChildStop::detach() {
  std::lock_guard lock(mutex_);
  pid_ = -1;
}

Result<ProgramOutput> run_program_io(std::filesystem::path const& program, std::span<const std::string> args,
                                     std::string_view input, ChildOutput output, ChildStop* stop) {
  std::string const file = program.string();
  auto argv = argv_of(file, args);
  Pipe in, out, err;
  // Close-on-exec keeps the child from inheriting the parent's ends; holding the write end of its
  // own input, it would never see end of file. The dup2 copies made below lose the flag and
  // survive the exec.
  if (::pipe2(in.fd, O_CLOEXEC) != 0 || ::pipe2(out.fd, O_CLOEXEC) != 0 || ::pipe2(err.fd, O_CLOEXEC) != 0)
    return std::unexpected(CoreError::io_at(program, SystemError::last()));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.fd[0], STDIN_FILENO);
  if (output == ChildOutput::Collect) {
    posix_spawn_file_actions_adddup2(&actions, out.fd[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.fd[1], STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  int const rc = ::posix_spawnp(&pid, file.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(CoreError::io_at(program, SystemError::from_code(rc)));
  if (stop) stop->attach(pid);
  // The child's ends must be closed here: while this process holds a write end of the output
  // pipes, read never reports end of file and the loop below would not finish.
  in.close_end(0);
  out.close_end(1);
  err.close_end(1);
  if (output == ChildOutput::Discard) {
    out.close_end(0);
    err.close_end(0);
  }

  ProgramOutput result;
  std::size_t written = 0;
  if (input.empty()) in.close_end(1);
  // Non-blocking, so that a write never waits for room the child will only
  // make after we read its output.
  else ::fcntl(in.fd[1], F_SETFL, ::fcntl(in.fd[1], F_GETFL) | O_NONBLOCK);
  // A child that exits without reading its input must not end this process:
  // SIGPIPE is blocked on this thread while writing and a signal it raised is
  // consumed before the mask is restored.
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  sigset_t pending_before;
  sigpending(&pending_before);
  // A SIGPIPE already pending belongs to someone else, so in that case it is left pending instead
  // of being consumed after the loop.
  bool const was_pending = sigismember(&pending_before, SIGPIPE) == 1;
  while (in.fd[1] >= 0 || out.fd[0] >= 0 || err.fd[0] >= 0) {
    pollfd fds[3];
    nfds_t n = 0;
    if (in.fd[1] >= 0) fds[n++] = {in.fd[1], POLLOUT, 0};
    if (out.fd[0] >= 0) fds[n++] = {out.fd[0], POLLIN, 0};
    if (err.fd[0] >= 0) fds[n++] = {err.fd[0], POLLIN, 0};
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in.fd[1]) {
        // Resumes where the last write stopped: if 65536 of 100000 bytes fit, the next write sends
        // the remaining 34464, and then the end is closed so the child sees end of file.
        ssize_t const w = ::write(in.fd[1], input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        else if (w < 0 && errno != EINTR && errno != EAGAIN) in.close_end(1);
        if (written >= input.size()) in.close_end(1);
        continue;
      }
      std::string& sink = fds[i].fd == out.fd[0] ? result.out : result.err;
      char buf[4096];
      ssize_t const r = ::read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        sink.append(buf, static_cast<std::size_t>(r));
      } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
        (fds[i].fd == out.fd[0] ? out : err).close_end(0);
      }
    }
  }
  if (!was_pending) {
    timespec const zero{0, 0};
    while (::sigtimedwait(&pipe_set, nullptr, &zero) == SIGPIPE) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  // Must come before wait_for: until it is reaped, the child's pid cannot be reused, so a late
  // end() cannot hit another process.
  if (stop) stop->detach();
  ORBEL_TRY(result.exit, wait_for(pid, program));
  return result;
}

bool program_available(std::filesystem::path const& program, std::string_view path_value) {
  auto const executable = [](std::filesystem::path const& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
  };
  std::string const name = program.string();
  if (name.empty()) return false;
  if (name.find('/') != std::string::npos) return executable(program);
  std::string_view rest = path_value;
  while (true) {
    auto const end = rest.find(':');
    // When no colon is left, `end` is npos and substr takes the whole remainder, so the last
    // folder is tried before giving up.
    std::string_view const dir = rest.substr(0, end);
    if (!dir.empty() && executable(std::filesystem::path(dir) / program)) return true;
    if (end == std::string_view::npos) return false;
    rest.remove_prefix(end + 1);
  }
}

Status spawn_detached(std::filesystem::path const& program, std::span<const std::string> args) {
  std::string const file = program.string();
  auto argv = argv_of(file, args);
  // The exec result travels back over a close-on-exec pipe: nothing read
  // means the program started.
  Pipe report;
  if (::pipe2(report.fd, O_CLOEXEC) != 0) return std::unexpected(CoreError::io_at(program, SystemError::last()));
  pid_t const middle = ::fork();
  if (middle < 0) return std::unexpected(CoreError::io_at(program, SystemError::last()));
  if (middle == 0) {
    ::setsid();
    pid_t pid = -1;
    int const rc = ::posix_spawnp(&pid, file.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
      ssize_t const ignored = ::write(report.fd[1], &rc, sizeof rc);
      (void)ignored;
    }
    ::_exit(0);
  }
  // Without this the read below would never see end of file, as this process would itself hold a
  // write end.
  report.close_end(1);
  int code = 0;
  ssize_t got = 0;
  do {
    got = ::read(report.fd[0], &code, sizeof code);
  } while (got < 0 && errno == EINTR);
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  // A full int is the spawn error sent by the middle process; zero bytes mean exec closed the
  // pipe.
  if (got == static_cast<ssize_t>(sizeof code)) return std::unexpected(CoreError::io_at(program, SystemError::from_code(code)));
  return {};
}

Result<std::string> program_output(std::string const& program, std::span<const std::string> args) {
  // Standard error is read and dropped; the exit status is not consulted.
  ORBEL_TRY(auto got, run_program_io(program, args));
  return std::move(got.out);
}

}  // namespace orbel::core
