#include "core/process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "core/try.hpp"

extern char** environ;

namespace orbel::core {

namespace {

// Waits for `pid`, retrying when a signal interrupts the wait.
Result<int> wait_for(pid_t pid, std::filesystem::path const& program) {
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, 0) == pid) return status;
    if (errno != EINTR) return std::unexpected(CoreError::io_at(program, SystemError::last()));
  }
}

// Closes the descriptor it holds when it goes out of scope.
struct OwnedFd {
  int fd = -1;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<std::filesystem::path> running_program_path() {
  std::filesystem::path const link = "/proc/self/exe";
  std::error_code ec;
  auto target = std::filesystem::read_symlink(link, ec);
  if (ec) return std::unexpected(CoreError::io_at(link, SystemError::from_code(ec.value())));
  return target;
}

Result<ProcessExit> run_program(std::filesystem::path const& program, std::span<const std::string> args) {
  std::string const file = program.string();
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(file.c_str()));
  for (auto const& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  // glibc reports a failed exec through the return value (the child is a
  // vfork-style clone), so a missing or unexecutable program fails here.
  if (int const rc = ::posix_spawn(&pid, file.c_str(), nullptr, nullptr, argv.data(), environ); rc != 0)
    return std::unexpected(CoreError::io_at(program, SystemError::from_code(rc)));
  ORBEL_TRY(int status, wait_for(pid, program));
  if (WIFSIGNALED(status)) return ProcessExit{true, WTERMSIG(status)};
  return ProcessExit{false, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}


Result<std::string> program_output(std::string const& program, std::span<const std::string> args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (auto const& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  std::array<int, 2> pipe_fds{-1, -1};
  if (::pipe2(pipe_fds.data(), O_CLOEXEC) != 0) return std::unexpected(CoreError::io_at(program, SystemError::last()));
  OwnedFd read_end{pipe_fds[0]};
  OwnedFd write_end{pipe_fds[1]};

  posix_spawn_file_actions_t actions;
  if (int const rc = ::posix_spawn_file_actions_init(&actions); rc != 0)
    return std::unexpected(CoreError::io_at(program, SystemError::from_code(rc)));
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, write_end.fd, STDOUT_FILENO);
  ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int const rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(CoreError::io_at(program, SystemError::from_code(rc)));
  // Only the child may hold the write end now, so the read below ends when
  // the child does.
  ::close(write_end.fd);
  write_end.fd = -1;

  std::string output;
  std::array<char, 4096> buffer{};
  for (;;) {
    ssize_t const got = ::read(read_end.fd, buffer.data(), buffer.size());
    if (got > 0) {
      output.append(buffer.data(), static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    break;
  }
  ORBEL_TRY_VOID(wait_for(pid, program));
  return output;
}

}  // namespace orbel::core
