// Where the adapter sends each call, and the envelopes it writes itself.

#include "control_api/session_answers.hpp"
#include "control_api/tool_table.hpp"
#include "mcp_test_support.hpp"

namespace orbel::test {
namespace {

using mcp::call_app_tool;

// Instance ids of the fake windows. A session id carries one in its middle, as in
// ses_1111111111111111_1, and the tests rely on that part to pick the window a call goes to.
constexpr std::string_view kA = "1111111111111111";
constexpr std::string_view kB = "2222222222222222";
constexpr std::string_view kC = "3333333333333333";

// Names come back in the order members() yields them, so a comparison checks order as well as
// content. A value that is not an object gives an empty list.
std::vector<std::string> member_names(const json::Value& v) {
  std::vector<std::string> names;
  if (const auto* o = v.as_object())
    for (const auto& [k, _] : o->members()) names.push_back(k);
  return names;
}

// A null pointer or a value that is not an array gives an empty list, so a missing member and an
// empty one compare equal. An item that is not text keeps its place as a marker, which leaves the
// count right and makes the comparison fail.
std::vector<std::string> texts(const json::Value* list) {
  std::vector<std::string> out;
  if (list && list->as_array())
    for (const auto& v : *list->as_array()) out.push_back(v.as_string() ? *v.as_string() : "<not text>");
  return out;
}

// With no ids this is still a success, carrying an empty sessions list: the answer of a window
// that has nothing open.
json::Value sessions_envelope(std::vector<std::string> ids) {
  json::Value::Array sessions;
  for (auto& id : ids) {
    json::Object s;
    s.set("session_id", id);
    s.set("dataset", "d");
    sessions.emplace_back(std::move(s));
  }
  json::Object data;
  data.set("sessions", json::Value(std::move(sessions)));
  return ca::envelope_to_value(ca::success_envelope("r1", {}, json::Value(std::move(data))));
}

// The request id is r1, while envelopes the adapter writes itself carry "adapter". A test that
// compares whole envelopes therefore also shows which side wrote the answer.
json::Value failure_envelope(ca::ControlError error) {
  return ca::envelope_to_value(ca::error_envelope("r1", {}, std::move(error)));
}

// Compared as a whole, so message and recovery text must match what a disabled profile produces
// during the handshake, letter for letter.
const ca::ControlError kProfileRefused =
    make_control_error(ca::ErrorCode::AccessDenied, "profile `desktop` is not enabled or its credential does not match",
                  false, std::nullopt, "Enable this profile in Orbel (File ▸ Agent Access) and reconnect.");
const ca::ControlError kBusy = make_control_error(ca::ErrorCode::NotReady, "busy", true);

using Routing = McpFixture;

TEST_F(Routing, CallsWithoutATextSessionIdAreRefusedBeforeAnyDiscovery) {
  // Discovery would fail here, so an answer other than INVALID_ARGUMENT shows it ran.
  ScopedEnv unusable(kAgentEnv, {{"ORBEL_AGENT_RUNTIME_DIR", "/dev/null/run"}});
  // Compared as compact text, which pins the order of the members and shows that there are no
  // others, such as a recovery hint.
  const std::string expected =
      R"({"api_version":"1.0","error":{"code":"INVALID_ARGUMENT","field_path":"session_id",)"
      R"("message":"session_id is required","retryable":false},"ok":false,"request_id":"adapter"})";
  // In turn: the member missing, a number, a null, arguments that are null altogether, and an
  // array whose text looks like an id but is not under session_id.
  for (std::string_view args : {R"({})", R"({"session_id":5})", R"({"session_id":null})", "null", R"(["ses_a_1"])"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(compact(call_app_tool(config, "orbel_inspect", parse(args))), expected);
  }
}

TEST_F(Routing, SessionCallsReachTheIssuingWindowAndComeBackUnchanged) {
  auto& a = start_window(std::string(kA));
  auto& b = start_window(std::string(kB));
  // A failure made by the window. Its code, revisions and request id must reach the caller as they
  // are, so the adapter may not rewrap a failed answer.
  const json::Value stale = failure_envelope(ca::stale_revision_error("expected_view_revision", 2, 7));
  b.script("orbel_view_apply", CallScript{.kind = CallScript::Kind::Canned, .envelope = stale});

  // Doubled braces are literal ones in fmt, so this gives
  // {"session_id":"ses_2222222222222222_4","x":[1]}. The extra member x shows that arguments the
  // adapter has no use for still reach the window.
  const json::Value args = parse(fmt::format(R"({{"session_id":"ses_{}_4","x":[1]}})", kB));
  EXPECT_EQ(call_app_tool(config, "orbel_view_apply", args), stale);

  // orbel_capabilities with a session goes to that session's window only.
  const json::Value caps = call_app_tool(config, "orbel_capabilities", args);
  // No script was set for this tool, so the fake window echoes the tool name and the arguments it
  // received under data.
  EXPECT_EQ(text_at(caps, {"data", "tool"}), "orbel_capabilities");
  EXPECT_EQ(*member(caps, {"data", "args"}), args);
  EXPECT_TRUE(a.seen().empty());
  // One entry for orbel_view_apply and one for orbel_capabilities. This is an ASSERT, so a wrong
  // count ends the test here.
  ASSERT_EQ(b.seen().size(), 2u);

  // A window that has gone: the adapter's own envelope, nothing else in it.
  const json::Value gone = call_app_tool(config, "orbel_inspect", parse(R"({"session_id":"ses_4444444444444444_1"})"));
  EXPECT_EQ(member_names(gone), (std::vector<std::string>{"api_version", "error", "ok", "request_id"}));
  EXPECT_EQ(text_at(gone, {"request_id"}), "adapter");
  EXPECT_EQ(text_at(gone, {"api_version"}), "1.0");
  EXPECT_EQ(*member(gone, {"ok"}), json::Value(false));
  // The id is well formed but names an instance that was never started, which reads as an expired
  // handle. An id that cannot be taken apart, as below, gives NoSession instead.
  EXPECT_EQ(envelope_error(gone).code, ca::ErrorCode::HandleExpired);

  // A malformed session id, and no window at all.
  EXPECT_EQ(envelope_error(call_app_tool(config, "orbel_inspect", parse(R"({"session_id":"abc"})"))).code,
            ca::ErrorCode::NoSession);
  // Called by hand to take the windows away mid-test. gtest calls it again when the body ends, so
  // the fixture's TearDown has to stand a second run, and a and b must not be used after this
  // line.
  TearDown();
  EXPECT_EQ(envelope_error(call_app_tool(config, "orbel_inspect", args)), mcp::no_window_error());
}

TEST_F(Routing, ConcurrentCallsEachGetTheirOwnAnswer) {
  auto& a = start_window(std::string(kA));
  constexpr int kCallers = 8;
  // Sized before any thread starts and never resized. Each thread writes only its own element, so
  // no lock is needed.
  std::vector<json::Value> answers(kCallers);
  std::vector<std::thread> callers;
  // i is captured by value because the loop goes on changing it. The rest is captured by reference
  // and outlives the threads, which are joined below.
  for (int i = 0; i < kCallers; ++i)
    callers.emplace_back([&, i] {
      answers[static_cast<std::size_t>(i)] =
          call_app_tool(config, "orbel_query", parse(fmt::format(R"({{"session_id":"ses_{}_1","n":{}}})", kA, i)));
    });
  // Joining comes before any answer is read, which makes the writes visible here. It also comes
  // before the first ASSERT, since returning with unjoined threads would end the process.
  for (auto& t : callers) t.join();
  for (int i = 0; i < kCallers; ++i) {
    // The window echoes n, so caller 3 must find 3 in slot 3. Swapped answers would show as a
    // different number.
    const auto* n = member(answers[static_cast<std::size_t>(i)], {"data", "args", "n"});
    ASSERT_TRUE(n && n->as_unsigned()) << compact(answers[static_cast<std::size_t>(i)]);
    EXPECT_EQ(*n->as_unsigned(), static_cast<std::uint64_t>(i));
  }
  // Exactly eight calls arrived: none was lost, repeated or merged with another.
  EXPECT_EQ(a.seen().size(), static_cast<std::size_t>(kCallers));
}

// What one window does when asked for its sessions.
struct Behaviour {
  // Uncovered: a dataset is open that the profile does not admit.
  enum class Kind { Sessions, Refuses, Fails, Gone, Uncovered } kind;
  // Ids a Sessions window lists. Left empty, the window answers successfully but has no session to
  // offer.
  std::vector<std::string> sessions = {};
  std::optional<ca::ControlError> error = {};  // for Fails; none: an error without a text message
};

// One set of windows with folders of its own, built from a list of behaviours. The position in the
// list decides the instance id: the first window is kA, the second kB, the third kC.
struct Scene {
  // Declared before the windows, so it is destroyed after them.
  AgentFolders folders;
  std::vector<std::unique_ptr<FakeWindow>> windows;

  explicit Scene(const std::vector<Behaviour>& behaviours) {
    // Three ids, so a case may list at most three windows.
    const std::array<std::string_view, 3> ids = {kA, kB, kC};
    std::vector<std::string> gone;
    for (std::size_t i = 0; i < behaviours.size(); ++i) {
      const auto& b = behaviours[i];
      // No window is started for this one. Its id is kept, and only a record is published for it
      // further down, so discovery finds an instance with nobody behind it.
      if (b.kind == Behaviour::Kind::Gone) {
        gone.emplace_back(ids[i]);
        continue;
      }
      FakeWindow::Options options;
      options.instance_id = std::string(ids[i]);
      options.process_start_unix = kStart;
      // A disabled profile makes the handshake itself fail, so the script set below is never
      // reached for a Refuses window.
      options.profiles = {b.kind == Behaviour::Kind::Refuses ? ca::Profile{.name = "desktop", .enabled = false}
                                                            : enabled_profile("desktop")};
      auto w = FakeWindow::start(std::move(options));
      EXPECT_TRUE(w);
      json::Value envelope = sessions_envelope(b.sessions);
      if (b.kind == Behaviour::Kind::Uncovered) {
        // Still a success with an empty list, just like a window with nothing open. Only the
        // warning tells the two apart, and it has to be set before the envelope is turned into a
        // JSON value.
        auto uncovered = ca::success_envelope("r1", {}, json::Value(json::Object{}));
        json::Object data;
        data.set("sessions", json::Value(json::Value::Array{}));
        uncovered.data = json::Value(std::move(data));
        uncovered.warnings = {std::string(ca::kDatasetNotCoveredWarning)};
        envelope = ca::envelope_to_value(uncovered);
      }
      // Without an error the envelope says ok is false and gives no reason, which makes the
      // adapter supply its own wording, "refused".
      if (b.kind == Behaviour::Kind::Fails) {
        envelope = b.error ? failure_envelope(*b.error) : parse(R"({"api_version":"1.0","ok":false,"request_id":"r1"})");
      }
      (*w)->script("orbel_sessions", CallScript{.kind = CallScript::Kind::Canned, .envelope = envelope});
      windows.push_back(std::move(*w));
    }
    // Written after every start, since a starting window clears records of
    // windows that no longer accept.
    for (const auto& id : gone) publish_record(folders.runtime(), id);
    // Agent access needs a key file even when every window is gone.
    if (!ca::read_credential("desktop")) {
      EXPECT_TRUE(ca::create_credential("desktop"));
    }
  }
  // Runs at the end of each case, also when an ASSERT leaves the test early.
  ~Scene() {
    for (auto& w : windows) w->stop();
  }
};

TEST(RoutingSessions, GatheredFromEveryWindow) {
  const mcp::AdapterConfig config;
  const std::string refused_a = fmt::format("{}: {}", kA, kProfileRefused.message);
  const std::string refused_b = fmt::format("{}: {}", kB, kProfileRefused.message);
  // The id appears twice, as the prefix of the entry and inside the message. The reason is looked
  // up for ENOENT, so the system's wording is not fixed here.
  const std::string gone_a = fmt::format("{0}: Orbel instance {0} does not answer: {1}", kA, system_text(ENOENT));
  // Shares its code with not_covered below. Only message and recovery differ, so the cases compare
  // whole errors.
  const ca::ControlError no_dataset =
      make_control_error(ca::ErrorCode::NoSession, "Orbel is running but has no dataset open for this profile", false,
                    std::nullopt, "Ask the user to open a dataset in Orbel.");
  const ca::ControlError not_covered = make_control_error(
      ca::ErrorCode::NoSession, "Orbel has a dataset open, but this profile does not cover it", false, std::nullopt,
      "Ask the user to add this dataset to the profile's `datasets` list (or empty the list), or to open a dataset the "
      "profile covers; then call orbel_sessions again.");
  using K = Behaviour::Kind;
  // sessions and unavailable are checked for failures as well as successes. An unavailable entry
  // reads "<instance id>: <reason>", in window order.
  struct Case {
    std::string name;
    std::vector<Behaviour> windows;
    std::optional<ca::ControlError> error;  // none: success
    std::vector<std::string> sessions;
    std::vector<std::string> unavailable;
  };
  // The rule behind the cases: one listed session makes the call a success, whatever other windows
  // did. Otherwise the last window that gave a reason decides, so a refusal followed by busy
  // yields busy, and the reverse yields the refusal. A window that could not answer outweighs one
  // that is merely empty: Gone followed by an empty list gives no_window_error, not no_dataset.
  const std::vector<Case> cases = {
      {"first refuses the handshake, second has no session",
       {{K::Refuses}, {K::Sessions}},
       kProfileRefused,
       {},
       {refused_a}},
      {"first does not answer, second has no session", {{K::Gone}, {K::Sessions}}, mcp::no_window_error(), {}, {gone_a}},
      // A window that is there but busy is not "not running": its reason.
      {"access refusal, then a later failure of another code",
       {{K::Refuses}, {K::Fails, {}, kBusy}},
       kBusy,
       {},
       {refused_a, fmt::format("{}: busy", kB)}},
      {"a failure, then a later access refusal",
       {{K::Fails, {}, kBusy}, {K::Refuses}},
       kProfileRefused,
       {},
       {fmt::format("{}: busy", kA), refused_b}},
      {"a failure envelope without an error message", {{K::Fails}, {K::Sessions}}, mcp::no_window_error(), {},
       {fmt::format("{}: refused", kA)}},
      {"no window has a dataset open", {{K::Sessions}, {K::Sessions}}, no_dataset, {}, {}},
      {"a window's dataset is not covered by the profile", {{K::Sessions}, {K::Uncovered}}, not_covered, {}, {}},
      {"no window at all", {}, mcp::no_window_error(), {}, {}},
      {"sessions joined in window order past one that cannot answer",
       {{K::Sessions, {"ses_1111111111111111_1"}},
        {K::Refuses},
        {K::Sessions, {"ses_3333333333333333_1", "ses_3333333333333333_2"}}},
       std::nullopt,
       {"ses_1111111111111111_1", "ses_3333333333333333_1", "ses_3333333333333333_2"},
       {fmt::format("{}: {}", kB, kProfileRefused.message)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built afresh for each case and torn down before the next, so no window or record carries
    // over.
    Scene scene(c.windows);
    const json::Value envelope = call_app_tool(config, "orbel_sessions", json::Value(json::Object{}));
    EXPECT_EQ(text_at(envelope, {"request_id"}), "adapter");
    EXPECT_EQ(*member(envelope, {"ok"}), json::Value(!c.error));
    if (c.error) {
      EXPECT_EQ(envelope_error(envelope), *c.error);
    }
    std::vector<std::string> sessions;
    const auto* list = member(envelope, {"data", "sessions"});
    // The list must be there even when ok is false; it is then empty.
    ASSERT_TRUE(list && list->as_array());
    for (const auto& s : *list->as_array()) sessions.push_back(text_at(s, {"session_id"}));
    EXPECT_EQ(sessions, c.sessions);
    EXPECT_EQ(texts(member(envelope, {"data", "unavailable"})), c.unavailable);
  }
}

TEST_F(Routing, CapabilitiesFromTheFirstWindowThatAnswersElseFromTheAdapter) {
  // Must come before any start_window, because it checks the answer the adapter gives on its own.
  // That answer is a success with a warning, not an error.
  const json::Value none = call_app_tool(config, "orbel_capabilities", json::Value(json::Object{}));
  EXPECT_EQ(text_at(none, {"request_id"}), "adapter");
  EXPECT_EQ(*member(none, {"ok"}), json::Value(true));
  EXPECT_EQ(texts(member(none, {"warnings"})),
            (std::vector<std::string>{"no Orbel window is reachable; analysis catalogs need a running Orbel"}));
  ASSERT_NE(member(none, {"data"}), nullptr);
  auto caps = json::from_value<ca::CapabilitiesData>(*member(none, {"data"}));
  ASSERT_TRUE(caps) << caps.error().display();
  // Equality alone would follow any change made to adapter_capabilities, so the checks below also
  // pin the actual values.
  EXPECT_EQ(*caps, mcp::adapter_capabilities());
  EXPECT_FALSE(caps->host_connected);
  EXPECT_TRUE(caps->analyses.empty());
  EXPECT_EQ(caps->api_version, "1.0");
  EXPECT_EQ(caps->build_version, "1.4.0");
  EXPECT_EQ(caps->error_codes, std::vector<std::string>(ca::kErrorCodeNames.begin(), ca::kErrorCodeNames.end()));
  // Tool names are expected in the order of the tool table, not sorted.
  std::vector<std::string> tools;
  for (const auto& t : ca::tool_table()) tools.emplace_back(t.name);
  EXPECT_EQ(caps->tools, tools);
  EXPECT_EQ(caps->limits, (ca::Limits{.default_rows = 100, .max_rows = 1000, .max_text_bytes = 65536,
                                      .max_cell_chars = 512, .max_wait_ms = 5000, .max_node_list = 10000,
                                      .max_request_bytes = 4194304, .receipt_retention_hours = 168,
                                      .preview_retention_hours = 24, .heavy_jobs_concurrent = 1}));

  // The first window refuses the handshake (dropped silently); the second answers.
  start_window(std::string(kA), {ca::Profile{.name = "desktop", .enabled = false}});
  auto& b = start_window(std::string(kB));
  const json::Value answered = call_app_tool(config, "orbel_capabilities", json::Value(json::Object{}));
  EXPECT_EQ(text_at(answered, {"data", "tool"}), "orbel_capabilities");
  // One call only: the handshake is not counted as one.
  EXPECT_EQ(b.seen().size(), 1u);

  // A window's failure envelope is an answer too.
  const json::Value failed = failure_envelope(kBusy);
  // The failure must come back whole, with the window's request id, and must not make the adapter
  // fall back to its own catalog.
  b.script("orbel_capabilities", CallScript{.kind = CallScript::Kind::Canned, .envelope = failed});
  EXPECT_EQ(call_app_tool(config, "orbel_capabilities", json::Value(json::Object{})), failed);
}

TEST(ReadControlError, FromAValue) {
  struct Case {
    std::string text;
    // The inner optional is empty when the value was a JSON null, meaning there is no error. So
    // null reads successfully as nothing, while a missing retryable, an unknown code, a message of
    // the wrong type or a bare string fails to decode.
    std::optional<std::optional<ca::ControlError>> read;  // outer none: a decoding failure
  };
  auto with_extras = make_control_error(ca::ErrorCode::StaleRevision, "m", false, "p", "r");
  with_extras.current_view_revision = 9;
  const std::vector<Case> cases = {
      {"null", std::optional<ca::ControlError>()},
      {R"({"code":"NOT_READY","message":"busy","retryable":true,"extra":{"a":1}})", kBusy},
      {R"({"code":"NOT_READY","message":"busy","retryable":true,"recovery":null,"field_path":null})", kBusy},
      // A null optional member reads as absent.
      {R"({"code":"STALE_REVISION","message":"m","retryable":false,"field_path":"p","recovery":"r",)"
       R"("current_view_revision":9,"details":null})",
       with_extras},
      {R"({"code":"NOT_READY","message":"busy"})", std::nullopt},
      {R"({"code":"NOPE","message":"busy","retryable":true})", std::nullopt},
      {R"({"code":"NOT_READY","message":7,"retryable":true})", std::nullopt},
      {R"("NOT_READY")", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = mcp::read_control_error(parse(c.text));
    // The decoding error is displayed only when reading failed, since a successful result has
    // none. Stopping here also keeps the comparison below from looking into an empty expectation.
    ASSERT_EQ(read.has_value(), c.read.has_value()) << (read ? "" : read.error().display());
    if (read) {
      EXPECT_EQ(*read, *c.read);
    }
  }
}

}  // namespace
}  // namespace orbel::test
