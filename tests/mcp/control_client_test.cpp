// The adapter's control client against the real control server and against
// stand-in servers that misbehave on the wire.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>

#include "mcp_test_support.hpp"

namespace orbel::test {
namespace {

using mcp::ClientTimeouts;
using mcp::connect_instance;
using mcp::discover_instances;
using mcp::find_session_instance;
using std::chrono::milliseconds;

// The IDs sort as kLow, kElsewhere, kHigh, so a window wrongly listed for this profile would
// appear between the other two.
constexpr std::string_view kLow = "0123456789abcdef";
constexpr std::string_view kHigh = "fedcba9876543210";
constexpr std::string_view kElsewhere = "aaaaaaaaaaaaaaaa";

// Errors are compared whole, so the message, the field and the advice are fixed along with the
// code. This one is for an ID of the right form whose window is not among those running for the
// profile.
const ca::ControlError kWindowGone =
    make_control_error(ca::ErrorCode::HandleExpired, "the Orbel window that issued this session is gone", false,
                  "session_id", "Call orbel_sessions and pick a current session.");

// For an ID of the wrong form, which is refused without looking for windows. The ID is quoted in
// full, which holds only for short ones.
ca::ControlError not_a_session(std::string_view id) {
  return make_control_error(ca::ErrorCode::NoSession, fmt::format("`{}` is not a session_id", id), false, "session_id",
                       "Call orbel_sessions for current session IDs.");
}

// For a connection that never came about. `why` is the system's text for the failed connect, or
// the reason the peer was turned down.
ca::ControlError no_answer(std::string_view id, std::string_view why) {
  return make_control_error(ca::ErrorCode::AppNotRunning, fmt::format("Orbel instance {} does not answer: {}", id, why),
                       true, std::nullopt, "The window may have closed; call orbel_sessions again.");
}

// For a response that arrived but cannot be used, being too long or not decodable. It carries no
// advice.
ca::ControlError ipc(std::string_view why) {
  return make_control_error(ca::ErrorCode::NotReady, fmt::format("IPC: {}", why), true);
}

// A window that is there but broke off: retryable, never "not running".
ca::ControlError broken_handshake(std::string_view id, std::string_view why) {
  return make_control_error(ca::ErrorCode::NotReady,
                            fmt::format("Orbel instance {} is running but ended the handshake: {}", id, why), true,
                            std::nullopt, "Retry in a moment; if it keeps failing, run orbel-mcp doctor.");
}

ca::ControlError closed_before_answering(std::string_view id) {
  // The handshake was completed and the request sent, but the connection ended before a whole
  // response was in.
  return make_control_error(
      ca::ErrorCode::NotReady,
      fmt::format("Orbel instance {} closed the connection before answering: unexpected end of file", id), true,
      std::nullopt, "Retry the call; a call with an operation_id is never repeated.");
}

// The seconds are passed as text because the tests compare how they are printed: 100 ms appears as
// "0.1".
ca::ControlError no_answer_within(std::string_view seconds) {
  return make_control_error(
      ca::ErrorCode::NotReady, fmt::format("Orbel did not answer within {} s", seconds), true, std::nullopt,
      "Orbel is running but busy (a large dataset, a long frame or a modal dialog); retry in a moment, or ask the "
      "user whether the window responds. A call with an operation_id is never repeated.");
}

using Sessions = McpFixture;

TEST_F(Sessions, SessionIdsFindTheirWindowInIdOrderAndOnlyForTheProfile) {
  // Started out of order: the listing, not the start, decides the order.
  start_window(std::string(kHigh));
  start_window(std::string(kLow));
  // This window runs for the profile `other` only. It has to be missing from the listing, and its
  // sessions count as gone.
  start_window(std::string(kElsewhere), {enabled_profile("other")});

  auto listed = discover_instances(config);
  ASSERT_TRUE(listed);
  std::vector<std::string> ids;
  for (const auto& r : *listed) ids.push_back(r.instance_id);
  // Exact equality checks the order and also that kElsewhere is not there.
  EXPECT_EQ(ids, (std::vector<std::string>{std::string(kLow), std::string(kHigh)}));

  struct Case {
    std::string session_id;
    std::string window;                   // empty: an error is expected
    // When set, the lookup must fail with exactly this error.
    std::optional<ca::ControlError> error;
  };
  // In `ses_0123456789abcdef_12` the part between the first and the last underscore names the
  // window. The number is not looked up here: the windows were given no sessions, and 12 and 3 are
  // found all the same. Without a second underscore there is no instance part, so the ID is
  // malformed.
  const std::vector<Case> cases = {
      {fmt::format("ses_{}_12", kLow), std::string(kLow), {}},
      {fmt::format("ses_{}_3", kHigh), std::string(kHigh), {}},
      // Running, but not for this profile.
      {fmt::format("ses_{}_1", kElsewhere), {}, kWindowGone},
      // The instance part runs to the last underscore: "a_b", then "".
      {"ses_a_b_7", {}, kWindowGone},
      {"ses__7", {}, kWindowGone},
      {fmt::format("ses_{}", kLow), {}, not_a_session(fmt::format("ses_{}", kLow))},
      {"abc", {}, not_a_session("abc")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.session_id);
    auto found = find_session_instance(config, c.session_id);
    if (c.error) {
      ASSERT_FALSE(found);
      EXPECT_EQ(found.error(), *c.error);
    } else {
      ASSERT_TRUE(found) << found.error().message;
      EXPECT_EQ(found->instance_id, c.window);
    }
  }
}

// With no window at all, even a well-formed ID gets the "no window" error and not "gone", which is
// kept for when other windows are running.
TEST_F(Sessions, WithoutWindowsOrRuntimeFolder) {
  auto none = find_session_instance(config, "ses_a_b_7");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), mcp::no_window_error());
  EXPECT_EQ(none.error().code, ca::ErrorCode::AppNotRunning);
  EXPECT_TRUE(none.error().retryable);

