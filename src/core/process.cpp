#include "core/process.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

extern char** environ;

namespace orbel::core {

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
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, 0) == pid) break;
    if (errno != EINTR) return std::unexpected(CoreError::io_at(program, SystemError::last()));
  }
  if (WIFSIGNALED(status)) return ProcessExit{true, WTERMSIG(status)};
  return ProcessExit{false, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

}  // namespace orbel::core
