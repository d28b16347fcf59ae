// The opening of a connection: who may connect, which Hellos are answered and how.

#include <poll.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include "control/connection.hpp"
#include "control/control_test_support.hpp"
#include "control_api/agent_files.hpp"

namespace orbel::test {
namespace {

namespace ca = control_api;

using Handshake = WindowFixture;

TEST_F(Handshake, AcceptedReplyIsExactlyTheSevenKeysInOrder) {
  start();
  Client c(window->server().socket_path());
  ASSERT_TRUE(c.connected());
  auto reply = c.hello("desktop", window->credential("desktop"));
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(c.last_hello_body,
            R"({"ok":true,"instance_id":"0123abcd45678901","process_start_unix":1700000000,)"
            R"("build_version":"1.4.0","api_version":"1.0","ipc_version":1,"error":null})");
}

TEST_F(Handshake, IncompatibleVersionsAreRefusedWithTheExactMessage) {
  start();
  struct Case {
    std::uint32_t ipc, api;
    const char* message;
  };
  for (auto const& k : {Case{2, 1, "incompatible adapter (ipc 2 api 1; this Orbel speaks ipc 1 api 1.0)"},
                        Case{1, 0, "incompatible adapter (ipc 1 api 0; this Orbel speaks ipc 1 api 1.0)"},
                        Case{0, 2, "incompatible adapter (ipc 0 api 2; this Orbel speaks ipc 1 api 1.0)"}}) {
    Client c(window->server().socket_path());
    auto reply = c.hello("desktop", window->credential("desktop"), k.ipc, k.api);
    EXPECT_EQ(c.last_hello_body,
              std::string(R"({"ok":false,"instance_id":"0123abcd45678901","process_start_unix":1700000000,)"
                          R"("build_version":"1.4.0","api_version":"1.0","ipc_version":1,"error":)"
                          R"({"code":"UNSUPPORTED_CAPABILITY","message":")") +
                  k.message +
                  R"(","retryable":false,"recovery":"Use the orbel-mcp shipped with this Orbel build (see orbel-mcp doctor)."}})");
    EXPECT_TRUE(c.closed_without_answer());
  }
}

// One profile name, four reasons to refuse it: a client learns nothing about which.
TEST_F(Handshake, ProfileRefusalsAreIndistinguishable) {
  enum class Setup { NotRegistered, Disabled, WrongCredential, CredentialIsAFolder };
  std::vector<ca::ControlError> errors;
  for (auto setup : {Setup::NotRegistered, Setup::Disabled, Setup::WrongCredential, Setup::CredentialIsAFolder}) {
    SCOPED_TRACE(static_cast<int>(setup));
    AgentFolders own;
    FakeWindow::Options options;
    options.profiles.push_back(enabled_profile("desktop"));
    auto alpha = enabled_profile("alpha");
    if (setup == Setup::Disabled) alpha.enabled = false;
    if (setup != Setup::NotRegistered) options.profiles.push_back(alpha);
    auto made = ca::create_credential("alpha");
    ASSERT_TRUE(made);
    std::string given = *made;
    if (setup == Setup::WrongCredential) given.back() = given.back() == '0' ? '1' : '0';
    auto w = FakeWindow::start(std::move(options));
    ASSERT_TRUE(w) << w.error().display();
    if (setup == Setup::CredentialIsAFolder) {
      std::filesystem::remove(own.agent() / "credentials" / "alpha.key");
      std::filesystem::create_directory(own.agent() / "credentials" / "alpha.key");
      given.clear();  // an empty text must not match an unreadable key either
    }
    Client c((*w)->server().socket_path());
    auto reply = c.hello("alpha", given);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.instance_id, "0123abcd45678901");
    ASSERT_TRUE(reply.error);
    errors.push_back(*reply.error);
    EXPECT_TRUE(c.closed_without_answer());
    // The same window admits its enabled profile.
    Client ok((*w)->server().socket_path());
    EXPECT_TRUE(ok.hello("desktop", (*w)->credential("desktop")).ok);
  }
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_EQ(errors[0].code, ca::ErrorCode::AccessDenied);
  EXPECT_EQ(errors[0].message, "profile `alpha` is not enabled or its credential does not match");
  EXPECT_EQ(errors[0].recovery, "Enable this profile in Orbel (File ▸ Agent Access) and reconnect.");
  EXPECT_FALSE(errors[0].retryable);
  for (auto const& e : errors) EXPECT_EQ(ca::control_error_to_value(e), ca::control_error_to_value(errors[0]));
}