  // A runtime folder that cannot exist: a malformed id is answered before any
  // discovery, a well-formed one meets the folder's error.
  ScopedEnv unusable(kAgentEnv, {{"ORBEL_AGENT_RUNTIME_DIR", "/dev/null/run"}});
  // `ses_3f9a` has the prefix but no number after a second underscore, so it is as malformed as
  // `abc`.
  for (std::string_view id : {"ses_3f9a", "abc"}) {
    auto found = find_session_instance(config, id);
    ASSERT_FALSE(found);
    // Discovery would have failed on the folder, so getting this error shows that the form was
    // checked first.
    EXPECT_EQ(found.error(), not_a_session(id));
  }
  auto broken = find_session_instance(config, "ses_3f9a_1");
  ASSERT_FALSE(broken);
  // An unusable folder is a fault of the setup: it is not reported as a missing window, and it is
  // not retryable.
  EXPECT_EQ(broken.error().code, ca::ErrorCode::Internal);
  EXPECT_FALSE(broken.error().retryable);
  EXPECT_TRUE(broken.error().message.starts_with("runtime directory: ")) << broken.error().message;
  // The text after the prefix must name the actual cause, not a general I/O error.
  EXPECT_FALSE(broken.error().message.starts_with("runtime directory: I/O")) << broken.error().message;
  EXPECT_FALSE(broken.error().recovery);
}

