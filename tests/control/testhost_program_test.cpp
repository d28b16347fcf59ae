// orbel-control-testhost end to end: a real bundle behind the real socket,
// driven by a client written with Python's standard library.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "control/control_test_support.hpp"
#include "control/service_bundle.hpp"
#include "control_api/agent_files.hpp"
#include "peer_script.hpp"
#include "store/bundle_fixture.hpp"

namespace orbel::test {
namespace {

namespace ca = control_api;

TEST(TestHostProgram, AnswersSessionsAndEveryInspectSectionToAPythonStdlibClientAndCleansUpOnTerm) {
  if (::access(kPython, X_OK) != 0) GTEST_SKIP() << "/usr/bin/python3 is missing";
  AgentFolders folders;
  store::testing::ScratchDir tmp;
  const auto bundle = tmp / "bundle";
  auto built = build_service_bundle(bundle);
    ASSERT_TRUE(built) << built.error().display();
  int in_pipe[2];
  ASSERT_EQ(::pipe(in_pipe), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::close(in_pipe[1]);
    ::execl(ORBEL_CONTROL_TESTHOST_BIN, ORBEL_CONTROL_TESTHOST_BIN, bundle.c_str(), "--hidden", "secret",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  std::vector<ca::DiscoveryRecord> listed;
  ASSERT_TRUE(wait_until([&] {
    listed = ca::list_discovery_records(folders.runtime());
    return listed.size() == 1;
  }));
  const auto record = ca::discovery_record_path(folders.runtime(), listed[0].instance_id);

  auto run = run_peer(kPython, "control", "testhost_client.py", listed[0].endpoint + "\n" + folders.agent().string() + "\n");
  ASSERT_TRUE(run) << "the Python client failed";
  auto got = json::parse(*run);
  ASSERT_TRUE(got) << *run;
  EXPECT_EQ(*member(*got, {"hello", "ok"}), json::Value(true));
  auto const& sessions = *member(*got, {"sessions"});
  EXPECT_EQ(*member(sessions, {"ok"}), json::Value(true));
  auto const& listed_sessions = *member(sessions, {"data", "sessions"})->as_array();
  ASSERT_EQ(listed_sessions.size(), 1u);
  EXPECT_EQ(text_at(listed_sessions[0], {"session_id"}), "ses_" + listed[0].instance_id + "_1");
  EXPECT_EQ(text_at(listed_sessions[0], {"dataset_name"}), "service");

  auto const& inspect = *member(*got, {"inspect"});
  EXPECT_EQ(*member(inspect, {"ok"}), json::Value(true)) << *run;
  for (auto section : {"schema", "state", "results", "layouts", "history"})
    EXPECT_NE(member(inspect, {"data", section}), nullptr) << section;
  EXPECT_EQ(*member(inspect, {"data", "schema", "withheld_fields"}), json::Value(json::Value::Array{json::Value("secret")}));
  EXPECT_EQ(text_at(inspect, {"data", "state", "layout", "slot"}), "main");
  EXPECT_EQ(member(inspect, {"data", "layouts"})->as_array()->size(), 1u);

  ::kill(pid, SIGTERM);
  int status = -1;
  ::waitpid(pid, &status, 0);
  ::close(in_pipe[1]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(std::filesystem::exists(listed[0].endpoint));
  EXPECT_FALSE(std::filesystem::exists(record));
}

}  // namespace
}  // namespace orbel::test
