// The control service driven directly, without a socket: calls are queued as
// a connection would queue them and one servicing pass answers them against
// a TestHost over a small bundle. Every envelope seen is checked against its
// tool's output document with ajv at the end of each test.

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "control/agent_call.hpp"
#include "control/args_digest.hpp"
#include "control/control_test_support.hpp"
#include "control/journal.hpp"
#include "control/service.hpp"
#include "control/service_bundle.hpp"
#include "control/service_fixture.hpp"
#include "control/test_host.hpp"
#include "control/withheld.hpp"
#include "control_api/agent_files.hpp"
#include "control_api/tool_table.hpp"
#include "peer_script.hpp"
#include "script/parser.hpp"
#include "store/bundle_fixture.hpp"

namespace orbel::test {
namespace {

// ---- the checks before a tool runs ---------------------------------------------------------

struct CheckCase {
  // Text for SCOPED_TRACE, so a failed check in the shared loop shows which row it came from.
  std::string what;
  std::string tool;
  std::string args;  // "$S" stands for the current session id
  std::string profile;
  std::string code;  // empty: success
  // Left empty, the wording goes unchecked and the code alone is compared.
  std::string message;
  // Compared when it is not empty. An empty string here does not assert that the answer has no
  // field path.
  std::string field_path;
};

// Runs a table of calls through the same loop, each under a named profile entry placed in the
// service's table beforehand. The codes and messages expected show which check refuses a call, and
// the last row passes all of them and fails inside its tool. After the loop, the sessions tool and
// a failing tool are looked at more closely.
TEST_F(ServiceFixture, CallsAreDecodedAdmittedAndCheckedAgainstTheSessionBeforeTheToolRuns) {
  auto reader = desktop_profile(ca::AccessLevel::Inspect);
  reader.name = "reader";
  service->profiles->put(reader);
  auto elsewhere = desktop_profile();
  elsewhere.name = "elsewhere";
  // The list does not cover the fixture's bundle, so calls that need the open session are refused
  // under this profile while the sessions tool still answers.
  elsewhere.datasets = {"00000000000000000000000000000000"};
  service->profiles->put(elsewhere);
  auto off = desktop_profile();
  off.name = "off";
  off.enabled = false;
  service->profiles->put(off);
  // Forty nested arrays with matching brackets, so the text is well-formed JSON and its depth is
  // what is wrong with it. The member `x` would give UNKNOWN_FIELD, as in the first row, if it
  // were judged before the depth; the row expects INVALID_ARGUMENT.
  std::string deep = "{\"session_id\":\"s\",\"x\":";
  for (int i = 0; i < 40; ++i) deep += "[";
  deep += std::string(40, ']') + "}";

  // Two made-up-session rows expect success: the sessions and capabilities tools answer for an id
  // they do not know, while orbel_inspect returns NO_SESSION. "ghost" is not put in the table at
  // all and gets the same wording as the disabled "off", so the answer does not tell the two
  // apart.
  const std::vector<CheckCase> cases = {
      {"unknown member", "orbel_sessions", R"({"x":1})", "desktop", "UNKNOWN_FIELD", "", ""},
      {"unknown tool", "orbel_nope", "{}", "desktop", "UNSUPPORTED_CAPABILITY", "", ""},
      {"too deep", "orbel_inspect", deep, "desktop", "INVALID_ARGUMENT", "", ""},
      {"missing session_id", "orbel_inspect", "{}", "desktop", "INVALID_ARGUMENT", "", ""},
      {"level below the tool's", "orbel_view_apply", R"({"session_id":"$S","operation_id":"op","expected_view_revision":1,"patch":{}})", "reader", "ACCESS_DENIED",
       "`orbel_view_apply` needs assist access; profile `reader` grants inspect", ""},
      {"profile gone from the table", "orbel_capabilities", "{}", "ghost", "ACCESS_DENIED",
       "profile `ghost` is not enabled or its credential does not match", ""},
      {"profile switched off", "orbel_capabilities", "{}", "off", "ACCESS_DENIED",
       "profile `off` is not enabled or its credential does not match", ""},
      {"made-up session", "orbel_inspect", R"({"session_id":"ses_made_up"})", "desktop", "NO_SESSION",
       "no session `ses_made_up`", "session_id"},
      {"made-up session, sessions tool", "orbel_sessions", R"({"session_id":"ses_made_up"})", "desktop", "", "", ""},
      {"made-up session, capabilities tool", "orbel_capabilities", R"({"session_id":"ses_made_up"})", "desktop", "", "",
       ""},
      {"other datasets only", "orbel_inspect", R"({"session_id":"$S"})", "elsewhere", "ACCESS_DENIED",
       "this profile is not authorized for the open dataset", ""},
      {"other datasets only, sessions tool", "orbel_sessions", "{}", "elsewhere", "", "", ""},
      {"a view tool past the checks", "orbel_view_undo", R"({"session_id":"$S","operation_id":"op","transaction_id":"tx","expected_view_revision":1})", "desktop", "HANDLE_EXPIRED",
       "no transaction `tx` in this session", "transaction_id"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    std::string args = c.args;
    // Replaces the first "$S" and no later one, which is enough because no row uses it twice. The
    // id depends on the running service's instance, so it cannot be written into the table.
    if (auto at = args.find("$S"); at != std::string::npos) args.replace(at, 2, sid());
    auto env = call(c.tool, obj(args), c.profile);
    if (c.code.empty()) {
      // Rows that expect success stop here; the context checks further down are meant for
      // failures.
      EXPECT_TRUE(ok(env)) << json::write_compact(env).value_or("");
      continue;
    }
    EXPECT_EQ(code_of(env), c.code) << json::write_compact(env).value_or("");
    if (!c.message.empty()) {
      EXPECT_EQ(message_of(env), c.message);
    }
    if (!c.field_path.empty()) {
      EXPECT_EQ(text_at(env, {"error", "field_path"}), c.field_path);
    }
    // Every failure carries the session's context and its current revision.
    EXPECT_EQ(text_at(env, {"session_id"}), sid());
    // Stays 1 through the whole table because no row gets as far as changing the view.
    EXPECT_EQ(number_at(env, {"view_revision"}), 1u);
  }
  // A profile limited to other datasets sees no session.
  auto listed = call("orbel_sessions", obj("{}"), "elsewhere");
  EXPECT_EQ(*member(listed, {"data", "sessions"}), json::Value(json::Value::Array{}));
  // ... and is told why, unlike a window without a dataset.
  EXPECT_EQ(*member(listed, {"warnings"}), json::Value(json::Value::Array{json::Value("the open dataset is not covered by this profile")}));
  auto covered = call("orbel_sessions", obj("{}"), "desktop");
  const auto* covered_warnings = member(covered, {"warnings"});
  // Accepts a missing member as well as an empty list, since both mean that no warning was given.
  EXPECT_TRUE(!covered_warnings || covered_warnings->as_array()->empty()) << json::write_compact(covered).value_or("");
  // A tool's failure gets the session's view_revision.
  auto failed = call("orbel_view_undo", with_session(R"("operation_id":"op-9","transaction_id":"tx","expected_view_revision":1)"));
  EXPECT_EQ(number_at(failed, {"error", "current_view_revision"}), 1u);
}

// Follows one service through open, close and reopen of the same bundle. The number at the end of
// the session id goes from 1 to 2, so opening the same data again still makes a new session and
// the old id does not come back to life.
TEST_F(ServiceFixture, SessionsFollowTheOpenDatasetAndEndedOnesExpire) {
  auto first = call("orbel_sessions");
  const std::string one = "ses_" + service->instance_id + "_1";
  EXPECT_EQ(text_at(first, {"data", "sessions", "0", "session_id"}), "");  // arrays are not walked by text_at
  ASSERT_TRUE(ok(first));
  // A reference into `first`, which therefore has to stay alive and unchanged while the list is
  // read.
  auto const& sessions = *member(first, {"data", "sessions"})->as_array();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(text_at(sessions[0], {"session_id"}), one);
  EXPECT_EQ(number_at(sessions[0], {"view_revision"}), 1u);
  EXPECT_EQ(number_at(sessions[0], {"catalog_revision"}), 1u);
  EXPECT_EQ(text_at(sessions[0], {"host"}), "headless");
  EXPECT_EQ(text_at(sessions[0], {"access"}), "assist");
  EXPECT_EQ(text_at(sessions[0], {"readiness"}), "ready");
  EXPECT_EQ(*member(sessions[0], {"writer"}), json::Value(true));
  EXPECT_EQ(number_at(sessions[0], {"nodes"}), 6u);
  EXPECT_EQ(number_at(sessions[0], {"edges"}), 7u);

  host.close();
  auto none = call("orbel_sessions");
  EXPECT_TRUE(ok(none));
  // With nothing open the call still succeeds: an empty list, and an envelope without a
  // session_id.
  EXPECT_EQ(*member(none, {"data", "sessions"}), json::Value(json::Value::Array{}));
  EXPECT_EQ(member(none, {"session_id"}), nullptr);
  ASSERT_TRUE(host.open(bundle));
  // with_session() writes the session id into the arguments before call() runs, so this pass comes
  // first to let the service take up the reopened dataset and number its session.
  control::handle_agent_requests(*service, host);
  auto second = call("orbel_inspect", with_session());
  EXPECT_EQ(sid(), "ses_" + service->instance_id + "_2");
  EXPECT_TRUE(ok(second));

  // Includes the two tools that accept an unknown id. An id this service once issued is treated
  // differently from a made-up one: all three refuse it and say how to recover.
  for (std::string tool : {"orbel_inspect", "orbel_sessions", "orbel_capabilities"}) {
    SCOPED_TRACE(tool);
    auto expired = call(tool, obj(R"({"session_id":")" + one + "\"}"));
    EXPECT_EQ(code_of(expired), "HANDLE_EXPIRED");
    EXPECT_EQ(message_of(expired), "that session ended (the dataset was closed or replaced)");
    EXPECT_EQ(text_at(expired, {"error", "recovery"}), "Call orbel_sessions and pick the current session.");
  }
  // Shaped like a session id but not one that this service has ended, so it is not reported as
  // expired. The sessions tool succeeds and lists nothing, although a session is open.
  auto other = call("orbel_sessions", obj(R"({"session_id":"ses_0_9"})"));
  EXPECT_TRUE(ok(other));
  EXPECT_EQ(*member(other, {"data", "sessions"}), json::Value(json::Value::Array{}));
}

// Three reads around one pan give revisions 1, 2 and 2: the pan counts once, and reading does not
// raise the number. The envelope and the state section are compared separately because both report
// it and have to agree.
TEST_F(ServiceFixture, AUserPanBetweenCallsRaisesTheRevisionOnce) {
  auto before = call("orbel_inspect", with_session());
  EXPECT_EQ(number_at(before, {"view_revision"}), 1u);
  EXPECT_EQ(number_at(before, {"data", "state", "view_revision"}), 1u);
  host.pan(3, 0);
  auto after = call("orbel_inspect", with_session());
  EXPECT_EQ(number_at(after, {"view_revision"}), 2u);
  EXPECT_EQ(number_at(after, {"data", "state", "view_revision"}), 2u);
  auto again = call("orbel_inspect", with_session());
  EXPECT_EQ(number_at(again, {"view_revision"}), 2u);
  // The test host's own contract the service relies on.
  host.pan(1, 1);
  // Taking the change also clears it, so the second take returns false. If the flag stayed set, a
  // single pan would raise the revision again on later passes.
  EXPECT_TRUE(host.take_view_change());
  EXPECT_FALSE(host.take_view_change());
}

// The host's readiness hook queues a second call while the first pass is under way. That call has
// to wait for the next pass; answering it at once would let a steady stream of calls keep one pass
// going without end.
TEST_F(ServiceFixture, APassAnswersOnlyTheCallsQueuedWhenItStarted) {
  std::optional<ReplyRx> late;
  host.on_readiness = [&] {
    // The guard keeps the hook from queueing another call, and from replacing the stored receiver,
    // if the host is asked for its readiness more than once.
    if (!late) late = queue("orbel_capabilities", obj("{}"));
  };
  auto first = queue("orbel_sessions", obj("{}"));
  EXPECT_TRUE(control::handle_agent_requests(*service, host));
  EXPECT_TRUE(ok(answer(first, "orbel_sessions")));
  ASSERT_TRUE(late);
  // `<no answer>` is what the helper returns while the reply channel is still empty, so this shows
  // that the late call was left waiting and was not refused.
  EXPECT_EQ(answer(*late, "orbel_capabilities"), json::Value("<no answer>"));
  // The hook captures `late` by reference, and `host` belongs to the fixture and outlives this
  // function's locals. Clearing the hook keeps it from being called with a dead reference.
  host.on_readiness = nullptr;
  EXPECT_TRUE(control::handle_agent_requests(*service, host));
  EXPECT_TRUE(ok(answer(*late, "orbel_capabilities")));
}

// A window draws again only when a pass changed what it shows: a stream of
// reads is answered pass after pass without costing a frame each.
TEST_F(ServiceFixture, APassOfReadsChangesNothingTheWindowShowsAndAnEditDoes) {
  // The access panel names the last client: its first call shows.
  auto hello = queue("orbel_capabilities", obj("{}"));
  EXPECT_TRUE(control::handle_agent_requests(*service, host).changed);
  EXPECT_TRUE(ok(answer(hello, "orbel_capabilities")));
  // Three reads are queued before one pass, so the `changed` value below covers all of them
  // together. The client was already named by the first call, which leaves nothing new for the
  // panel to show.
  auto sessions = queue("orbel_sessions", obj("{}"));
  auto inspect = queue("orbel_inspect", with_session(R"("sections":["state","schema"])"));
  auto caps = queue("orbel_capabilities", with_session());
  auto reads = control::handle_agent_requests(*service, host);
  // `handled` says that calls were answered and `changed` says that the window's content differs;
  // a pass of reads sets the first without the second.
  EXPECT_TRUE(reads.handled);
  EXPECT_FALSE(reads.changed);
  EXPECT_TRUE(ok(answer(sessions, "orbel_sessions")));
  EXPECT_TRUE(ok(answer(inspect, "orbel_inspect")));
  EXPECT_TRUE(ok(answer(caps, "orbel_capabilities")));

  // Expects revision 1, which still holds because none of the reads raised it.
  auto edit = queue("orbel_view_apply",
                    with_session(R"("operation_id":"op_px","expected_view_revision":1,"patch":{"node_px":6})"));
  auto edited = control::handle_agent_requests(*service, host);
  EXPECT_TRUE(ok(answer(edit, "orbel_view_apply")));
  EXPECT_TRUE(edited.handled);
  EXPECT_TRUE(edited.changed);
  // The flag describes a single pass and is not carried over: an empty pass right after the edit
  // reports no change.
  EXPECT_FALSE(control::handle_agent_requests(*service, host).changed);
}

// Access is judged when a call is serviced, not when it is queued, so lowering a profile also
// stops calls that are already waiting.
TEST_F(ServiceFixture, TheCurrentProfileEntryJudgesACallNotTheHandshakeCopy) {
  auto rx = queue("orbel_view_apply", with_session(R"("operation_id":"op","expected_view_revision":1,"patch":{})"));  // carries the assist entry
  // Replaces the entry of the same name between queueing and servicing. This order is the point of
  // the test; putting it before queue() would test nothing but an ordinary refusal.
  service->profiles->put(desktop_profile(ca::AccessLevel::Inspect));
  control::handle_agent_requests(*service, host);
  auto env = answer(rx, "orbel_view_apply");
  EXPECT_EQ(code_of(env), "ACCESS_DENIED");
  EXPECT_EQ(message_of(env), "`orbel_view_apply` needs assist access; profile `desktop` grants inspect");
}

// An operation id is tied to a digest of the tool name and arguments. The same id with the same
// arguments gets the stored response back, and the same id with other arguments is a conflict. The
// last part shows that an id whose call failed stays free for another try.
TEST_F(ServiceFixture, RepeatedOperationIdsReplayTheirReceiptAndFailedCallsLeaveNone) {
  // fmt reads single braces as placeholders, so the doubled ones here and in the other format
  // strings come out as the JSON's own braces.
  const std::string args = fmt::format(
      R"({{"session_id":"{}","operation_id":"op-1","transaction_id":"tx","expected_view_revision":1}})", sid());
  auto parsed = obj(args);
  // A receipt as a successful first call leaves it.
  ca::Receipt receipt;
  receipt.t = 1;
  receipt.operation_id = "op-1";
  receipt.tool = "orbel_view_undo";
  // Has to come from the same digest function and the same parsed arguments as the call below.
  // With any other digest the repeat would count as a conflict instead of a replay.
  receipt.args_hash = control::args_digest("orbel_view_undo", parsed);
  // The stored answer carries NOT_READY, while actually running this call would give
  // HANDLE_EXPIRED for the unknown transaction `tx`. Seeing it again therefore proves that the
  // tool did not run.
  receipt.response = obj(
      R"({"api_version":"1.0","ok":false,"request_id":"req_first_1","error":{"code":"NOT_READY","message":"first","retryable":true}})");
  receipt.actor = "desktop via test client";
  control::journal_record(service->journal, receipt);

  auto replay = call("orbel_view_undo", parsed);
  EXPECT_EQ(replay, receipt.response);  // unchanged, with the first request_id
  auto conflict = call("orbel_view_undo", obj(fmt::format(
      R"({{"session_id":"{}","operation_id":"op-1","transaction_id":"tx2","expected_view_revision":1}})", sid())));
  // `tx2` in place of `tx` is the one difference from the receipt's arguments, and it is enough to
  // change the digest.
  EXPECT_EQ(code_of(conflict), "IDEMPOTENCY_CONFLICT");

  // A call that fails keeps no receipt: repeating it runs it again.
  auto fresh = obj(fmt::format(
      R"({{"session_id":"{}","operation_id":"op-2","transaction_id":"tx","expected_view_revision":1}})", sid()));
  auto first = call("orbel_view_undo", fresh);
  auto second = call("orbel_view_undo", fresh);
  EXPECT_EQ(code_of(first), "HANDLE_EXPIRED");
  EXPECT_EQ(code_of(second), "HANDLE_EXPIRED");
  // Different request ids show that the second failure is a new answer and not a stored copy of
  // the first.
  EXPECT_NE(text_at(first, {"request_id"}), text_at(second, {"request_id"}));
  EXPECT_FALSE(service->journal.receipts.contains("op-2"));
}

// ---- the three tools ------------------------------------------------------------------------

TEST_F(ServiceFixture, CapabilitiesBySection) {
  // Expected sizes of the optional lists for one set of arguments; 0 stands for a list that is
  // absent or empty.
  struct Case {
    std::string args;
    std::size_t analyses;
    std::size_t errors;
  };
  // The first row, without a section, expects neither list. Naming an analysis narrows the two
  // entries of that section, degree and ppr, to one.
  for (auto const& c : std::vector<Case>{{"{}", 0, 0},
                                         {R"({"section":"limits"})", 0, 0},
                                         {R"({"section":"errors"})", 0, 21},
                                         {R"({"section":"analyses"})", 2, 0},
                                         {R"({"section":"analyses","analysis":"ppr"})", 1, 0}}) {
    SCOPED_TRACE(c.args);
    auto env = call("orbel_capabilities", obj(c.args));
    ASSERT_TRUE(ok(env)) << json::write_compact(env).value_or("");
    // Both pointers are null when the section was not asked for, which is why the sizes below fall
    // back to 0 and the later reads are guarded by the expected counts.
    auto const* analyses = member(env, {"data", "analyses"});
    auto const* errors = member(env, {"data", "error_codes"});
    EXPECT_EQ(analyses ? analyses->as_array()->size() : 0u, c.analyses);
    EXPECT_EQ(errors ? errors->as_array()->size() : 0u, c.errors);
    // Checks both ends of the list as well as its size, so codes added, dropped or moved at either
    // end are noticed.
    if (c.errors) {
      EXPECT_EQ(errors->as_array()->front(), json::Value("NO_SESSION"));
      EXPECT_EQ(errors->as_array()->back(), json::Value("INTERNAL"));
    }
    // True for the `ppr` row alone. The element is taken out of the array first because text_at
    // does not walk arrays.
    if (c.analyses == 1) {
      EXPECT_EQ(text_at(analyses->as_array()->front(), {"id"}), "ppr");
    }
    // The limits, the tools and the build version are checked for all rows: they are part of the
    // answer whichever section was requested.
    EXPECT_EQ(number_at(env, {"data", "limits", "max_rows"}), 1000u);
    EXPECT_EQ(member(env, {"data", "tools"})->as_array()->size(), 14u);
    EXPECT_EQ(text_at(env, {"data", "build_version"}), "1.4.0");
  }
  // An unknown analysis is refused as a whole instead of giving an empty list, and the message
  // names the ones that may be asked for.
  auto refused = call("orbel_capabilities", obj(R"({"section":"analyses","analysis":"pagerank"})"));
  EXPECT_EQ(code_of(refused), "UNSUPPORTED_CAPABILITY");
  EXPECT_EQ(message_of(refused), "analysis `pagerank` is not available to agents (available: degree, ppr)");
  EXPECT_EQ(text_at(refused, {"error", "field_path"}), "analysis");
}

// One limit governs two lists that are cut from opposite ends: results are paged forward from an
// offset in name order, while history keeps its newest commands. Each list also has its own
// default and ceiling.
TEST_F(ServiceFixture, InspectPagesResultsAndHistoryWithItsLimits) {
  // Gives r0 to r6, seven results, few enough that the default page size does not cut them.
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(save_test_result(*host.dataset(), "r" + std::to_string(i)));
  // Commands are numbered from 1 and times from 0, so the newest entry is `node-px 250` at 249
  // seconds.
  for (int i = 0; i < 250; ++i) host.recording.push_back({double(i), fmt::format("node-px {}", i + 1)});
  struct Case {
    // Spliced after the sections member, so it has to be a complete JSON member without a comma of
    // its own.
    std::string extra;
    std::size_t results;
    bool truncated;
    std::size_t history;
    std::string warning;
  };
  // With 7 results, offset 5 leaves 2 and nothing beyond them, so `truncated` is false, and
  // history falls back to 50. Limit 5 gives 5 of 7 and is truncated. Limit 0 is raised to 1 for
  // both lists. Limit 500 returns all 7 results but just 200 of the 250 commands.
  const std::vector<Case> cases = {
      {R"("offset":5)", 2, false, 50, "history shows the last 50 of 250 commands"},
      {R"("limit":5)", 5, true, 5, "history shows the last 5 of 250 commands"},
      {R"("limit":0)", 1, true, 1, "history shows the last 1 of 250 commands"},
      {R"("limit":500)", 7, false, 200, "history shows the last 200 of 250 commands"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.extra);
    auto env = call("orbel_inspect", with_session(R"("sections":["results","history"],)" + c.extra));
    ASSERT_TRUE(ok(env)) << json::write_compact(env).value_or("");
    auto const& items = *member(env, {"data", "results", "items"})->as_array();
    EXPECT_EQ(items.size(), c.results);
    // The total counts the stored results and does not move with the offset or the limit, so a
    // caller can work out how many pages remain.
    EXPECT_EQ(number_at(env, {"data", "results", "total"}), 7u);
    EXPECT_EQ(*member(env, {"data", "results", "truncated"}), json::Value(c.truncated));
    auto const& history = *member(env, {"data", "history"})->as_array();
    ASSERT_EQ(history.size(), c.history);
    EXPECT_EQ(text_at(history.back(), {"command"}), "node-px 250");  // the newest are kept
    EXPECT_EQ(*member(env, {"warnings"}), json::Value(json::Value::Array{json::Value(c.warning)}));
    // Asking for particular sections replaces the default one; the state is not added to them.
    EXPECT_EQ(member(env, {"data", "state"}), nullptr);
  }
  // `auto` copies the element before the temporary envelope goes away at the end of the statement.
  // A reference here would point into freed memory.
  auto item = (*member(call("orbel_inspect", with_session(R"("sections":["results"],"limit":1)")),
                       {"data", "results", "items"})->as_array())[0];
  EXPECT_TRUE(text_at(item, {"result_id"}).starts_with("res_"));
  // The id ends in the result's name, and r0 shows that a page without an offset starts at the
  // first name. What lies between prefix and name is left open.
  EXPECT_TRUE(text_at(item, {"result_id"}).ends_with("_r0"));
  EXPECT_EQ(text_at(item, {"edges"}), "all edges");
  EXPECT_EQ(text_at(item, {"status"}), "completed");

  // Without sections: the state alone.
  auto plain = call("orbel_inspect", with_session());
  ASSERT_TRUE(ok(plain));
  EXPECT_NE(member(plain, {"data", "state"}), nullptr);
  EXPECT_EQ(member(plain, {"data", "history"}), nullptr);
  EXPECT_EQ(text_at(plain, {"data", "state", "layout", "slot"}), "main");
}

// Saves one result that did not converge and one that was cut short, then reads three sections in
// a single call to check how types, roles and statuses are put into words.
TEST_F(ServiceFixture, InspectLayoutsSchemaAndStatusTexts) {
  // The two figures become the status detail: 2.0 is the residual and 40 the number of iterations.
  ASSERT_TRUE(save_test_result(*host.dataset(), "slow", analysis::result_status::NotConverged{2.0, 40}));
  ASSERT_TRUE(save_test_result(*host.dataset(), "cut", analysis::result_status::Partial{"time budget"}));
  auto env = call("orbel_inspect", with_session(R"("sections":["layouts","schema","results"])"));
  ASSERT_TRUE(ok(env)) << json::write_compact(env).value_or("");
  auto const& layouts = *member(env, {"data", "layouts"})->as_array();
  // The slot, id, flags and seed all come from the single layout in the bundle.
  ASSERT_EQ(layouts.size(), 1u);
  EXPECT_EQ(text_at(layouts[0], {"slot"}), "main");
  EXPECT_TRUE(text_at(layouts[0], {"layout_id"}).starts_with("lay_"));
  EXPECT_EQ(*member(layouts[0], {"active"}), json::Value(true));
  EXPECT_EQ(*member(layouts[0], {"shown"}), json::Value(true));
  EXPECT_EQ(number_at(layouts[0], {"seed"}), 7u);

  auto const& items = *member(env, {"data", "results", "items"})->as_array();
  // They were saved as slow and then cut, so the order seen here is not the order of saving.
  ASSERT_EQ(items.size(), 2u);  // in name order: cut, slow
  EXPECT_EQ(text_at(items[0], {"status"}), "partial");
  EXPECT_EQ(text_at(items[0], {"status_detail"}), "time budget");
  EXPECT_EQ(text_at(items[1], {"status"}), "not_converged");
  EXPECT_EQ(text_at(items[1], {"status_detail"}), "residual 2.0 after 40 iterations");

  auto const* schema = member(env, {"data", "schema"});
  ASSERT_NE(schema, nullptr);
  EXPECT_EQ(text_at(*schema, {"label_field"}), "name");
  EXPECT_EQ(text_at(*schema, {"node_id_type"}), "utf8");
  auto const& fields = *member(*schema, {"node_fields"})->as_array();
  // Fixes the count before fields[2] is read; ASSERT is needed because an index past the end would
  // be undefined behaviour.
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(text_at(fields[2], {"type"}), R"(timestamp { unit: "ms", tz: some("utc") })");
  // A timestamp counts as numeric, unlike the first field, which is text.
  EXPECT_EQ(*member(fields[2], {"numeric"}), json::Value(true));
  EXPECT_EQ(*member(fields[0], {"numeric"}), json::Value(false));
  // The role is reported as one string, the field's name followed by what its values mean in
  // parentheses.
  EXPECT_EQ(text_at(*schema, {"edge_roles", "weight"}), "w (similarity)");
  EXPECT_EQ(text_at(*schema, {"edge_roles", "time", "semantics"}), "validinterval");
  EXPECT_EQ(text_at(*schema, {"edge_roles", "time", "first"}), "2023-11-14T22:13:20Z");
}

// Puts the hidden names in each place the inspect answer could repeat them: label, colour, filter,
// legend, selection and command history. What does not involve them has to come through unchanged,
// so masking too much fails the test as well.
TEST_F(ServiceFixture, HiddenFieldsStayOutOfEveryAnswer) {
  auto p = desktop_profile();
  p.hidden_fields = {"name", "secret"};
  service->profiles->put(p);
  // A reference to the host's own view, so the assignments below set the state directly without
  // going through commands or recording any.
  auto& v = host.view();
  v.color = "secret";
  v.size = "degree";
  // One filter on a hidden field and one on a visible field, to show that they are masked one by
  // one.
  v.filters = {{"secret", ">", "2"}, {"seen", "not-null", ""}};
  v.legend = {"colour: secret", "size: degree"};
  v.selected = 0;
  v.selected_label = "node a";
  // The first three commands mention a hidden field. The fourth mentions none, the fifth is an
  // agent's marker line, and the sixth has a word that merely begins with `secret`.
  host.recording = {{1, "color secret"}, {2, "filter name = x"}, {3, "label-field name"}, {4, "node-px 3"},
                    {5, "# agent tx_1 edit"}, {6, "color secretive"}};

  auto env = call("orbel_inspect", with_session(R"("sections":["schema","state","history"])"));
  ASSERT_TRUE(ok(env)) << json::write_compact(env).value_or("");
  auto const& schema = *member(env, {"data", "schema"});
  auto const* label_field = member(schema, {"label_field"});
  // Null and absent are both accepted; either way the label field's name is not given.
  EXPECT_TRUE(!label_field || label_field->is_null());
  // The schema does tell the agent which fields are held back, so it can explain a gap instead of
  // guessing at it.
  EXPECT_EQ(*member(schema, {"withheld_fields"}), json::Value(json::Value::Array{json::Value("name"), json::Value("secret")}));
  // The bundle has three node fields and two are hidden, which leaves one.
  EXPECT_EQ(member(schema, {"node_fields"})->as_array()->size(), 1u);

  auto const& style = *member(env, {"data", "state", "style"});
  EXPECT_EQ(text_at(style, {"label_field"}), "(withheld)");
  EXPECT_EQ(text_at(style, {"color", "source"}), "(withheld)");
  EXPECT_EQ(text_at(style, {"size", "source"}), "degree");
  // Legend lines are masked singly, so the size line survives next to the hidden colour line.
  EXPECT_EQ(*member(style, {"legend"}), json::Value(json::Value::Array{json::Value("(withheld)"), json::Value("size: degree")}));
  auto const& filters = *member(env, {"data", "state", "display", "filters"})->as_array();
  EXPECT_EQ(text_at(filters[0], {"field"}), "(withheld)");
  // The value compared against is masked along with the field, since a threshold says something
  // about the hidden data.
  EXPECT_EQ(text_at(filters[0], {"value"}), "(withheld)");
  EXPECT_EQ(text_at(filters[1], {"field"}), "seen");
  auto const* selection = member(env, {"data", "state", "selection"});
  ASSERT_NE(selection, nullptr);
  // The label was taken from a hidden field. Searching the whole selection as text catches it
  // under any member name.
  EXPECT_EQ(json::write_compact(*selection).value_or("").find("node a"), std::string::npos);

  auto const& history = *member(env, {"data", "history"})->as_array();
  ASSERT_EQ(history.size(), 6u);
  std::vector<std::string> commands;
  for (auto const& h : history) commands.push_back(text_at(h, {"command"}));
  // `color secretive` stays readable: the field name is matched as a whole word, not as a prefix.
  // Masked commands keep their place, so the list still has six entries in order.
  EXPECT_EQ(commands, (std::vector<std::string>{"(withheld)", "(withheld)", "(withheld)", "node-px 3",
                                                "# agent tx_1 edit", "color secretive"}));
  // Read from the marker line `# agent tx_1 edit`. An ordinary command such as `node-px 3` gets no
  // actor member at all.
  EXPECT_EQ(text_at(history[4], {"actor"}), "agent:tx_1");
  EXPECT_EQ(member(history[3], {"actor"}), nullptr);
  EXPECT_EQ(number_at(history[0], {"seconds"}), 0u);  // 1.0 is a float
}

// A hidden name the dataset does not have hides nothing, and a near name of
// a field (case, spaces, look-alike letters of another script) withholds
// that field: the sessions answer names both for each (doctor reports it).
// The view language's spelling of a field ("prop:secret") is the field.
TEST_F(ServiceFixture, HiddenNamesThatMatchNoFieldAreToldInTheSessionsAnswer) {
  auto p = desktop_profile();
  // Five entries and four warnings: the exact name `secret` needs none. `secrets` has an extra
  // letter, so it is an unknown name and not a near one.
  p.hidden_fields = {"secret", "Secret", "secret ", "s\u0435cret", "secrets"};  // the fourth with a Cyrillic e
  service->profiles->put(p);
  auto env = call("orbel_sessions", obj("{}"));
  ASSERT_TRUE(ok(env)) << json::write_compact(env).value_or("");
  std::vector<std::string> warnings;
  if (auto const* list = member(env, {"warnings"}); list && list->as_array())
    for (auto const& w : *list->as_array()) warnings.push_back(w.as_string() ? *w.as_string() : "");
  // Compared as a list, so the order counts as well: the warnings follow the order of the
  // profile's entries.
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "hidden field `Secret` differs from the dataset's field `secret` only in case, spaces, "
                          "normal form or look-alike letters; `secret` is withheld",
                          "hidden field `secret ` differs from the dataset's field `secret` only in case, spaces, "
                          "normal form or look-alike letters; `secret` is withheld",
                          "hidden field `s\u0435cret` differs from the dataset's field `secret` only in case, spaces, "
                          "normal form or look-alike letters; `secret` is withheld",
                          "hidden field `secrets` is not a field of this dataset"}));
  p.hidden_fields = {"secret"};
  service->profiles->put(p);
  // When the entry matches exactly, the warnings member is left out altogether and not sent as an
  // empty list.
  EXPECT_EQ(member(call("orbel_sessions", obj("{}")), {"warnings"}), nullptr);
  // The field and its near names withhold its values; another name does not.
  for (auto const& [hidden, withheld] : std::vector<std::pair<std::string, bool>>{{"secret", true},
                                                                                  {"prop:secret", true},
                                                                                  {"Secret", true},
                                                                                  {" secret ", true},
                                                                                  {"SECRET", true},
                                                                                  {"s\u0435cret", true},
                                                                                  {"prop:s\u0435cret", true},
                                                                                  {"secrets", false},
                                                                                  {"name", false}}) {
    SCOPED_TRACE(hidden);
    // Replaces the list outright, so a row is judged by its own entry and nothing from earlier
    // rows adds to it.
    p.hidden_fields = {hidden};
    service->profiles->put(p);
    auto scope = deferred("orbel_scope_create", with_session(R"("source":{"kind":"all"},"edges":{"kind":"all"})"));
    ASSERT_TRUE(ok(scope)) << json::write_compact(scope).value_or("");
    auto answer = deferred(
        "orbel_query",
        with_session(fmt::format(R"("scope_id":"{}","query":{{"kind":"node","id":"d","columns":[{{"kind":"property",)"
                                 R"("name":"secret"}}]}})",
                                 text_at(scope, {"data", "scope_id"}))));
    // Comparing two booleans tests both directions: a row that should be withheld must be refused
    // with this very code, and the others must not be.
    EXPECT_EQ(code_of(answer) == "ACCESS_DENIED", withheld) << json::write_compact(answer).value_or("");
    EXPECT_EQ(ok(answer), !withheld);
  }
  // An edge field is read the same way: its role goes with it.
  for (auto const& [hidden, withheld] : std::vector<std::pair<std::string, bool>>{
           {"w", true}, {"prop:w", true}, {"prop:W", true}, {"\uff57", true}, {"ww", false}, {"prop:ww", false}}) {
    SCOPED_TRACE(hidden);
    // Built straight from the dataset and the hidden names, without a call, so the weight role and
    // the field can be asked about separately.
    const control::Withholding w(*host.dataset(), std::vector<std::string>{hidden});
    EXPECT_EQ(w.weight(), withheld);
    EXPECT_EQ(w.field("w"), withheld);
  }
}

