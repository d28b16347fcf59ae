// The control server under load, beside two other servers of the same wire
// measured in the same run:
// - the floor: a raw framed server in this program (thread per connection,
//   fixed answers: no JSON, no checks, no hand-over to a window);
// - the peer: a Python standard-library server speaking the same handshake
//   and frames (bench/py/control_peer.py).
// Our server's calls are answered at once by a consumer thread, as an idle
// window would.
//
// Workloads: a call as the MCP adapter makes it (connect, Hello, one
// request, one response, close) from 1, 8 and 64 concurrent clients (calls/s,
// p50 and p99 latency); pipelined calls on one connection with 16 in flight;
// single calls with request bodies of 1 KiB, 1 MiB and 4 MiB and responses of
// 1 KiB and 16 MiB.
//
// Aims: at least 3x the peer's calls/s at every client count; p50 latency of
// connect-per-call within 3x of the floor; at least 40,000 pipelined calls/s
// on 8 cores.
//
// ORBEL_CONTROL_BENCH_CALLS sets the connect-per-call calls per client count
// (default 20000); ORBEL_CONTROL_BENCH_LARGE=0 leaves the 1 MiB and larger
// bodies out (for a quick check that the program works).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "control/agent_call.hpp"
#include "control/server.hpp"
#include "control_api/agent_files.hpp"
#include "control_api/envelope.hpp"
#include "control_api/frame.hpp"
#include "control_api/profile.hpp"
#include "control_api/wire_records.hpp"
#include "control_bench_support.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace ca = orbel::control_api;
namespace control = orbel::control;
namespace json = orbel::json;
using Clock = std::chrono::steady_clock;
using orbel::bench::connect_to;
using orbel::bench::LoadStats;
using RawServer = orbel::bench::FramedFloor;

struct Target {
  std::string name;
  fs::path socket;
  std::string credential;
};

std::string hello_body(const Target& t) {
  return ca::encode_body(ca::Hello{1, 1, "desktop", t.credential, "bench"});
}

std::string request_body(std::uint64_t id, std::string_view tool, std::size_t args_bytes) {
  return ca::encode_body(ca::WireRequest{id, std::string(tool), json::Value(std::string(args_bytes, 'a'))});
}

