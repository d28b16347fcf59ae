// The agent tools that work away from the UI thread, through the service:
// freezing scopes, querying them, analysis runs as jobs, following and
// cancelling jobs. Checks answer at once; the rest answers from its own
// thread, which these tests wait for.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "control/dispatch_work.hpp"
#include "control/service_fixture.hpp"

namespace orbel::test {
namespace {

using namespace std::chrono_literals;

// Null stands for a missing "data" or "jobs", a "jobs" that is not an array, or an index past the
// end, so a test asserts on the pointer before it reads through it. The pointer leads into the
// envelope and is valid as long as the envelope is.
json::Value const* job_at(json::Value const& envelope, std::size_t i) {
  auto const* jobs = member(envelope, {"data", "jobs"});
  auto const* list = jobs ? jobs->as_array() : nullptr;
  return list && i < list->size() ? &(*list)[i] : nullptr;
}

// Requests go out in two ways: call for answers that come at once, such as refusals and started
// runs, and deferred for work that answers from its own thread. The job helpers skip the requests
// and write straight to the service's job table, so a test can hold a job in a state for as long
// as it needs.
struct AgentToolsFixture : ServiceFixture {
  // source and edges are raw JSON values. extra is pasted right behind the edges value, so it is
  // either empty or starts with a comma, as in ,"expected_view_revision":2.
  json::Value create_scope(std::string_view source, std::string_view edges, std::string_view extra = "") {
    return deferred("orbel_scope_create",
                    with_session(fmt::format(R"("source":{},"edges":{}{})", source, edges, extra)));
  }
  // With edges of kind "all" and a source that is not the display or the selection, no view
  // revision is needed. The check is an EXPECT because an ASSERT cannot be used in a function that
  // returns a value; after a failure the test goes on with whatever text_at returned.
  std::string scope_id(std::string_view source = R"({"kind":"all"})") {
    auto env = create_scope(source, R"({"kind":"all"})");
    EXPECT_TRUE(ok(env)) << json::write_compact(env).value_or("");
    return text_at(env, {"data", "scope_id"});
  }
  // The counter gives a new operation_id to each run, and the cancel requests below draw on the
  // same counter. extra follows the same comma rule as in create_scope and must not bring a second
  // "scope_id".
  json::Value run(std::string_view scope, std::string_view analysis, std::string_view extra = "") {
    return call("orbel_analysis_run",
                with_session(fmt::format(R"("operation_id":"op_{}","analysis":"{}","scope_id":"{}"{})", ++serial,
                                         analysis, scope, extra)));
  }
  // A job the test drives by hand in the session's job table.
  void put_job(std::string const& id, ca::JobStateName state, std::string session = "") {
    control::JobRecord r;
    r.job_id = id;
    // An empty session means the fixture's current one; tests pass another ID to plant a job that
    // this session must not see.
    r.session_id = session.empty() ? sid() : session;
    r.kind = "analysis";
    r.label = "by hand";
    r.cancel_flag = std::make_shared<core::CancelFlag>();
    service->jobs->insert_job(std::move(r));
    // Only Running gets a further step. Any other state leaves the job as it was inserted, which
    // is queued, so completed or cancelled jobs have to be reached through the job table's own
    // calls.
    if (state == ca::JobStateName::Running)
      service->jobs->mark_job_running(id, core::ProgressCell("by hand"), std::make_shared<core::CancelFlag>());
  }
  // Holds the heavy-job queue as a running analysis would.
  void occupy_queue() {
    // Two things are set: the table entry, and the service's note of which heavy job is running.
    // The busy job is not put into heavy_jobs, so after one run has been requested that queue
    // holds one entry, not two.
    put_job("job_busy00000000", ca::JobStateName::Running);
    service->running_heavy_job = "job_busy00000000";
  }
  std::string state_of(std::string const& job_id) {
    auto s = service->jobs->job_state(job_id);
    return s ? std::string(json::write_compact(json::to_value(*s)).value_or("")) : "<none>";
  }
};

// ---- orbel_scope_create -----------------------------------------------------------------

struct ScopeCase {
  // An empty code decides which fields count: then description and warnings are compared,
  // otherwise code, message and field_path.
  std::string what;
  std::string source;
  std::string edges;
  std::string extra;  // "$R" stands for the current view revision, "$O" for an old one
  bool editing = false;
  bool time_window = false;
  std::string code;  // empty: success
  // Empty means not compared on a refusal, unlike field_path, where an empty text is itself the
  // expected value.
  std::string message;
  std::string field_path;
  std::string description;  // on success
  // Compared as a whole on success, so a row that lists none demands an answer without warnings.
  std::vector<std::string> warnings;
};

TEST_F(AgentToolsFixture, ScopeCreationChecksInOrderAndDescribesTheScope) {
  // The pan, once the service has handled it, brings the view to revision 2. That leaves revision
  // 1 as a real earlier one for the rows that ask with an old revision.
  host.pan(1, 0);
  control::handle_agent_requests(*service, host);
  ASSERT_EQ(service->session->view_revision, 2u);
  const std::vector<ScopeCase> cases = {
      {"display without a revision, view unchanged", R"({"kind":"display"})", R"({"kind":"all"})", "", false, false,
       "INVALID_ARGUMENT", "display and selection scopes are captured at an explicit view revision",
       "expected_view_revision"},
      {"display at an old revision", R"({"kind":"display"})", R"({"kind":"all"})", "$O", false, false,
       "STALE_REVISION", "", "expected_view_revision"},
      {"all with display edges needs the revision", R"({"kind":"all"})", R"({"kind":"display"})", "", false, false,
       "INVALID_ARGUMENT", "display and selection scopes are captured at an explicit view revision",
       "expected_view_revision"},
      {"all with display edges and a time window", R"({"kind":"all"})", R"({"kind":"display"})", "$R", false, true, "",
       "", "", "the whole dataset", {"a difference-map baseline, if shown, is not part of the scope"}},
      {"all with display edges, no time window", R"({"kind":"all"})", R"({"kind":"display"})", "$R", false, false, "",
       "", "", "the whole dataset"},
      {"all with all edges while the user drags", R"({"kind":"all"})", R"({"kind":"all"})", "", true, false, "", "",
       "", "the whole dataset"},
      {"selection at the current revision while the user drags", R"({"kind":"selection"})", R"({"kind":"all"})",
       "$R", true, false, "NOT_READY", "the user is changing the view right now", ""},
      {"nodes with an unknown ID", R"({"kind":"nodes","ids":["a","zz","c"]})", R"({"kind":"all"})", "", false, false,
       "INVALID_ARGUMENT", "", "source.ids"},
      {"nodes with three known IDs", R"({"kind":"nodes","ids":["a","b","c"]})", R"({"kind":"all"})", "", false,
       false, "", "", "", "3 listed nodes"},
      {"display at the current revision", R"({"kind":"display"})", R"({"kind":"all"})", "$R", false, false, "", "",
       "", "the display (no node filters: every node)"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    host.editing = c.editing;
    // Clears what an earlier row may have set. The row after the time-window row expects no
    // baseline warning, and would get one if the window stayed.
    host.view().time_window.reset();
    if (c.time_window) host.view().time_window = std::array<std::string, 2>{"2023-11-14", "2023-11-15"};
    control::handle_agent_requests(*service, host);  // a changed window raises the revision
    // Read only after the service has seen this row's view. A value taken before the loop would be
    // out of date from the time-window row on, and "$R" would then be refused as stale.
    const std::uint64_t revision = service->session->view_revision;
    std::string extra;
    if (c.extra == "$R") extra = fmt::format(R"(,"expected_view_revision":{})", revision);
    if (c.extra == "$O") extra = fmt::format(R"(,"expected_view_revision":{})", revision - 1);
    auto env = create_scope(c.source, c.edges, extra);
    if (c.code.empty()) {
      // A failed ASSERT leaves the whole test, so the rows after it are not tried; the EXPECT
      // checks let the loop go on.
      ASSERT_TRUE(ok(env)) << json::write_compact(env).value_or("");
      EXPECT_EQ(text_at(env, {"data", "definition", "description"}), c.description)
          << json::write_compact(env).value_or("");
      // The ID is the prefix scp_ with 12 characters behind it, 16 in all.
      auto id = text_at(env, {"data", "scope_id"});
      EXPECT_TRUE(id.starts_with("scp_") && id.size() == 16) << id;
      // The scope must already be in the session's table when the answer arrives, because the
      // agent may use the ID in its very next request.
      EXPECT_TRUE(service->session->scopes->find(id));
      std::vector<std::string> warnings;
      if (auto const* w = member(env, {"warnings"}); w && w->as_array())
        for (auto const& text : *w->as_array()) warnings.push_back(text.as_string() ? *text.as_string() : "");
      EXPECT_EQ(warnings, c.warnings);
    } else {
      EXPECT_EQ(code_of(env), c.code) << json::write_compact(env).value_or("");
      if (!c.message.empty()) {
      EXPECT_EQ(message_of(env), c.message);
    }
      EXPECT_EQ(text_at(env, {"error", "field_path"}), c.field_path);
    }
  }
  // The request below must be refused by the selection itself. With the user still dragging, it
  // would be answered NOT_READY, as in the selection row above.
  host.editing = false;

  // The selection's own refusal reaches the agent unchanged.
  auto own = host.selection_nodes();
  // The fixture's host has to refuse its selection here, or there would be no error to compare
  // with.
  ASSERT_FALSE(own);
  // The current revision is sent so that the request passes the revision check and gets as far as
  // the selection.
  auto env = create_scope(R"({"kind":"selection"})", R"({"kind":"all"})",
                          fmt::format(R"(,"expected_view_revision":{})", service->session->view_revision));
  EXPECT_EQ(code_of(env), std::string(ca::error_code_name(own.error().code)));
  EXPECT_EQ(message_of(env), own.error().message);
}

// ---- orbel_query --------------------------------------------------------------------------


// A history line's paths reach an agent from the bundle's root when they lie
// inside it, else as the file's name: the user's home folder and name do not.
TEST_F(AgentToolsFixture, HistoryGivesPathsFromTheBundleOrAsTheFileNameOnly) {
  // The same normalized spelling is used in the recorded loadview line and in the search at the
  // end, so both compare plain text with plain text.
  const std::string root = bundle.lexically_normal().string();
  struct Case {
    std::string recorded;
    // Expected text after shortening. Quotes around a path stay, the value behind --out= is
    // shortened like a bare argument, and a trailing slash still yields the folder's name. Text
    // that merely contains a slash, as in "search a/b", is left alone.
    std::string answered;
  } const cases[] = {
      {"import-positions /home/ann/data/pos.csv", "import-positions pos.csv"},
      {R"(save-image "/home/ann/My Files/map.png")", R"(save-image "map.png")"},
      {"export --out=/home/ann/out/table.csv", "export --out=table.csv"},
      {"loadview " + root + "/views/v2.json", "loadview views/v2.json"},
      {"open /home/ann/graphs/", "open graphs"},
      {"filter degree > 3", "filter degree > 3"},
      {"search a/b", "search a/b"},
  };
  // Starting from an empty recording keeps the two lists in step: history entry i belongs to case
  // i.
  host.recording.clear();
  for (auto const& c : cases) host.recording.push_back(control::HistoryLine{0, c.recorded, {}});
  auto env = call("orbel_inspect", with_session(R"("sections":["history"])"));
  ASSERT_TRUE(ok(env)) << json::write_compact(env).value_or("");
  const json::Value* history = member(env, {"data", "history"});
  ASSERT_TRUE(history && history->as_array()) << json::write_compact(env).value_or("");
  // Stops the test on a wrong count, since the loop below indexes the history by case number.
  ASSERT_EQ(history->as_array()->size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(text_at((*history->as_array())[i], {"command"}), cases[i].answered) << cases[i].recorded;
  // Searches the whole answer rather than the command fields alone, so a path that slips out
  // through another member is caught too.
  const std::string text = json::write_compact(env).value_or("");
  EXPECT_EQ(text.find("/home/ann"), std::string::npos) << text;
  EXPECT_EQ(text.find(root), std::string::npos) << text;
}
TEST_F(AgentToolsFixture, QueriesFindTheirScopeOnlyInTheSessionAndDatasetItWasMadeFor) {
  // A well-formed ID that was never handed out. The refusal names the tool that makes a new scope,
  // so the agent can recover by itself.
  auto unknown = call("orbel_query", with_session(R"("scope_id":"scp_000000000000","query":{"kind":"node","id":"a"})"));
  EXPECT_EQ(code_of(unknown), "HANDLE_EXPIRED");
  EXPECT_EQ(message_of(unknown), "no scope `scp_000000000000` in this session");
  EXPECT_EQ(text_at(unknown, {"error", "recovery"}), "Create a scope with orbel_scope_create.");
  EXPECT_EQ(text_at(unknown, {"error", "field_path"}), "scope_id");

  // A scope recorded for other content (placed by hand: a reopened dataset
  // opens a new session, whose table never holds the old scope).
  auto stale = std::make_shared<control::FrozenScope>();
  stale->scope_id = "scp_0000000000aa";
  stale->dataset_fingerprint = "ds_other";
  // Being in the current session's table, the scope is found by its ID. What refuses the query is
  // then the fingerprint, which differs from the open dataset's, and the code is STALE_INPUT
  // instead of HANDLE_EXPIRED.
  service->session->scopes->insert(stale);
  auto env = call("orbel_query", with_session(R"("scope_id":"scp_0000000000aa","query":{"kind":"node","id":"a"})"));
  EXPECT_EQ(code_of(env), "STALE_INPUT");
  EXPECT_EQ(message_of(env), "the scope was made for other dataset content");

  // A working query answers from its own thread.
  const std::string id = scope_id(R"({"kind":"nodes","ids":["a","b","c"]})");
  // The doubled braces are fmt's escape for one literal brace. The requests above are not
  // formatted and write theirs singly.
  auto answered = deferred("orbel_query", with_session(fmt::format(
                                              R"("scope_id":"{}","query":{{"kind":"node","id":"b"}})", id)));
  ASSERT_TRUE(ok(answered)) << json::write_compact(answered).value_or("");
  EXPECT_EQ(text_at(answered, {"session_id"}), sid());

  // The scope's handle means nothing in the next session.
  host.close();
  // The service gets a turn between closing and opening, so it meets the two as separate events
  // and not just as a dataset that is open both times.
  control::handle_agent_requests(*service, host);
  ASSERT_TRUE(host.open(bundle));
  control::handle_agent_requests(*service, host);
  // The bundle is the same, so its content does not set the two sessions apart. The refusal is
  // therefore the one for an unknown handle, not the one for other content.
  auto next = call("orbel_query", with_session(fmt::format(R"("scope_id":"{}","query":{{"kind":"node","id":"b"}})", id)));
  EXPECT_EQ(code_of(next), "HANDLE_EXPIRED");
  EXPECT_EQ(message_of(next), fmt::format("no scope `{}` in this session", id));
}

// ---- orbel_analysis_run ----------------------------------------------------------------

struct RunCase {
  // One refused run. The code, the field path and retryable are compared in every row, the message
  // only where one is given.
  std::string what;
  std::string analysis;
  std::string extra;  // more members of the arguments
  std::string code;
  std::string message;  // empty: not compared
  std::string field_path;
  // Expected true only in the row that asks for more memory than the profile allows; for the other
  // refusals, the same request sent again is not announced as worth trying.
  bool retryable = false;
};

TEST_F(AgentToolsFixture, RunChecksAnswerInOrderAndLeaveNoJobBehind) {
  const std::string all = scope_id();
  const std::string some = scope_id(R"({"kind":"nodes","ids":["a","b","c"]})");
  // Puts a finished result named "taken" into the dataset, for the row about a stored name.
  ASSERT_TRUE(save_test_result(*service->session->dataset, "taken"));
  // With the queue held, the "pending" run cannot start. Its name stays reserved and heavy_jobs
  // stays at one entry through all the rows.
  occupy_queue();
  auto queued = run(all, "degree", R"(,"result_name":"pending")");
  ASSERT_TRUE(ok(queued)) << json::write_compact(queued).value_or("");
  EXPECT_EQ(text_at(queued, {"data", "state"}), "queued");

  // One byte above the cap of the desktop profile, so it is a valid count that fails only for its
  // size. It is text because memory_bytes travels as a decimal string.
  const std::string max_bytes = std::to_string(service->profiles->find("desktop")->max_memory_bytes + 1);
  const std::vector<RunCase> cases = {
      {"an analysis agents may not run", "pagerank", "", "UNSUPPORTED_CAPABILITY",
       "analysis `pagerank` is not available to agents yet (available: degree, ppr)", "analysis"},
      {"unknown parameter", "degree", R"(,"parameters":{"nope":1})", "INVALID_ARGUMENT", "", "parameters"},
      {"ppr damping 1.0", "ppr", R"(,"parameters":{"seeds":["a"],"damping":1.0})", "INVALID_ARGUMENT",
       "damping is in (0, 1)", "parameters.damping"},
      {"ppr damping 0", "ppr", R"(,"parameters":{"seeds":["a"],"damping":0})", "INVALID_ARGUMENT",
       "damping is in (0, 1)", "parameters.damping"},
      {"ppr epsilon 1", "ppr", R"(,"parameters":{"seeds":["a"],"epsilon":1})", "INVALID_ARGUMENT",
       "epsilon is in (0, 1)", "parameters.epsilon"},
      {"ppr hub_cap 0", "ppr", R"(,"parameters":{"seeds":["a"],"hub_cap":0})", "INVALID_ARGUMENT",
       "hub_cap is at least 1", "parameters.hub_cap"},
      {"ppr hub_cap negative", "ppr", R"(,"parameters":{"seeds":["a"],"hub_cap":-3})", "INVALID_ARGUMENT",
       "hub_cap is at least 1", "parameters.hub_cap"},
      {"ppr damping checked before the scope", "ppr",
       R"(,"scope_id":"scp_ffffffffffff","parameters":{"seeds":["a"],"damping":2})", "INVALID_ARGUMENT",
       "damping is in (0, 1)", "parameters.damping"},
      {"unknown scope", "degree", R"(,"scope_id":"scp_ffffffffffff")", "HANDLE_EXPIRED",
       "no scope `scp_ffffffffffff` in this session", "scope_id"},
      {"ppr without seeds", "ppr", "", "INVALID_ARGUMENT", "give at least one node ID", "parameters.seeds"},
      {"ppr with an unknown seed", "ppr", R"(,"parameters":{"seeds":["zz"]})", "INVALID_ARGUMENT", "",
       "parameters.seeds"},
      {"name starting with -", "degree", R"(,"result_name":"-x")", "INVALID_ARGUMENT",
       "a name is 1–64 letters, digits, `-` or `_`, not starting with `-`", "result_name"},
      {"name of 65 characters", "degree", R"(,"result_name":")" + std::string(65, 'n') + "\"", "INVALID_ARGUMENT",
       "", "result_name"},
      {"name with a dot", "degree", R"(,"result_name":"a.b")", "INVALID_ARGUMENT", "", "result_name"},
      {"name of a stored result", "degree", R"(,"result_name":"taken")", "OUTPUT_EXISTS",
       "the result name `taken` is in use; agent runs never overwrite", "result_name"},
      {"name of a run still queued", "degree", R"(,"result_name":"pending")", "OUTPUT_EXISTS",
       "the result name `pending` is in use; agent runs never overwrite", "result_name"},
      {"memory 1e9", "degree", R"(,"limits":{"memory_bytes":"1e9"})", "INVALID_ARGUMENT", "a decimal byte count",
       "limits.memory_bytes"},
      {"memory -1", "degree", R"(,"limits":{"memory_bytes":"-1"})", "INVALID_ARGUMENT", "a decimal byte count",
       "limits.memory_bytes"},
      {"memory with a space", "degree", R"(,"limits":{"memory_bytes":" 5"})", "INVALID_ARGUMENT",
       "a decimal byte count", "limits.memory_bytes"},
      {"memory 2^64", "degree", R"(,"limits":{"memory_bytes":"18446744073709551616"})", "INVALID_ARGUMENT",
       "a decimal byte count", "limits.memory_bytes"},
      {"memory above the profile's cap", "degree", R"(,"limits":{"memory_bytes":")" + max_bytes + "\"}",
       "RESOURCE_LIMIT", "", "limits.memory_bytes", true},
      {"wall_seconds 0", "degree", R"(,"limits":{"wall_seconds":0})", "INVALID_ARGUMENT", "a positive number",
       "limits.wall_seconds"},
      {"wall_seconds -1", "degree", R"(,"limits":{"wall_seconds":-1})", "INVALID_ARGUMENT", "a positive number",
       "limits.wall_seconds"},
  };
  // Taken after the busy job and the "pending" run were added, so any growth from here on comes
  // from a run that should have been refused.
  const std::size_t jobs_before = service->jobs->size();
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    std::string extra = c.extra;
    // Rows that bring their own scope_id are sent without the run helper, which would write the
    // key a second time into the same object.
    const bool own_scope = extra.find("\"scope_id\"") != std::string::npos;
    auto env = own_scope ? call("orbel_analysis_run",
                                with_session(fmt::format(R"("operation_id":"op_{}","analysis":"{}"{})", ++serial,
                                                         c.analysis, extra)))
                         : run(all, c.analysis, extra);
    EXPECT_EQ(code_of(env), c.code) << json::write_compact(env).value_or("");
    if (!c.message.empty()) {
      EXPECT_EQ(message_of(env), c.message);
    }
    EXPECT_EQ(text_at(env, {"error", "field_path"}), c.field_path);
    auto const* retry = member(env, {"error", "retryable"});
    // A missing "retryable" counts as false here, so the rows that expect false do not prove the
    // member is present.
    EXPECT_EQ(retry && retry->as_bool() && *retry->as_bool(), c.retryable);
    EXPECT_EQ(service->jobs->size(), jobs_before);
    EXPECT_EQ(service->heavy_jobs.size(), 1u);
  }

