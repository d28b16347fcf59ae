// The request phase: request ids, malformed frames, the in-flight limit,
// answers that do not come, and the response size limit.

#include <map>
#include <set>

#include "control/control_test_support.hpp"
#include "control_api/envelope.hpp"

namespace orbel::test {
namespace {

namespace ca = control_api;

using Requests = WindowFixture;

// Also called on answers that succeeded, as in the retry loop of the in-flight test; there the
// result only has to differ from RESOURCE_LIMIT.
std::string error_code(const ca::IpcResponse& r) { return text_at(r.envelope, {"error", "code"}); }

TEST_F(Requests, EachFrameGetsOneAnswerAndANumber) {
  start();
  auto c = ready_client();
  // Frames: no args, an extra key, no tool, then the same id twice.
  ASSERT_TRUE(c->send_frame(R"({"id":1,"tool":"echo"})"));
  ASSERT_TRUE(c->send_frame(R"({"id":2,"tool":"echo","args":{"b":[1,2]},"comment":"skipped"})"));
  ASSERT_TRUE(c->send_frame(R"({"id":3,"args":{}})"));
  ASSERT_TRUE(c->send_frame(R"({"id":9,"tool":"echo","args":"first"})"));
  ASSERT_TRUE(c->send_frame(R"({"id":9,"tool":"echo","args":"second"})"));
  // Keyed by request_id because the client's own ids can't tell these answers apart: 9 is used
  // twice. The map also frees the test from the order in which the answers arrive.
  std::map<std::string, ca::IpcResponse> by_request;
  for (int i = 0; i < 5; ++i) {
    auto r = c->response();
    ASSERT_NE(r.id, UINT64_MAX);
    by_request[text_at(r.envelope, {"request_id"})] = r;
  }
  // Two answers sharing a request_id would overwrite each other and leave fewer than five entries,
  // so this count proves that the numbers are distinct.
  ASSERT_EQ(by_request.size(), 5u);
  auto const& first = by_request.at("req_0123abcd_1");
  EXPECT_EQ(first.id, 1u);
  EXPECT_EQ(first.envelope, echo_envelope("req_0123abcd_1", "echo", json::Value()));
  EXPECT_EQ(by_request.at("req_0123abcd_2").id, 2u);
  EXPECT_EQ(text_at(by_request.at("req_0123abcd_2").envelope, {"data", "tool"}), "echo");

  // The malformed frame uses up number 3 like a good one, but its answer carries id 0 although the
  // frame itself said 3.
  auto const& bad = by_request.at("req_0123abcd_3");
  EXPECT_EQ(bad.id, 0u);
  EXPECT_EQ(error_code(bad), "INVALID_ARGUMENT");
  // A search that may only match at position 0 is a prefix test, so the parser can add detail
  // after this text without failing the test.
  EXPECT_EQ(text_at(bad.envelope, {"error", "message"}).rfind("malformed request: missing field `tool`", 0), 0u)
      << text_at(bad.envelope, {"error", "message"});
  // Presence is asserted on its own, so that the empty text compared next is known to come from a
  // field that is there.
  ASSERT_TRUE(member(bad.envelope, {"error", "field_path"}));
  EXPECT_EQ(text_at(bad.envelope, {"error", "field_path"}), "");
  EXPECT_EQ(*member(bad.envelope, {"error", "retryable"}), json::Value(false));
  EXPECT_EQ(*member(bad.envelope, {"ok"}), json::Value(false));

  EXPECT_EQ(by_request.at("req_0123abcd_4").id, 9u);
  EXPECT_EQ(text_at(by_request.at("req_0123abcd_4").envelope, {"data", "args"}), "first");
  EXPECT_EQ(by_request.at("req_0123abcd_5").id, 9u);
  EXPECT_EQ(text_at(by_request.at("req_0123abcd_5").envelope, {"data", "args"}), "second");
  // Four calls reached the window, each with a wake; the malformed frame did not.
  EXPECT_EQ(window->seen().size(), 4u);
  EXPECT_EQ(window->wakes(), 4u);
}

TEST_F(Requests, ArgumentsNestedTooDeeplyAreMalformedAndTheConnectionGoesOn) {
  start();
  auto c = ready_client();
  // The brackets balance, so depth is the only thing wrong with this frame. Its bytes have all
  // been read when it is refused, which leaves the stream at a frame boundary for request 2.
  const std::size_t depth = 100000;
  ASSERT_TRUE(c->send_frame(R"({"id":1,"tool":"echo","args":)" + std::string(depth, '[') + std::string(depth, ']') + "}"));
  auto r = c->response();
  EXPECT_EQ(r.id, 0u);
  EXPECT_EQ(error_code(r), "INVALID_ARGUMENT");
  EXPECT_NE(text_at(r.envelope, {"error", "message"}).find("recursion limit exceeded"), std::string::npos);
  c->request(2, "echo");
  EXPECT_EQ(c->response().id, 2u);
}

TEST_F(Requests, FrameLimitIsInclusiveAndAnOversizedHeaderEndsTheConnection) {
  start();
  auto c = ready_client();
  std::string body = R"({"id":5,"tool":"echo","args":")";
  // The opening text is 30 bytes and the closing quote and brace are 2, so the filler is the limit
  // less 32. The echoed size checked below relies on the same 32; changing the id or the tool name
  // changes it.
  body += std::string(ca::kRequestFrameLimit - body.size() - 2, 'a') + "\"}";
  ASSERT_EQ(body.size(), ca::kRequestFrameLimit);
  ASSERT_TRUE(c->send_frame(body));
  auto r = c->response();
  EXPECT_EQ(r.id, 5u);
  EXPECT_EQ(text_at(r.envelope, {"data", "args"}).size(), ca::kRequestFrameLimit - 32);
  // One byte more: the header alone ends the connection, nothing is answered.
  const std::uint32_t n = ca::kRequestFrameLimit + 1;
  // The length goes out as four bytes, the most significant first.
  const char header[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                          static_cast<char>(n)};
  // No byte of the body follows, so the connection can only have been ended on the announced
  // length.
  ASSERT_TRUE(c->send_raw(std::string_view(header, 4)));
  EXPECT_TRUE(c->closed_without_answer());
}

TEST_F(Requests, EndsInsideAFrameAreQuietOnlyBetweenHeaders) {
  start();
  LogCapture::instance();
  window->script("slow", {CallScript::Kind::Hold});
  struct Case {
    const char* what;
    std::string bytes;
    bool logged;
  };
  // The strings are built with explicit lengths because a zero byte would otherwise end them
  // early. In the last case the header announces 16 bytes and only the 6 of {"id": follow, so the
  // stream ends inside a body.
  const std::vector<Case> cases = {
      {"no header byte", "", false},
      {"one header byte", std::string(1, '\0'), false},
      {"three header bytes", std::string(3, '\0'), false},
      {"half a body", std::string("\0\0\0\x10{\"id\":", 10), true},
  };
  for (auto const& k : cases) {
    SCOPED_TRACE(k.what);
    // The log capture and the window are shared by all the cases, so the log is emptied here and
    // the calls are counted from where the last case left them. A line kept from an earlier case
    // would spoil the check at the end.
    LogCapture::instance().clear();
    const std::size_t calls_before = window->seen().size();
    auto c = ready_client();
    c->request(1, "slow");
    ASSERT_TRUE(window->wait_for_calls(calls_before + 1));
    ASSERT_TRUE(c->send_raw(k.bytes));
    // Only the sending half is closed; the client must still be able to read the held answer.
    c->shut_write();
    // The call already handed over is still answered after the read side ended.
    ASSERT_TRUE(wait_until([&] { return window->server().open_connections() == 0; }));
    // Releasing before the connection count fell to zero would let the answer go out while the
    // server was still reading, and the case would prove nothing.
    window->release_held();
    auto r = c->response();
    EXPECT_EQ(r.id, 1u);
    EXPECT_TRUE(c->closed_without_answer());
    bool logged = false;
    for (auto const& line : LogCapture::instance().lines())
      logged |= line.find("orbel_control::server agent connection: ") == 0;
    EXPECT_EQ(logged, k.logged);
  }
}

TEST_F(Requests, SeventeenthCallInFlightIsRefusedUntilOneIsAnswered) {
  start();
  window->script("slow", {CallScript::Kind::Hold});
  auto c = ready_client();
  for (std::uint64_t id = 1; id <= 16; ++id) c->request(id, "slow");
  // The refused call must be the one that finds all 16 places taken, and the unchanged count of
  // seen calls further down shows that it never reached the window.
  ASSERT_TRUE(window->wait_for_calls(16));
  c->request(17, "slow");
  auto refused = c->response();
  EXPECT_EQ(refused.id, 17u);
  EXPECT_EQ(error_code(refused), "RESOURCE_LIMIT");
  EXPECT_EQ(text_at(refused.envelope, {"error", "message"}), "too many requests in flight");
  EXPECT_EQ(text_at(refused.envelope, {"error", "recovery"}), "Wait for earlier calls to return.");
  EXPECT_EQ(text_at(refused.envelope, {"request_id"}), "req_0123abcd_17");
  EXPECT_EQ(*member(refused.envelope, {"error", "retryable"}), json::Value(true));
  EXPECT_EQ(window->seen().size(), 16u);

  ASSERT_EQ(window->release_held(1), 1u);
  EXPECT_EQ(c->response().id, 1u);
  // The reply thread gives its share back just after its write; until then a
  // new call may still meet the limit.
  std::uint64_t next = 100;
  ca::IpcResponse r;
  // Each try uses a fresh id, starting at 101. The other 15 calls are still held and silent, so
  // the next response belongs to the try just sent.
  ASSERT_TRUE(wait_until([&] {
    c->request(++next, "echo");
    r = c->response();
    return error_code(r) != "RESOURCE_LIMIT";
  }));
  EXPECT_EQ(r.id, next);
  EXPECT_EQ(*member(r.envelope, {"ok"}), json::Value(true));
  // The 15 still held are answered later, each under its own id.
  EXPECT_EQ(window->release_held(), 15u);
  // The order of the answers is left open. Fifteen distinct ids with 2 as the lowest and 16 as the
  // highest can only be 2 to 16, each once.
  std::set<std::uint64_t> ids;
  for (int i = 0; i < 15; ++i) ids.insert(c->response().id);
  EXPECT_EQ(ids.size(), 15u);
  EXPECT_EQ(*ids.begin(), 2u);
  EXPECT_EQ(*ids.rbegin(), 16u);
}

// The window's own limit counts the calls of every connection together.
TEST_F(Requests, CallsInFlightAreCappedForTheWholeWindow) {
  FakeWindow::Options options;
  // Three is far below the 16 that one connection may have in flight, so a refusal here can only
  // come from the count shared by both connections.
  options.max_in_flight = 3;
  start(std::move(options));
  window->script("slow", {CallScript::Kind::Hold});
  auto a = ready_client();
  auto b = ready_client();
  a->request(1, "slow");
  a->request(2, "slow");
  b->request(3, "slow");
  // Nothing orders the frames of one connection against those of the other. Without this wait,
  // call 4 from b could take the third place before call 2 from a, and the wrong call would be
  // refused.
  ASSERT_TRUE(window->wait_for_calls(3));
  b->request(4, "slow");
  auto refused = b->response();
  EXPECT_EQ(refused.id, 4u);
  EXPECT_EQ(error_code(refused), "RESOURCE_LIMIT");
  EXPECT_EQ(text_at(refused.envelope, {"error", "message"}), "too many requests in flight in this Orbel window (3 at most)");
  EXPECT_EQ(window->seen().size(), 3u);
  EXPECT_EQ(window->release_held(), 3u);
  std::set<std::uint64_t> answered{a->response().id, a->response().id, b->response().id};
  EXPECT_EQ(answered, (std::set<std::uint64_t>{1, 2, 3}));
}

// After the Hello a connection may idle, and a request may be on its way,
// only so long: past the idle limit the connection is closed, whatever part
// of a request it sent; and a request begun must be whole within its own
// limit (here none at all: only a request sent in one piece passes).
TEST_F(Requests, IdleConnectionsAndStalledRequestsAreClosedAtTheirLimits) {
  struct Case {
    const char* what;
    std::string sent;
  } const cases[] = {{"nothing after the Hello", ""},
                     {"half a header", std::string(2, '\0')},
                     {"a header and part of its body", frame_header(40) + "{\"id\":"}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    JumpingClock clock;
    FakeWindow::Options options;
    options.idle_timeout = std::chrono::hours(1);
    // Set far beyond the jumps below, so that in the cases with a partial request it is the idle
    // limit that closes the connection and not this one.
    options.request_timeout = std::chrono::hours(10);
    options.clock = clock.function();
    start(std::move(options));
    auto client = ready_client();
    // Inside the limit a call is still served, and the idle time starts again.
    clock.jump(std::chrono::minutes(40));
    client->request(1, "echo");
    EXPECT_EQ(client->response().id, 1u);
    // The two jumps add up to 80 minutes, more than the one hour allowed, so call 2 is served only
    // if call 1 restarted the idle time.
    clock.jump(std::chrono::minutes(40));
    client->request(2, "echo");
    EXPECT_EQ(client->response().id, 2u);
    if (!c.sent.empty()) {
      ASSERT_TRUE(client->send_raw(c.sent));
    }
    clock.jump(std::chrono::hours(2));
    EXPECT_TRUE(client->closed_without_answer());
    // Each case starts a window with its own clock; the window is taken down while that clock is
    // still in scope.
    window->stop();
    window.reset();
  }

  FakeWindow::Options options;
  // One window now serves all the cases, with no jumping clock: a limit of zero needs no time to
  // pass.
  options.request_timeout = std::chrono::milliseconds(0);
  start(std::move(options));
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    auto client = ready_client();
    client->request(1, "echo");
    EXPECT_EQ(client->response().id, 1u);
    // With nothing sent no request has begun, so the request limit has nothing to close.
    if (c.sent.empty()) continue;
    ASSERT_TRUE(client->send_raw(c.sent));
    EXPECT_TRUE(client->closed_without_answer());
  }
}