TEST_F(Handshake, CredentialIsReadAgainAtEveryHandshake) {
  start();
  const std::string old = window->credential("desktop");
  auto fresh = ca::create_credential("desktop");
  ASSERT_TRUE(fresh);
  Client stale(window->server().socket_path());
  EXPECT_FALSE(stale.hello("desktop", old).ok);
  Client current(window->server().socket_path());
  EXPECT_TRUE(current.hello("desktop", *fresh).ok);
}

// Hellos that are closed on without any answer.
TEST_F(Handshake, UndecodableOrOversizedHellosGetNoAnswer) {
  start();
  LogCapture::instance();
  const std::string cred = window->credential("desktop");
  const std::string keys = R"("ipc_version":1,"api_major":1,"profile":"desktop","credential":")" + cred +
                           R"(","client":"c")";
  std::string big = "{" + keys + R"(,"x":")";
  big += std::string(65537 - big.size() - 2, 'y') + "\"}";
  ASSERT_EQ(big.size(), 65537u);
  struct Case {
    const char* what;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"a sixth key", "{" + keys + R"(,"extra":1})"},
      {"a missing key", R"({"ipc_version":1,"api_major":1,"profile":"desktop","credential":")" + cred + R"("})"},
      {"a repeated key", "{" + keys + R"(,"client":"d"})"},
      // Two faults whose reader message would quote credential bytes.
      {"the credential as a version", R"({"ipc_version":")" + cred + R"(","api_major":1,"profile":"desktop",)" +
                                          R"("credential":")" + cred + R"(","client":"c"})"},
      {"the credential as a key", "{" + keys + ",\"" + cred + "\":1}"},
      {"65,537 bytes", big},
      {"an empty body", ""},
      {"not JSON", "hello " + cred},
  };
  LogCapture::instance().clear();
  for (auto const& k : cases) {
    SCOPED_TRACE(k.what);
    Client c(window->server().socket_path());
    // The server may close on an oversized header while its body is still being sent.
    const bool sent = c.send_frame(k.body);
    if (k.body.size() <= ca::kHelloFrameLimit) {
      EXPECT_TRUE(sent);
    }
    EXPECT_TRUE(c.closed_without_answer());
  }
  // The server stays usable, and no log line quotes the credential.
  Client ok(window->server().socket_path());
  EXPECT_TRUE(ok.hello("desktop", cred).ok);
  auto lines = LogCapture::instance().lines();
  std::size_t closed = 0;
  for (auto const& line : lines) {
    EXPECT_EQ(line.find(cred.substr(0, 16)), std::string::npos) << line;
    closed += line.find("agent connection closed: ") != std::string::npos;
  }
  EXPECT_GE(closed, cases.size());
}

TEST_F(Handshake, SilenceForTheHelloTimeOutIsClosedOnAndAHelloInsideItIsAnswered) {
  FakeWindow::Options options;
  options.hello_timeout = std::chrono::milliseconds(300);
  start(std::move(options));
  Client silent(window->server().socket_path());
  EXPECT_TRUE(silent.closed_without_answer());
  // A Hello in two parts is put together and answered.
  Client parts(window->server().socket_path());
  const std::string body = ca::encode_body(ca::Hello{1, 1, "desktop", window->credential("desktop"), "parts"});
  ASSERT_TRUE(parts.send_raw(frame_header(static_cast<std::uint32_t>(body.size()))));
  ASSERT_TRUE(parts.send_raw(body));
  auto reply = parts.read_body(ca::kHelloReplyFrameLimit);
  ASSERT_TRUE(reply);
  EXPECT_NE(reply->find(R"("ok":true)"), std::string::npos) << *reply;
}

