#pragma once
// One accepted connection: the peer check, the handshake, then the request
// loop that hands every call to the window and leaves its answer to a reply
// thread of its own, so a connection keeps reading while calls are in flight.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "control/agent_call.hpp"
#include "control/server.hpp"
#include "control_api/error.hpp"
#include "core/channel.hpp"
#include "core/error.hpp"
#include "core/json/value.hpp"

namespace orbel::control {

inline constexpr std::size_t kMaxInFlight = 16;

// The connection's writing side: every frame is written whole under the
// mutex. Closed when the last holder lets go.
struct ConnectionWriter {
  explicit ConnectionWriter(int socket) : socket(socket) {}
  ConnectionWriter(const ConnectionWriter&) = delete;
  ConnectionWriter& operator=(const ConnectionWriter&) = delete;
  ~ConnectionWriter();
  std::mutex mutex;
  int socket;
};

// What a reply thread owns.
struct ReplyJob {
  core::ReplyReceiver<json::Value> reply;
  std::string request_id;
  std::shared_ptr<ConnectionWriter> writer;
  std::shared_ptr<std::atomic<std::size_t>> in_flight;
  // The window's count over all connections; may be empty.
  std::shared_ptr<std::atomic<std::size_t>> window_in_flight;
  std::uint64_t wire_id = 0;
  std::chrono::milliseconds wait{0};
};

// What a connection shares with the server: its number in the registry
// (marked admitted after its Hello) and the window's count of calls in flight.
struct ConnectionSlot {
  std::uint64_t number = 0;
  // When the connection was accepted (by the server's clock): the Hello's
  // deadline counts from here.
  std::chrono::steady_clock::time_point accepted_at;
  std::shared_ptr<ConnectionRegistry> registry;
  std::shared_ptr<std::atomic<std::size_t>> in_flight;
};

// Serves one connection to its end. Takes ownership of `socket` and closes
// it. An error is the reason the connection ended abnormally (the caller logs
// it); it never holds a credential.
core::Status serve_connection(int socket, std::shared_ptr<const ServerConfig> context,
                              std::shared_ptr<const std::atomic<bool>> stop, ConnectionSlot slot);

// ACCESS_DENIED for a profile that is unknown, switched off or whose
// credential does not match: one answer for every cause, so a client cannot
// tell them apart.
control_api::ControlError profile_refused(std::string_view profile);

// A refusing HelloReply; a write failure is dropped.
void reject_hello(const ServerConfig& context, ConnectionWriter& writer, control_api::ControlError error);

// One IpcResponse. A body above the response limit is replaced by the
// RESOURCE_LIMIT answer; a write failure is dropped.
void write_response(ConnectionWriter& writer, std::uint64_t wire_id, const json::Value& envelope);

// Waits for the call's answer (or its absence) and writes it.
void reply_worker(ReplyJob job);

// Names the calling thread (the system keeps the first 15 bytes).
void name_this_thread(std::string_view name);

}  // namespace orbel::control
