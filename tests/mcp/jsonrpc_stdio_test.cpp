// The stdio server's queue of forwarded calls, in process with small limits:
// calls past the running cap wait their turn and are answered as they end;
// past the queue's bound a call is answered at once with a tool result that
// says why and what to do.

#include <unistd.h>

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

}  // namespace
}  // namespace orbel::test