// The Hello's time runs from the connection, not from each read: a client
// that keeps sending a byte now and then is still closed on at the deadline.
TEST_F(Handshake, TheHelloHasOneDeadlineHoweverItsBytesTrickleIn) {
  JumpingClock clock;
  FakeWindow::Options options;
  options.hello_timeout = std::chrono::hours(1);
  options.clock = clock.function();
  start(std::move(options));
  Client trickle(window->server().socket_path());
  // Counted once its time runs; the clock jumps only after that.
  ASSERT_TRUE(wait_until([&] { return window->server().open_connections() == 1; }));
  const std::string body = ca::encode_body(ca::Hello{1, 1, "desktop", window->credential("desktop"), "trickle"});
  const std::string frame = frame_header(static_cast<std::uint32_t>(body.size())) + body;
  ASSERT_TRUE(trickle.send_raw(frame.substr(0, 1)));
  clock.jump(std::chrono::minutes(40));
  ASSERT_TRUE(trickle.send_raw(frame.substr(1, 1)));
  clock.jump(std::chrono::minutes(40));
  ASSERT_TRUE(trickle.send_raw(frame.substr(2, 1)));
  EXPECT_TRUE(trickle.closed_without_answer());
  // A client arriving now has its own hour.
  Client prompt(window->server().socket_path());
  EXPECT_TRUE(prompt.hello("desktop", window->credential("desktop")).ok) << prompt.last_hello_body;
}

// Whether the server has said or done something on the connection: a reply
// is waiting, or it was closed.
bool settled(Client& c) {
  pollfd p{c.fd(), POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// A refusing HelloReply of RESOURCE_LIMIT, or the connection closed without
// a word; never an admission.
bool refused_or_closed(Client& c) {
  auto body = c.read_body(ca::kHelloReplyFrameLimit);
  if (!body) return true;
  auto reply = ca::decode_body<ca::HelloReply>(*body);
  return reply && !reply->ok && reply->error && reply->error->code == ca::ErrorCode::ResourceLimit &&
         reply->error->retryable;
}

// A crowd of clients that send a byte of their Hello and stall holds at most
// a few places: once they have stalled for the grace time, each newcomer
// closes the one waiting longest, so a client that says its Hello at once is
// answered, and its calls are too.
TEST_F(Handshake, StalledClientsGiveWayToOneThatSpeaks) {
  JumpingClock clock;
  FakeWindow::Options options;
  options.hello_timeout = std::chrono::hours(10);  // only the crowding rule can close them
  options.max_pending_hellos = 8;
  options.clock = clock.function();
  start(std::move(options));
  std::vector<std::unique_ptr<Client>> stalled;
  for (int i = 0; i < 100; ++i) {
    stalled.push_back(std::make_unique<Client>(window->server().socket_path()));
    ASSERT_TRUE(stalled.back()->connected()) << i;
    ASSERT_TRUE(stalled.back()->send_raw(std::string(1, '\0')));
    clock.jump(std::chrono::seconds(2));
  }
  // Every stalled client but the last few is closed or refused: none holds
  // a place beyond the limit.
  ASSERT_TRUE(wait_until([&] {
    return std::ranges::count_if(stalled, [](auto& c) { return settled(*c); }) >= 92 &&
           window->server().open_connections() == 8;
  }));
  clock.jump(std::chrono::seconds(2));
  auto speaker = ready_client();
  speaker->request(1, "echo");
  EXPECT_EQ(speaker->response().id, 1u);
  for (auto& c : stalled) {
    if (!settled(*c)) continue;
    EXPECT_TRUE(refused_or_closed(*c));
  }
}

// Clients that start together are not stalled: each one whose Hello arrives
// hears a HelloReply, the admission or the refusal with its reason, and none
// is closed on unanswered.
TEST_F(Handshake, ABurstOfClientsIsAnsweredEveryOne) {
  FakeWindow::Options options;
  options.stall_grace = std::chrono::hours(1);  // however slowly this test's clients start
  start(std::move(options));
  constexpr int kClients = 200;
  const std::string hello = ca::encode_body(ca::Hello{1, 1, "desktop", window->credential("desktop"), "burst"});
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<Client>(window->server().socket_path()));
    ASSERT_TRUE(clients.back()->connected() && clients.back()->send_frame(hello)) << i;
  }
  int admitted = 0, refused = 0, unanswered = 0;
  for (auto& c : clients) {
    auto body = c->read_body(ca::kHelloReplyFrameLimit);
    if (!body) {
      ++unanswered;
      continue;
    }
    auto reply = ca::decode_body<ca::HelloReply>(*body);
    if (!reply) {
      ++unanswered;
    } else if (reply->ok) {
      ++admitted;
    } else {
      ASSERT_TRUE(reply->error);
      EXPECT_EQ(reply->error->code, ca::ErrorCode::ResourceLimit) << *body;
      EXPECT_TRUE(reply->error->retryable);
      ++refused;
    }
  }
  EXPECT_EQ(unanswered, 0);
  EXPECT_EQ(admitted + refused, kClients);
  EXPECT_LE(admitted, 64);
  EXPECT_GE(admitted, 1);
}