TEST_F(Requests, ADroppedCallIsAnsweredNotReadyAtOnce) {
  start();  // the reply wait stays at its 60 s: the answer comes from the drop
  window->script("lost", {CallScript::Kind::Drop});
  auto c = ready_client();
  c->request(4, "lost");
  auto r = c->response();
  EXPECT_EQ(r.id, 4u);
  // Comparing the whole envelope rather than single fields also catches a field that is added or
  // lost.
  EXPECT_EQ(r.envelope, ca::envelope_to_value(ca::error_envelope(
                            "req_0123abcd_1", {},
                            ca::ControlError{ca::ErrorCode::NotReady, "Orbel did not answer in time (busy or closing)",
                                             true, std::nullopt, std::nullopt, std::nullopt,
                                             "Retry with the same operation_id; it will not repeat work.",
                                             std::nullopt})));
}

TEST_F(Requests, AnUnansweredCallTimesOutAndItsLateAnswerIsDiscarded) {
  FakeWindow::Options options;
  options.reply_wait = std::chrono::milliseconds(200);
  start(std::move(options));
  window->script("slow", {CallScript::Kind::Hold});
  auto c = ready_client();
  c->request(7, "slow");
  auto r = c->response();
  EXPECT_EQ(r.id, 7u);
  EXPECT_EQ(error_code(r), "NOT_READY");
  EXPECT_EQ(text_at(r.envelope, {"request_id"}), "req_0123abcd_1");
  // The late answer goes nowhere: the next frame on the wire answers the next call.
  EXPECT_EQ(window->release_held(), 1u);
  c->request(8, "echo");
  EXPECT_EQ(c->response().id, 8u);
}

