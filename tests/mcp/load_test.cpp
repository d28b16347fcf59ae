// Load through the real pieces: orbel-control-testhost (the control server
// and service as a window runs them) met by a burst of raw connections, and
// one orbel-mcp forwarding hundreds of concurrent tool calls to it. Every
// connection and every call must get an answer, none saying that the window
// is not running. The counts are printed for the record.

#include <filesystem>
#include <iostream>
#include <map>
#include <thread>

#include "control/service_bundle.hpp"
#include "mcp_process.hpp"
#include "testhost_process.hpp"
#include "store/bundle_fixture.hpp"

namespace orbel::test {
namespace {

// Tallies how bursts of connections and tool calls end: served, refused with a reason, or not
// properly answered. The fixture builds a bundle and starts a test host on it for each test, which
// then loads that host with raw connections, with one adapter, or with several adapters. Refusals
// are acceptable under load, so the tests require that nothing is left unanswered and that served
// and refused together make up the number sent. Reasons are grouped by their text, so the printed
// tally shows how often each occurred.
struct Counts {
  int ok = 0;
  int refused = 0;  // with a code, a reason and the retry flag
  int unanswered = 0;
  std::map<std::string, int> reasons;
};

std::ostream& operator<<(std::ostream& os, const Counts& c) {
  os << "ok " << c.ok << ", refused with a reason " << c.refused << ", unanswered " << c.unanswered;
  for (const auto& [reason, n] : c.reasons) os << "\n  " << n << " × " << reason;
  return os;
}

class Load : public ::testing::Test {
 protected:
  // googletest skips the test body after a fatal failure in here, so the tests need no check of
  // their own that the host started.
  void SetUp() override {
    auto built = build_service_bundle(tmp / "bundle");
    ASSERT_TRUE(built) << built.error().display();
    host.start(folders, tmp / "bundle");
  }
  // Members are destroyed in reverse order, so the host goes before the scratch directory and
  // folders it was started with; keep it declared last.
  AgentFolders folders;
  store::testing::ScratchDir tmp;
  TesthostProcess host;
};

TEST_F(Load, TwoHundredConnectionsAtOnceAreEachAnswered) {
  constexpr int kClients = 200;
  auto credential = ca::read_credential("desktop");
  ASSERT_TRUE(credential);
  const std::string hello = ca::encode_body(ca::Hello{1, 1, "desktop", *credential, "load"});
  // Holds every client until the end of the test, so earlier connections are not closed while
  // later ones are being opened. All hellos are sent before the first reply is read, which is what
  // makes this a burst.
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<Client>(host.record.endpoint));
    ASSERT_TRUE(clients.back()->connected()) << i;
    ASSERT_TRUE(clients.back()->send_frame(hello)) << i;
  }
  Counts counts;
  for (auto& c : clients) {
    auto body = c->read_body(ca::kHelloReplyFrameLimit);
    if (!body) {
      ++counts.unanswered;
      continue;
    }
    auto reply = ca::decode_body<ca::HelloReply>(*body);
    if (!reply) {
      ++counts.unanswered;
    } else if (reply->ok) {
      ++counts.ok;
    } else if (reply->error && reply->error->retryable && !reply->error->message.empty()) {
      ++counts.refused;
      ++counts.reasons[std::string(ca::error_code_name(reply->error->code)) + " " + reply->error->message];
    } else {
      // A refusal without the retry flag or a message lands here as well, and so fails the test
      // just as silence does.
      ++counts.unanswered;
    }
  }
  std::cout << "200 connections at once: " << counts << "\n";
  EXPECT_EQ(counts.unanswered, 0) << counts;
  EXPECT_EQ(counts.ok + counts.refused, kClients) << counts;
  // Refusing everybody would satisfy the two checks above: 0 served and 200 refused still add up
  // to 200.
  EXPECT_GE(counts.ok, 1) << counts;
}

