// The adapter's call to a window: connect_instance (connect, peer check,
// credential read, handshake, one call, close) against the control server
// answering at once, beside two figures of the same run:
// - the server's connect-per-call figure: a bare framed client making the same
//   exchange with the same server (no peer check, no credential read, no
//   decoding of the replies);
// - the floor: that bare client against the raw framed server.
//
// At 1 and 16 concurrent callers: calls/s, p50 and p99 latency. Aim: the
// adapter's p50 within 1.2x of the bare client's against the same server.
//
// ORBEL_MCP_BENCH_CALLS sets the calls per caller count (default 20000).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>

#include "control/agent_call.hpp"
#include "control/server.hpp"
#include "control_api/agent_files.hpp"
#include "control_api/envelope.hpp"
#include "control_api/profile.hpp"
#include "control_api/wire_records.hpp"
#include "control_bench_support.hpp"
#include "mcp/control_client.hpp"

namespace {

namespace fs = std::filesystem;
namespace ca = orbel::control_api;
namespace control = orbel::control;
namespace json = orbel::json;
using Clock = std::chrono::steady_clock;

// The bare exchange: connect, Hello, reply, one request, one response, close.
bool bare_exchange(const fs::path& socket, const std::string& hello, const std::string& request) {
  int fd = orbel::bench::connect_to(socket);
  if (fd < 0) return false;
  bool ok = false;
  if (ca::write_frame(fd, hello)) {
    auto reply = ca::read_frame(fd, ca::kHelloReplyFrameLimit);
    if (reply && *reply && (*reply)->find("\"ok\":true") != std::string::npos && ca::write_frame(fd, request)) {
      auto response = ca::read_frame(fd, ca::kResponseFrameLimit);
      ok = response && *response;
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace

int main() {
  ::signal(SIGPIPE, SIG_IGN);
  const int calls = std::getenv("ORBEL_MCP_BENCH_CALLS") ? std::atoi(std::getenv("ORBEL_MCP_BENCH_CALLS")) : 20000;
  const fs::path dir = fs::path("/tmp") / fmt::format("orbel-mbench-{}", ::getpid());
  fs::create_directories(dir);
  ::setenv("ORBEL_AGENT_RUNTIME_DIR", (dir / "run").c_str(), 1);
  ::setenv("ORBEL_AGENT_DIR", (dir / "agent").c_str(), 1);

  auto window = orbel::bench::IdleWindow::start(
      [](const control::AgentCall& c) {
        return ca::envelope_to_value(ca::success_envelope(c.request_id, {}, json::Value("x")));
      },
      1700000000);
  if (!window) return 1;
  orbel::bench::FramedFloor floor(dir / "raw.sock");

  const orbel::mcp::AdapterConfig adapter;
  const auto records = orbel::mcp::discover_instances(adapter);
  if (!records || records->size() != 1) {
    fmt::print(stderr, "the server's discovery record is not listed\n");
    return 1;
  }
  const ca::DiscoveryRecord record = records->front();
  const json::Value args = json::Value(std::string(16, 'a'));
  const std::string hello = ca::encode_body(ca::Hello{1, 1, "desktop", window->credential(), "bench"});
  const std::string request = ca::encode_body(ca::WireRequest{1, "orbel_sessions", args});

  struct Row {
    std::string name;
    std::function<bool()> exchange;
  };
  const std::vector<Row> rows = {
      {"adapter", [&] { return orbel::mcp::connect_instance(adapter, record, "orbel_sessions", args).has_value(); }},
      {"bare client", [&] { return bare_exchange(window->socket_path(), hello, request); }},
      {"raw floor", [&] { return bare_exchange(dir / "raw.sock", hello, request); }},
  };

  fmt::print("connect-per-call ({} calls per caller count)\n", calls);
  fmt::print("{:<12} {:>7} {:>12} {:>10} {:>10} {:>8}\n", "client", "callers", "calls/s", "p50 us", "p99 us", "failed");
  std::map<std::pair<std::string, int>, orbel::bench::LoadStats> stats;
  for (int callers : {1, 16})
    for (const auto& row : rows) {
      auto s = orbel::bench::concurrent_load(callers, calls, row.exchange);
      stats[{row.name, callers}] = s;
      fmt::print("{:<12} {:>7} {:>12.0f} {:>10.1f} {:>10.1f} {:>8}\n", row.name, callers, s.calls_per_s, s.p50_us,
                 s.p99_us, s.failures);
    }

  fmt::print("\nratios\n");
  for (int callers : {1, 16}) {
    const auto& ours = stats[{"adapter", callers}];
    const auto& bare = stats[{"bare client", callers}];
    const auto& raw = stats[{"raw floor", callers}];
    fmt::print("p50 adapter/bare client at {:>2} callers: {:6.2f}x (aim <= 1.2)\n", callers, ours.p50_us / bare.p50_us);
    fmt::print("p50 adapter/raw floor at {:>2} callers:   {:6.2f}x\n", callers, ours.p50_us / raw.p50_us);
  }

  window.reset();
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