// A field named under a profile that hides it, exactly or by a near name, is
// refused in one wording whether a query or a view edit names it, and a
// near entry is told as the sessions answer and doctor tell it.
TEST_F(ServiceFixture, ANearNameIsRefusedInOneWordingByTheQueryAndTheViewRoutes) {
  auto p = desktop_profile();
  struct Kind {
    // `entry` goes into the profile and `named` is what the agent writes. Keeping them apart lets
    // either side be the inexact one.
    std::string what, entry, named;
    bool near_told;  // the refusal adds the near name's note
  } const kinds[] = {
      {"exact", "secret", "secret", false},
      {"the view language's spelling", "prop:secret", "secret", false},
      {"case", "Secret", "secret", true},
      {"spaces", " secret ", "secret", true},
      {"a look-alike letter", "s\u0435cret", "secret", true},
      {"full-width letters", "\uff53\uff45\uff43\uff52\uff45\uff54", "secret", true},
      {"the agent's own near name", "secret", "SECRET", false},
  };
  // Gives each round's edit an operation id of its own, because receipts are looked up by that id.
  std::uint64_t op = 0;
  for (auto const& k : kinds) {
    SCOPED_TRACE(k.what);
    p.hidden_fields = {k.entry};
    service->profiles->put(p);
    auto scope = deferred("orbel_scope_create", with_session(R"("source":{"kind":"all"},"edges":{"kind":"all"})"));
    ASSERT_TRUE(ok(scope)) << json::write_compact(scope).value_or("");
    // One text serves both the query's column and the edit's colour source, so the two routes get
    // exactly the same name.
    const std::string column = fmt::format(R"({{"kind":"property","name":"{}"}})", k.named);
    auto query = deferred("orbel_query", with_session(fmt::format(
                                             R"("scope_id":"{}","query":{{"kind":"node","id":"d","columns":[{}]}})",
                                             text_at(scope, {"data", "scope_id"}), column)));
    // Uses the session's present revision, so a stale revision cannot be the cause of the refusal.
    auto view = call("orbel_view_apply",
                     with_session(fmt::format(R"("operation_id":"op_near_{}","expected_view_revision":{},)"
                                              R"("patch":{{"color":{{"source":{}}}}})",
                                              ++op, service->session->view_revision, column)));
    // The message repeats the name as the agent wrote it: `SECRET` in the last row, although the
    // entry is `secret`. For the entry `Secret`, the note about the near name follows after "; ".
    std::string expected = fmt::format("field `{}` is withheld by this profile", k.named);
    if (k.near_told) expected += "; " + ca::near_name_note(k.entry, k.named);
    for (auto const* answer : {&query, &view}) {
      EXPECT_EQ(code_of(*answer), "ACCESS_DENIED") << json::write_compact(*answer).value_or("");
      EXPECT_EQ(message_of(*answer), expected);
    }
    // The wording is shared but the path is not: each route points to the place in its own
    // arguments where the field was named.
    EXPECT_EQ(text_at(query, {"error", "field_path"}), "query.columns[0]");
    EXPECT_EQ(text_at(view, {"error", "field_path"}), "patch.color.source.name");
    EXPECT_EQ(host.view().color, "none") << "the edit was refused whole";
  }
}

