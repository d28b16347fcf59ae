// The stdio server's queue of forwarded calls, in process with small limits:
// calls past the running cap wait their turn and are answered as they end;
// past the queue's bound a call is answered at once with a tool result that
// says why and what to do.

#include <unistd.h>

#include <algorithm>
#include <thread>

#include "mcp/jsonrpc_stdio.hpp"
#include "mcp/mcp_server.hpp"
#include "mcp_test_support.hpp"

namespace orbel::test {
namespace {

class Lines {
 public:
  explicit Lines(int fd) : fd_(fd) {}
  std::optional<std::string> next() {
    for (;;) {
      if (auto lf = pending_.find('\n'); lf != std::string::npos) {
        std::string line = pending_.substr(0, lf);
        pending_.erase(0, lf + 1);
        return line;
      }
      char buf[4096];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      pending_.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  std::string pending_;
};

void write_line(int fd, const std::string& text) {
  const std::string line = text + "\n";
  ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
}

using StdioQueue = McpFixture;

TEST_F(StdioQueue, CallsPastTheCapWaitAndPastTheBoundAreRefusedWithAToolResult) {
  FakeWindow& window = start_window("0123abcd45678901");
  window.script("orbel_inspect", {CallScript::Kind::Hold, {}});
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  const mcp::McpServer server(std::make_shared<const mcp::AdapterConfig>());
  const mcp::StdioLimits limits{.max_forwarded_calls = 1, .max_queued_calls = 2};
  std::thread serving([&] {
    EXPECT_TRUE(mcp::serve_stdio(server, in[0], out[1], limits));
    ::close(out[1]);
  });
  Lines lines(out[0]);
  write_line(in[1], R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})");
  ASSERT_TRUE(lines.next());
  for (int n = 1; n <= 4; ++n)
    write_line(in[1], fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"orbel_inspect",)"
                                  R"("arguments":{{"session_id":"ses_0123abcd45678901_1"}}}}}})",
                                  n));
  // One runs, two wait; the fourth is answered at once.
  auto first = lines.next();
  ASSERT_TRUE(first);
  auto refusal = parse(*first);
  EXPECT_EQ(*member(refusal, {"id"}), json::Value(std::uint64_t{4})) << *first;
  EXPECT_EQ(*member(refusal, {"result", "isError"}), json::Value(true)) << *first;
  const json::Value* error = member(refusal, {"result", "structuredContent", "error"});
  ASSERT_NE(error, nullptr) << *first;
  EXPECT_EQ(text_at(*error, {"code"}), "RESOURCE_LIMIT");
  EXPECT_EQ(text_at(*error, {"message"}), "orbel-mcp has too many calls waiting already (2 calls at most, 1 running)");
  EXPECT_EQ(*member(*error, {"retryable"}), json::Value(true));
  EXPECT_EQ(text_at(*error, {"recovery"}), "Wait for earlier answers before sending more calls, then retry this one.");
  // Released one by one, the waiting calls follow in their order, one at
  // the window at a time.
  for (std::uint64_t n = 1; n <= 3; ++n) {
    ASSERT_TRUE(window.wait_for_calls(n));
    EXPECT_EQ(window.seen().size(), n);
    EXPECT_EQ(window.release_held(), 1u);
    auto line = lines.next();
    ASSERT_TRUE(line);
    auto answer = parse(*line);
    EXPECT_EQ(*member(answer, {"id"}), json::Value(n)) << *line;
    EXPECT_EQ(*member(answer, {"result", "isError"}), json::Value(false)) << *line;
  }
  ::close(in[1]);
  serving.join();
  ::close(in[0]);
  ::close(out[0]);
}

// An edit reaches the window after the calls of its session sent before it,
// and the calls sent after it wait for its answer, so a read never overtakes
// the edit before it; reads of a session go together, and a call of another
// session waits for none of them.
TEST_F(StdioQueue, AnEditOfASessionRunsAloneInItsPlaceAndOtherCallsDoNotWait) {
  FakeWindow& window = start_window("0123abcd45678901");
  window.script("orbel_inspect", {CallScript::Kind::Hold, {}});
  window.script("orbel_view_apply", {CallScript::Kind::Hold, {}});
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  const mcp::McpServer server(std::make_shared<const mcp::AdapterConfig>());
  std::thread serving([&] {
    EXPECT_TRUE(mcp::serve_stdio(server, in[0], out[1], mcp::StdioLimits{}));
    ::close(out[1]);
  });
  Lines lines(out[0]);
  write_line(in[1], R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})");
  ASSERT_TRUE(lines.next());
  constexpr std::string_view kSession = "ses_0123abcd45678901_";
  auto inspect = [&](int id, int session, std::string_view section) {
    write_line(in[1], fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"orbel_inspect",)"
                                  R"("arguments":{{"session_id":"{}{}","sections":["{}"]}}}}}})",
                                  id, kSession, session, section));
  };
  auto apply = [&](int id, std::string_view op) {
    write_line(in[1], fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"orbel_view_apply",)"
                                  R"("arguments":{{"session_id":"{}1","expected_view_revision":1,)"
                                  R"("operation_id":"{}","patch":{{"node_px":3}}}}}}}})",
                                  id, kSession, op));
  };
  apply(1, "op_a");
  inspect(2, 1, "results");
  inspect(3, 1, "layouts");
  inspect(4, 2, "history");
  apply(5, "op_b");
  write_line(in[1], fmt::format(R"({{"jsonrpc":"2.0","id":6,"method":"resources/read",)"
                                R"("params":{{"uri":"orbel://sessions/{}1/state"}}}})",
                                kSession));
  // What tells the calls apart at the window: the edit's operation, the
  // section read.
  auto label_of = [](SeenCall const& call) {
    if (const json::Value* op = call.args.find("operation_id"); op && op->as_string()) return *op->as_string();
    const json::Value* sections = call.args.find("sections");
    return sections && sections->as_array() && !sections->as_array()->empty()
               ? std::string(*(*sections->as_array())[0].as_string())
               : std::string();
  };
  // Each step: the calls at the window once those of the step before are
  // answered, and the ids answered.
  struct Step {
    std::vector<std::string> at_window;
    std::vector<std::uint64_t> ids;
  };
  std::vector<Step> const steps = {
      {{"history", "op_a"}, {1, 4}}, {{"layouts", "results"}, {2, 3}}, {{"op_b"}, {5}}, {{"state"}, {6}}};
  std::size_t seen = 0;
  for (auto const& step : steps) {
    ASSERT_TRUE(window.wait_for_calls(seen + step.at_window.size()));
    // A call let through too soon would be at the window by the time the
    // adapter answered the call before it; the answers below are read first.
    std::vector<std::uint64_t> ids;
    EXPECT_EQ(window.release_held(), step.at_window.size());
    for (std::size_t i = 0; i < step.at_window.size(); ++i) {
      auto line = lines.next();
      ASSERT_TRUE(line);
      ids.push_back(*member(parse(*line), {"id"})->as_unsigned());
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, step.ids);
    std::vector<std::string> got;
    for (auto const& call : window.seen()) got.push_back(label_of(call));
    ASSERT_GE(got.size(), seen + step.at_window.size());
    got = std::vector<std::string>(got.begin() + static_cast<std::ptrdiff_t>(seen),
                                   got.begin() + static_cast<std::ptrdiff_t>(seen + step.at_window.size()));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, step.at_window);
    seen += step.at_window.size();
  }
  EXPECT_EQ(window.seen().size(), 6u);
  ::close(in[1]);
  serving.join();
  ::close(in[0]);
  ::close(out[0]);
}

}  // namespace
}  // namespace orbel::test
