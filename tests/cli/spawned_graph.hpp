#pragma once
// orbel-graph started as a child of the test, as a user starts it: its
// output and error streams to /dev/null, the stop signals at their default
// actions (a test run in the background has SIGINT ignored, which the child
// would keep), and a few environment variables replaced.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "test_paths.hpp"

extern char** environ;

namespace orbel::cli::testing {

// `env`: "NAME=value" entries that replace the test's own; `in`: the
// child's standard input (-1: the test's). The child's id, or -1.
inline pid_t spawn_orbel_graph(std::vector<std::string> const& words, std::vector<std::string> const& env = {},
                               int in = -1) {
  std::vector<std::string> argv_text{ORBEL_GRAPH_BIN};
  argv_text.insert(argv_text.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (auto& w : argv_text) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view const entry(*e);
    bool replaced = false;
    for (auto const& mine : env)
      replaced = replaced || entry.substr(0, entry.find('=')) == std::string_view(mine).substr(0, mine.find('='));
    if (!replaced) env_text.emplace_back(entry);
  }
  env_text.insert(env_text.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int const err = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return err == 0 ? pid : -1;
}

}  // namespace orbel::cli::testing