  // A degree run is not checked for ppr's parameters (it refuses them as unknown).
  auto degree = run(all, "degree", R"(,"parameters":{"damping":1.0})");
  // The path stops at "parameters" and does not name damping, which tells this refusal from ppr's
  // own range check in the rows above.
  EXPECT_EQ(text_at(degree, {"error", "field_path"}), "parameters");

  // A seed outside a scope of listed nodes.
  auto outside = run(some, "ppr", R"(,"parameters":{"seeds":["d"]})");
  EXPECT_EQ(code_of(outside), "SCOPE_MISMATCH");
  EXPECT_EQ(message_of(outside), fmt::format("node `d` is not in scope {}", some));
  EXPECT_EQ(text_at(outside, {"error", "field_path"}), "parameters.seeds");

  // The writer lock is asked for before any argument is looked at.
  host.drop_writer_lock();
  // The scope, the parameter and the result name are all bad, yet the answer is about the lock.
  auto busy = run("scp_ffffffffffff", "degree", R"(,"parameters":{"nope":1},"result_name":"-x")");
  EXPECT_EQ(code_of(busy), "WRITER_BUSY");
  EXPECT_EQ(text_at(busy, {"error", "recovery"}), "Close the other Orbel window or command writing to this bundle.");
  // The analysis name is the exception: one that agents may not run is refused as such even while
  // the lock is missing.
  auto unlisted = run(all, "pagerank");
  EXPECT_EQ(code_of(unlisted), "UNSUPPORTED_CAPABILITY");
  EXPECT_EQ(service->jobs->size(), jobs_before);
}

TEST_F(AgentToolsFixture, AStartedRunReportsItsJobAndIsQueuedBehindTheRunningOne) {
  const std::string all = scope_id();
  occupy_queue();
  // The memory limit carries a leading plus sign, which the byte count accepts. Only seeds is
  // given, so the other parameters in the answer must be defaults.
  auto env = run(all, "ppr", R"(,"parameters":{"seeds":["a"]},"limits":{"memory_bytes":"+1000000","wall_seconds":30})");
  ASSERT_TRUE(ok(env)) << json::write_compact(env).value_or("");
  const std::string job = text_at(env, {"data", "job_id"});
  const std::string name = text_at(env, {"data", "result_name"});
  // The prefix job_ and 12 characters make 16.
  EXPECT_TRUE(job.starts_with("job_") && job.size() == 16) << job;
  // No result_name was sent, so the service makes one: "ppr-agent-" has 10 characters, which
  // leaves 4 that it chooses.
  EXPECT_TRUE(name.starts_with("ppr-agent-") && name.size() == 14) << name;
  EXPECT_EQ(text_at(env, {"data", "kind"}), "analysis");
  EXPECT_EQ(text_at(env, {"data", "scope_id"}), all);
  EXPECT_EQ(text_at(env, {"data", "next", "tool"}), "orbel_jobs");
  EXPECT_EQ(number_at(env, {"data", "next", "wait_ms"}), 1000u);
  // The resolved parameters, defaults filled in.
  EXPECT_NE(member(env, {"data", "parameters", "damping"}), nullptr);
  EXPECT_NE(member(env, {"data", "parameters", "hub_cap"}), nullptr);
  ASSERT_FALSE(host.notices.empty());
  // The notice is the activity text with "Agent started " in front, which is why "agent" appears
  // twice.
  EXPECT_EQ(host.notices.back(), fmt::format("Agent started agent: ppr → {}", name));
  EXPECT_EQ(service->recent_activity.back().text, fmt::format("agent: ppr → {}", name));
  // The job exists and can be followed at once, although the busy job keeps it from starting.
  EXPECT_EQ(service->jobs->job_state(job), ca::JobStateName::Queued);
  EXPECT_EQ(service->heavy_jobs.size(), 1u);
}

// ---- orbel_jobs and orbel_job_cancel --------------------------------------------------------

TEST_F(AgentToolsFixture, JobListingsCheckTheirIdsAndWaitOnTheirOwnThread) {
  // The job is in the table but belongs to another session. The refusal reads just like the one
  // for an ID that does not exist, so it does not tell the agent that there is such a job.
  put_job("job_elsewhere000", ca::JobStateName::Queued, "ses_other_1");
  auto other = call("orbel_jobs", with_session(R"("job_ids":["job_elsewhere000"])"));
  EXPECT_EQ(code_of(other), "HANDLE_EXPIRED");
  EXPECT_EQ(message_of(other), "no job `job_elsewhere000` in this session");
  EXPECT_EQ(text_at(other, {"error", "field_path"}), "job_ids");

  // A change while the thread waits answers at once with the new state.
  put_job("job_waiting00000", ca::JobStateName::Queued);
  // Uses queue, not deferred, because the test has to act between sending the request and
  // receiving its answer.
  auto rx = queue("orbel_jobs", with_session(R"("job_ids":["job_waiting00000"],"wait_ms":5000)"));
  control::handle_agent_requests(*service, host);
  // Cancelling before the thread has begun to wait would let it find the job already cancelled,
  // and the wake-up would go untested.
  ASSERT_TRUE(wait_until([&] { return service->jobs->waiting() == 1; }));
  service->jobs->cancel_job("job_waiting00000");
  // Longer than the 5 seconds the request may wait. Should the wake-up be missed, an answer still
  // comes, and the check on waited_without_change below fails instead.
  auto [changed, end] = rx.receive_for(20s);
  ASSERT_TRUE(changed);
  envelopes.emplace_back("orbel_jobs", *changed);
  ASSERT_NE(job_at(*changed, 0), nullptr);
  EXPECT_EQ(text_at(*job_at(*changed, 0), {"state"}), "cancelled");
  auto const* unchanged = member(*changed, {"data", "waited_without_change"});
  // The member has to be there and be false; a missing one fails as well.
  EXPECT_TRUE(unchanged && unchanged->as_bool() && !*unchanged->as_bool());

  // A wait past the five seconds an answer may wait is refused, as documented.
  put_job("job_stuck0000000", ca::JobStateName::Queued);
  // 5001 is the first value past the limit, while the 5000 in the request above was accepted.
  for (std::string_view too_long : {"5001", "60000"}) {
    auto refused = call("orbel_jobs", with_session(fmt::format(R"("job_ids":["job_stuck0000000"],"wait_ms":{})", too_long)));
    EXPECT_EQ(code_of(refused), "INVALID_ARGUMENT") << too_long;
    EXPECT_EQ(message_of(refused), "wait_ms is 0–5000");
    EXPECT_EQ(text_at(refused, {"error", "field_path"}), "wait_ms");
  }
  // Nothing touches this job, so the 50 ms run out and the answer has to say that it waited
  // without a change.
  auto waited_out = deferred("orbel_jobs", with_session(R"("job_ids":["job_stuck0000000"],"wait_ms":50)"));
  auto const* waited = member(waited_out, {"data", "waited_without_change"});
  EXPECT_TRUE(waited && waited->as_bool() && *waited->as_bool()) << json::write_compact(waited_out).value_or("");

  // Without ids: the session's jobs, not the other session's.
  auto listing = deferred("orbel_jobs", with_session());
  ASSERT_TRUE(ok(listing));
  auto const* list = member(listing, {"data", "jobs"});
  ASSERT_TRUE(list && list->as_array());
  // The two are the waiting job, still listed although it was cancelled, and the stuck one. The
  // job of ses_other_1 is left out.
  EXPECT_EQ(list->as_array()->size(), 2u);
}

TEST_F(AgentToolsFixture, CancellingAJobInEachState) {
  const std::string all = scope_id();
  // Keeps the run below in the queue, so that it is cancelled before it ever starts.
  occupy_queue();
  auto queued = run(all, "degree", R"(,"result_name":"later")");
  ASSERT_TRUE(ok(queued));
  const std::string job = text_at(queued, {"data", "job_id"});
  // Takes a new operation_id each time, also when the same job is cancelled twice.
  auto cancel = [&](std::string const& id) {
    return call("orbel_job_cancel", with_session(fmt::format(R"("job_id":"{}","operation_id":"op_{}")", id, ++serial)));
  };

  // Queued: cancelled at once, out of the queue, never started; its name is free again.
  auto env = cancel(job);
  EXPECT_EQ(text_at(env, {"data", "state"}), "cancelled") << json::write_compact(env).value_or("");
  EXPECT_TRUE(service->heavy_jobs.empty());
  EXPECT_EQ(service->recent_activity.back().text, fmt::format("cancel requested for {}", job));
  // Ends the job that held the queue and gives the service a turn. A cancelled run that was still
  // queued would get its chance to start here and show up in host.tracked.
  service->jobs->stop_job("job_busy00000000", std::nullopt);
  control::handle_agent_requests(*service, host);
  EXPECT_TRUE(host.tracked.empty());
  EXPECT_EQ(text_at(cancel(job), {"data", "state"}), "cancelled");  // asking again reports the state again
  // While a run is queued its name is refused with OUTPUT_EXISTS, so success here shows that
  // cancelling gave the name back.
  auto again = run(all, "degree", R"(,"result_name":"later")");
  EXPECT_TRUE(ok(again)) << json::write_compact(again).value_or("");

  // Running: cancelling until the work stops.
  put_job("job_running00000", ca::JobStateName::Running);
  // A running job is only asked to stop, so the answer is an intermediate state. It turns to
  // "cancelled" once stop_job reports that the work has ended.
  EXPECT_EQ(text_at(cancel("job_running00000"), {"data", "state"}), "cancelling");
  service->jobs->stop_job("job_running00000", std::nullopt);
  EXPECT_EQ(text_at(cancel("job_running00000"), {"data", "state"}), "cancelled");

  // Completed: left as it is.
  put_job("job_done00000000", ca::JobStateName::Running);
  service->jobs->complete_job("job_done00000000", json::Value(json::Object{}), std::nullopt);
  // A cancel that comes too late is not an error; it reports the final state and leaves that as it
  // is.
  EXPECT_EQ(text_at(cancel("job_done00000000"), {"data", "state"}), "completed");

  // Unknown, or another session's.
  put_job("job_elsewhere000", ca::JobStateName::Queued, "ses_other_1");
  for (std::string id : {"job_nothing00000", "job_elsewhere000"}) {
    auto refused = cancel(id);
    EXPECT_EQ(code_of(refused), "HANDLE_EXPIRED") << id;
    EXPECT_EQ(message_of(refused), fmt::format("no job `{}` in this session", id));
    EXPECT_EQ(text_at(refused, {"error", "field_path"}), "job_id");
  }
  // The refused request must not have touched the other session's job.
  EXPECT_EQ(state_of("job_elsewhere000"), "\"queued\"");
}

// ---- a whole run -------------------------------------------------------------------------

TEST_F(AgentToolsFixture, ADegreeRunIsStoredPublishedAndQueryable) {
  const std::string all = scope_id();
  auto started = run(all, "degree");
  ASSERT_TRUE(ok(started)) << json::write_compact(started).value_or("");
  const std::string job = text_at(started, {"data", "job_id"});
  const std::string name = text_at(started, {"data", "result_name"});
  // Each poll also gives the service a turn. Waiting on the job state alone would leave it without
  // one, since this thread is where the test runs its request handling.
  ASSERT_TRUE(wait_until([&] {
    control::handle_agent_requests(*service, host);
    return service->jobs->job_state(job) == ca::JobStateName::Completed;
  }));
  // Exactly one result was stored, under the name that the start answer had announced.
  EXPECT_EQ(host.stored_results, std::vector<std::string>{name});
  auto listing = deferred("orbel_jobs", with_session(fmt::format(R"("job_ids":["{}"])", job)));
  ASSERT_NE(job_at(listing, 0), nullptr);
  // The query below refers to the result by this ID and not by its name, and the job listing is
  // where an agent learns it.
  const std::string result_id = text_at(*job_at(listing, 0), {"result", "result_id"});
  ASSERT_FALSE(result_id.empty()) << json::write_compact(listing).value_or("");
  // The two raw strings join into one format string. Its four closing braces come out as two,
  // ending the column and the query.
  auto top = deferred("orbel_query", with_session(fmt::format(
                                         R"("scope_id":"{}","query":{{"kind":"top_k","k":2,)"
                                         R"("column":{{"kind":"result","result_id":"{}","column":"out"}}}})",
                                         all, result_id)));
  ASSERT_TRUE(ok(top)) << json::write_compact(top).value_or("");
  // Node c has the only out-degree of 2; the ties of 1 go by node order.
  auto const* rows = member(top, {"data", "rows"});
  ASSERT_TRUE(rows && rows->as_array() && rows->as_array()->size() == 2) << json::write_compact(top).value_or("");
  auto const& columns = *member(top, {"data", "columns"})->as_array();
  // Rows are arrays matched to the columns by position, so the place of "id" is looked up first.
  // If it is absent, find gives the end and the index equals the column count, which the next
  // check stops before a row is read out of bounds.
  auto id_at = std::ranges::find(columns, json::Value("id")) - columns.begin();
  ASSERT_LT(id_at, static_cast<std::ptrdiff_t>(columns.size()));
  auto id_of = [&](std::size_t row) { return *(*(*rows->as_array())[row].as_array())[id_at].as_string(); };
  EXPECT_EQ(id_of(0), "c");
  EXPECT_EQ(id_of(1), "a");
  // The name is released once the job ended, but the stored folder keeps it taken.
  auto again = run(all, "degree", fmt::format(R"(,"result_name":"{}")", name));
  EXPECT_EQ(code_of(again), "OUTPUT_EXISTS");
}

// ---- the small checks ------------------------------------------------------------------------

TEST(AgentToolChecks, NamesAndByteCounts) {
  struct NameCase {
    std::string text;
    bool ok;
  };
  // The limit is tested on both sides, 64 and 65 characters. A hyphen is refused only in front, so
  // "x-" passes, and a letter outside ASCII is refused.
  const std::vector<NameCase> names = {{"a", true},          {std::string(64, 'x'), true}, {"deg_2-b", true},
                                       {"", false},          {std::string(65, 'x'), false}, {"-x", false},
                                       {"a b", false},       {"a.b", false},                {"é", false},
                                       {"x-", true}};
  for (auto const& c : names) {
    // check_name returns nothing for a good name and the error for a bad one, hence the negation
    // below.
    auto refused = control::check_name(c.text, "where");
    EXPECT_EQ(!refused, c.ok) << c.text;
    if (refused) {
      // The second argument comes back as the error's field path, so the caller decides which
      // argument the refusal points to.
      EXPECT_EQ(refused->field_path, "where");
    }
  }
  struct CountCase {
    std::string text;
    std::optional<std::uint64_t> value;
  };
  // The largest 64-bit value is accepted and the next one refused, not wrapped round to 0. One
  // leading plus is allowed if digits follow; spaces, exponents and hex are not read in part but
  // refused.
  const std::vector<CountCase> counts = {
      {"0", 0},           {"+5", 5}, {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", std::nullopt}, {"1e9", std::nullopt}, {"-1", std::nullopt}, {" 5", std::nullopt},
      {"5 ", std::nullopt}, {"+", std::nullopt}, {"", std::nullopt}, {"++5", std::nullopt}, {"0x10", std::nullopt}};
  for (auto const& c : counts) EXPECT_EQ(control::parse_byte_count(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace orbel::test
