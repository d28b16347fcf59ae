#pragma once
// What the adapter tests share: the private folders and stand-in windows of
// the control server tests, records pointing at them, stand-in servers that
// speak raw frames, and readers of the ControlError inside an envelope.

#include <cerrno>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "control/control_test_support.hpp"
#include "control/fake_window.hpp"
#include "control_api/agent_files.hpp"
#include "control_api/envelope.hpp"
#include "control_api/error.hpp"
#include "control_api/wire_records.hpp"
#include "core/json/json.hpp"
#include "mcp/control_client.hpp"
#include "mcp/routing.hpp"

namespace orbel::control_api {
// Failed comparisons show the error as its JSON object.
inline void PrintTo(const ControlError& error, std::ostream* os) {
  json::Writer w(json::Layout::Compact);
  w.value(control_error_to_value(error));
  *os << w.finish().value_or("<unwritable>");
}
}  // namespace orbel::control_api

namespace orbel::test {

namespace ca = control_api;

inline constexpr std::uint64_t kStart = 1700000000;

using control_api::make_control_error;

inline std::string system_text(int code) { return core::SystemError::from_code(code).text(); }

// The record through which the adapter reaches a window.
inline ca::DiscoveryRecord record_at(std::string instance_id, const fs::path& endpoint,
                                     std::uint64_t start = kStart) {
  ca::DiscoveryRecord r;
  r.instance_id = std::move(instance_id);
  r.process_start_unix = start;
  r.endpoint = endpoint.string();
  r.profiles = {"desktop"};
  return r;
}

inline json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// The error object of an envelope, read back; a failed expectation when there is none.
inline ca::ControlError envelope_error(const json::Value& envelope) {
  const auto* e = envelope.find("error");
  if (!e) {
    ADD_FAILURE() << "no error in envelope";
    return {};
  }
  auto read = json::from_value<ca::ControlError>(*e);
  EXPECT_TRUE(read) << (read ? "" : read.error().display());
  return read ? *read : ca::ControlError{};
}

inline std::string compact(const json::Value& v) {
  json::Writer w(json::Layout::Compact);
  w.value(v);
  return w.finish().value_or("<unwritable>");
}

// A listening socket at `path` that hands its first connection to `serve` on
// a thread of its own; join() waits for `serve` to return.
class RawServer {
 public:
  RawServer(const fs::path& path, std::function<void(int)> serve) : path_(path) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ::unlink(path.c_str());
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 4) != 0)
      ADD_FAILURE() << "cannot listen at " << path << ": " << std::strerror(errno);
    thread_ = std::thread([this, serve = std::move(serve)] {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      serve(fd);
      ::close(fd);
    });
  }
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;
  ~RawServer() {
    ::shutdown(listener_, SHUT_RDWR);  // wakes an accept that never got a connection
    join();
    ::close(listener_);
    ::unlink(path_.c_str());
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  fs::path path_;
  int listener_ = -1;
  std::thread thread_;
};

// Reads until the client closes; the number of bytes that arrived.
inline std::size_t drain(int fd) {
  std::size_t total = 0;
  char buf[4096];
  for (;;) {
    auto n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return total;
    total += static_cast<std::size_t>(n);
  }
}


inline ca::HelloReply accepting_reply(std::string instance_id, std::uint64_t start = kStart) {
  ca::HelloReply r;
  r.ok = true;
  r.instance_id = std::move(instance_id);
  r.process_start_unix = start;
  r.build_version = "1.4.0";
  r.api_version = "1.0";
  r.ipc_version = 1;
  return r;
}

// Windows serving "desktop" over one pair of private folders, started by id.
struct McpFixture : ::testing::Test {
  AgentFolders folders;
  std::vector<std::unique_ptr<FakeWindow>> windows;
  mcp::AdapterConfig config;