// The window's profile follows its file: a field the user hides by hand
// while an agent is connected is withheld from the next call, a file that no
// longer decodes is access off, and one mended again is in force again.
TEST_F(ServiceFixture, AProfileFileEditedWhileTheWindowRunsIsInForceAtTheNextCall) {
  // The other tests put entries straight into the table. This one goes through apply_profile,
  // which saves the profile as well, so there is a file to edit afterwards.
  ASSERT_TRUE(control::apply_profile(*service, desktop_profile()));
  // Makes a new scope on each use and asks for the column `secret`. It checks the scope with
  // EXPECT because ASSERT returns without a value, which a lambda that returns an answer cannot
  // do.
  auto read_secret = [&] {
    auto scope = deferred("orbel_scope_create", with_session(R"("source":{"kind":"all"},"edges":{"kind":"all"})"));
    EXPECT_TRUE(ok(scope)) << json::write_compact(scope).value_or("");
    return deferred("orbel_query",
                    with_session(fmt::format(R"("scope_id":"{}","query":{{"kind":"node","id":"d","columns":[)"
                                             R"({{"kind":"property","name":"secret"}}]}})",
                                             text_at(scope, {"data", "scope_id"}))));
  };
  auto before = read_secret();
  ASSERT_TRUE(ok(before)) << json::write_compact(before).value_or("");

  auto edited = desktop_profile();
  edited.hidden_fields = {"secret"};
  // Writes the file alone; nothing here tells the service about it. The refusal below therefore
  // shows that the service picked up the edit by itself.
  ASSERT_TRUE(ca::save_profile(edited));
  auto after = read_secret();
  EXPECT_EQ(code_of(after), "ACCESS_DENIED") << json::write_compact(after).value_or("");
  // The table entry was replaced too, so code that looks the profile up there sees the new list.
  EXPECT_EQ(service->profiles->find("desktop")->hidden_fields, edited.hidden_fields);

  auto const path = ca::profile_path("desktop");
  ASSERT_TRUE(path);
  { std::ofstream(*path) << R"({"name":"desktop","enabled":true,"hidden_fields":)"; }
  // The file now stops right after `"hidden_fields":`. The part before it still says enabled, yet
  // access is refused: neither the readable half nor the last good entry is used in its place.
  auto broken = call("orbel_sessions", obj("{}"));
  EXPECT_FALSE(ok(broken)) << json::write_compact(broken).value_or("");
  EXPECT_EQ(code_of(broken), "ACCESS_DENIED");

  ASSERT_TRUE(ca::save_profile(desktop_profile()));
  EXPECT_TRUE(ok(read_secret()));
}

