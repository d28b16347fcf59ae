// Preview waiting against a scripted window and a clock that moves only when
// the window holds a poll, so the deadline is exact and no test waits.

#include "mcp/preview_wait.hpp"
#include "mcp_test_support.hpp"

namespace orbel::test {
namespace {

using mcp::wait_for_preview;

// kSession below embeds these sixteen digits, and the scripted windows publish their record under
// them. Change the two together, or the session id would name an instance that has no record.
constexpr std::string_view kA = "1111111111111111";
const std::string kSession = "ses_1111111111111111_1";
// Treated as opaque text: it goes into kArtifact and is expected back unchanged as the outcome's
// image.
const std::string kPng = "iVBORw0KGgoAAAANSUhEUg==";

// Steady time that advances only by what a poll asks the window to hold.
struct HeldClock {
  // Atomic because the window's serving thread advances it while the test thread reads it through
  // the clock.
  std::atomic<std::int64_t> ms{0};
  const std::chrono::steady_clock::time_point base = std::chrono::steady_clock::now();
  // The returned clock captures `this`, so the HeldClock must outlive every use of it.
  mcp::MonotonicClock clock() {
    return [this] { return base + std::chrono::milliseconds(ms.load()); };
  }
};

// `data` is JSON text; an empty string leaves the member out instead of setting it to null. A
// missing revision is left out in the same way.
json::Value envelope(bool ok, std::string_view data, std::optional<std::uint64_t> view_revision = std::nullopt) {
  json::Object e;
  e.set("api_version", "1.0");
  e.set("ok", ok);
  e.set("request_id", "r");
  e.set("session_id", kSession);
  if (view_revision) e.set("view_revision", *view_revision);
  if (!data.empty()) e.set("data", parse(data));
  return json::Value(std::move(e));
}

// `extra` is raw JSON for further job members, without a leading comma. `"artifacts":["art_1"]`
// therefore lands right after the state, and an empty string adds nothing.
json::Value job(std::string_view state, std::uint64_t view_revision, std::string_view extra = "") {
  return envelope(true,
                  fmt::format(R"({{"jobs":[{{"job_id":"job_1","state":"{}"{}}}]}})", state,
                              extra.empty() ? "" : fmt::format(",{}", extra)),
                  view_revision);
}

// envelope() reads kSession, and constants in one file are initialized top to bottom, so this must
// stay below it. Revision 4 is also the one preview_args() expects.
const json::Value kPreview = envelope(true, R"({"job_id":"job_1","state":"queued"})", 4);
const json::Value kStale = parse(
    R"({"api_version":"1.0","ok":false,"request_id":"r","error":{"code":"STALE_REVISION","message":"The view changed after revision 2.","retryable":false,"current_view_revision":4}})");
const json::Value kArtifact =
    envelope(true, fmt::format(R"({{"artifact":{{"artifact_id":"art_1","media_type":"image/png"}},"image_base64":"{}"}})", kPng), 6);
const json::Value kNoArtifact = parse(
    R"({"api_version":"1.0","ok":false,"request_id":"r","error":{"code":"HANDLE_EXPIRED","message":"unknown artifact ``","retryable":false}})");

// The defaults describe a preview that succeeds. `jobs` has none: it needs at least one entry
// whenever the waiter may poll, because the answer is picked by index.
struct Script {
  json::Value preview = kPreview;
  std::vector<json::Value> jobs;  // answered in turn; the last one repeats
  json::Value artifact = kArtifact;
};

struct PreviewRun {
  mcp::ToolCallOutcome outcome;
  std::vector<ca::WireRequest> requests;
};

struct Previews : McpFixture {
  // Plays one script from start to end with a fresh clock and window, and returns the outcome
  // along with what the window was asked.
  PreviewRun run(const Script& script, const json::Value& args) {
    ensure_credential();
    // The clock and the poll counter come before the window because its callback uses them by
    // reference. The window is destroyed first, and its destructor joins the serving thread.
    HeldClock held;
    std::size_t polls = 0;
    ScriptedWindow window(folders.runtime(), std::string(kA), [&](const ca::WireRequest& r) -> json::Value {
      if (r.tool == "orbel_view_preview") return script.preview;
      if (r.tool == "orbel_artifact_read") return script.artifact;
      const auto* wait = r.args.find("wait_ms");
      // Time moves before the answer goes out, so the waiter already sees the whole hold as spent
      // when it next reads the clock.
      if (wait && wait->as_unsigned()) held.ms += static_cast<std::int64_t>(*wait->as_unsigned());
      // With two scripted jobs, polls 0, 1 and 2 take entries 0, 1 and 1.
      const auto& answer = script.jobs[std::min(polls, script.jobs.size() - 1)];
      ++polls;
      return answer;
    });
    PreviewRun r{wait_for_preview(config, args, held.clock()), {}};
    // A request is recorded before its answer is sent, so once the wait has returned, the requests
    // it got answers to are in this list.
    r.requests = window.requests();
    // Leaving the scope also unlinks the socket, which lets the next run in a loop bind the same
    // path under the same instance id.
    return r;
  }
};

std::vector<std::string> tools(const std::vector<ca::WireRequest>& requests) {
  std::vector<std::string> out;
  for (const auto& r : requests) out.push_back(r.tool);
  return out;
}

// 999999 marks a poll whose wait_ms is not an unsigned number; no expected list contains it, so
// such a poll shows up as a mismatch.
std::vector<std::uint64_t> poll_waits(const std::vector<ca::WireRequest>& requests) {
  std::vector<std::uint64_t> out;
  for (const auto& r : requests)
    if (r.tool == "orbel_jobs") out.push_back(r.args.find("wait_ms")->as_unsigned() ? *r.args.find("wait_ms")->as_unsigned() : 999999);
  return out;
}

// `wait_ms` is pasted in as raw JSON, so `2.5`, `-1` and a quoted `"5000"` keep their own types.
// An empty string drops the member.
json::Value preview_args(std::string_view wait_ms) {
  return parse(fmt::format(R"({{"session_id":"{}","expected_view_revision":4{}}})", kSession,
                           wait_ms.empty() ? "" : fmt::format(R"(,"wait_ms":{})", wait_ms)));
}

TEST_F(Previews, AJobCompletingOnTheSecondPollGivesThePicture) {
  // Each poll is held for all it asks: 5000 ms of the 10000 ms budget, then the rest.
  const json::Value args = preview_args("10000");
  // The second poll ends exactly at the deadline, 5000 + 5000 = 10000 ms, and its completed job
  // still counts: the artifact is read after it.
  auto r = run({.jobs = {job("running", 5), job("completed", 6, R"("artifacts":["art_1"])")}}, args);
  // Stops the test on a mismatch, since the checks below index requests 0 to 3.
  ASSERT_EQ(tools(r.requests),
            (std::vector<std::string>{"orbel_view_preview", "orbel_jobs", "orbel_jobs", "orbel_artifact_read"}));
  EXPECT_EQ(poll_waits(r.requests), (std::vector<std::uint64_t>{5000, 5000}));
  EXPECT_EQ(r.requests[0].args, args);
  EXPECT_EQ(r.requests[1].args, parse(fmt::format(R"({{"session_id":"{}","job_ids":["job_1"],"wait_ms":5000}})",
                                                  kSession)));
  EXPECT_EQ(r.requests[3].args, parse(fmt::format(
                                    R"({{"session_id":"{}","artifact_id":"art_1","representation":"image"}})", kSession)));
  // The result is the artifact's envelope, so its revision 6 is kept. Only `data` is rebuilt: it
  // gains the job's id and state and loses the base64 text, which moves to the outcome's image.
  json::Value expected = kArtifact;
  expected.as_object()->set(
      "data", parse(R"({"job_id":"job_1","state":"completed","artifact":{"artifact_id":"art_1","media_type":"image/png"}})"));
  EXPECT_EQ(r.outcome.envelope, expected);
  ASSERT_TRUE(r.outcome.image);
  EXPECT_EQ(*r.outcome.image, (mcp::ToolImage{kPng, "image/png"}));
}

TEST_F(Previews, FailuresAndEndsWithoutAPicture) {
  const json::Value job_error = parse(R"({"code":"INTERNAL","message":"renderer crashed","retryable":false})");
  const json::Value jobs_refused = parse(
      R"({"api_version":"1.0","ok":false,"request_id":"r","error":{"code":"HANDLE_EXPIRED","message":"job gone","retryable":false}})");
  // An ended job turns its own poll envelope into a failure: revision 5 stays, `ok` becomes false,
  // `data` becomes null, and `error` is the job's error or null when it has none.
  auto ended = [&](std::string_view state, const json::Value& error) {
    json::Value e = job(state, 5);
    e.as_object()->set("ok", false);
    e.as_object()->set("error", error);
    e.as_object()->set("data", nullptr);
    return e;
  };
  struct Case {
    std::string name;
    Script script;
    std::vector<std::string> tools;
    json::Value envelope;
  };
  // The refused preview still scripts a job, so an unwanted poll would get an answer and fail on
  // the tool list instead of indexing an empty script.
  const std::vector<Case> cases = {
      {"preview refused", {.preview = kStale, .jobs = {job("running", 5)}}, {"orbel_view_preview"}, kStale},
      {"job poll refused", {.jobs = {jobs_refused}}, {"orbel_view_preview", "orbel_jobs"}, jobs_refused},
      {"failed job",
       {.jobs = {job("failed", 5, R"("error":{"code":"INTERNAL","message":"renderer crashed","retryable":false})")}},
       {"orbel_view_preview", "orbel_jobs"},
       ended("failed", job_error)},
      {"interrupted job without an error", {.jobs = {job("interrupted", 5)}}, {"orbel_view_preview", "orbel_jobs"},
       ended("interrupted", nullptr)},
      {"cancelled job", {.jobs = {job("cancelled", 5)}}, {"orbel_view_preview", "orbel_jobs"},
       ended("cancelled", nullptr)},
      {"completed without artifact",
       {.jobs = {job("completed", 5)}, .artifact = kNoArtifact},
       {"orbel_view_preview", "orbel_jobs", "orbel_artifact_read"},
       kNoArtifact},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run(c.script, preview_args(""));
    EXPECT_EQ(tools(r.requests), c.tools);
    EXPECT_EQ(r.outcome.envelope, c.envelope);
    EXPECT_FALSE(r.outcome.image);
    // A completed job that lists no artifact is still followed by a read, with an empty id. The
    // second check shows that the member is sent as empty and not left out.
    if (c.name == "completed without artifact") {
      EXPECT_EQ(text_at(r.requests.back().args, {"artifact_id"}), "");
      ASSERT_NE(r.requests.back().args.find("artifact_id"), nullptr);
    }
  }
}

TEST_F(Previews, WaitBudgetAndDeadline) {
  // The warning names the budget that was applied, not the one asked for: 60000 is reported as
  // 10000. The other members are those of the preview answer.
  auto timed_out = [](std::uint64_t budget, std::optional<std::uint64_t> view_revision) {
    json::Value e = kPreview;
    e.as_object()->set("warnings",
                       json::Value(json::Value::Array{json::Value(fmt::format(
                           "the preview is not ready after {} ms; follow job job_1 with orbel_jobs, then read its "
                           "artifact with orbel_artifact_read",
                           budget))}));
    // The revision comes from the newest envelope seen: 5 once a job was polled, 4 when only the
    // preview answered.
    e.as_object()->set("view_revision", view_revision ? json::Value(*view_revision) : json::Value());
    return e;
  };
  struct Case {
    std::string wait_ms;  // as written in the arguments; empty: absent
    std::vector<std::uint64_t> polls;
    json::Value envelope;
  };
  // 60000 is cut to 10000 and spent as two polls of at most 5000. A negative, fractional or quoted
  // value counts as absent and gives 5000.
  const std::vector<Case> cases = {
      // No poll at all; the preview is the last envelope seen.
      {"0", {}, timed_out(0, 4)},
      {"1200", {1200}, timed_out(1200, 5)},
      {"60000", {5000, 5000}, timed_out(10000, 5)},
      {"", {5000}, timed_out(5000, 5)},
      {"-1", {5000}, timed_out(5000, 5)},
      {"2.5", {5000}, timed_out(5000, 5)},
      {R"("5000")", {5000}, timed_out(5000, 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wait_ms);
    auto r = run({.jobs = {job("running", 5)}}, preview_args(c.wait_ms));
    EXPECT_EQ(poll_waits(r.requests), c.polls);
    EXPECT_EQ(r.outcome.envelope, c.envelope);
    EXPECT_FALSE(r.outcome.image);
  }
}

TEST_F(Previews, NoPollStartsAfterTheDeadline) {
  ensure_credential();
  // Each poll takes 400 ms whatever it asks for: polls start at 0, 400 and
  // 800 ms of a 1000 ms budget, asking for what is left; at 1200 ms the wait ends.
  HeldClock held;
  // Built by hand because run() advances the clock by the wait asked for, while this window
  // returns early or late.
  ScriptedWindow window(folders.runtime(), std::string(kA), [&](const ca::WireRequest& r) -> json::Value {
    if (r.tool == "orbel_view_preview") return kPreview;
    held.ms += 400;
    return job("running", 5);
  });
  auto outcome = wait_for_preview(config, preview_args("1000"), held.clock());
  // The waits are 1000 - 0, 1000 - 400 and 1000 - 800. The last poll overruns its 200 ms by 200,
  // and no fourth one follows.
  EXPECT_EQ(poll_waits(window.requests()), (std::vector<std::uint64_t>{1000, 600, 200}));
  const auto* warnings = member(outcome.envelope, {"warnings"});
  ASSERT_TRUE(warnings && warnings->as_array());
  EXPECT_EQ(warnings->as_array()->size(), 1u);
  EXPECT_EQ(*member(outcome.envelope, {"view_revision"}), json::Value(std::uint64_t{5}));
}

TEST(PreviewBudget, FromTheArguments) {
  struct Case {
    std::string args;
    std::uint64_t budget;
  };
  // Whole numbers from 0 to 10000 are kept and larger ones are cut to 10000. The other values, and
  // arguments that are not an object, give 5000.
  const std::vector<Case> cases = {
      {R"({})", 5000},           {R"({"wait_ms":0})", 0},       {R"({"wait_ms":7000})", 7000},
      {R"({"wait_ms":10000})", 10000}, {R"({"wait_ms":60000})", 10000}, {R"({"wait_ms":-1})", 5000},
      {R"({"wait_ms":2.5})", 5000},  {R"({"wait_ms":"5000"})", 5000}, {R"({"wait_ms":null})", 5000},
      {"null", 5000},
  };
  for (const auto& c : cases) EXPECT_EQ(mcp::preview_wait_budget(parse(c.args)), c.budget) << c.args;
}

TEST_F(Previews, ThePreviewToolCallWaitsThroughTheSameWaiter) {
  ensure_credential();
  // A poll would be answered too, so a wrong one would appear in the tool list below.
  ScriptedWindow window(folders.runtime(), std::string(kA), [&](const ca::WireRequest& r) -> json::Value {
    return r.tool == "orbel_view_preview" ? kPreview : job("running", 5);
  });
  // This entry point takes no clock, so the test asks for a zero budget to avoid really waiting.
  auto outcome = mcp::run_tool_call(config, "orbel_view_preview", preview_args("0"));
  EXPECT_EQ(tools(window.requests()), (std::vector<std::string>{"orbel_view_preview"}));
  EXPECT_EQ(*member(outcome.envelope, {"ok"}), json::Value(true));
  EXPECT_FALSE(outcome.image);
}

}  // namespace
}  // namespace orbel::test
