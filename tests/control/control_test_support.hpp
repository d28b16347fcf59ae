#pragma once
// What the control server tests share: a private runtime and agent folder per
// test (short paths, so socket paths stay far below the limit), a blocking
// client over the real socket, and a log sink that keeps the server's lines.

#include <cerrno>

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "control/fake_window.hpp"
#include "control_api/wire_records.hpp"
#include "core/log.hpp"
#include "scoped_env.hpp"

namespace orbel::test {

namespace fs = std::filesystem;

inline constexpr std::array<const char*, 2> kAgentEnv = {"ORBEL_AGENT_RUNTIME_DIR", "ORBEL_AGENT_DIR"};

// /tmp/oc<pid>-<n> with run/ and agent/ inside, both named by the environment.
class AgentFolders {
 public:
  AgentFolders() {
    static int serial = 0;
    base_ = fs::path("/tmp") / ("oc" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    fs::remove_all(base_);
    fs::create_directories(base_);
    env_.emplace(kAgentEnv, std::map<std::string, std::string>{{"ORBEL_AGENT_RUNTIME_DIR", runtime().string()},
                                                               {"ORBEL_AGENT_DIR", agent().string()}});
  }
  ~AgentFolders() {
    env_.reset();
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  fs::path base() const { return base_; }
  fs::path runtime() const { return base_ / "run"; }
  fs::path agent() const { return base_ / "agent"; }
  fs::path instances() const { return runtime() / "instances"; }

 private:
  fs::path base_;
  std::optional<ScopedEnv> env_;
};

// Runs `check` once in each situation in which the folder `target` inside
// the agent folder cannot be used: no agent folder can be found at all;
// `target` is a link to another folder; `target` is a file. The folder the
// link points to must stay empty.
inline void for_each_unusable_folder(const AgentFolders& folders, const fs::path& target,
                                     const std::function<void()>& check) {
  static constexpr std::array<const char*, 3> kHomeEnv = {"ORBEL_AGENT_DIR", "XDG_CONFIG_HOME", "HOME"};
  const fs::path elsewhere = folders.base() / "elsewhere";
  for (const char* what : {"no agent folder", "a link", "a file"}) {
    SCOPED_TRACE(what);
    fs::remove_all(target);
    fs::remove_all(elsewhere);
    fs::create_directories(target.parent_path());
    std::optional<ScopedEnv> no_home;
    if (what == std::string_view("no agent folder")) no_home.emplace(kHomeEnv, std::map<std::string, std::string>{});
    if (what == std::string_view("a link")) {
      fs::create_directories(elsewhere);
      fs::create_directory_symlink(elsewhere, target);
    }
    if (what == std::string_view("a file")) std::ofstream(target) << "in the way";
    check();
    EXPECT_TRUE(!fs::exists(elsewhere) || fs::is_empty(elsewhere));
  }
  fs::remove_all(target);
}

// One client connection; reads give up after 20 s so a missing answer fails
// the test instead of hanging it.
class Client {
 public:
  explicit Client(const fs::path& socket_path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    timeval tv{20, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client() { close(); }
  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void shut_write() { ::shutdown(fd_, SHUT_WR); }

  bool send_raw(std::string_view bytes) { return control_api::send_all(fd_, bytes).has_value(); }
  bool send_frame(std::string_view body) { return control_api::write_frame(fd_, body).has_value(); }
  // A frame's body; none at the end of the stream; "<error: ...>" on a read error.
  std::optional<std::string> read_body(std::uint64_t limit = control_api::kResponseFrameLimit) {
    auto body = control_api::read_frame(fd_, limit);
    if (!body) return "<error: " + body.error().display() + ">";
    return *body;
  }
  // Whether the server closed the connection without sending anything more.
  // A reset counts as closed: a server that closes with bytes of ours still
  // unread makes the kernel reset the connection.
  bool closed_without_answer() {
    auto body = control_api::read_frame(fd_, control_api::kResponseFrameLimit);
    if (!body) {
      auto const& sys = body.error().system_error();
      return sys && (sys->code == ECONNRESET || sys->code == EPIPE);
    }
    return !*body;
  }

  control_api::HelloReply hello(std::string profile, std::string credential, std::uint32_t ipc = 1,
                                std::uint32_t api = 1) {
    control_api::Hello h{ipc, api, std::move(profile), std::move(credential), "test client"};
    send_frame(control_api::encode_body(h));
    auto body = read_body(control_api::kHelloReplyFrameLimit);
    last_hello_body = body.value_or("<end of stream>");
    auto reply = control_api::decode_body<control_api::HelloReply>(last_hello_body);
    return reply ? *reply : control_api::HelloReply{};
  }

  void request(std::uint64_t id, std::string tool, json::Value args = {}) {
    send_frame(control_api::encode_body(control_api::WireRequest{id, std::move(tool), std::move(args)}));
  }
  // The next response; a default record with id UINT64_MAX when none came.
  control_api::IpcResponse response() {
    auto body = read_body();
    if (!body) {
      ADD_FAILURE() << "no response: the stream ended";
      return control_api::IpcResponse{UINT64_MAX, {}};
    }
    auto r = control_api::decode_body<control_api::IpcResponse>(*body);
    if (!r) ADD_FAILURE() << "not a response: " << body->substr(0, 300) << " (" << r.error().display() << ")";
    return r ? *r : control_api::IpcResponse{UINT64_MAX, json::Value(*body)};
  }

  std::string last_hello_body;

 private:
  int fd_ = -1;
};

// A member of an envelope or error object, as text or number; empty/0 when absent.
inline std::string text_at(const json::Value& object, std::initializer_list<std::string_view> path) {
  const json::Value* v = &object;
  for (auto key : path) {
    const auto* o = v->as_object();
    if (!o || !(v = o->find(key))) return {};
  }
  const auto* s = v->as_string();
  return s ? *s : std::string();
}
inline const json::Value* member(const json::Value& object, std::initializer_list<std::string_view> path) {
  const json::Value* v = &object;
  for (auto key : path) {
    const auto* o = v->as_object();
    if (!o || !(v = o->find(key))) return nullptr;
  }
  return v;
}

// Polls a condition every 10 ms until a deadline of real time: a count of
// polls is no bound when a loaded machine oversleeps or starves the thread
// the condition waits for.
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  auto const until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Every log line of the process since the first use, debug included.
class LogCapture {
 public:
  static LogCapture& instance() {
    static LogCapture capture;
    return capture;
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  LogCapture() {
    core::init_logging("orbel_control=debug,off");
    core::add_log_sink([this](const core::LogRecord& r) {
      std::lock_guard lock(mutex_);
      lines_.push_back(std::string(r.target) + " " + std::string(r.message));
    });
  }
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A window with the enabled profile "desktop" over fresh folders.
// A big-endian frame header announcing `length` bytes.
inline std::string frame_header(std::uint32_t length) {
  return {static_cast<char>(length >> 24), static_cast<char>(length >> 16), static_cast<char>(length >> 8),
          static_cast<char>(length)};
}

// A steady clock the test moves forward by hand, for the server's deadlines:
// a deadline is passed by a jump, never by waiting.
class JumpingClock {
 public:
  std::function<std::chrono::steady_clock::time_point()> function() const {
    return [ahead = ahead_] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(ahead->load()); };
  }
  void jump(std::chrono::milliseconds by) { ahead_->fetch_add(by.count()); }

 private:
  std::shared_ptr<std::atomic<std::int64_t>> ahead_ = std::make_shared<std::atomic<std::int64_t>>(0);
};

struct WindowFixture : ::testing::Test {
  AgentFolders folders;
  std::unique_ptr<FakeWindow> window;

  void start(FakeWindow::Options options = {}) {
    if (options.profiles.empty()) options.profiles.push_back(enabled_profile("desktop"));
    auto w = FakeWindow::start(std::move(options));
    ASSERT_TRUE(w) << w.error().display();
    window = std::move(*w);
  }
  // A client past an accepted handshake under "desktop".
  std::unique_ptr<Client> ready_client() {
    auto c = std::make_unique<Client>(window->server().socket_path());
    EXPECT_TRUE(c->connected());
    auto reply = c->hello("desktop", window->credential("desktop"));
    EXPECT_TRUE(reply.ok) << c->last_hello_body;
    return c;
  }
  void TearDown() override {
    if (window) window->stop();
    window.reset();
  }
};

}  // namespace orbel::test