// A scope keeps what chose its members: one made from a node set selected by
// a field while nothing was withheld is refused by every tool that uses it
// once the profile withholds the field, and usable again when it no longer does.
TEST_F(ServiceFixture, AScopeChosenByAFieldIsRefusedOnceTheProfileWithholdsIt) {
  // Selects nodes by the value of `secret`, so the field shapes the scope without being named in
  // any later call.
  auto steps = script::parse_script("set replace where secret > 3");
  ASSERT_TRUE(steps);
  auto applied = host.apply_user_commands(*steps);
  ASSERT_TRUE(applied) << applied.error();
  // The pass lets the session take in the user's commands, so that the view revision read for the
  // next call is the current one.
  control::handle_agent_requests(*service, host);
  auto scope = deferred("orbel_scope_create",
                        with_session(fmt::format(R"("source":{{"kind":"selection"}},"edges":{{"kind":"all"}},)"
                                                 R"("expected_view_revision":{})",
                                                 service->session->view_revision)));
  ASSERT_TRUE(ok(scope)) << json::write_compact(scope).value_or("");
  const std::string id = text_at(scope, {"data", "scope_id"});
  // Uses the scope through a query, an analysis run and a view framing, in that order. The query
  // asks for degrees and no call names the hidden field, so a refusal can come only from how the
  // members were chosen.
  auto uses = [&] {
    std::vector<json::Value> out;
    out.push_back(deferred("orbel_query", with_session(fmt::format(
                                              R"("scope_id":"{}","query":{{"kind":"table","columns":[)"
                                              R"({{"kind":"degree","direction":"total"}}]}})",
                                              id))));
    // A fresh operation id makes each round run for real; with a repeated one, the receipt of an
    // earlier success could be replayed.
    out.push_back(call("orbel_analysis_run",
                       with_session(fmt::format(R"("operation_id":"op_{}","analysis":"degree","scope_id":"{}")",
                                                ++serial, id))));
    // The revision is read anew on each use because framing may have moved the view in the round
    // before.
    out.push_back(call("orbel_view_frame",
                       with_session(fmt::format(R"("expected_view_revision":{},"operation_id":"op_{}",)"
                                                R"("target":{{"kind":"scope","scope_id":"{}"}})",
                                                service->session->view_revision, ++serial, id))));
    return out;
  };
  auto const before = uses();
  for (auto const& env : before) EXPECT_TRUE(ok(env)) << json::write_compact(env).value_or("");
  // The run on the scope finishes; its result is listed while nothing is withheld.
  const std::string job = text_at(before[1], {"data", "job_id"});
  std::string result_id;
  // Up to 200 polls that each ask to wait at most 100 ms, about 20 seconds in all, and the loop
  // ends as soon as a result id appears. The pass at the end of a turn lets the service publish a
  // finished run.
  for (int i = 0; i < 200 && result_id.empty(); ++i) {
    auto polled = deferred("orbel_jobs", with_session(fmt::format(R"("job_ids":["{}"],"wait_ms":100)", job)));
    if (auto const* list = member(polled, {"data", "jobs"}); list && list->as_array() && !list->as_array()->empty())
      result_id = text_at(list->as_array()->front(), {"result", "result_id"});
    control::handle_agent_requests(*service, host);
  }
  ASSERT_FALSE(result_id.empty());
  // Looks for the id anywhere in the answer's text. The limit of 100 keeps paging from being the
  // reason that it is missing.
  auto listed = [&] {
    auto env = call("orbel_inspect", with_session(R"("sections":["results"],"limit":100)"));
    return json::write_compact(env).value_or("").find(result_id) != std::string::npos;
  };
  EXPECT_TRUE(listed());

  auto p = desktop_profile();
  p.hidden_fields = {"secret"};
  service->profiles->put(p);
  // All three tools give the same message, which names the scope but not the field.
  for (auto const& env : uses()) {
    EXPECT_EQ(code_of(env), "ACCESS_DENIED") << json::write_compact(env).value_or("");
    EXPECT_EQ(message_of(env), fmt::format("the members of scope `{}` were chosen by a field this profile withholds", id));
  }
  // The result computed on it is withheld as well: not listed, and its job
  // says so without it.
  EXPECT_FALSE(listed());
  // The job itself can still be polled. Its answer gives the reason in place of the result id, so
  // the id does not leak by this route.
  auto polled = deferred("orbel_jobs", with_session(fmt::format(R"("job_ids":["{}"])", job)));
  const std::string text = json::write_compact(polled).value_or("");
  EXPECT_EQ(text.find(result_id), std::string::npos) << text;
  EXPECT_NE(text.find("the result was computed from a field this profile withholds"), std::string::npos) << text;
  // Restoring the profile is enough: the same scope id works again, which shows that the refusals
  // did not discard the scope.
  service->profiles->put(desktop_profile());
  for (auto const& env : uses()) EXPECT_TRUE(ok(env)) << json::write_compact(env).value_or("");
}

