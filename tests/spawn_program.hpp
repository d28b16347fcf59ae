#pragma once
// Runs a program from an argument vector (no shell) with a few environment
// variables set for it alone, and collects its exit status and both output
// streams. For settings that must be in place before a process starts, such
// as the GL driver search path, or a limit on its address space.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace orbel::test {

struct ProgramRun {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// None when the program could not be started.
inline std::optional<ProgramRun> run_program(std::vector<std::string> const& args,
                                             std::map<std::string, std::string> const& env = {}) {
  namespace fs = std::filesystem;
  std::string const stem = (fs::temp_directory_path() / ("orbel-spawn-" + std::to_string(::getpid()) + "-")).string();
  static int serial = 0;
  std::string const out_path = stem + std::to_string(++serial) + ".out";
  std::string const err_path = stem + std::to_string(serial) + ".err";
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string const entry(*e);
    if (!env.contains(entry.substr(0, entry.find('=')))) env_text.push_back(entry);
  }
  for (auto const& [k, v] : env) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_text = args;
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int const spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  auto slurp = [](std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    std::error_code ec;
    fs::remove(path, ec);
    return s.str();
  };
  ProgramRun run;
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  run.out = slurp(out_path);
  run.err = slurp(err_path);
  return run;
}

// `args` run from an argument vector in a child whose address space is
// limited to `bytes`; its outputs are collected from files in `folder`. None
// when the child could not be started.
inline std::optional<ProgramRun> run_program_under_address_limit(std::vector<std::string> args, std::uint64_t bytes,
                                                                  std::filesystem::path const& folder) {
  std::string const out_path = (folder / "child.out").string();
  std::string const err_path = (folder / "child.err").string();
  // Everything the child uses is made before the fork: after it, only calls
  // that are safe in a child of a threaded process.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(bytes);
  pid_t const pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    int const out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int const err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(126);
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return std::nullopt;
  auto slurp = [](std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  ProgramRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = slurp(out_path);
  run.err = slurp(err_path);
  return run;
}

}  // namespace orbel::test