  FakeWindow& start_window(std::string instance_id, std::vector<ca::Profile> profiles = {}) {
    FakeWindow::Options options;
    options.instance_id = std::move(instance_id);
    options.process_start_unix = kStart;
    options.profiles = profiles.empty() ? std::vector<ca::Profile>{enabled_profile("desktop")} : std::move(profiles);
    auto w = FakeWindow::start(std::move(options));
    EXPECT_TRUE(w) << w.error().display();
    windows.push_back(std::move(*w));
    return *windows.back();
  }
  ca::DiscoveryRecord record_of(FakeWindow& window) {
    return record_at(window.server().instance_id(), window.server().socket_path());
  }
  // The key file of "desktop", written when missing.
  void ensure_credential() {
    if (!ca::read_credential("desktop")) {
      ASSERT_TRUE(ca::create_credential("desktop"));
    }
  }
  void TearDown() override {
    for (auto& w : windows) w->stop();
    windows.clear();
  }
};

}  // namespace orbel::test

namespace orbel::test {

// A discovery record for `instance_id` in the runtime folder, its endpoint
// the instance's socket path there, as a window would publish it.
inline ca::DiscoveryRecord publish_record(const fs::path& runtime, std::string instance_id,
                                          std::vector<std::string> profiles = {"desktop"}) {
  fs::create_directories(ca::instances_dir(runtime));
  ca::DiscoveryRecord r = record_at(instance_id, ca::instance_socket_path(runtime, instance_id));
  r.pid = static_cast<std::uint32_t>(::getpid());
  r.profiles = std::move(profiles);
  EXPECT_TRUE(ca::write_private_file_atomic(ca::discovery_record_path(runtime, instance_id), ca::discovery_record_text(r)));
  return r;
}

// A window that speaks the wire by hand: it publishes its record, accepts any
// handshake and answers each call with what `answer` returns, one connection
// after another, recording every request.
class ScriptedWindow {
 public:
  using Answer = std::function<json::Value(const ca::WireRequest&)>;

  ScriptedWindow(const fs::path& runtime, std::string instance_id, Answer answer)
      : instance_id_(std::move(instance_id)), answer_(std::move(answer)) {
    record_ = publish_record(runtime, instance_id_);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, record_.endpoint.c_str(), sizeof addr.sun_path - 1);
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 8) != 0)
      ADD_FAILURE() << "cannot listen at " << record_.endpoint << ": " << std::strerror(errno);
    thread_ = std::thread([this] { serve(); });
  }
  ScriptedWindow(const ScriptedWindow&) = delete;
  ScriptedWindow& operator=(const ScriptedWindow&) = delete;
  ~ScriptedWindow() {
    ::shutdown(listener_, SHUT_RDWR);
    // A connection the adapter keeps open is ended too, as a window that
    // closes ends its clients' connections.
    if (int const fd = serving_.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
    ::unlink(record_.endpoint.c_str());
  }

  std::vector<ca::WireRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  const ca::DiscoveryRecord& record() const { return record_; }

 private:
  void serve() {
    for (;;) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      serving_ = fd;
      (void)ca::read_frame(fd, ca::kHelloFrameLimit);
      (void)ca::send_record(fd, accepting_reply(instance_id_));
      // Calls are answered in turn until the adapter hangs up: it keeps its
      // connection for the calls that follow, as with a real window (one
      // call per connection raced the adapter's next call against the close).
      for (;;) {
        auto request = ca::receive_record<ca::WireRequest>(fd, ca::kRequestFrameLimit);
        if (!request || !*request) break;
        {
          std::lock_guard lock(mutex_);
          requests_.push_back(**request);
        }
        if (!ca::send_record(fd, ca::IpcResponse{(*request)->id, answer_(**request)})) break;
      }
      serving_ = -1;
      ::close(fd);
    }
  }

  std::string instance_id_;
  Answer answer_;
  ca::DiscoveryRecord record_;
  int listener_ = -1;
  std::atomic<int> serving_{-1};  // the connection being answered, -1 between connections
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<ca::WireRequest> requests_;
};

}  // namespace orbel::test