TEST_F(ServiceFixture, StateWithoutASceneIsNotReadyAndWithoutADatasetNoSession) {
  // A dataset is open but no layout is on screen, so there is a session without a state to
  // describe.
  host.scene = false;
  auto env = call("orbel_inspect", with_session(R"("sections":["schema","state"])"));
  EXPECT_EQ(code_of(env), "NOT_READY");
  EXPECT_EQ(message_of(env), "no layout is shown yet");
  // The schema could have been answered, but one section that fails refuses the whole call and no
  // partial data is sent.
  EXPECT_EQ(member(env, {"data"}), nullptr);
  host.close();
  EXPECT_EQ(host.readiness(), ca::Readiness{});
  // The id is written out because no session is open to take one from. NO_SESSION, not NOT_READY,
  // is the answer once the dataset is gone.
  auto none = call("orbel_inspect", obj(R"({"session_id":"x"})"));
  EXPECT_EQ(code_of(none), "NO_SESSION");
}

// JSON has no infinity or NaN, so such figures have to be replaced before the answer is written.
// The node size and the time become 0.0, and a camera with an undefined zoom is left out or null.
TEST_F(ServiceFixture, FiguresThatAreNotFiniteAreReportedAsZeroOrLeftOut) {
  host.view().node_px = std::numeric_limits<float>::infinity();
  host.view().zoom = std::numeric_limits<double>::quiet_NaN();
  host.recording = {{std::numeric_limits<double>::quiet_NaN(), "node-px 3"}};
  auto env = call("orbel_inspect", with_session(R"("sections":["state","history"])"));
  ASSERT_TRUE(ok(env)) << json::write_compact(env).value_or("");
  EXPECT_EQ(*member(env, {"data", "state", "style", "node_px"}), json::Value(0.0));
  auto const* camera = member(env, {"data", "state", "camera"});
  EXPECT_TRUE(!camera || camera->is_null());
  EXPECT_EQ(*member((*member(env, {"data", "history"})->as_array())[0], {"seconds"}), json::Value(0.0));
}