// Out of descriptors the adapter cannot see the windows, nor connect to one:
// it says that, not that no window runs.
TEST_F(Sessions, DescriptorExhaustionIsReportedAsItself) {
  FakeWindow& window = start_window(std::string(kLow));
  // Taken while descriptors are still to be had; the calls below then fail on their own account.
  const ca::DiscoveryRecord record = record_of(window);
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit lowered = before;
  // A lower soft limit keeps the number of files to open small, and the minimum keeps it from
  // being raised. The hard limit stays as it was, so the old value can be put back without
  // privileges.
  lowered.rlim_cur = std::min<rlim_t>(before.rlim_cur, 256);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  std::vector<int> taken;
  // Opens files until the system refuses, which leaves no descriptor free.
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
  // All three calls are made before any result is checked. A failed assertion here would return
  // with the process still out of descriptors.
  auto listed = discover_instances(config);
  auto found = find_session_instance(config, fmt::format("ses_{}_1", kLow));
  auto exchanged = connect_instance(config, record, "orbel_sessions", json::Value());
  for (int fd : taken) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  const std::string too_many = system_text(EMFILE);
  // A null pointer stands for a call that succeeded, which the first assertion turns into a
  // failure.
  for (const auto* error : {listed ? nullptr : &listed.error(), found ? nullptr : &found.error(),
                            exchanged ? nullptr : &exchanged.error()}) {
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, ca::ErrorCode::ResourceLimit);
    EXPECT_TRUE(error->retryable);
    EXPECT_TRUE(error->message.starts_with("orbel-mcp is out of resources: ")) << error->message;
    EXPECT_NE(error->message.find(too_many), std::string::npos) << error->message;
  }
  // With the descriptors back, the window is found again.
  EXPECT_TRUE(find_session_instance(config, fmt::format("ses_{}_1", kLow)));
}

using Exchange = McpFixture;

TEST_F(Exchange, OneCallReachesTheWindowWithTheConfiguredIdentity) {
  auto& window = start_window(std::string(kLow));
  // The name is set before connecting because it travels in the handshake, not with the call.
  config.client = "agent host";
  // Nested arrays and an explicit null have to arrive as they are; dropping the null would fail
  // the comparison below.
  json::Value args = parse(R"({"session_id":"ses_x_1","deep":{"b":[1,2],"a":null}})");
  auto envelope = connect_instance(config, record_of(window), "orbel_inspect", args);
  ASSERT_TRUE(envelope) << envelope.error().message;
  EXPECT_EQ(text_at(*envelope, {"data", "tool"}), "orbel_inspect");
  ASSERT_NE(member(*envelope, {"data", "args"}), nullptr);
  EXPECT_EQ(*member(*envelope, {"data", "args"}), args);
  auto seen = window.seen();
  // One call must make one request, with no extra probe that the window would count.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].client, "agent host");
  EXPECT_EQ(seen[0].profile_name, "desktop");

  // A failure envelope of the window is a successful exchange, passed on as sent.
  json::Value stale = ca::envelope_to_value(
      ca::error_envelope("r9", {}, ca::stale_revision_error("expected_view_revision", 3, 5)));
  // The envelope says the call failed, but it came over a working connection. It must come back as
  // the result, not as the client's own error.
  window.script("orbel_view_apply", CallScript{.kind = CallScript::Kind::Canned, .envelope = stale});
  auto failed = connect_instance(config, record_of(window), "orbel_view_apply", args);
  ASSERT_TRUE(failed) << failed.error().message;
  EXPECT_EQ(*failed, stale);
}

