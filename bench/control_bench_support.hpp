#pragma once
// What the control socket benchmarks share: the window under test (the real
// control server over a fresh "desktop" profile, its calls answered at once),
// the floor (a raw framed server: a thread per connection, fixed answers, no
// JSON, no checks, no hand-over to a window) and the plain connect of their
// bare clients.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include "control/agent_call.hpp"
#include "control/server.hpp"
#include "control_api/agent_files.hpp"
#include "control_api/frame.hpp"
#include "control_api/profile.hpp"
#include "core/json/value.hpp"

namespace orbel::bench {

struct LoadStats {
  double calls_per_s = 0;
  double p50_us = 0;
  double p99_us = 0;
  std::size_t failures = 0;
};

// `total_calls` exchanges spread evenly over `callers` threads, each timed;
// an exchange returns false when it failed.
inline LoadStats concurrent_load(int callers, int total_calls, const std::function<bool()>& exchange) {
  using Clock = std::chrono::steady_clock;
  const int per_caller = std::max(1, total_calls / callers);
  std::vector<std::vector<double>> latencies(static_cast<std::size_t>(callers));
  std::atomic<std::size_t> failures{0};
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int c = 0; c < callers; ++c)
    threads.emplace_back([&, c] {
      auto& mine = latencies[static_cast<std::size_t>(c)];
      mine.reserve(static_cast<std::size_t>(per_caller));
      for (int i = 0; i < per_caller; ++i) {
        const auto t0 = Clock::now();
        if (!exchange()) failures.fetch_add(1);
        mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      }
    });
  for (auto& th : threads) th.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (auto& v : latencies) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  LoadStats s;
  s.calls_per_s = static_cast<double>(all.size()) / seconds;
  s.p50_us = all[all.size() / 2];
  s.p99_us = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  s.failures = failures.load();
  return s;
}

// A connected Unix stream socket, or -1.
inline int connect_to(const std::filesystem::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The floor: every frame answered with fixed bytes.
class FramedFloor {
 public:
  explicit FramedFloor(std::filesystem::path path) : path_(std::move(path)) {
    ::unlink(path_.c_str());
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, SOMAXCONN) != 0)
      std::abort();
    hello_reply_ = R"({"ok":true,"instance_id":"0000000000000000","process_start_unix":0,"build_version":"1.4.0",)"
                   R"("api_version":"1.0","ipc_version":1,"error":null})";
    set_response_bytes(64);
    accept_ = std::thread([this] {
      while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::thread([this, fd] {
          auto hello = control_api::read_frame(fd, control_api::kHelloFrameLimit);
          if (hello && *hello && control_api::write_frame(fd, hello_reply_)) {
            for (;;) {
              auto body = control_api::read_frame(fd, control_api::kRequestFrameLimit);
              if (!body || !*body) break;
              if (!control_api::write_frame(fd, *response_.load())) break;
            }
          }
          ::close(fd);
        }).detach();
      }
    });
  }
  ~FramedFloor() {
    stop_ = true;
    accept_.join();
    ::close(listener_);
    ::unlink(path_.c_str());
  }
  // Responses from now on are this long. Earlier texts stay alive for
  // connections still writing them.
  void set_response_bytes(std::size_t n) {
    kept_.push_back(std::make_shared<const std::string>(n, 'x'));
    response_.store(kept_.back().get());
  }

 private:
  std::filesystem::path path_;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::string hello_reply_;
  std::vector<std::shared_ptr<const std::string>> kept_;
  std::atomic<const std::string*> response_{nullptr};
  std::thread accept_;
};


// A control server whose calls a thread answers at once, as an idle window
// would, over an enabled "desktop" profile with a new credential in the
// agent folder the environment names.
class IdleWindow {
 public:
  using Answer = std::function<json::Value(const control::AgentCall&)>;

  // None, with the reason on standard error, when the server cannot start.
  static std::unique_ptr<IdleWindow> start(Answer answer, std::uint64_t process_start_unix = 0) {
    auto profile = control_api::default_profile("desktop");
    profile.enabled = true;
    if (!control_api::save_profile(profile)) return nullptr;
    auto credential = control_api::create_credential("desktop");
    if (!credential) return nullptr;
    auto table = std::make_shared<control::ProfileTable>();
    table->put(profile);
    auto [tx, rx] = core::make_queue<control::AgentCall>();
    control::ServerConfig config;
    config.calls = tx;
    config.instance_id = "0123abcd45678901";
    config.process_start_unix = process_start_unix;
    config.profiles = table;
    auto server = control::start_server(std::move(config));
    if (!server) {
      fmt::print(stderr, "control server: {}\n", server.error().display());
      return nullptr;
    }
    std::unique_ptr<IdleWindow> w(new IdleWindow);
    w->credential_ = std::move(*credential);
    w->server_.emplace(std::move(*server));
    w->consumer_ = std::thread([w = w.get(), receiver = std::move(rx), answer = std::move(answer)]() mutable {
      while (!w->done_) {
        auto c = receiver.receive_for(std::chrono::milliseconds(50));
        if (c) c->reply.send(answer(*c));
      }
    });
    return w;
  }
  IdleWindow(const IdleWindow&) = delete;
  IdleWindow& operator=(const IdleWindow&) = delete;
  ~IdleWindow() {
    done_ = true;
    consumer_.join();
    control::stop_server(*server_);
  }

  const std::string& credential() const { return credential_; }
  const std::filesystem::path& socket_path() const { return server_->socket_path(); }

 private:
  IdleWindow() = default;
  std::string credential_;
  std::optional<control::ServerHandle> server_;
  std::atomic<bool> done_{false};
  std::thread consumer_;
};

}  // namespace orbel::bench