TEST_F(Load, FiveHundredConcurrentCallsThroughOneAdapterAreEachAnswered) {
  McpProcess p({});
  p.initialize();
  auto call = [](std::uint64_t n, std::string_view tool, json::Value args) {
    json::Object params;
    params.set("name", json::Value(tool));
    params.set("arguments", std::move(args));
    json::Object o;
    o.set("jsonrpc", "2.0");
    o.set("id", json::Value(n));
    o.set("method", "tools/call");
    o.set("params", json::Value(std::move(params)));
    return json::Value(std::move(o));
  };
  // Id 0 was also used by initialize(), but that answer has already been taken, so this one cannot
  // be confused with it. Ids 1 to 500 stay free for the load.
  auto sessions = p.request("tools/call", json::Value(std::uint64_t{0}),
                            parse(R"({"name":"orbel_sessions","arguments":{}})"));
  const json::Value listing = result_of(sessions);
  const json::Value* listed = member(listing, {"structuredContent", "data", "sessions"});
  ASSERT_TRUE(listed && listed->as_array() && listed->as_array()->size() == 1) << compact(sessions);
  const std::string session = text_at((*listed->as_array())[0], {"session_id"});

  // A mix of the read-only tools, the window's own and the adapter's routing.
  constexpr std::uint64_t kCalls = 500;
  // Picks the tool from the id, so 500 calls give 125 of each: 1 lists sessions, 2 asks for
  // capabilities, 3 for jobs, 4 inspects, and 5 starts over.
  auto args_of = [&](std::uint64_t n) -> std::pair<std::string, json::Value> {
    json::Object a;
    switch (n % 4) {
      case 0:
        a.set("session_id", session);
        a.set("sections", json::Value(json::Value::Array{json::Value("state")}));
        return {"orbel_inspect", json::Value(std::move(a))};
      case 1: return {"orbel_sessions", json::Value(std::move(a))};
      case 2:
        a.set("session_id", session);
        return {"orbel_capabilities", json::Value(std::move(a))};
      default:
        a.set("session_id", session);
        return {"orbel_jobs", json::Value(std::move(a))};
    }
  };
  // Written from a thread of their own while the answers are read here: the
  // pipes would fill either way.
  std::thread writer([&] {
    // Sending touches only the input pipe of `p`, while read_message() below uses the output pipe
    // and its buffers, so the two threads need no lock. Calling wait() or close_input() during
    // this loop would break that.
    for (std::uint64_t n = 1; n <= kCalls; ++n) {
      auto [tool, args] = args_of(n);
      p.send(call(n, tool, std::move(args)));
    }
  });
  std::map<std::uint64_t, json::Value> answers;
  // Counts distinct ids, not lines: messages without an unsigned id are passed over, and a second
  // answer to the same id is dropped by emplace.
  while (answers.size() < kCalls) {
    json::Value message = p.read_message();
    // Null means the output ended or a line did not parse. The ids still missing are counted as
    // unanswered below.
    if (message.is_null()) break;
    const json::Value* id = message.find("id");
    if (id && id->as_unsigned()) answers.emplace(*id->as_unsigned(), std::move(message));
  }
  writer.join();

  Counts counts;
  for (std::uint64_t n = 1; n <= kCalls; ++n) {
    auto it = answers.find(n);
    if (it == answers.end()) {
      ++counts.unanswered;
      continue;
    }
    const json::Value* result = it->second.find("result");
    const json::Value* error = result ? member(*result, {"structuredContent", "error"}) : nullptr;
    const json::Value* failed = result ? result->find("isError") : nullptr;
    // A result whose isError is absent or false counts as served.
    if (result && !(failed && failed->as_bool() && *failed->as_bool())) {
      ++counts.ok;
      continue;
    }
    const std::string code = error ? text_at(*error, {"code"}) : "";
    // With no structured error to quote, the whole answer becomes the message, so a failure still
    // shows what came back.
    const std::string message = error ? text_at(*error, {"message"}) : compact(it->second);
    const json::Value* retryable = error ? error->find("retryable") : nullptr;
    EXPECT_NE(code, "APP_NOT_RUNNING") << message;
    if (!code.empty() && !message.empty() && retryable && retryable->as_bool() && *retryable->as_bool()) {
      ++counts.refused;
      ++counts.reasons[code + " " + message];
    } else {
      ++counts.unanswered;
      // Cut to 200 characters to keep the tally readable, as the text may be an entire answer.
      ++counts.reasons["not a refusal: " + compact(it->second).substr(0, 200)];
    }
  }
  std::cout << "500 concurrent calls through one orbel-mcp: " << counts << "\n";
  EXPECT_EQ(counts.unanswered, 0) << counts;
  EXPECT_EQ(counts.ok + counts.refused, static_cast<int>(kCalls)) << counts;
  EXPECT_EQ(p.wait(), 0);
}

