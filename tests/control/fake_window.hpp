#pragma once
// A stand-in for an Orbel window: it starts the control server with a
// profile table and answers each queued call on a consumer thread by a
// script per tool, recording what it saw. Without a script a call is answered
// with a success envelope whose data echoes the tool and the arguments.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "control/agent_call.hpp"
#include "control/profile_table.hpp"
#include "control/server.hpp"
#include "control_api/profile.hpp"
#include "core/error.hpp"
#include "core/json/value.hpp"

namespace orbel::test {

struct CallScript {
  enum class Kind {
    Echo,    // success envelope, data {"args": ..., "tool": ...}
    Canned,  // `envelope` as given
    Drop,    // the call is dropped unanswered
    Hold,    // kept unanswered until release_held
    Sized,   // an envelope whose IpcResponse body, for `wire_id`, is `response_bytes` long
  };
  Kind kind = Kind::Echo;
  json::Value envelope;
  // Echo, Canned and Sized answers wait this long on a thread of their own.
  std::chrono::milliseconds delay{0};
  std::size_t response_bytes = 0;
  std::uint64_t wire_id = 0;
};

struct SeenCall {
  std::string request_id;
  std::string tool;
  std::string client;
  json::Value args;
  std::string profile_name;
  control::ProfileEntry profile;
};

// The echo answer the window gives a call.
json::Value echo_envelope(std::string_view request_id, std::string_view tool, const json::Value& args);

class FakeWindow {
 public:
  struct Options {
    std::string instance_id = "0123abcd45678901";
    std::uint64_t process_start_unix = 1700000000;
    // Stored in the agent folder and put into the table; an enabled profile
    // gets a credential unless one is readable already.
    std::vector<control_api::Profile> profiles;
    std::chrono::milliseconds hello_timeout{10'000};
    std::chrono::milliseconds reply_wait{60'000};
    std::chrono::milliseconds idle_timeout{600'000};
    std::chrono::milliseconds request_timeout{30'000};
    std::size_t max_connections = 64;
    std::size_t max_pending_hellos = 32;
    std::chrono::milliseconds stall_grace{1'000};
    std::size_t max_in_flight = 64;
    // The server's clock; empty: the steady clock.
    std::function<std::chrono::steady_clock::time_point()> clock;
    // Published in the discovery record and the handshake; empty: this build's version.
    std::string build_version;
  };

  static core::Result<std::unique_ptr<FakeWindow>> start(Options options);
  FakeWindow(const FakeWindow&) = delete;
  FakeWindow& operator=(const FakeWindow&) = delete;
  ~FakeWindow();

  void script(std::string tool, CallScript script);
  std::vector<SeenCall> seen() const;
  // Waits until at least n calls were seen; false when `wait` ran out.
  bool wait_for_calls(std::size_t n, std::chrono::milliseconds wait = std::chrono::seconds(20)) const;
  // Answers up to n held calls (oldest first) with the echo envelope; returns how many.
  std::size_t release_held(std::size_t n = SIZE_MAX);
  std::size_t held() const;
  // How often the server called the wake callback.
  std::size_t wakes() const { return wakes_.load(); }

  control::ServerHandle& server() { return *server_; }
  const std::shared_ptr<control::ProfileTable>& profiles() const { return table_; }
  // The stored credential of a profile (empty when none can be read).
  std::string credential(std::string_view profile) const;
  // Stops the server, then the consumer; held calls are dropped.
  void stop();

 private:
  FakeWindow() = default;
  void consume();
  void answer(control::AgentCall call, const CallScript& script);

  std::shared_ptr<control::ProfileTable> table_ = std::make_shared<control::ProfileTable>();
  std::optional<control::ServerHandle> server_;
  control::CallReceiver calls_;
  std::thread consumer_;
  std::vector<std::thread> delayed_;
  mutable std::mutex mutex_;
  mutable std::condition_variable seen_changed_;
  std::map<std::string, CallScript> scripts_;
  std::vector<SeenCall> seen_;
  std::vector<control::AgentCall> held_;
  bool stopping_ = false;
  std::atomic<std::size_t> wakes_{0};
};

// The profile with access switched on.
control_api::Profile enabled_profile(std::string name);

}  // namespace orbel::test
