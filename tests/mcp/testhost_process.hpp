#pragma once
// orbel-control-testhost run as a child over a bundle until the end of a
// test: the control server and service as a window runs them.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mcp_test_support.hpp"
#include "test_paths.hpp"

namespace orbel::test {

struct TesthostProcess {
  pid_t pid = -1;
  int in_pipe[2] = {-1, -1};
  ca::DiscoveryRecord record;

  void start(const AgentFolders& folders, const fs::path& bundle, std::vector<std::string> args = {}) {
    ASSERT_EQ(::pipe(in_pipe), 0);
    pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::dup2(in_pipe[0], 0);
      ::close(in_pipe[1]);
      std::vector<char*> argv{const_cast<char*>(ORBEL_CONTROL_TESTHOST_BIN), const_cast<char*>(bundle.c_str())};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(ORBEL_CONTROL_TESTHOST_BIN, argv.data());
      ::_exit(127);
    }
    ::close(in_pipe[0]);
    std::vector<ca::DiscoveryRecord> records;
    ASSERT_TRUE(wait_until([&] {
      records = ca::list_discovery_records(folders.runtime());
      return records.size() == 1;
    }));
    record = records[0];
  }
  ~TesthostProcess() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::close(in_pipe[1]);
  }
};

}  // namespace orbel::test
