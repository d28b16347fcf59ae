#pragma once
// orbel-control-testhost run as a child over a bundle until stop() or the end
// of a test: the control server and service as a window runs them.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/control_test_support.hpp"
#include "control_api/agent_files.hpp"
#include "test_paths.hpp"

namespace orbel::test {

struct TesthostProcess {
  pid_t pid = -1;
  int in_pipe[2] = {-1, -1};
  control_api::DiscoveryRecord record;  // the one record the host listed

  void start(AgentFolders const& folders, std::filesystem::path const& bundle, std::vector<std::string> args = {}) {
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
    std::vector<control_api::DiscoveryRecord> records;
    ASSERT_TRUE(wait_until([&] {
      records = control_api::list_discovery_records(folders.runtime());
      return records.size() == 1;
    }));
    record = records[0];
  }
  // SIGTERM; the exit status (-1 when nothing runs).
  int stop() {
    if (pid <= 0) return -1;
    ::kill(pid, SIGTERM);
    int status = -1;
    ::waitpid(pid, &status, 0);
    ::close(in_pipe[1]);
    pid = -1;
    return status;
  }
  ~TesthostProcess() { (void)stop(); }
};

}  // namespace orbel::test
