// A withheld field against the real window: the user colours by it, gives
// one of its categories a colour and selects a node set by it; an agent on
// the adapter's own client (the code orbel-mcp forwards every call with)
// then reads the history, the state, the schema, a saved view's replay and a
// display scope while the window runs its frames. No answer names the field
// or one of its values (the schema's list of withheld names aside), and the
// preview that would draw them is refused.
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "agent_fixture.hpp"
#include "analysis/result.hpp"
#include "analysis/result_store.hpp"
#include "app/agent/bridge.hpp"
#include "app/state/actions.hpp"
#include "app/state/view_diff.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/display.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/test_home.hpp"
#include "control/service.hpp"
#include "control/view_origins.hpp"
#include "control_api/profile.hpp"
#include "core/json/json.hpp"
#include "mcp/routing.hpp"
#include "script/parser.hpp"

namespace orbel::app::agent {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

json::Value parse(std::string const& text) {
  auto v = json::parse(text);
  return v ? *v : json::Value();
}
std::string compact(json::Value const& v) { return json::write_compact(v).value_or("<unwritable>"); }

std::string text_of(json::Value const& v, std::initializer_list<std::string_view> path) {
  json::Value const* cur = &v;
  for (auto key : path) {
    cur = cur->find(key);
    if (cur == nullptr) return {};
  }
  auto const* s = cur->as_string();
  return s ? *s : std::string();
}
std::uint64_t number_of(json::Value const& v, std::initializer_list<std::string_view> path) {
  json::Value const* cur = &v;
  for (auto key : path) {
    cur = cur->find(key);
    if (cur == nullptr) return 0;
  }
  auto const* n = cur->as_unsigned();
  return n ? *n : 0;
}

struct Seen {
  std::vector<std::string> leaks;
  std::vector<std::string> history;
  std::string preview_code;
};

// The agent's side, on its own thread.
Seen run_agent() {
  Seen seen;
  mcp::AdapterConfig const config;
  int serial = 0;
  const std::regex field(R"((^|[^A-Za-z0-9_])side([^A-Za-z0-9_]|$))");
  auto call = [&](std::string_view tool, std::string const& args) {
    auto env = mcp::call_app_tool(config, tool, parse(args));
    std::string text = compact(env);
    const std::string listed = R"("withheld_fields":["side"])";
    for (auto at = text.find(listed); at != std::string::npos; at = text.find(listed)) text.erase(at, listed.size());
    for (std::string_view value : {"Lq7west", "Lq7east"})
      if (text.find(value) != std::string::npos) seen.leaks.push_back(fmt::format("{} gives {}: {}", tool, value, text));
    if (std::regex_search(text, field)) seen.leaks.push_back(fmt::format("{} names the field: {}", tool, text));
    return env;
  };
  auto sessions = call("orbel_sessions", "{}");
  const json::Value* list = sessions.find("data") ? sessions.find("data")->find("sessions") : nullptr;
  if (!list || !list->as_array() || list->as_array()->empty()) {
    seen.leaks.push_back("no session: " + compact(sessions));
    return seen;
  }
  const std::string sid = text_of(list->as_array()->front(), {"session_id"});
  auto inspected = call("orbel_inspect",
                        fmt::format(R"({{"session_id":"{}","sections":["schema","state","results","history"]}})", sid));
  if (auto const* history = inspected.find("data") ? inspected.find("data")->find("history") : nullptr)
    if (auto const* lines = history->as_array())
      for (auto const& line : *lines) seen.history.push_back(text_of(line, {"command"}));
  const std::uint64_t revision = number_of(inspected, {"data", "state", "view_revision"});
  call("orbel_scope_create", fmt::format(R"({{"session_id":"{}","source":{{"kind":"display"}},"edges":{{"kind":"all"}},)"
                                         R"("expected_view_revision":{}}})",
                                         sid, revision));
  call("orbel_scope_create", fmt::format(R"({{"session_id":"{}","source":{{"kind":"selection"}},"edges":{{"kind":"all"}},)"
                                         R"("expected_view_revision":{}}})",
                                         sid, revision));
  call("orbel_view_save", fmt::format(R"({{"session_id":"{}","operation_id":"op_withheld_{}","view_revision":{},)"
                                      R"("name":"withheld"}})",
                                      sid, ++serial, revision));
  auto preview = call("orbel_view_preview", fmt::format(R"({{"session_id":"{}","view_revision":{}}})", sid, revision));
  seen.preview_code = text_of(preview, {"error", "code"});
  return seen;
}

// A window on four nodes whose `side` the desktop profile withholds, with
// an agent session open.
class WithheldWindow : public app::testing::ViewBundles {
 protected:
  void open_window() {
    test::TestHome::get().reset();
    folders.emplace();
    test::private_display();
    auto profile = control_api::default_profile("desktop");
    profile.enabled = true;
    profile.access = control_api::AccessLevel::Assist;
    profile.hidden_fields = {"side"};
    ASSERT_TRUE(control_api::save_profile(profile));
    auto ds = bundle({{"a", "Lq7west", 1.0}, {"b", "Lq7west", 2.0}, {"c", "Lq7east", 3.0}, {"d", "Lq7east", 4.0}},
                     {{0, 1}, {1, 2}, {2, 3}});
    fs::path const root = ds->root();
    ds.reset();
    test::DriverOptions options;
    options.start_path = root.string();
    install_agent_services(options.services);
    driver = std::make_unique<test::AppDriver>(std::move(options));
    ASSERT_TRUE(testing::run_until_agent_session(*driver))
        << ::testing::PrintToString(test::notice_texts(driver->state()));
  }
  // A line the user types at the command line, then a few frames.
  void user(std::string_view line) {
    auto commands = script::parse_script(line);
    ASSERT_TRUE(commands) << line;
    for (auto const& c : *commands) {
      auto applied = apply_action(driver->state(), c, analysis::RequestOrigin::CommandLine);
      ASSERT_TRUE(applied) << line << ": " << applied.error();
    }
    commit_view_change(driver->state());
    driver->steps(3);
  }
  std::optional<app::testing::AgentFolders> folders;
  std::unique_ptr<test::AppDriver> driver;
};

TEST_F(WithheldWindow, NothingTheUserBuiltFromAWithheldFieldReachesTheAgent) {
  open_window();
  if (HasFatalFailure()) return;
  auto& driver = *this->driver;

  // The user's own commands, as typed at the command line.
  for (std::string_view line : {"color side", "category-color Lq7west #ff0000", "set replace where side = Lq7east"})
    user(line);

  auto agent = std::async(std::launch::async, [] { return run_agent(); });
  while (agent.wait_for(1ms) != std::future_status::ready) {
    driver.step();
    driver.clock().advance(16ms);
  }
  auto const seen = agent.get();
  EXPECT_TRUE(seen.leaks.empty()) << ::testing::PrintToString(seen.leaks);
  // The layout the window computed first stays readable; the user's three
  // commands come last, each withheld.
  ASSERT_GE(seen.history.size(), 3u);
  for (std::size_t i = seen.history.size() - 3; i < seen.history.size(); ++i)
    EXPECT_EQ(seen.history[i], "(withheld)") << ::testing::PrintToString(seen.history);
  EXPECT_EQ(seen.preview_code, "ACCESS_DENIED");
}

// What the user makes in the window from the field carries it along: a mark
// filled from a node set selected by it (the set since cleared) and a search
// for one of its values. The agent reads neither, nor the search's text, and
// the preview that would draw the mark's colour and the search's highlights
// is refused. A filter the window cannot evaluate (a misspelt field) is then
// answered at once with why, to a display scope and to a queued preview.
TEST_F(WithheldWindow, TheUsersMarksAndSearchesMadeFromTheFieldAndAFilterThatCannotBeEvaluated) {
  open_window();
  if (HasFatalFailure()) return;
  auto& driver = *this->driver;
  auto& state = driver.state();
  for (std::string_view line : {"set replace where side = Lq7east", "mark elite add", "set clear", "search Lq7west"})
    user(line);
  // Recorded when made: the mark from the set, the search from the text fields it read.
  ASSERT_TRUE(state.workspace);
  EXPECT_EQ(state.workspace->origins.marks.at("elite"), control::Origins{"side"});
  EXPECT_TRUE(state.workspace->origins.search.contains("side"));
  EXPECT_TRUE(state.workspace->origins.node_set.empty());

  // The agent's side, on its own thread, while the window runs its frames.
  auto run = [&](auto&& body) {
    auto agent = std::async(std::launch::async, body);
    while (agent.wait_for(1ms) != std::future_status::ready) {
      driver.step();
      driver.clock().advance(16ms);
    }
    return agent.get();
  };
  mcp::AdapterConfig const config;
  auto call = [&](std::string_view tool, std::string const& args) { return mcp::call_app_tool(config, tool, parse(args)); };
  auto session = [&] {
    auto sessions = call("orbel_sessions", "{}");
    auto const* list = sessions.find("data") ? sessions.find("data")->find("sessions") : nullptr;
    return list && list->as_array() && !list->as_array()->empty() ? text_of(list->as_array()->front(), {"session_id"})
                                                                  : std::string();
  };
  auto answers = run([&] {
    std::vector<std::string> out;
    const std::string sid = session();
    auto inspected = call("orbel_inspect", fmt::format(R"({{"session_id":"{}","sections":["state","history"]}})", sid));
    out.push_back(compact(inspected));
    const std::uint64_t revision = number_of(inspected, {"data", "state", "view_revision"});
    out.push_back(compact(call("orbel_view_save", fmt::format(R"({{"session_id":"{}","operation_id":"op_marks",)"
                                                              R"("view_revision":{},"name":"marks"}})",
                                                              sid, revision))));
    out.push_back(compact(call("orbel_view_preview", fmt::format(R"({{"session_id":"{}","view_revision":{}}})", sid, revision))));
    return out;
  });
  ASSERT_EQ(answers.size(), 3u);
  for (auto const& text : answers) {
    SCOPED_TRACE(text);
    for (std::string_view tell : {"Lq7west", "Lq7east", "elite", "where side"}) EXPECT_EQ(text.find(tell), std::string::npos);
  }
  EXPECT_NE(answers[0].find(R"x("marks":["(withheld)"])x"), std::string::npos);
  EXPECT_NE(answers[0].find(R"x("search":"(withheld)")x"), std::string::npos);
  EXPECT_NE(answers[2].find("the view's search and marks use a field this profile withholds; a preview would show it"),
            std::string::npos);

  user("clear search");
  user("mark-remove elite");
  // An undo gives the mark back with what it was made from.
  user("undo");
  ASSERT_TRUE(state.workspace->origins.marks.contains("elite"));
  EXPECT_EQ(state.workspace->origins.marks.at("elite"), control::Origins{"side"});
  user("mark-remove elite");
  user("filter sied > 1");
  auto failed = run([&] {
    std::vector<std::string> out;
    const std::string sid = session();
    auto inspected = call("orbel_inspect", fmt::format(R"({{"session_id":"{}","sections":["state"]}})", sid));
    const std::uint64_t revision = number_of(inspected, {"data", "state", "view_revision"});
    out.push_back(compact(call("orbel_scope_create",
                               fmt::format(R"({{"session_id":"{}","source":{{"kind":"display"}},"edges":{{"kind":"all"}},)"
                                           R"("expected_view_revision":{}}})",
                                           sid, revision))));
    auto preview = call("orbel_view_preview", fmt::format(R"({{"session_id":"{}","view_revision":{}}})", sid, revision));
    const std::string job = text_of(preview, {"data", "job_id"});
    // The window answers the queued preview within a few frames.
    for (int i = 0; i < 200 && !job.empty(); ++i) {
      auto jobs = compact(call("orbel_jobs", fmt::format(R"({{"session_id":"{}","job_ids":["{}"]}})", sid, job)));
      if (jobs.find(R"("state":"queued")") == std::string::npos && jobs.find(R"("state":"running")") == std::string::npos) {
        out.push_back(jobs);
        break;
      }
      std::this_thread::sleep_for(5ms);
    }
    return out;
  });
  ASSERT_EQ(failed.size(), 2u) << ::testing::PrintToString(failed);
  for (auto const& text : failed) {
    EXPECT_NE(text.find("the display filters cannot be evaluated"), std::string::npos) << text;
    EXPECT_EQ(text.find("NOT_READY"), std::string::npos) << text;
  }
}

// A part of the view made from a stored result keeps what that result was
// made from when the part was made: the mark filled from a node set chosen
// by a result made from the field stays withheld after the result is stored
// again from nothing, and the preview that would draw it is refused.
TEST_F(WithheldWindow, APartMadeFromAResultKeepsWhatTheResultWasMadeFromWhenItIsStoredAgain) {
  open_window();
  if (HasFatalFailure()) return;
  auto& driver = *this->driver;
  auto& state = driver.state();
  ASSERT_TRUE(state.workspace && state.workspace->dataset);
  auto store_result = [&](std::vector<std::string> made_from) {
    auto const& ds = *state.workspace->dataset;
    auto r = analysis::new_analysis_result("marks", "marks", "none");
    r.meta.name = "r";
    r.meta.dataset_id = ds.manifest().dataset_id;
    r.meta.parameters = json::Value(json::Object{});
    r.meta.made_from = std::move(made_from);
    analysis::add_result_column(r, "value", analysis::ColumnEntity::Node, analysis::column_kind::Numeric{},
                                "what it says", std::vector<double>{1, 2, 3, 4});
    auto saved = analysis::save_result(ds, r);
    ASSERT_TRUE(saved) << saved.error().display();
  };
  store_result({"side"});
  if (HasFatalFailure()) return;
  for (std::string_view line : {"set replace where analysis:r/value > 2", "mark elite add", "set clear"}) user(line);
  EXPECT_EQ(state.workspace->origins.marks.at("elite"), control::Origins{"side"});
  store_result({});
  if (HasFatalFailure()) return;
  driver.steps(3);
  EXPECT_EQ(state.workspace->origins.marks.at("elite"), control::Origins{"side"});

  mcp::AdapterConfig const config;
  auto call = [&](std::string_view tool, std::string const& args) { return mcp::call_app_tool(config, tool, parse(args)); };
  auto agent = std::async(std::launch::async, [&] {
    auto sessions = call("orbel_sessions", "{}");
    auto const* list = sessions.find("data") ? sessions.find("data")->find("sessions") : nullptr;
    std::string const sid = list && list->as_array() && !list->as_array()->empty()
                                ? text_of(list->as_array()->front(), {"session_id"})
                                : std::string();
    auto inspected = call("orbel_inspect", fmt::format(R"({{"session_id":"{}","sections":["state"]}})", sid));
    const std::uint64_t revision = number_of(inspected, {"data", "state", "view_revision"});
    return std::vector<std::string>{
        compact(inspected),
        compact(call("orbel_view_preview", fmt::format(R"({{"session_id":"{}","view_revision":{}}})", sid, revision)))};
  });
  while (agent.wait_for(1ms) != std::future_status::ready) {
    driver.step();
    driver.clock().advance(16ms);
  }
  auto const answers = agent.get();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_NE(answers[0].find(R"x("marks":["(withheld)"])x"), std::string::npos) << answers[0];
  EXPECT_EQ(answers[0].find("elite"), std::string::npos) << answers[0];
  EXPECT_NE(answers[1].find("the view's marks use a field this profile withholds"), std::string::npos) << answers[1];
}

}  // namespace
}  // namespace orbel::app::agent
