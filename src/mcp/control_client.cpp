#include "mcp/control_client.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include "control_api/wire_records.hpp"

namespace orbel::mcp {

namespace ca = control_api;

namespace {

ca::ControlError no_answer(const ca::DiscoveryRecord& record, std::string_view why) {
  return ca::make_control_error(ca::ErrorCode::AppNotRunning, fmt::format("Orbel instance {} does not answer: {}", record.instance_id, why),
                    true, std::nullopt, "The window may have closed; call orbel_sessions again.");
}

ca::ControlError ipc_error(std::string_view why) {
  return ca::make_control_error(ca::ErrorCode::NotReady, fmt::format("IPC: {}", why), true);
}

// A request the window would refuse to read: it closes the connection on an
// oversized frame, which would reach the agent as a broken pipe that
// retrying can never mend.
ca::ControlError request_too_large(std::size_t bytes) {
  return ca::make_control_error(
      ca::ErrorCode::ResourceLimit,
      fmt::format("request of {} bytes exceeds the {}-byte limit (max_request_bytes)", bytes, ca::kRequestFrameLimit),
      false, std::nullopt,
      "Send less in one call: split long node ID lists, or make a scope with orbel_scope_create and pass its "
      "scope_id.");
}

std::string system_text(int code) { return core::SystemError::from_code(code).text(); }

// The adapter itself ran out of descriptors or memory: no fault of any
// window, and retrying once calls in flight end can mend it.
ca::ControlError out_of_resources(std::string_view why) {
  return ca::make_control_error(ca::ErrorCode::ResourceLimit, fmt::format("orbel-mcp is out of resources: {}", why), true,
                                std::nullopt, "Wait for calls in flight to return, then retry.");
}
ca::ControlError out_of_resources(const core::CoreError& error) { return out_of_resources(ca::bare_message(error)); }

// A connect that failed for want of descriptors or memory is reported as that.
struct ConnectFailure {
  std::string text;
  bool exhausted = false;
};

// Closes the socket on every path out of an exchange.
class Socket {
 public:
  Socket() = default;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

  // The connect of one exchange; the system's text on failure.
  std::expected<void, ConnectFailure> connect(const std::string& endpoint) {
    // sun_path holds 108 bytes including the terminating NUL; a path that
    // would be cut or that embeds a NUL could name another socket.
    sockaddr_un addr{};
    if (endpoint.size() >= sizeof addr.sun_path || endpoint.find('\0') != std::string::npos)
      return std::unexpected(ConnectFailure{system_text(ECONNREFUSED)});
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return std::unexpected(ConnectFailure{system_text(errno), ca::is_resource_exhaustion(errno)});
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, endpoint.data(), endpoint.size());
    int rc = 0;
    do {
      rc = ::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return std::unexpected(ConnectFailure{system_text(errno), ca::is_resource_exhaustion(errno)});
    return {};
  }

  void set_timeout(int option, std::chrono::milliseconds wait) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(wait.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((wait.count() % 1000) * 1000);
    // A socket without the time-out still works; only a hung window would
    // then hold the caller longer.
    (void)::setsockopt(fd_, SOL_SOCKET, option, &tv, sizeof tv);
  }

