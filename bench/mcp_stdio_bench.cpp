// orbel-mcp as an agent host sees it: the MCP SDK client in node
// (bench/mcp/mcp_bench.js) times tools/call and tools/list against orbel-mcp,
// whose calls reach a window answering at once in this process, and against
// an SDK server in node answering from memory, in one run.
//
//   build/bench/mcp_stdio_bench        (ORBEL_MCP_STDIO_BENCH_CALLS, default 5000)
//
// Needs node and the SDK in .npm-peers (scripts/install-deps.sh).

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "control_api/envelope.hpp"
#include "control_bench_support.hpp"

namespace fs = std::filesystem;
namespace ca = orbel::control_api;
namespace json = orbel::json;

int main() {
  ::signal(SIGPIPE, SIG_IGN);
  const char* calls_env = std::getenv("ORBEL_MCP_STDIO_BENCH_CALLS");
  const int calls = calls_env ? std::atoi(calls_env) : 5000;
  const fs::path source = ORBEL_SOURCE_DIR;
  const fs::path modules = source / ".npm-peers" / "node_modules";
  if (!fs::exists(modules / "@modelcontextprotocol" / "sdk" / "package.json")) {
    fmt::print(stderr, "the MCP SDK is not installed in {} (scripts/install-deps.sh)\n", modules.string());
    return 1;
  }
  const fs::path dir = fs::path("/tmp") / fmt::format("orbel-mcp-sbench-{}", ::getpid());
  fs::create_directories(dir);
  ::setenv("ORBEL_AGENT_RUNTIME_DIR", (dir / "run").c_str(), 1);
  ::setenv("ORBEL_AGENT_DIR", (dir / "agent").c_str(), 1);
  // Every call is answered at once with an empty session list.
  auto window = orbel::bench::IdleWindow::start(
      [](const orbel::control::AgentCall& c) {
        json::Object data;
        data.set("sessions", json::Value(json::Value::Array{}));
        return ca::envelope_to_value(ca::success_envelope(c.request_id, {}, json::Value(std::move(data))));
      },
      1700000000);
  int status = 1;
  if (window) {
    const std::string cmd = fmt::format("NODE_PATH='{}' node '{}' '{}' {} '{}'", modules.string(),
                                        (source / "bench" / "mcp" / "mcp_bench.js").string(), ORBEL_MCP_BIN, calls,
                                        dir.string());
    status = std::system(cmd.c_str()) == 0 ? 0 : 1;
  }
  window.reset();
  std::error_code ec;
  fs::remove_all(dir, ec);
  return status;
}