TEST_F(Exchange, WindowsThatCannotServeTheCall) {
  auto& window = start_window(std::string(kLow));
  // This window does list the profile `desktop`, but switched off, so the refusal comes from the
  // window in the handshake.
  auto& closed = start_window(std::string(kHigh), {ca::Profile{.name = "desktop", .enabled = false}});
  // The path of a live window, used below under a wrong ID, a wrong start time and with a NUL
  // added.
  const fs::path socket = window.server().socket_path();

  // A socket file whose owner has gone: nothing listens at it any more.
  const fs::path left_behind = folders.base() / "left.sock";
  {
    // Binding creates the socket file and closing does not remove it. Connecting to it later gives
    // ECONNREFUSED, whereas a path without a file gives ENOENT.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The structure is zeroed and the copy stops one byte short, so the path is always terminated.
    std::strncpy(addr.sun_path, left_behind.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  // 5 characters of "/tmp/" and 103 of x make 108. On Linux sun_path holds 108 bytes including the
  // closing zero, so the longest path that fits is 107.
  const std::string too_long = "/tmp/" + std::string(103, 'x');  // 108 bytes
  // Cut at the NUL, this would be the live window's path and the call would reach it. The endpoint
  // has to be refused as a whole.
  const std::string with_nul = socket.string() + std::string(1, '\0') + "x";

  struct Case {
    std::string name;
    ca::DiscoveryRecord record;
    ca::ControlError error;
  };
  const std::vector<Case> cases = {
      {"nothing listens", record_at("1111111111111111", left_behind),
       no_answer("1111111111111111", system_text(ECONNREFUSED))},
      {"no socket file", record_at("1111111111111111", folders.base() / "none.sock"),
       no_answer("1111111111111111", system_text(ENOENT))},
      {"endpoint of 108 bytes", record_at("2222222222222222", too_long),
       no_answer("2222222222222222", system_text(ECONNREFUSED))},
      {"endpoint holding a NUL", record_at("2222222222222222", with_nul),
       no_answer("2222222222222222", system_text(ECONNREFUSED))},
      {"another id at the endpoint", record_at("3333333333333333", socket),
       make_control_error(ca::ErrorCode::HandleExpired, "a different Orbel instance answers at this endpoint (stale record)",
                     false)},
      {"another start time at the endpoint", record_at(std::string(kLow), socket, kStart + 1),
       make_control_error(ca::ErrorCode::HandleExpired, "a different Orbel instance answers at this endpoint (stale record)",
                     false)},
      {"profile switched off", record_of(closed),
       make_control_error(ca::ErrorCode::AccessDenied, "profile `desktop` is not enabled or its credential does not match",
                     false, std::nullopt, "Enable this profile in Orbel (File ▸ Agent Access) and reconnect.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = connect_instance(config, c.record, "orbel_sessions", json::Value(json::Object{}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
  // In several cases the adapter does reach a live window, but it stops at the handshake, so no
  // call is ever recorded.
  EXPECT_TRUE(window.seen().empty());
  EXPECT_TRUE(closed.seen().empty());
}

TEST_F(Exchange, MissingKeyFileIsRefusedBeforeAnyByteIsSent) {
  // The starting value tells "the server never ran" apart from "the server got 0 bytes".
  std::atomic<std::size_t> received{SIZE_MAX};
  const fs::path endpoint = folders.base() / "w.sock";
  RawServer server(endpoint, [&](int fd) { received = drain(fd); });
  auto result = connect_instance(config, record_at(std::string(kLow), endpoint), "orbel_sessions", json::Value());
  // The handler sets `received`, so the server must have finished before it is read.
  server.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ca::ErrorCode::AccessDenied);
  EXPECT_FALSE(result.error().retryable);
  EXPECT_TRUE(result.error().message.starts_with("no credential for profile `desktop`: ")) << result.error().message;
  // The advice differs from the one for a key with the wrong mode: here there is no key, and the
  // user has to enable access first.
  EXPECT_EQ(result.error().recovery, "Enable agent access for this profile in Orbel (File ▸ Agent Access).");
  // Zero and not the starting value: the adapter did connect, then closed without writing.
  EXPECT_EQ(received.load(), 0u);
}

// As ssh refuses a private key others can read: the adapter names the fault
// and the fix, and the window is sent nothing. A folder others may write is
// as bad: they could put a key of their own in place, or (the agent folder
// above it) a credentials folder of their own.
TEST_F(Exchange, AKeyOthersCanReadOrReplaceIsNotPresented) {
  // The key has to exist, or the cases would meet the missing key error instead.
  ensure_credential();
  const fs::path folder = folders.agent() / "credentials";
  const fs::path agent = folders.agent();
  const fs::path key = folder / "desktop.key";
  // Each case loosens one path and leaves the others strict. Mode 0720 shows that the group's
  // write bit alone is enough, and the agent folder is reported as "under", not "in".
  struct Case {
    fs::path path;
    ::mode_t mode;
    std::string fault;
    std::string fix;
  } const cases[] = {
      {key, 0644, "profile `desktop` at " + key.string() + " is readable by others (mode 0644); run chmod 600 " + key.string(),
       "chmod 600 " + key.string()},
      {folder, 0777,
       "the credentials of profile `desktop` are in " + folder.string() +
           ", which others may write (mode 0777); run chmod 700 " + folder.string(),
       "chmod 700 " + folder.string()},
      {folder, 0720,
       "the credentials of profile `desktop` are in " + folder.string() +
           ", which others may write (mode 0720); run chmod 700 " + folder.string(),
       "chmod 700 " + folder.string()},
      {agent, 0777,
       "the credentials of profile `desktop` are under " + agent.string() +
           ", which others may write (mode 0777); run chmod 700 " + agent.string(),
       "chmod 700 " + agent.string()},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.fault);
    ASSERT_EQ(::chmod(c.path.c_str(), c.mode), 0);
    std::atomic<std::size_t> received{SIZE_MAX};
    const fs::path endpoint = folders.base() / "w.sock";
    // The socket file of the previous case may still be there, and binding to an existing path
    // fails.
    fs::remove(endpoint);
    RawServer server(endpoint, [&](int fd) { received = drain(fd); });
    auto result = connect_instance(config, record_at(std::string(kLow), endpoint), "orbel_sessions", json::Value());
    server.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, ca::ErrorCode::AccessDenied);
    // The agent hears the paths inside the agent folder, never the user's home.
    auto shown = [&](std::string text) {
      for (auto at = text.find(agent.string()); at != std::string::npos; at = text.find(agent.string(), at))
        text.replace(at, agent.string().size(), "<agent folder>");
      return text;
    };
    // The message is the doctor's fault text behind a fixed prefix, with the agent folder's path
    // replaced.
    EXPECT_EQ(result.error().message, "orbel-mcp does not use this credential: " + shown(c.fault));
    ASSERT_TRUE(result.error().recovery);
    // The blank after the command makes sure it ends there and was not run together with the words
    // that follow.
    EXPECT_NE(result.error().recovery->find("run " + shown(c.fix) + " "), std::string::npos) << *result.error().recovery;
    EXPECT_EQ(result.error().recovery->find(agent.string()), std::string::npos) << *result.error().recovery;
    EXPECT_EQ(received.load(), 0u);
    // Put back so that the next case has only its own fault: 0600 for the key, 0700 for a folder.
    ASSERT_EQ(::chmod(c.path.c_str(), c.path == key ? 0600 : 0700), 0);
  }
}

// A window whose calls in flight are at its limit (other adapters share it)
// refuses a call unrun; the adapter sends it again once there is room, so
// the agent hears the answer rather than the crowd.
TEST_F(Exchange, ACallRefusedForTheWindowsCrowdIsSentAgain) {
  FakeWindow::Options options;
  options.instance_id = std::string(kLow);
  options.process_start_unix = kStart;
  options.profiles = {enabled_profile("desktop")};
  // A single place, so one held call is enough to have the next one refused.
  options.max_in_flight = 1;
  auto started = FakeWindow::start(std::move(options));
  ASSERT_TRUE(started);
  // `started` keeps ownership. The reference is good until the end of the test, which covers the
  // thread below.
  auto& window = **started;
  // Only orbel_jobs is held; the orbel_inspect call made later is answered as soon as it is let
  // in.
  window.script("orbel_jobs", CallScript{.kind = CallScript::Kind::Hold});
  // Another client holds the window's only place.
  Client other(window.server().socket_path());
  ASSERT_TRUE(other.hello("desktop", window.credential("desktop")).ok);
  other.request(1, "orbel_jobs");
  // Makes sure the place is taken before the adapter calls. Otherwise its call might be let in at
  // once and nothing would be tested.
  ASSERT_TRUE(window.wait_for_calls(1));
  // Stays empty if the thread never stores a result, which the assertion below reports as "none".
  std::optional<mcp::ControlResult<json::Value>> answer;
  // The call blocks until there is room, and this thread has to make that room.
  std::thread caller([&] {
    answer = connect_instance(config, record_of(window), "orbel_inspect", parse(R"({"session_id":"ses_x_1"})"));
  });
  // Gives the adapter time to be refused at least once before the place is freed.
  std::this_thread::sleep_for(milliseconds(200));
  // Exactly one: the adapter's call was refused, not queued behind the held one.
  EXPECT_EQ(window.release_held(), 1u);
  caller.join();
  ASSERT_TRUE(answer && *answer) << (answer && !*answer ? answer->error().message : "none");
  EXPECT_EQ(text_at(**answer, {"data", "tool"}), "orbel_inspect");
}

// A huge session_id comes back as a short quote and its length.
TEST_F(Sessions, AHugeSessionIdIsQuotedShort) {
  // 15 × 1048576 = 15728640 bytes, the length the message has to state. Only the first 64
  // characters are quoted.
  const std::string id(15u << 20, 'q');
  auto found = find_session_instance(config, id);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().message, "`" + std::string(64, 'q') + "…` (15728640 bytes) is not a session_id");
}

TEST_F(Exchange, HandshakeRepliesFromStandInWindows) {
  ensure_credential();
  const fs::path endpoint = folders.base() / "w.sock";
  const std::string id(kLow);
  const auto incompatible =
      make_control_error(ca::ErrorCode::UnsupportedCapability, "incompatible adapter (ipc 1 api 1; this Orbel speaks ipc 2)",
                    false, std::nullopt, "Use the orbel-mcp shipped with this Orbel build.");
  // Builds a refusal from an otherwise acceptable reply, so `ok` and `error` alone decide the
  // outcome.
  auto refusing = [&](std::optional<ca::ControlError> error) {
    ca::HelloReply r = accepting_reply(id);
    r.ok = false;
    r.error = std::move(error);
    return ca::encode_body(r);
  };
  struct Case {
    std::string name;
    std::string reply;  // bytes sent after the Hello has arrived
    ca::ControlError error;
  };
  // The window's own error is passed on unchanged, and a refusal without one becomes "refused".
  // The length 65537 is one more than 64 KiB and comes without a body, so it must be rejected from
  // the header alone. The body `{}` has 2 bytes, hence column 2.
  const std::vector<Case> cases = {
      {"refusal with the window's error", frame_header(static_cast<std::uint32_t>(refusing(incompatible).size())) +
                                              refusing(incompatible),
       incompatible},
      {"refusal without error", frame_header(static_cast<std::uint32_t>(refusing(std::nullopt).size())) +
                                    refusing(std::nullopt),
       make_control_error(ca::ErrorCode::AccessDenied, "refused", false)},
      {"reply over 64 KiB", frame_header(65537),
       broken_handshake(id, "frame of 65537 bytes exceeds the 65536-byte limit")},
      {"reply that does not decode", frame_header(2) + "{}",
       broken_handshake(id, "missing field `ok` at line 1 column 2")},
      {"closed without a reply", "", broken_handshake(id, "unexpected end of file")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each case, so a Hello received earlier cannot stand in for a missing one.
    std::optional<ca::Hello> hello;
    RawServer server(endpoint, [&](int fd) {
      // The Hello is read before the reply goes out, which keeps the order of a real handshake
      // even where the reply is broken.
      auto h = ca::receive_record<ca::Hello>(fd, ca::kHelloFrameLimit);
      // Two checks: the read has to succeed and it has to have yielded a record.
      if (h && *h) hello = **h;
      (void)ca::send_all(fd, c.reply.empty() ? std::string_view() : std::string_view(c.reply));
    });
    auto result = connect_instance(config, record_at(id, endpoint), "orbel_sessions", json::Value());
    server.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->ipc_version, 1u);
    EXPECT_EQ(hello->api_major, 1u);
    EXPECT_EQ(hello->profile, "desktop");
    EXPECT_EQ(hello->client, "mcp client");
    // The key is sent exactly as it is read from disk.
    EXPECT_EQ(hello->credential, *ca::read_credential("desktop"));
  }
}

TEST_F(Exchange, ResponsesAtAndOverTheFrameLimit) {
  ensure_credential();
  const fs::path endpoint = folders.base() / "w.sock";
  const std::string id(kLow);
  struct Case {
    std::string name;
    std::string response;
    ca::ControlError error;
  };
  // The length 16777217 is one more than 16 MiB and again comes without a body. In the cut case
  // the header promises 10 bytes and only 5 follow, which counts as a closed connection, not as
  // bad JSON. The last body is whole at 8 bytes, so its missing field is reported at column 8.
  const std::vector<Case> cases = {
      {"response over 16 MiB", frame_header(16777217), ipc("frame of 16777217 bytes exceeds the 16777216-byte limit")},
      {"closed without a response", "", closed_before_answering(id)},
      {"cut inside the body", frame_header(10) + "{\"id\"", closed_before_answering(id)},
      {"response that does not decode", frame_header(8) + "{\"id\":1}", ipc("missing field `envelope` at line 1 column 8")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ca::WireRequest> request;
    RawServer server(endpoint, [&](int fd) {
      (void)ca::read_frame(fd, ca::kHelloFrameLimit);
      (void)ca::send_record(fd, accepting_reply(id));
      // The request is read first, so every failure here is one of the response.
      auto r = ca::receive_record<ca::WireRequest>(fd, ca::kRequestFrameLimit);
      if (r && *r) request = **r;
      // With nothing to send, the handler returns after reading the request and the client sees
      // the end of the connection.
      if (!c.response.empty()) (void)ca::send_all(fd, c.response);
    });
    auto result = connect_instance(config, record_at(id, endpoint), "orbel_query", parse(R"({"k":1})"));
    server.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    // The request did arrive. The adapter reports the failure although the window may already have
    // acted on the call.
    ASSERT_TRUE(request);
    EXPECT_EQ(request->id, 1u);
    EXPECT_EQ(request->tool, "orbel_query");
    EXPECT_EQ(request->args, parse(R"({"k":1})"));
  }
}

TEST_F(Exchange, ResponseOfExactlyTheLimitIsAccepted) {
  auto& window = start_window(std::string(kLow));
  // The response's ID is part of the frame, so its digits count towards the size. It is fixed at
  // 1, the ID the client gives its request.
  window.script("orbel_query",
                CallScript{.kind = CallScript::Kind::Sized, .response_bytes = ca::kResponseFrameLimit, .wire_id = 1});
  auto result = connect_instance(config, record_of(window), "orbel_query", json::Value(json::Object{}));
  ASSERT_TRUE(result) << result.error().message;
  // Encoding the result again under the same ID shows that the frame was exactly at the limit and
  // that nothing was lost.
  EXPECT_EQ(ca::encode_body(ca::IpcResponse{1, *result}).size(), ca::kResponseFrameLimit);
}

TEST_F(Exchange, SilentWindowsAreGivenUpAtTheTimeOut) {
  ensure_credential();
  // Both directions are shortened, so the test does not have to sit out the usual waits.
  const ClientTimeouts short_wait{.receive = milliseconds(100), .send = milliseconds(100)};

  // Accepts (the backlog does) but never reads or answers.
  const fs::path endpoint = folders.base() / "mute.sock";
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, endpoint.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  // The system completes connections into the backlog without accept being called, so connecting
  // succeeds and the wait begins at the handshake.
  ASSERT_EQ(::listen(listener, 4), 0);
  auto mute = connect_instance(config, record_at("4444444444444444", endpoint), "orbel_sessions", json::Value(),
                               short_wait);
  ::close(listener);
  ASSERT_FALSE(mute);
  // 100 ms is printed as 0.1 s. A window silent in the handshake gives the same error as one that
  // holds the call.
  EXPECT_EQ(mute.error(), no_answer_within("0.1"));

  // Answers the handshake, then holds the call.
  auto& window = start_window(std::string(kLow));
  window.script("orbel_jobs", CallScript{.kind = CallScript::Kind::Hold});
  auto held = connect_instance(config, record_of(window), "orbel_jobs", json::Value(json::Object{}), short_wait);
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error(), no_answer_within("0.1"));
  // The window still holds the call: giving up ends the adapter's wait, not the work in the
  // window.
  EXPECT_EQ(window.held(), 1u);
}

TEST_F(Exchange, RequestOverTheWindowsLimitIsTheSizeLimitNotABrokenPipe) {
  auto& window = start_window(std::string(kLow));
  json::Object args;
  args.set("session_id", "ses_x_1");
  // The text alone is 1024 bytes over the limit of 4194304, so the request is too large whatever
  // the rest adds.
  args.set("blob", std::string(ca::kRequestFrameLimit + 1024, 'a'));
  auto result = connect_instance(config, record_of(window), "orbel_query", json::Value(std::move(args)));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ca::ErrorCode::ResourceLimit);
  EXPECT_FALSE(result.error().retryable) << "the same request never fits";
  EXPECT_TRUE(result.error().message.starts_with("request of ")) << result.error().message;
  // The limit is stated in the message, so the agent can tell how far it has to cut the request.
  EXPECT_NE(result.error().message.find("exceeds the 4194304-byte limit"), std::string::npos) << result.error().message;
  ASSERT_TRUE(result.error().recovery);
  // The advice names a tool that offers another way, since retrying the same request cannot help.
  EXPECT_NE(result.error().recovery->find("orbel_scope_create"), std::string::npos);
  EXPECT_TRUE(window.seen().empty());
}