// ---- jobs, publishing and previews ---------------------------------------------------------

control::JobRecord job(std::string id, std::string session, std::string kind = "analysis") {
  // Sets the identifying fields and leaves the rest at their defaults, without a result, warnings
  // or artifacts.
  control::JobRecord r;
  r.job_id = std::move(id);
  r.session_id = std::move(session);
  r.kind = std::move(kind);
  r.label = "test job";
  return r;
}

// The message a worker would send when its analysis ends. The result's name is fixed to `ranked`,
// and the status is the part that the tests vary.
control::CompletionMessage finished(std::string job_id, std::string session, store::DatasetHandle ds,
                                    analysis::ResultStatus status) {
  control::CompletionMessage m;
  m.job_id = std::move(job_id);
  m.session_id = std::move(session);
  m.result_name = "ranked";
  m.dataset = std::move(ds);
  m.result = analysis::new_analysis_result("ppr", "push", "out");
  // Overrides the status of the new result, so partial outcomes can be made without running an
  // analysis.
  m.result.meta.status = std::move(status);
  return m;
}

// Sends two completions, one for the open session and one for another. The first is stored and
// raises the catalogue revision from 1 to 2; the second leaves the host and the revision alone.
TEST_F(ServiceFixture, FinishedAnalysesArePublishedIntoTheirSession) {
  // Opens the session before sid() is used for the job records.
  control::handle_agent_requests(*service, host);
  service->jobs->insert_job(job("job_a", sid()));
  service->jobs->insert_job(job("job_b", "ses_other_1"));
  service->completion_sender.send(finished("job_a", sid(), host.dataset(), analysis::result_status::Partial{"time"}));
  EXPECT_TRUE(control::handle_agent_requests(*service, host));
  auto a = service->jobs->record("job_a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->state, ca::JobStateName::Completed);
  // A partial result is still published and its job counts as completed; the warning is what tells
  // the agent to look closer.
  EXPECT_EQ(a->warnings, std::vector<std::string>{"the result is partial: check status_detail before using it"});
  ASSERT_TRUE(a->result);
  EXPECT_EQ(text_at(*a->result, {"result_status"}), "partial");
  EXPECT_EQ(text_at(*a->result, {"status_detail"}), "time");
  EXPECT_EQ(text_at(*a->result, {"edges"}), "all edges");
  EXPECT_EQ(service->session->catalog_revision, 2u);
  EXPECT_EQ(host.stored_results, std::vector<std::string>{"ranked"});
  EXPECT_EQ(service->recent_activity.back().text, "analysis `ranked` published");

  // Same dataset handle but a session that is not the open one, so it is the session id that
  // decides against storing the result.
  service->completion_sender.send(finished("job_b", "ses_other_1", host.dataset(), analysis::result_status::Completed{}));
  control::handle_agent_requests(*service, host);
  EXPECT_EQ(service->jobs->record("job_b")->warnings, std::vector<std::string>{});
  EXPECT_EQ(service->session->catalog_revision, 2u);
  EXPECT_EQ(host.stored_results.size(), 1u);
  EXPECT_FALSE(control::handle_agent_requests(*service, host));  // nothing left to do
}

// Heavy jobs share one slot. The test fills it, frees it by a completion, and then queues a
// failing, a cancelled and a normal job to see which of them takes it.
TEST_F(ServiceFixture, QueuedAnalysesStartOneAtATime) {
  control::handle_agent_requests(*service, host);
  std::vector<std::string> launched;
  auto enqueue = [&](std::string id, bool fails) {
    service->jobs->insert_job(job(id, sid()));
    auto handle = core::new_job_handle(id);
    // The launcher runs in a later pass, after enqueue has returned, so it holds its own copies of
    // `id` and `fails`. `launched` belongs to the test body and can be captured by reference.
    service->heavy_jobs.push_back({id, [&, id, fails](core::JobHandle) {
                                     launched.push_back(id);
                                     if (fails)
                                       service->jobs->fail_job(id, ca::ErrorCode::Internal,
                                                               core::CoreError::message("failed to spawn thread"));
                                   },
                                   handle});
  };
  enqueue("job_1", false);
  enqueue("job_2", false);
  control::handle_agent_requests(*service, host);
  EXPECT_EQ(launched, std::vector<std::string>{"job_1"});
  EXPECT_EQ(service->jobs->job_state("job_2"), ca::JobStateName::Queued);
  EXPECT_EQ(host.tracked.size(), 1u);
  control::handle_agent_requests(*service, host);
  EXPECT_EQ(launched.size(), 1u);  // still running
  // The completion frees the slot and job_2 starts in the same pass that publishes job_1.
  service->completion_sender.send(finished("job_1", sid(), host.dataset(), analysis::result_status::Completed{}));
  control::handle_agent_requests(*service, host);
  EXPECT_EQ(launched, (std::vector<std::string>{"job_1", "job_2"}));
  EXPECT_EQ(service->running_heavy_job, "job_2");

  // A launcher that fails its job lets the next one start in the same pass;
  // a job cancelled while waiting never starts.
  service->jobs->complete_job("job_2", json::Value(), std::nullopt);
  enqueue("job_3", true);
  enqueue("job_4", false);
  enqueue("job_5", false);
  service->jobs->cancel_job("job_4");
  control::handle_agent_requests(*service, host);
  // In that one pass job_3 launches and fails, job_4 is skipped as cancelled, and job_5 starts and
  // keeps the slot.
  EXPECT_EQ(launched, (std::vector<std::string>{"job_1", "job_2", "job_3", "job_5"}));
  EXPECT_EQ(service->running_heavy_job, "job_5");
}

TEST_F(ServiceFixture, FinishedPreviewsAreStoredOrFailTheirJob) {
  control::handle_agent_requests(*service, host);
  // Every id gets a job record and a pending preview, since finish_preview has to settle both.
  for (std::string id : {"job_p1", "job_p2", "job_p3"}) {
    service->jobs->insert_job(job(id, sid(), "preview"));
    service->previews.push_back({id, sid(), control::JobClock::now(), 1, 64});
  }
  control::PreviewImage image{"\x89PNG fake", 64, 32, obj(R"({"renderer":"test"})")};
  control::finish_preview(*service, "job_p1", image);
  auto p1 = service->jobs->record("job_p1");
  EXPECT_EQ(p1->state, ca::JobStateName::Completed);
  ASSERT_EQ(p1->artifacts.size(), 1u);
  const std::string artifact = p1->artifacts[0];
  // Four characters of prefix and sixteen more, 20 in all.
  EXPECT_EQ(artifact.size(), 4u + 16u);
  // The artifact is read with the session's id, as it belongs to the session that asked for the
  // preview.
  auto info = control::read_artifact_info(service->artifacts, artifact, sid());
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->info.kind, "workbench_preview");
  EXPECT_EQ(info->info.media_type, "image/png");
  EXPECT_EQ(info->info.width, 64u);
  EXPECT_EQ(info->info.bytes, image.png.size());
  // The time is written with a numeric UTC offset, not with a trailing Z.
  EXPECT_TRUE(info->info.created.ends_with("+00:00"));
  EXPECT_EQ(info->info.provenance, image.metadata);
  EXPECT_EQ(control::read_artifact_data(service->artifacts, artifact).value_or(""), image.png);
  EXPECT_EQ(text_at(*p1->result, {"artifact_id"}), artifact);

  control::finish_preview(*service, "job_p2", ca::make_control_error(ca::ErrorCode::GpuUnavailable, "no gpu", true));
  EXPECT_EQ(service->jobs->record("job_p2")->state, ca::JobStateName::Failed);
  // The error's code decides how the job ends: Cancelled gives a cancelled job, while
  // GpuUnavailable above gives a failed one.
  control::finish_preview(*service, "job_p3", ca::make_control_error(ca::ErrorCode::Cancelled, "stopped", false));
  EXPECT_EQ(service->jobs->record("job_p3")->state, ca::JobStateName::Cancelled);
  // All three outcomes, the image and both errors, took their entry off the pending list.
  EXPECT_TRUE(service->previews.empty());
  // An outcome for a preview no longer pending changes nothing.
  control::finish_preview(*service, "job_p2", image);
  EXPECT_EQ(service->jobs->record("job_p2")->state, ca::JobStateName::Failed);
}