// Several adapters share the window's limits: seven orbel-mcp processes of
// thirty concurrent inspections each, all answered, none "not running".
TEST_F(Load, SevenAdaptersOfThirtyCallsEachAreEachAnswered) {
  constexpr int kAdapters = 7;
  constexpr std::uint64_t kCalls = 30;
  std::vector<std::unique_ptr<McpProcess>> adapters;
  for (int a = 0; a < kAdapters; ++a) {
    adapters.push_back(std::make_unique<McpProcess>(std::vector<std::string>{}));
    // Every adapter finishes its handshake before the burst, so the load consists of tool calls
    // alone.
    adapters.back()->initialize();
  }
  auto sessions = adapters[0]->request("tools/call", json::Value(std::uint64_t{0}),
                                       parse(R"({"name":"orbel_sessions","arguments":{}})"));
  const json::Value listing = result_of(sessions);
  const json::Value* listed = member(listing, {"structuredContent", "data", "sessions"});
  ASSERT_TRUE(listed && listed->as_array() && listed->as_array()->size() == 1) << compact(sessions);
  const std::string session = text_at((*listed->as_array())[0], {"session_id"});
  // Ends in a line feed because write_raw adds none. The ids 1 to 30 repeat across adapters, which
  // is harmless as each has its own pipes.
  auto line = [&](std::uint64_t n) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(n) +
           R"(,"method":"tools/call","params":{"name":"orbel_inspect","arguments":{"session_id":")" + session +
           R"(","sections":["state"]}}})" + "\n";
  };
  // No writer thread is needed here: thirty short lines per adapter come to a few kilobytes,
  // unlike the 500 calls above.
  for (auto& p : adapters)
    for (std::uint64_t n = 1; n <= kCalls; ++n) p->write_raw(line(n));
  Counts counts;
  for (auto& p : adapters) {
    for (std::uint64_t n = 1; n <= kCalls; ++n) {
      // Answers may arrive in another order than the ids; answer_to sets aside those met early and
      // finds them on a later turn.
      json::Value answer = p->answer_to(json::Value(n));
      const json::Value* result = answer.find("result");
      if (!result) {
        // A protocol-level error has no result either, so it counts as unanswered, not as a
        // refusal.
        ++counts.unanswered;
        continue;
      }
      const json::Value* failed = result->find("isError");
      if (!(failed && failed->as_bool() && *failed->as_bool())) {
        ++counts.ok;
        continue;
      }
      const json::Value* error = member(*result, {"structuredContent", "error"});
      const std::string code = error ? text_at(*error, {"code"}) : "";
      EXPECT_NE(code, "APP_NOT_RUNNING") << compact(answer);
      ++counts.refused;
      ++counts.reasons[code + " " + (error ? text_at(*error, {"message"}) : "")];
    }
  }
  std::cout << "7 orbel-mcp x 30 concurrent calls: " << counts << "\n";
  EXPECT_EQ(counts.unanswered, 0) << counts;
  // 7 adapters of 30 calls make 210 answers to account for.
  EXPECT_EQ(counts.ok + counts.refused, kAdapters * static_cast<int>(kCalls)) << counts;
  // wait() closes each adapter's input and reads what is left, so this also checks that each one
  // ends normally with status 0.
  for (auto& p : adapters) EXPECT_EQ(p->wait(), 0);
}

}  // namespace
}  // namespace orbel::test
