#pragma once
// The listening side of the control socket inside a window.
//
// start_server makes <runtime>/instances private, removes the records and
// sockets of instances that no longer accept, binds this instance's socket
// <runtime>/instances/<first 12 hex digits>.sock (mode 0600), publishes
// <runtime>/instances/<instance_id>.json and starts the accept thread. Each
// accepted connection is served on a thread of its own (connection.hpp);
// its calls go to the config's call queue.
//
// stop_server shuts every open connection down, ends the accept thread and
// removes the socket and the record. Safe to run again; the handle runs it
// when dropped.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/agent_call.hpp"
#include "control/profile_table.hpp"
#include "core/error.hpp"

namespace orbel::control {

class ReadDesk;

inline constexpr std::string_view kServerLogTarget = "orbel_control::server";

struct ServerConfig {
  CallSender calls;
  std::string instance_id;  // 16 lower-case hexadecimal digits
  std::string host = "desktop";
  std::string build_version;  // empty: this build's version
  std::shared_ptr<ProfileTable> profiles;
  // Wakes the consumer of `calls` after each call is queued; may be empty.
  std::function<void()> wake;
  std::uint64_t process_start_unix = 0;  // whole seconds since the Unix epoch
  // From the connection's acceptance to its whole Hello: one deadline, so a
  // client sending a byte now and then cannot hold a connection.
  std::chrono::milliseconds hello_timeout{10'000};
  // After the Hello: how long a connection may wait between requests, and
  // how long a request may take to arrive once its first byte is in.
  std::chrono::milliseconds idle_timeout{600'000};
  std::chrono::milliseconds request_timeout{30'000};
  // How long a call's answer is waited for before NOT_READY goes out instead.
  std::chrono::milliseconds reply_wait{60'000};
  // Connections open at once; past it a new connection is refused with
  // RESOURCE_LIMIT (or takes the place of the oldest one still waiting for
  // its Hello).
  std::size_t max_connections = 64;
  // Connections waiting for their Hello at once; a new connection past it
  // closes the oldest of them that has waited at least `stall_grace`, so
  // stalled clients never lock others out. While none has waited that long
  // (a burst of clients starting at once) the newcomer is refused instead.
  std::size_t max_pending_hellos = 32;
  std::chrono::milliseconds stall_grace{1'000};
  // Calls waiting for their answers in this window, over all connections.
  std::size_t max_in_flight = 64;
  // Where read-only calls are answered from the window's latest snapshot;
  // empty: every call is queued.
  std::shared_ptr<ReadDesk> reads;
  // The clock of every deadline above; empty: the steady clock.
  std::function<std::chrono::steady_clock::time_point()> clock;
};

// Accepted connections by number: a duplicate of each socket, so that a stop
// can shut a connection down while its thread is blocked reading it.
// A connection counts as waiting for its Hello from its insertion until
// `admit`.
class ConnectionRegistry {
 public:
  ~ConnectionRegistry();
  // A socket already under that number is closed. `accepted_at` by the
  // server's clock.
  void insert(std::uint64_t number, int socket, std::chrono::steady_clock::time_point accepted_at = {});
  // Removes and closes the number's socket, if still there.
  void remove(std::uint64_t number);
  // The connection's Hello was accepted; false when the connection was
  // evicted (or shut) meanwhile, and must be refused instead.
  bool admit(std::uint64_t number);
  // Shuts the reading side of the connection waiting longest for its Hello
  // and forgets it, if it was accepted at `accepted_by` or before; false when
  // none waits that long.
  bool evict_oldest_waiting(std::chrono::steady_clock::time_point accepted_by =
                                std::chrono::steady_clock::time_point::max());
  // Shuts every socket down in both directions, closes it and empties the registry.
  void shut_all();
  std::size_t size() const;
  std::size_t waiting() const;

 private:
  struct Entry {
    int socket = -1;
    bool admitted = false;
    std::chrono::steady_clock::time_point accepted_at;
  };
  mutable std::mutex mutex_;
  std::map<std::uint64_t, Entry> sockets_;
};

class ServerHandle {
 public:
  struct State;
  explicit ServerHandle(std::unique_ptr<State> state);
  ServerHandle(ServerHandle&&) noexcept;
  ServerHandle& operator=(ServerHandle&&) noexcept;
  ~ServerHandle();

  const std::filesystem::path& socket_path() const;
  const std::filesystem::path& record_path() const;
  const std::string& instance_id() const;
  // True from start until stop.
  bool listening() const;
  // Connections accepted and not yet ended (for the access panel).
  std::size_t open_connections() const;

 private:
  friend void stop_server(ServerHandle& handle);
  std::unique_ptr<State> state_;
};

core::Result<ServerHandle> start_server(ServerConfig config);
void stop_server(ServerHandle& handle);

}  // namespace orbel::control