// Open jobs end as interrupted in both cases, and the message tells whether the dataset or the
// whole program went away.
TEST_F(ServiceFixture, ClosingTheDatasetOrTheServiceInterruptsTheSessionsJobs) {
  control::handle_agent_requests(*service, host);
  service->jobs->insert_job(job("job_c", sid()));
  service->previews.push_back({"job_c", sid(), control::JobClock::now(), 1, 64});
  host.close();
  // Closing the host does not touch the jobs by itself; the next pass notices that the dataset is
  // gone and ends them.
  control::handle_agent_requests(*service, host);
  auto closed = service->jobs->record("job_c");
  EXPECT_EQ(closed->state, ca::JobStateName::Interrupted);
  EXPECT_EQ(closed->error->message, "the dataset was closed in Orbel");
  EXPECT_TRUE(service->previews.empty());

  ASSERT_TRUE(host.open(bundle));
  control::handle_agent_requests(*service, host);
  service->jobs->insert_job(job("job_d", sid()));
  // Keeps the job store alive past the service, so that the record can still be read after
  // reset().
  auto jobs = service->jobs;
  service.reset();
  auto d = jobs->record("job_d");
  EXPECT_EQ(d->state, ca::JobStateName::Interrupted);
  EXPECT_EQ(d->error->message, "Orbel is closing");
}