TEST_F(Exchange, AWindowOfAnotherUserNeverSeesTheCredential) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a listener as another user";
  ensure_credential();
  // A folder the other user may create its socket in.
  const fs::path loose = folders.base() / "loose";
  fs::create_directories(loose);
  // Set separately because the mode of a newly created folder is cut down by the umask.
  ASSERT_EQ(::chmod(loose.c_str(), 0777), 0);
  const fs::path endpoint = loose / "w.sock";

  // `ready` tells the parent that the listener is up, and `report` brings back the number of bytes
  // it received.
  int ready[2];
  int report[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The group is changed first, because after giving up root the process could no longer do so.
  // The child leaves through _exit, so it runs none of the parent's exit handlers or test code.
  if (child == 0) {
    // Only plain system calls in the child of a threaded process.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The structure is zeroed, so the copied path is followed by a zero as long as it is shorter
    // than the field.
    std::memcpy(addr.sun_path, endpoint.c_str(), endpoint.native().size());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0) ::_exit(3);
    char ok = 1;
    (void)!::write(ready[1], &ok, 1);
    // Waits for the adapter. A connection has to be made, because the peer's user can be asked for
    // only on a connected socket.
    int conn = ::accept(fd, nullptr, nullptr);
    std::uint64_t total = 0;
    char buf[256];
    // Counts until the adapter closes the connection, so bytes sent late are included.
    for (ssize_t n; conn >= 0 && (n = ::read(conn, buf, sizeof buf)) > 0;) total += static_cast<std::uint64_t>(n);
    (void)!::write(report[1], &total, sizeof total);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(report[1]);
  char ok = 0;
  // The parent has closed its own writing end, so if the child died early this read returns 0
  // instead of waiting forever.
  ASSERT_EQ(::read(ready[0], &ok, 1), 1) << "the other user's listener did not start";

  auto result = connect_instance(config, record_at(std::string(kLow), endpoint), "orbel_sessions", json::Value());
  // Starts at a value no count would reach, so a report that never came is not taken for 0 bytes.
  std::uint64_t received = UINT64_MAX;
  EXPECT_EQ(::read(report[0], &received, sizeof received), static_cast<ssize_t>(sizeof received));
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ::close(report[0]);

  ASSERT_FALSE(result);
  // Reported as a window that does not answer. The adapter looks at the peer's user right after
  // connecting, before any Hello.
  EXPECT_EQ(result.error(), no_answer(kLow, "peer belongs to another user"));
  EXPECT_EQ(received, 0u);
}

}  // namespace
}  // namespace orbel::test