// Handshake on a fresh connection; -1 on any failure.
int open_session(const Target& t, const std::string& hello) {
  int fd = connect_to(t.socket);
  if (fd < 0) return -1;
  auto reply = ca::write_frame(fd, hello) ? ca::read_frame(fd, ca::kHelloReplyFrameLimit)
                                          : orbel::core::Result<std::optional<std::string>>(std::nullopt);
  if (!reply || !*reply || (*reply)->find("\"ok\":true") == std::string::npos) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One call over an open session; false on failure.
bool call(int fd, const std::string& request) {
  if (!ca::write_frame(fd, request)) return false;
  auto response = ca::read_frame(fd, ca::kResponseFrameLimit);
  return response && *response;
}

LoadStats connect_per_call(const Target& t, int clients, int total_calls) {
  const std::string hello = hello_body(t);
  const std::string request = request_body(1, "orbel_sessions", 16);
  return orbel::bench::concurrent_load(clients, total_calls, [&] {
    int fd = open_session(t, hello);
    bool ok = fd >= 0 && call(fd, request);
    if (fd >= 0) ::close(fd);
    return ok;
  });
}

// Calls/s on one connection keeping 16 requests in flight.
double pipelined(const Target& t, int calls) {
  int fd = open_session(t, hello_body(t));
  if (fd < 0) return 0;
  const std::string request = request_body(1, "orbel_sessions", 16);
  const auto start = Clock::now();
  int sent = 0, received = 0;
  for (; sent < std::min(16, calls); ++sent) (void)ca::write_frame(fd, request);
  while (received < calls) {
    auto r = ca::read_frame(fd, ca::kResponseFrameLimit);
    if (!r || !*r) break;
    ++received;
    if (sent < calls && ca::write_frame(fd, request)) ++sent;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(fd);
  return received == calls ? calls / seconds : 0;
}

// Mean microseconds of one call on an open session.
double sized_call(const Target& t, std::size_t request_bytes, std::size_t response_bytes, int reps) {
  int fd = open_session(t, hello_body(t));
  if (fd < 0) return 0;
  const std::string request = request_body(1, fmt::format("size_{}", response_bytes), request_bytes);
  (void)call(fd, request);  // warm-up
  const auto start = Clock::now();
  bool ok = true;
  for (int i = 0; i < reps && ok; ++i) ok = call(fd, request);
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / reps;
  ::close(fd);
  return ok ? us : 0;
}

// The answer of our window: data echoing the call, or size_<n>: n bytes of data.
json::Value answer(const control::AgentCall& c) {
  json::Value data;
  if (c.tool.rfind("size_", 0) == 0) {
    data = json::Value(std::string(std::strtoull(c.tool.c_str() + 5, nullptr, 10), 'x'));
  } else {
    json::Object o;
    o.set("args", c.args);
    o.set("tool", c.tool);
    data = json::Value(std::move(o));
  }
  return ca::envelope_to_value(ca::success_envelope(c.request_id, {}, std::move(data)));
}

// The Python peer as a child process; stops when its standard input closes.
class PythonPeer {
 public:
  PythonPeer(const fs::path& script, const fs::path& socket, const fs::path& credential_file) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<std::string> args = {"/usr/bin/python3", script.string(), socket.string(), credential_file.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    char buf[16];
    ready_ = pid_ > 0 && ::read(out[0], buf, sizeof buf) > 0;
    ::close(out[0]);
  }
  ~PythonPeer() {
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  bool ready_ = false;
};

}  // namespace

int main() {
  ::signal(SIGPIPE, SIG_IGN);
  const int calls = std::getenv("ORBEL_CONTROL_BENCH_CALLS") ? std::atoi(std::getenv("ORBEL_CONTROL_BENCH_CALLS"))
                                                             : 20000;
  const bool large = !std::getenv("ORBEL_CONTROL_BENCH_LARGE") ||
                     std::string(std::getenv("ORBEL_CONTROL_BENCH_LARGE")) != "0";
  const fs::path dir = fs::path("/tmp") / fmt::format("orbel-cbench-{}", ::getpid());
  fs::create_directories(dir);
  ::setenv("ORBEL_AGENT_RUNTIME_DIR", (dir / "run").c_str(), 1);
  ::setenv("ORBEL_AGENT_DIR", (dir / "agent").c_str(), 1);

  auto window = orbel::bench::IdleWindow::start(answer);
  if (!window) return 1;
  const std::string credential = window->credential();

  RawServer raw(dir / "raw.sock");
  const fs::path script = fs::path(ORBEL_SOURCE_DIR) / "bench" / "py" / "control_peer.py";
  std::optional<PythonPeer> python;
  if (::access("/usr/bin/python3", X_OK) == 0) python.emplace(script, dir / "py.sock", dir / "agent" / "credentials" / "desktop.key");
  if (python && !python->ready()) python.reset();

  std::vector<Target> targets = {{"orbel", window->socket_path(), credential},
                                 {"raw floor", dir / "raw.sock", credential}};
  if (python) targets.push_back({"python peer", dir / "py.sock", credential});
  else fmt::print("python peer missing (/usr/bin/python3): its rows and ratios are left out\n");

  fmt::print("connect-per-call ({} calls per client count)\n", calls);
  fmt::print("{:<12} {:>7} {:>12} {:>10} {:>10} {:>8}\n", "server", "clients", "calls/s", "p50 us", "p99 us", "failed");
  std::map<std::pair<std::string, int>, LoadStats> load;
  for (int clients : {1, 8, 64})
    for (const auto& t : targets) {
      auto s = connect_per_call(t, clients, calls);
      load[{t.name, clients}] = s;
      fmt::print("{:<12} {:>7} {:>12.0f} {:>10.1f} {:>10.1f} {:>8}\n", t.name, clients, s.calls_per_s, s.p50_us,
                 s.p99_us, s.failures);
    }

  fmt::print("\npipelined, one connection, 16 in flight\n");
  std::map<std::string, double> piped;
  for (const auto& t : targets) {
    piped[t.name] = pipelined(t, std::max(1000, calls * 5));
    fmt::print("{:<12} {:>12.0f} calls/s\n", t.name, piped[t.name]);
  }

  fmt::print("\nsized calls on one connection (mean us per call)\n");
  struct Size {
    const char* label;
    std::size_t request, response;
    int reps;
  };
  std::vector<Size> sizes = {{"req 1 KiB / resp 1 KiB", 1024, 1024, 500}};
  if (large) {
    sizes.push_back({"req 1 MiB / resp 1 KiB", 1 << 20, 1024, 40});
    sizes.push_back({"req 4 MiB / resp 1 KiB", ca::kRequestFrameLimit - 64, 1024, 10});
    sizes.push_back({"req 1 KiB / resp 16 MiB", 1024, ca::kResponseFrameLimit - 256, 10});
  }
  for (const auto& s : sizes) {
    raw.set_response_bytes(s.response);
    fmt::print("{:<26}", s.label);
    for (const auto& t : targets) fmt::print(" {}={:.0f}", t.name, sized_call(t, s.request, s.response, s.reps));
    fmt::print("\n");
  }

  fmt::print("\nratios\n");
  for (int clients : {1, 8, 64}) {
    const auto& ours = load[{"orbel", clients}];
    const auto& floor = load[{"raw floor", clients}];
    if (python) {
      const auto& peer = load[{"python peer", clients}];
      fmt::print("calls/s orbel/python at {:>2} clients: {:6.2f}x (aim >= 3)\n", clients,
                 ours.calls_per_s / peer.calls_per_s);
    }
    fmt::print("p50 orbel/raw floor at {:>2} clients:   {:6.2f}x (aim <= 3)\n", clients, ours.p50_us / floor.p50_us);
  }
  fmt::print("pipelined orbel: {:.0f} calls/s (aim >= 40000 on 8 cores; raw floor {:.0f})\n", piped["orbel"],
             piped["raw floor"]);

  python.reset();
  window.reset();
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