// ---- agent access on and off ---------------------------------------------------------------

TEST_F(ServiceFixture, ApplyingAProfileSwitchesAccessOnAndOff) {
  auto on = control::apply_profile(*service, desktop_profile());
  ASSERT_TRUE(on) << on.error().display();
  ASSERT_TRUE(service->server);
  // Copied now because the server object is gone once access is off, and the paths are needed then
  // to check that both files were removed.
  const auto socket = service->server->socket_path();
  const auto record = service->server->record_path();
  EXPECT_TRUE(std::filesystem::exists(socket));
  EXPECT_TRUE(std::filesystem::exists(record));
  const std::string credential = ca::read_credential("desktop").value_or("");
  ASSERT_FALSE(credential.empty());
  ASSERT_TRUE(control::apply_profile(*service, desktop_profile()));
  EXPECT_EQ(ca::read_credential("desktop").value_or(""), credential);  // created once

  control::handle_agent_requests(*service, host);
  // A job that waits in the queue when access is switched off, to see that it is cancelled and not
  // started later.
  service->jobs->insert_job(job("job_q", sid()));
  service->heavy_jobs.push_back({"job_q", [](core::JobHandle) {}, core::new_job_handle("q")});
  service->running_heavy_job = "job_running";  // keeps job_q waiting
  auto off_profile = desktop_profile();
  off_profile.enabled = false;
  auto off = control::apply_profile(*service, off_profile);
  ASSERT_TRUE(off);
  EXPECT_TRUE(off->credential_replaced);
  EXPECT_FALSE(service->server);
  EXPECT_FALSE(std::filesystem::exists(socket));
  EXPECT_FALSE(std::filesystem::exists(record));
  // Switching access off replaces the credential, so clients that still hold the old one are not
  // let back in when access returns.
  EXPECT_NE(ca::read_credential("desktop").value_or(""), credential);
  auto q = service->jobs->record("job_q");
  EXPECT_EQ(q->state, ca::JobStateName::Cancelled);
  EXPECT_EQ(q->error->message, "agent access was disabled");

  ASSERT_TRUE(control::apply_profile(*service, desktop_profile()));
  Client client(service->server->socket_path());
  ASSERT_TRUE(client.connected());
  // The socket accepts the connection, and it is the handshake with the old credential that fails.
  EXPECT_FALSE(client.hello("desktop", credential).ok);

  // A profile that cannot be saved changes nothing.
  auto bad = desktop_profile();
  bad.name = "not a name";
  EXPECT_FALSE(control::apply_profile(*service, bad));
  // The save fails before the table or the server is touched, so no entry appears and the running
  // server goes on listening.
  EXPECT_EQ(service->profiles->find("not a name"), nullptr);
  EXPECT_TRUE(service->server->listening());
}

TEST_F(ServiceFixture, AgentTextIsCutAndEscapedBeforePeopleSeeIt) {
  // The newline becomes a backslash and an n, and the control character with value 1 becomes its
  // code in braces, so agent text cannot break a line.
  EXPECT_EQ(control::agent_text_for_people("line\nnext\x01"), "line\\nnext\\u{1}");
  auto cut = control::agent_text_for_people(std::string(600, 'x'));
  // Of 600 characters the first 512 are kept, and the ellipsis comes on top of them.
  EXPECT_EQ(cut, std::string(512, 'x') + "…");
  // The client's own name goes through the same escaping before it is kept for display.
  call("orbel_capabilities", obj("{}"), "desktop", "evil\nclient");
  EXPECT_EQ(service->last_client, "evil\\nclient");
}

}  // namespace
}  // namespace orbel::test