 private:
  int fd_ = -1;
};

constexpr std::string_view kUnexpectedEof = "unexpected end of file";

}  // namespace

ca::ControlError no_window_error() {
  return ca::make_control_error(ca::ErrorCode::AppNotRunning, "No Orbel window with agent access is running.", true, std::nullopt,
                    "Ask the user to open Orbel, open a dataset and enable File ▸ Agent Access for this profile; "
                    "then call orbel_sessions again.");
}

ControlResult<std::vector<ca::DiscoveryRecord>> discover_instances(const AdapterConfig& config) {
  auto runtime = ca::runtime_dir();
  if (!runtime)
    return std::unexpected(
        ca::make_control_error(ca::ErrorCode::Internal, "runtime directory: " + ca::bare_message(runtime.error()), false));
  auto scanned = ca::scan_discovery_records(*runtime);
  if (!scanned) return std::unexpected(out_of_resources(scanned.error()));
  auto records = std::move(*scanned);
  std::erase_if(records, [&](const ca::DiscoveryRecord& r) {
    return std::ranges::find(r.profiles, config.profile) == r.profiles.end();
  });
  return records;
}

ControlResult<ca::DiscoveryRecord> find_session_instance(const AdapterConfig& config, std::string_view session_id) {
  constexpr std::string_view kPrefix = "ses_";
  std::string_view rest = session_id.starts_with(kPrefix) ? session_id.substr(kPrefix.size()) : std::string_view();
  const auto last = rest.rfind('_');
  if (!session_id.starts_with(kPrefix) || last == std::string_view::npos)
    return std::unexpected(ca::make_control_error(ca::ErrorCode::NoSession, fmt::format("`{}` is not a session_id", session_id),
                                      false, "session_id", "Call orbel_sessions for current session IDs."));
  const std::string_view instance = rest.substr(0, last);
  auto records = discover_instances(config);
  if (!records) return std::unexpected(std::move(records).error());
  if (records->empty()) return std::unexpected(no_window_error());
  for (auto& r : *records)
    if (r.instance_id == instance) return std::move(r);
  return std::unexpected(ca::make_control_error(ca::ErrorCode::HandleExpired, "the Orbel window that issued this session is gone",
                                    false, "session_id", "Call orbel_sessions and pick a current session."));
}

ControlResult<json::Value> connect_instance(const AdapterConfig& config, const ca::DiscoveryRecord& record,
                                            std::string_view tool, const json::Value& args,
                                            const ClientTimeouts& timeouts) {
  // Measured before connecting, so an oversized call costs the window nothing.
  const std::string request_body = ca::encode_body(ca::WireRequest{1, std::string(tool), args});
  if (request_body.size() > ca::kRequestFrameLimit) return std::unexpected(request_too_large(request_body.size()));
  Socket socket;
  if (auto c = socket.connect(record.endpoint); !c)
    return std::unexpected(c.error().exhausted ? out_of_resources(c.error().text) : no_answer(record, c.error().text));
  socket.set_timeout(SO_RCVTIMEO, timeouts.receive);
  socket.set_timeout(SO_SNDTIMEO, timeouts.send);

  // The credential goes only to a process of our own user: the endpoint's
  // folder is private, but the check costs nothing and does not depend on it.
  auto uid = ca::peer_uid(socket.fd());
  if (!uid) return std::unexpected(no_answer(record, ca::bare_message(uid.error())));
  if (*uid != static_cast<unsigned>(::getuid())) return std::unexpected(no_answer(record, "peer belongs to another user"));

  auto credential = ca::read_credential(config.profile);
  if (!credential)
    return std::unexpected(ca::make_control_error(
        ca::ErrorCode::AccessDenied,
        fmt::format("no credential for profile `{}`: {}", config.profile, ca::bare_message(credential.error())), false,
        std::nullopt, "Enable agent access for this profile in Orbel (File ▸ Agent Access)."));

  ca::Hello hello{ca::kIpcVersion, ca::kApiMajor, config.profile, std::move(*credential), config.client};
  if (auto st = ca::send_record(socket.fd(), hello); !st)
    return std::unexpected(no_answer(record, ca::bare_message(st.error())));

  auto reply = ca::receive_record<ca::HelloReply>(socket.fd(), ca::kHelloReplyFrameLimit);
  if (!reply) return std::unexpected(no_answer(record, ca::bare_message(reply.error())));
  if (!*reply) return std::unexpected(no_answer(record, kUnexpectedEof));
  if (!(*reply)->ok) {
    if ((*reply)->error) return std::unexpected(std::move(*(*reply)->error));
    return std::unexpected(ca::make_control_error(ca::ErrorCode::AccessDenied, "refused", false));
  }
  if ((*reply)->instance_id != record.instance_id || (*reply)->process_start_unix != record.process_start_unix)
    return std::unexpected(ca::make_control_error(ca::ErrorCode::HandleExpired,
                                      "a different Orbel instance answers at this endpoint (stale record)", false));

  if (auto st = ca::write_frame(socket.fd(), request_body); !st)
    return std::unexpected(ipc_error(ca::bare_message(st.error())));
  auto response = ca::receive_record<ca::IpcResponse>(socket.fd(), ca::kResponseFrameLimit);
  if (!response) return std::unexpected(ipc_error(ca::bare_message(response.error())));
  if (!*response) return std::unexpected(ipc_error(kUnexpectedEof));
  return std::move((*response)->envelope);
}

}  // namespace orbel::mcp
