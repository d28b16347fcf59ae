// A whole agent session against the window, as an agent records it: the
// adapter's own client (the code orbel-mcp forwards every tool call with)
// talks over the window's socket from another thread while the window runs
// its frames. Every step must answer ok, and the path focus the agent asks
// for must be its own undoable step whose revision the later calls can use.
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "agent_fixture.hpp"
#include "app/agent/bridge.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/display.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/test_home.hpp"
#include "control/service.hpp"
#include "control_api/profile.hpp"
#include "core/json/json.hpp"
#include "mcp/routing.hpp"

namespace orbel::app::agent {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Text that does not parse becomes a default-constructed value instead of an error, so a mistake
// in an argument string shows up through what the call answers.
json::Value parse(std::string const& text) {
  auto v = json::parse(text);
  return v ? *v : json::Value();
}

std::string compact(json::Value const& v) { return json::write_compact(v).value_or("<unwritable>"); }

// Follows the keys one object level at a time and gives nullptr at the first key that is missing,
// so callers test the result before reading it. An empty path gives `v` itself.
json::Value const* at(json::Value const& v, std::initializer_list<std::string_view> path) {
  json::Value const* cur = &v;
  for (auto key : path) {
    cur = cur->find(key);
    if (cur == nullptr) return nullptr;
  }
  return cur;
}

// A missing key and a value that is not a string both come back as an empty string; an absent
// job_id therefore reaches wait_job as "" and is judged by what that poll returns.
std::string text(json::Value const& v, std::initializer_list<std::string_view> path) {
  auto const* found = at(v, path);
  auto const* s = found ? found->as_string() : nullptr;
  return s ? *s : std::string();
}

// Missing or not an unsigned number reads as 0. The check after view_apply relies on this: an
// answer without a revision gives 0, which is not above any earlier revision, and so counts as a
// fault.
std::uint64_t number(json::Value const& v, std::initializer_list<std::string_view> path) {
  auto const* found = at(v, path);
  auto const* n = found ? found->as_unsigned() : nullptr;
  return n ? *n : 0;
}

// The recorded sequence, run on the agent's thread. Returns what went wrong,
// empty when every step held.
std::vector<std::string> run_sequence(fs::path const& views) {
  // Faults are collected rather than asserted, because this runs on the agent's thread; the test
  // thread prints the whole list once the future is ready.
  std::vector<std::string> faults;
  mcp::AdapterConfig const config;
  int serial = 0;
  // Records a fault unless `ok` is present, is a boolean and is true. The answer is returned
  // either way, so the sequence goes on and one run can report several faults.
  auto call = [&](std::string_view tool, std::string const& args) {
    auto env = mcp::call_app_tool(config, tool, parse(args));
    auto const* ok = env.find("ok");
    if (!ok || !ok->as_bool() || !*ok->as_bool()) faults.push_back(fmt::format("{}: {}", tool, compact(env)));
    return env;
  };
  // Gives each changing request an id of its own: op_sequence_1 for the analysis, 2 for the view
  // edit, 3 for the save and 4 for the undo.
  auto op = [&] { return fmt::format("op_sequence_{}", ++serial); };
  // Polls until the job leaves its unfinished states and returns the last state seen. With 120
  // polls asking for a wait of 1000 ms each, a stuck job holds the test for about two minutes, and
  // its unfinished state then fails the caller's comparison with "completed".
  auto wait_job = [&](std::string const& session, std::string const& job) {
    std::string state;
    for (int i = 0; i < 120; ++i) {
      auto jobs = call("orbel_jobs", fmt::format(R"({{"session_id":"{}","job_ids":["{}"],"wait_ms":1000}})", session, job));
      auto const* list = at(jobs, {"data", "jobs"});
      if (!list || !list->as_array() || list->as_array()->empty()) return std::string("missing");
      state = text(list->as_array()->front(), {"state"});
      // These are the states in which the job still goes on. Any other name ends the polling, also
      // the empty string text() gives when the state is absent.
      if (state != "queued" && state != "admitted" && state != "running" && state != "publishing" &&
          state != "cancelling")
        break;
    }
    return state;
  };

  auto sessions = call("orbel_sessions", "{}");
  auto const* list = at(sessions, {"data", "sessions"});
  // Without exactly one session there is no id to put into the later calls, so the sequence stops
  // here instead of adding a fault for each of them.
  if (!list || !list->as_array() || list->as_array()->size() != 1) {
    faults.push_back("one session expected: " + compact(sessions));
    return faults;
  }
  std::string const sid = text(list->as_array()->front(), {"session_id"});

  auto inspected = call("orbel_inspect", fmt::format(R"({{"session_id":"{}"}})", sid));
  std::uint64_t const first = number(inspected, {"data", "state", "view_revision"});

  auto scope = call("orbel_scope_create",
                    fmt::format(R"({{"session_id":"{}","source":{{"kind":"all"}},"edges":{{"kind":"all"}}}})", sid));
  std::string const scope_id = text(scope, {"data", "scope_id"});

  auto top = call("orbel_query", fmt::format(R"({{"session_id":"{}","scope_id":"{}","query":{{"kind":"top_k","k":3,)"
                                             R"("column":{{"kind":"degree","direction":"out"}}}}}})",
                                             sid, scope_id));
  // Checks the number of rows, not which nodes they name: in the test's graph n0 has two outgoing
  // edges and no other node more than one, so the places after the first are ties.
  if (auto const* rows = at(top, {"data", "rows"}); !rows || !rows->as_array() || rows->as_array()->size() != 3)
    faults.push_back("top_k: three rows expected: " + compact(top));

  auto run = call("orbel_analysis_run",
                  fmt::format(R"({{"session_id":"{}","operation_id":"{}","analysis":"degree","scope_id":"{}",)"
                              R"("result_name":"sequence_degree"}})",
                              sid, op(), scope_id));
  // The job has to be over before the next inspect; otherwise a view change made while publishing
  // could come after the comparison.
  if (auto state = wait_job(sid, text(run, {"data", "job_id"})); state != "completed")
    faults.push_back("analysis job ended " + state);

  // The analysis publishes into the session's catalogue, not its view: the
  // view revision the agent read first still holds.
  inspected = call("orbel_inspect", fmt::format(R"({{"session_id":"{}"}})", sid));
  std::uint64_t const before = number(inspected, {"data", "state", "view_revision"});
  if (before != first) faults.push_back(fmt::format("the view moved from {} to {} without an edit", first, before));

  // The edit names the revision just read, so it is tied to the view the agent knows.
  auto applied = call("orbel_view_apply",
                      fmt::format(R"({{"session_id":"{}","operation_id":"{}","expected_view_revision":{},)"
                                  R"("label":"route n0 to n3","patch":{{"focus":{{"kind":"path","from":"n0","to":"n3"}}}}}})",
                                  sid, op(), before));
  std::uint64_t const edited = number(applied, {"data", "view_revision"});
  if (edited <= before) faults.push_back("view_apply: a new revision expected: " + compact(applied));
  // Compares the whole array as compact text, so an additional entry in the diff fails as well as
  // a missing one.
  if (auto const* diff = at(applied, {"data", "diff"}); !diff || compact(*diff) != R"(["path n0 n3"])")
    faults.push_back("view_apply: the path in the diff expected: " + compact(applied));
  if (auto const* undoable = at(applied, {"data", "undoable"}); !undoable || !undoable->as_bool() || !*undoable->as_bool())
    faults.push_back("view_apply: undoable expected: " + compact(applied));
  std::string const txn = text(applied, {"data", "transaction_id"});

  inspected = call("orbel_inspect", fmt::format(R"({{"session_id":"{}"}})", sid));
  // The revision in the answer must still be the current one. A higher number here would mean that
  // the path arrived in a second step after the edit was answered, and undoing the transaction
  // would not cover it.
  if (number(inspected, {"data", "state", "view_revision"}) != edited)
    faults.push_back("the path landed as a change of its own: " + compact(*at(inspected, {"data", "state"})));
  // The graph has 0→1→2→3 and also 3→0. Four nodes show that the path follows the edge directions;
  // taking 3→0 backwards would give a path of two.
  if (number(inspected, {"data", "state", "focus", "nodes"}) != 4)
    faults.push_back("the focus holds the path's four nodes: " + compact(inspected));

  auto preview = call("orbel_view_preview", fmt::format(R"({{"session_id":"{}","view_revision":{},"max_side_px":256}})",
                                                        sid, edited));
  if (auto state = wait_job(sid, text(preview, {"data", "job_id"})); state != "completed")
    faults.push_back("preview job ended " + state);

  call("orbel_view_save", fmt::format(R"({{"session_id":"{}","operation_id":"{}","view_revision":{},"name":"route"}})",
                                      sid, op(), edited));
  // The error_code overload keeps a file system error from throwing on the agent's thread; it
  // reads as a missing file.
  std::error_code ec;
  if (!fs::exists(views / "route.json", ec)) faults.push_back("views/route.json was not written");

  // Undo names both the current revision and the transaction that view_apply returned.
  auto undone = call("orbel_view_undo",
                     fmt::format(R"({{"session_id":"{}","operation_id":"{}","expected_view_revision":{},)"
                                 R"("transaction_id":"{}"}})",
                                 sid, op(), edited, txn));
  inspected = call("orbel_inspect", fmt::format(R"({{"session_id":"{}"}})", sid));
  // The state may leave the focus out or hold it as null; both count as cleared.
  if (at(inspected, {"data", "state", "focus"}) != nullptr &&
      !at(inspected, {"data", "state", "focus"})->is_null())
    faults.push_back("the undo left the focus: " + compact(inspected));
  return faults;
}

class AgentSequence : public app::testing::ViewBundles {};

TEST_F(AgentSequence, ARecordedAgentSessionRunsCleanAgainstTheWindow) {
  test::TestHome::get().reset();
  app::testing::AgentFolders folders;
  test::private_display();
  // The folders object above has already set the agent environment variables, so it must stay
  // ahead of this save. The profile is on disk before the driver starts.
  auto profile = control_api::default_profile("desktop");
  profile.enabled = true;
  profile.access = control_api::AccessLevel::Assist;
  ASSERT_TRUE(control_api::save_profile(profile));
  // Twelve nodes: a directed ring 0 to 3, a separate ring 4 to 6, and a chain 7 to 11 hanging from
  // n0.
  auto ds = plain(12, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 4}, {7, 8}, {8, 9}, {9, 10}, {10, 11}, {0, 7}});
  fs::path const root = ds->root();
  // Only the path is kept: the test's handle is dropped before the window opens the bundle from
  // disk.
  ds.reset();

  test::DriverOptions options;
  options.start_path = root.string();
  install_agent_services(options.services);
  test::AppDriver driver(std::move(options));
  auto& state = driver.state();
  ASSERT_TRUE(testing::run_until_agent_session(driver))
      << ::testing::PrintToString(test::notice_texts(state));

  auto agent = std::async(std::launch::async, [views = root / "views"] { return run_sequence(views); });
  // The agent's calls are answered while the window runs its frames. Waiting on the future without
  // stepping would leave both threads waiting for each other.
  while (agent.wait_for(1ms) != std::future_status::ready) {
    driver.step();
    driver.clock().advance(16ms);
  }
  auto const faults = agent.get();
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

}  // namespace
}  // namespace orbel::app::agent
