#include "control/connection.hpp"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include "analysis/result.hpp"
#include "control/read_snapshot.hpp"
#include "control/service.hpp"
#include "control_api/agent_files.hpp"
#include "control_api/envelope.hpp"
#include "control_api/wire_records.hpp"
#include "core/log.hpp"

namespace orbel::control {

namespace ca = control_api;

namespace {

// Closes a descriptor on scope exit.
struct FdGuard {
  explicit FdGuard(int fd) : fd(fd) {}
  int fd = -1;
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
};

core::Result<int> duplicate(int socket) {
  int fd = ::fcntl(socket, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return std::unexpected(core::CoreError::io(core::SystemError::last()));
  return fd;
}

using Clock = std::chrono::steady_clock;

Clock::time_point now_of(const ServerConfig& context) { return context.clock ? context.clock() : Clock::now(); }

// Deadlines of one frame: it must be whole by `whole_by`, and once its first
// byte is in, within `whole_within` of that (none: no second limit).
struct FrameDeadline {
  Clock::time_point whole_by;
  std::optional<std::chrono::milliseconds> whole_within;
};

// One frame, read as its bytes arrive and never past its end; none when the
// stream ends cleanly before a frame (inside its header included). Bytes
// already waiting are always taken; a deadline counts when the connection
// has none, and once passed it is the limit error "{what} not received in
// time". Waits are cut into slices, so a clock that jumps is seen within one.
core::Result<std::optional<std::string>> read_frame_by(const ServerConfig& context, int socket, std::uint64_t limit,
                                                      FrameDeadline deadline, std::string_view what) {
  constexpr auto kSlice = std::chrono::milliseconds(200);
  ca::FrameAssembler frame(limit);
  Clock::time_point until = deadline.whole_by;
  char buffer[64 * 1024];
  for (;;) {
    pollfd pfd{socket, POLLIN, 0};
    int ready = ::poll(&pfd, 1, 0);
    if (ready == 0) {
      const auto now = now_of(context);
      if (now >= until) return std::unexpected(core::CoreError::limit(fmt::format("{} not received in time", what)));
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
      ready = ::poll(&pfd, 1, static_cast<int>(std::min(left, std::chrono::milliseconds(kSlice)).count()));
    }
    if (ready < 0 && errno != EINTR) return std::unexpected(core::CoreError::io(core::SystemError::last()));
    if (ready <= 0) continue;
    const ssize_t n = ::read(socket, buffer, std::min(sizeof buffer, frame.wanted()));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return std::unexpected(core::CoreError::io(core::SystemError::last()));
    if (n == 0) {
      if (!frame.header_complete()) return std::optional<std::string>();  // a clean end between frames
      return std::unexpected(core::CoreError::message("unexpected end of file"));
    }
    const bool first = !frame.started();
    if (auto st = frame.feed(std::string_view(buffer, static_cast<std::size_t>(n))); !st)
      return std::unexpected(std::move(st).error());
    if (first && deadline.whole_within) until = std::min(until, now_of(context) + *deadline.whole_within);
    if (frame.complete()) return std::optional<std::string>(frame.take());
  }
}

std::string_view build_version_of(const ServerConfig& context) {
  return context.build_version.empty() ? std::string_view(analysis::kOrbelVersion)
                                       : std::string_view(context.build_version);
}

ca::HelloReply hello_reply(const ServerConfig& context, std::optional<ca::ControlError> error) {
  ca::HelloReply reply;
  reply.ok = !error;
  reply.instance_id = context.instance_id;
  reply.process_start_unix = context.process_start_unix;
  reply.build_version = std::string(build_version_of(context));
  reply.api_version = std::string(ca::kApiVersion);
  reply.ipc_version = ca::kIpcVersion;
  reply.error = std::move(error);
  return reply;
}

core::Status send_locked(ConnectionWriter& writer, std::string_view body) {
  std::lock_guard lock(writer.mutex);
  return ca::write_frame(writer.socket, body);
}

ca::ControlError incompatible_adapter(const ca::Hello& hello) {
  return ca::make_control_error(ca::ErrorCode::UnsupportedCapability,
                       fmt::format("incompatible adapter (ipc {} api {}; this Orbel speaks ipc {} api {})",
                                   hello.ipc_version, hello.api_major, ca::kIpcVersion, ca::kApiVersion),
                       false, std::nullopt, "Use the orbel-mcp shipped with this Orbel build (see orbel-mcp doctor).");
}

ca::ControlError not_ready() {
  return ca::make_control_error(ca::ErrorCode::NotReady, "Orbel did not answer in time (busy or closing)", true, std::nullopt,
                       "Retry with the same operation_id; it will not repeat work.");
}

ca::ControlError malformed_request(const core::CoreError& error) {
  return ca::make_control_error(ca::ErrorCode::InvalidArgument,
                                fmt::format("malformed request: {}", ca::bare_message(error)), false, std::string());
}

json::Value failure(std::string_view request_id, ca::ControlError error) {
  return ca::envelope_to_value(ca::error_envelope(request_id, {}, std::move(error)));
}

std::string_view form_name(json::ErrorForm form) {
  switch (form) {
    case json::ErrorForm::UnknownField: return "unknown field";
    case json::ErrorForm::UnknownVariant: return "unknown variant";
    case json::ErrorForm::MissingField: return "missing field";
    case json::ErrorForm::DuplicateField: return "duplicate field";
    case json::ErrorForm::InvalidType: return "invalid type";
    case json::ErrorForm::InvalidValue: return "invalid value";
    case json::ErrorForm::InvalidLength: return "invalid length";
    case json::ErrorForm::Syntax: break;
  }
  return "syntax error";
}

// A Hello that does not decode, described by the fault's kind and position
// only: the reader's message may quote the body, credential bytes included.
core::CoreError undecodable_hello(const json::JsonError& error) {
  return core::CoreError::format(
      fmt::format("undecodable Hello: {} at line {} column {}", form_name(error.form()), error.line, error.column));
}

// Runs the job on a detached reply thread, after `first` (which answers the
// call there) when given; false when no thread could be started.
bool start_reply_thread(ReplyJob& job, std::function<void()> first = {}) {
  try {
    std::thread([job = std::move(job), first = std::move(first)]() mutable {
      name_this_thread(first ? "agent-ipc-read" : "agent-ipc-reply");
      if (first) first();
      reply_worker(std::move(job));
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

ca::ControlError profile_refused(std::string_view profile) {
  return ca::make_control_error(ca::ErrorCode::AccessDenied,
                       fmt::format("profile `{}` is not enabled or its credential does not match", profile), false,
                       std::nullopt, "Enable this profile in Orbel (File ▸ Agent Access) and reconnect.");
}

ConnectionWriter::~ConnectionWriter() {
  if (socket >= 0) ::close(socket);
}

void name_this_thread(std::string_view name) {
  char buf[16] = {};
  name.copy(buf, sizeof buf - 1);
  ::pthread_setname_np(::pthread_self(), buf);
}

void reject_hello(const ServerConfig& context, ConnectionWriter& writer, ca::ControlError error) {
  (void)send_locked(writer, ca::encode_body(hello_reply(context, std::move(error))));
}

void write_response(ConnectionWriter& writer, std::uint64_t wire_id, const json::Value& envelope) {
  ca::IpcResponse response{wire_id, envelope};
  std::string body = ca::encode_body(response);
  if (body.size() > ca::kResponseFrameLimit) {
    body = ca::encode_body(ca::IpcResponse{
        wire_id, failure("", ca::make_control_error(ca::ErrorCode::ResourceLimit, "response exceeds the IPC frame limit", true))});
  }
  (void)send_locked(writer, body);
}

void reply_worker(ReplyJob job) {
  auto [value, end] = job.reply.receive_for(job.wait);
  // A late answer is lost with the channel: the receiver goes before the write.
  job.reply = {};
  if (value)
    write_response(*job.writer, job.wire_id, *value);
  else
    write_response(*job.writer, job.wire_id, failure(job.request_id, not_ready()));
  job.in_flight->fetch_sub(1);
  if (job.window_in_flight) job.window_in_flight->fetch_sub(1);
}

core::Status serve_connection(int socket, std::shared_ptr<const ServerConfig> context,
                              std::shared_ptr<const std::atomic<bool>> stop, ConnectionSlot slot) {
  FdGuard accepted{socket};
  const auto hello_by = slot.accepted_at + context->hello_timeout;
  auto read_fd = duplicate(socket);
  if (!read_fd) return std::unexpected(std::move(read_fd).error());
  FdGuard reading{*read_fd};
  auto write_fd = duplicate(socket);
  if (!write_fd) return std::unexpected(std::move(write_fd).error());
  auto writer = std::make_shared<ConnectionWriter>(*write_fd);


  // The peer is checked before a byte of it is read.
  auto uid = ca::peer_uid(socket);
  if (!uid) return std::unexpected(std::move(uid).error());
  if (*uid != static_cast<unsigned>(::getuid())) {
    reject_hello(*context, *writer,
                 ca::make_control_error(ca::ErrorCode::AccessDenied, "peer belongs to another user", false));
    return {};
  }

  auto body = read_frame_by(*context, reading.fd, ca::kHelloFrameLimit, {hello_by, std::nullopt}, "Hello");
  if (!body) return std::unexpected(std::move(body).error());
  if (!*body) return {};
  auto hello = json::read<ca::Hello>(**body);
  if (!hello) return std::unexpected(undecodable_hello(hello.error()));
  body->reset();

  if (hello->ipc_version != ca::kIpcVersion || hello->api_major != ca::kApiMajor) {
    reject_hello(*context, *writer, incompatible_adapter(*hello));
    return {};
  }
  ProfileEntry entry = context->profiles ? context->profiles->find(hello->profile) : nullptr;
  // The key file is read again at every handshake: a credential replaced
  // while the window runs counts at once.
  const bool admitted =
      entry && entry->enabled && ca::credential_matches(ca::read_credential(hello->profile), hello->credential);
  if (!admitted) {
    reject_hello(*context, *writer, profile_refused(hello->profile));
    return {};
  }
  const std::string profile_name = hello->profile;
  const std::string client = std::move(hello->client);
  hello->credential.assign(hello->credential.size(), '\0');  // not kept for the connection's life

  // Idle time counts from the end of the last frame read (here the Hello).
  auto frame_end = now_of(*context);
  // Admitted before the client hears so: from then on it never counts as
  // waiting for its Hello, so a newcomer cannot close it in its place.
  if (slot.registry && !slot.registry->admit(slot.number)) {
    // Evicted to make room while its Hello was on its way: it hears why.
    reject_hello(*context, *writer,
                 ca::make_control_error(ca::ErrorCode::ResourceLimit,
                                        fmt::format("too many agent connections were starting at once ({} at most "
                                                    "waiting for their handshake)",
                                                    context->max_pending_hellos),
                                        true, std::nullopt, "Retry in a moment."));
    return {};
  }
  if (auto st = send_locked(*writer, ca::encode_body(hello_reply(*context, std::nullopt))); !st) return st;
  auto window_in_flight = slot.in_flight ? slot.in_flight : std::make_shared<std::atomic<std::size_t>>(0);

  const std::string prefix = context->instance_id.substr(0, 8);
  auto in_flight = std::make_shared<std::atomic<std::size_t>>(0);
  std::uint64_t counter = 0;
  for (;;) {
    if (counter > 0 && stop->load()) break;
    auto frame = read_frame_by(*context, reading.fd, ca::kRequestFrameLimit,
                               {frame_end + context->idle_timeout, context->request_timeout}, "request");
    frame_end = now_of(*context);
    if (!frame) {
      core::log_debug(kServerLogTarget, "agent connection: {}", frame.error().display());
      break;
    }
    if (!*frame) break;
    ++counter;
    std::string request_id = fmt::format("req_{}_{}", prefix, counter);
    auto request = ca::decode_body<ca::WireRequest>(**frame);
    frame->reset();
    if (!request) {
      write_response(*writer, 0, failure(request_id, malformed_request(request.error())));
      continue;
    }
    if (in_flight->load() >= kMaxInFlight) {
      write_response(*writer, request->id,
                     failure(request_id, ca::make_control_error(ca::ErrorCode::ResourceLimit, "too many requests in flight",
                                                                true, std::nullopt, "Wait for earlier calls to return.")));
      continue;
    }
    // The window's own share: every connection together stays under it. The
    // place is taken before the call is queued, so two connections cannot
    // both pass at the last free place.
    if (window_in_flight->fetch_add(1) >= context->max_in_flight) {
      window_in_flight->fetch_sub(1);
      write_response(*writer, request->id,
                     failure(request_id, ca::make_control_error(
                                             ca::ErrorCode::ResourceLimit,
                                             fmt::format("too many requests in flight in this Orbel window ({} at most)",
                                                         context->max_in_flight),
                                             true, std::nullopt, "Wait for earlier calls to return.")));
      continue;
    }
    auto [reply_tx, reply_rx] = core::make_reply_channel<json::Value>();
    AgentCall call{std::move(reply_tx), request_id,   std::move(request->tool), client,
                   std::move(request->args), profile_name, entry};
    // A read-only call is answered from the window's latest snapshot on the
    // reply thread while nothing queued before it waits for the window.
    std::shared_ptr<const ReadSnapshot> snapshot;
    if (context->reads && answered_from_snapshot(call.tool)) snapshot = context->reads->current();
    std::function<void()> first;
    if (snapshot) {
      if (context->reads->note_client(agent_text_for_people(client)) && context->wake) context->wake();
      first = [snapshot, call = std::make_shared<AgentCall>(std::move(call))]() mutable {
        serve_read(*snapshot, std::move(*call));
      };
    } else {
      if (context->reads) {
        context->reads->queued();
        call.counted = true;
      }
      if (!context->calls.send(std::move(call))) {
        if (context->reads) context->reads->unqueued();
        window_in_flight->fetch_sub(1);
        break;
      }
      if (context->wake) context->wake();
    }
    in_flight->fetch_add(1);
    ReplyJob job{std::move(reply_rx), request_id, writer, in_flight, window_in_flight, request->id, context->reply_wait};
    if (!start_reply_thread(job, std::move(first))) {
      // The call is queued already; with no thread to wait for it, its share
      // of the limit comes back now and the client hears at once, so the
      // connection does not stay at the limit for ever.
      in_flight->fetch_sub(1);
      window_in_flight->fetch_sub(1);
      write_response(*writer, request->id, failure(request_id, not_ready()));
    }
  }
  return {};
}

}  // namespace orbel::control