TEST_F(Requests, ResponseSizeLimitIsInclusive) {
  start();
  // The last number in each script repeats the id requested below, 11 and 12; keep them in step.
  window->script("exact", {CallScript::Kind::Sized, {}, {}, ca::kResponseFrameLimit, 11});
  window->script("over", {CallScript::Kind::Sized, {}, {}, ca::kResponseFrameLimit + 1, 12});
  auto c = ready_client();
  c->request(11, "exact");
  // Read as raw bytes because the limit applies to the encoded body, whose size a parsed envelope
  // would no longer show.
  auto exact = c->read_body();
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->size(), ca::kResponseFrameLimit);
  c->request(12, "over");
  auto over = c->response();
  EXPECT_EQ(over.id, 12u);
  EXPECT_EQ(error_code(over), "RESOURCE_LIMIT");
  EXPECT_EQ(text_at(over.envelope, {"error", "message"}), "response exceeds the IPC frame limit");
  // The answer put in place of the oversized one has a request_id field, but an empty one, unlike
  // the refusals for too many calls in flight.
  ASSERT_TRUE(member(over.envelope, {"request_id"}));
  EXPECT_EQ(text_at(over.envelope, {"request_id"}), "");
  EXPECT_EQ(*member(over.envelope, {"error", "retryable"}), json::Value(true));
  EXPECT_FALSE(member(over.envelope, {"error", "recovery"}));
}

TEST_F(Requests, AnIdleConnectionIsServedAfterTheHelloTimeOut) {
  FakeWindow::Options options;
  options.hello_timeout = std::chrono::milliseconds(100);
  start(std::move(options));
  auto c = ready_client();
  // Four times the Hello limit in real time: if that limit still ran after the Hello, the
  // connection would be gone before the request.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  c->request(1, "echo");
  EXPECT_EQ(c->response().id, 1u);
}

TEST_F(Requests, AClientThatLeavesAtOnceStillHasItsCallRun) {
  start();
  {
    // The inner block destroys the client right after its request is sent, without reading an
    // answer.
    auto c = ready_client();
    c->request(1, "orbel_view_apply", json::Value("x"));
  }
  ASSERT_TRUE(window->wait_for_calls(1));
  EXPECT_EQ(window->seen()[0].tool, "orbel_view_apply");
  // A second client shows that the server goes on serving after a caller has left.
  auto c = ready_client();
  c->request(2, "echo");
  EXPECT_EQ(c->response().id, 2u);
}

}  // namespace
}  // namespace orbel::test