TEST_F(Handshake, ConnectionsPastTheCapAreRefusedWithTheReason) {
  FakeWindow::Options options;
  options.max_connections = 2;
  start(std::move(options));
  auto first = ready_client();
  auto second = ready_client();
  Client third(window->server().socket_path());
  auto body = third.read_body(ca::kHelloReplyFrameLimit);
  ASSERT_TRUE(body);
  auto reply = ca::decode_body<ca::HelloReply>(*body);
  ASSERT_TRUE(reply) << *body;
  EXPECT_FALSE(reply->ok);
  ASSERT_TRUE(reply->error);
  EXPECT_EQ(reply->error->code, ca::ErrorCode::ResourceLimit);
  EXPECT_EQ(reply->error->message, "too many agent connections (2 open)");
  EXPECT_TRUE(reply->error->retryable);
  EXPECT_TRUE(third.closed_without_answer());
  // The admitted ones are still served.
  first->request(1, "echo");
  EXPECT_EQ(first->response().id, 1u);
}

TEST_F(Handshake, ClientTextAndProfileEntryTravelWithEveryCall) {
  start();
  Client c(window->server().socket_path());
  ca::Hello h{1, 1, "desktop", window->credential("desktop"), "agent ✓ 1"};
  ASSERT_TRUE(c.send_frame(ca::encode_body(h)));
  ASSERT_TRUE(c.read_body(ca::kHelloReplyFrameLimit));
  auto before = window->profiles()->find("desktop");
  // The table's entry is replaced after the handshake; the connection keeps its own.
  auto changed = enabled_profile("desktop");
  changed.access = ca::AccessLevel::Export;
  window->profiles()->put(changed);
  c.request(1, "orbel_sessions");
  EXPECT_EQ(c.response().id, 1u);
  auto seen = window->seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].client, "agent ✓ 1");
  EXPECT_EQ(seen[0].profile_name, "desktop");
  EXPECT_EQ(seen[0].profile, before);
  EXPECT_EQ(seen[0].profile->access, ca::AccessLevel::Assist);
}

// Needs root to become another user.
TEST_F(Handshake, APeerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user (uid 65534)";
  start();
  // Loosened for this test only, so that the other user can reach the socket.
  ::chmod(folders.base().c_str(), 0755);
  ::chmod(folders.runtime().c_str(), 0755);
  ::chmod(folders.instances().c_str(), 0755);
  ::chmod(window->server().socket_path().c_str(), 0666);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const std::string path = window->server().socket_path().string();
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Only system calls in the child: it copies what the server sends into the pipe.
    ::close(pipe_fds[0]);
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(2);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) ::_exit(3);
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      if (::write(pipe_fds[1], buf, static_cast<std::size_t>(n)) != n) ::_exit(4);
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Exit 0: the child read to the end of the stream, so the server closed the connection.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_GT(got.size(), 4u);
  auto reply = ca::decode_body<ca::HelloReply>(std::string_view(got).substr(4));
  ASSERT_TRUE(reply) << got;
  EXPECT_FALSE(reply->ok);
  ASSERT_TRUE(reply->error);
  EXPECT_EQ(reply->error->code, ca::ErrorCode::AccessDenied);
  EXPECT_EQ(reply->error->message, "peer belongs to another user");
  EXPECT_FALSE(reply->error->recovery);
  EXPECT_TRUE(window->seen().empty());
}

}  // namespace
}  // namespace orbel::test
