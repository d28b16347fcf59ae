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
  // Per read while a connection waits for its Hello.
  std::chrono::milliseconds hello_timeout{10'000};
  // How long a call's answer is waited for before NOT_READY goes out instead.
  std::chrono::milliseconds reply_wait{60'000};
};

// Accepted connections by number: a duplicate of each socket, so that a stop
// can shut a connection down while its thread is blocked reading it.
class ConnectionRegistry {
 public:
  ~ConnectionRegistry();
  // A socket already under that number is closed.
  void insert(std::uint64_t number, int socket);
  // Removes and closes the number's socket, if still there.
  void remove(std::uint64_t number);
  // Shuts every socket down in both directions, closes it and empties the registry.
  void shut_all();
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::uint64_t, int> sockets_;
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
