#include "mcp/control_client.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <utility>

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include "control_api/profile.hpp"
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
  // Hands the descriptor over; the socket no longer closes it.
  int release() { return std::exchange(fd_, -1); }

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

std::string seconds_text(std::chrono::milliseconds wait) {
  return fmt::format("{:g}", std::chrono::duration<double>(wait).count());
}

// The window did not answer in time: a live window that is busy, not one
// that is gone.
ca::ControlError no_answer_in_time(std::chrono::milliseconds wait) {
  return ca::make_control_error(
      ca::ErrorCode::NotReady, fmt::format("Orbel did not answer within {} s", seconds_text(wait)), true, std::nullopt,
      "Orbel is running but busy (a large dataset, a long frame or a modal dialog); retry in a moment, or ask the "
      "user whether the window responds. A call with an operation_id is never repeated.");
}

// A window that accepted the connection and then ended it (or spoke out of
// turn) is running: the caller may retry, the window is not gone.
ca::ControlError handshake_broken(const ca::DiscoveryRecord& record, std::string_view why) {
  return ca::make_control_error(
      ca::ErrorCode::NotReady,
      fmt::format("Orbel instance {} is running but ended the handshake: {}", record.instance_id, why), true,
      std::nullopt, "Retry in a moment; if it keeps failing, run orbel-mcp doctor.");
}

ca::ControlError dropped(const ca::DiscoveryRecord& record, std::string_view why) {
  return ca::make_control_error(
      ca::ErrorCode::NotReady,
      fmt::format("Orbel instance {} closed the connection before answering: {}", record.instance_id, why), true,
      std::nullopt, "Retry the call; a call with an operation_id is never repeated.");
}

bool timed_out(const core::CoreError& error) {
  const std::string text = ca::bare_message(error);
  return text == system_text(EAGAIN) || text == system_text(EWOULDBLOCK);
}

// ---- kept connections ---------------------------------------------------------
//
// Each window is reached over a few kept connections, each carrying up to
// kCallsPerLink calls at once (the window's own limit per connection): one
// reader thread per connection hands each response to the call that waits for
// its wire id. A window thus sees a handful of connections from one adapter
// however many calls the agent has in flight, and a burst of calls never
// crowds its connection limit.

constexpr std::size_t kCallsPerLink = 16;
constexpr std::size_t kLinksPerWindow = 4;

struct Waiting {
  std::condition_variable answered;
  std::optional<ControlResult<json::Value>> result;
};

struct Link {
  explicit Link(int fd) : fd(fd) {}
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;
  ~Link() { ::close(fd); }
  const int fd;
  std::mutex write_mutex;
  // Guarded by the window's mutex.
  std::map<std::uint64_t, std::shared_ptr<Waiting>> waiting;
  std::uint64_t next_id = 1;
  bool dead = false;
};

// The connections of one window for one profile and client text.
struct Window {
  std::mutex mutex;
  std::condition_variable place_freed;
  std::vector<std::shared_ptr<Link>> links;
  std::size_t opening = 0;
};

// Ends a link: every call waiting on it hears `error`; the window forgets it.
// Under the window's mutex.
void end_link_locked(Window& window, Link& link, const ca::ControlError& error) {
  if (!link.dead) {
    link.dead = true;
    ::shutdown(link.fd, SHUT_RDWR);
  }
  for (auto& [id, waiting] : link.waiting) {
    waiting->result = std::unexpected(error);
    waiting->answered.notify_all();
  }
  link.waiting.clear();
  std::erase_if(window.links, [&](const std::shared_ptr<Link>& l) { return l.get() == &link; });
  window.place_freed.notify_all();
}

// A link whose peer has hung up, seen before its reader has noticed.
bool hung_up(const Link& link) {
  pollfd pfd{link.fd, POLLRDHUP, 0};
  return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void read_responses(std::shared_ptr<Window> window, std::shared_ptr<Link> link, ca::DiscoveryRecord record) {
  for (;;) {
    auto response = ca::receive_record<ca::IpcResponse>(link->fd, ca::kResponseFrameLimit);
    std::lock_guard lock(window->mutex);
    if (!response || !*response) {
      // Out of step or closed: nothing more can be read on this link.
      const std::string why = response ? std::string(kUnexpectedEof) : ca::bare_message(response.error());
      end_link_locked(*window, *link, why == kUnexpectedEof ? dropped(record, why) : ipc_error(why));
      return;
    }
    auto it = link->waiting.find((*response)->id);
    if (it == link->waiting.end()) continue;  // its caller gave up waiting
    it->second->result = std::move((*response)->envelope);
    it->second->answered.notify_all();
    link->waiting.erase(it);
    window->place_freed.notify_all();
  }
}

// Connects and shakes hands; the credential goes only to a process of our
// own user.
ControlResult<std::shared_ptr<Link>> open_link(const AdapterConfig& config, const ca::DiscoveryRecord& record,
                                               const ClientTimeouts& timeouts) {
  Socket socket;
  if (auto c = socket.connect(record.endpoint); !c)
    return std::unexpected(c.error().exhausted ? out_of_resources(c.error().text) : no_answer(record, c.error().text));
  socket.set_timeout(SO_RCVTIMEO, timeouts.receive);
  socket.set_timeout(SO_SNDTIMEO, timeouts.send);

  // The endpoint's folder is private, but the check costs nothing and does
  // not depend on it.
  auto uid = ca::peer_uid(socket.fd());
  if (!uid) return std::unexpected(no_answer(record, ca::bare_message(uid.error())));
  if (*uid != static_cast<unsigned>(::getuid())) return std::unexpected(no_answer(record, "peer belongs to another user"));

  // A key others may read (or put in place) is not presented: whoever read
  // it could act as this profile, so it counts as exposed until the user
  // makes it private.
  if (auto exposed = ca::credential_exposure_for_agents(config.profile)) {
    // The fix is the exposure's own chmod command, its last words.
    const std::string fix = exposed->substr(exposed->rfind("; run ") + 6);
    return std::unexpected(ca::make_control_error(
        ca::ErrorCode::AccessDenied, fmt::format("orbel-mcp does not use this credential: {}", *exposed), false,
        std::nullopt,
        fmt::format("Ask the user to run {} (`orbel-mcp doctor` shows the folder), or to switch agent access off "
                    "and on in Orbel for a new key, then retry.",
                    fix)));
  }
  auto credential = ca::read_credential(config.profile);
  if (!credential)
    return std::unexpected(ca::make_control_error(
        ca::ErrorCode::AccessDenied,
        fmt::format("no credential for profile `{}`: {}", config.profile, ca::bare_message(credential.error())), false,
        std::nullopt, "Enable agent access for this profile in Orbel (File ▸ Agent Access)."));

  ca::Hello hello{ca::kIpcVersion, ca::kApiMajor, config.profile, std::move(*credential), config.client};
  auto sent = ca::send_record(socket.fd(), hello);
  hello.credential.assign(hello.credential.size(), '\0');
  if (!sent) return std::unexpected(handshake_broken(record, ca::bare_message(sent.error())));

  auto reply = ca::receive_record<ca::HelloReply>(socket.fd(), ca::kHelloReplyFrameLimit);
  if (!reply) {
    if (timed_out(reply.error())) return std::unexpected(no_answer_in_time(timeouts.receive));
    return std::unexpected(handshake_broken(record, ca::bare_message(reply.error())));
  }
  if (!*reply) return std::unexpected(handshake_broken(record, kUnexpectedEof));
  if (!(*reply)->ok) {
    if ((*reply)->error) return std::unexpected(std::move(*(*reply)->error));
    return std::unexpected(ca::make_control_error(ca::ErrorCode::AccessDenied, "refused", false));
  }
  if ((*reply)->instance_id != record.instance_id || (*reply)->process_start_unix != record.process_start_unix)
    return std::unexpected(ca::make_control_error(ca::ErrorCode::HandleExpired,
                                                  "a different Orbel instance answers at this endpoint (stale record)",
                                                  false));
  // From here on the reader waits as long as the link lives; each call keeps
  // its own deadline.
  socket.set_timeout(SO_RCVTIMEO, std::chrono::milliseconds(0));
  return std::make_shared<Link>(socket.release());
}

struct Place {
  std::shared_ptr<Link> link;
  std::uint64_t id = 0;
  std::shared_ptr<Waiting> waiting;
};

// The window's refusal of a call it never ran because its own calls in
// flight are at their limit (other adapters share it): safe to send again.
bool refused_for_crowding(const json::Value& envelope) {
  const json::Value* error = envelope.find("error");
  if (!error || error->is_null()) return false;
  const json::Value* code = error->find("code");
  const json::Value* message = error->find("message");
  return code && code->as_string() && *code->as_string() == "RESOURCE_LIMIT" && message && message->as_string() &&
         message->as_string()->starts_with("too many requests in flight");
}

class Links {
 public:
  // One call; a call the window refused unrun for its crowd of calls in
  // flight is sent again after a pause, while its deadline allows.
  ControlResult<json::Value> call(const AdapterConfig& config, const ca::DiscoveryRecord& record,
                                  std::string_view tool, const json::Value& args, const ClientTimeouts& timeouts) {
    const auto deadline = std::chrono::steady_clock::now() + timeouts.receive;
    auto pause = std::chrono::milliseconds(10);
    for (;;) {
      auto answer = call_once(config, record, tool, args, timeouts, deadline);
      if (!answer || !refused_for_crowding(*answer)) return answer;
      if (std::chrono::steady_clock::now() + pause >= deadline) return answer;
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(500));
    }
  }

 private:
  ControlResult<json::Value> call_once(const AdapterConfig& config, const ca::DiscoveryRecord& record,
                                       std::string_view tool, const json::Value& args, const ClientTimeouts& timeouts,
                                       std::chrono::steady_clock::time_point deadline) {
    // Measured before connecting, so an oversized call costs the window
    // nothing; measured again with its wire id, whose digits count too.
    std::string body = ca::encode_body(ca::WireRequest{1, std::string(tool), args});
    if (body.size() > ca::kRequestFrameLimit) return std::unexpected(request_too_large(body.size()));
    auto window = window_of(config, record);
    auto place = take_place(window, config, record, timeouts, deadline);
    if (!place) return std::unexpected(std::move(place).error());
    if (place->id != 1) body = ca::encode_body(ca::WireRequest{place->id, std::string(tool), args});
    if (body.size() > ca::kRequestFrameLimit) {
      std::lock_guard lock(window->mutex);
      place->link->waiting.erase(place->id);
      window->place_freed.notify_all();
      return std::unexpected(request_too_large(body.size()));
    }
    core::Status written;
    {
      std::lock_guard lock(place->link->write_mutex);
      written = ca::write_frame(place->link->fd, body);
    }
    std::unique_lock lock(window->mutex);
    if (!written) {
      if (!place->waiting->result) end_link_locked(*window, *place->link, dropped(record, ca::bare_message(written.error())));
    }
    const bool answered = place->waiting->answered.wait_until(lock, deadline, [&] { return place->waiting->result.has_value(); });
    if (!answered) {
      place->link->waiting.erase(place->id);
      window->place_freed.notify_all();
      return std::unexpected(no_answer_in_time(timeouts.receive));
    }
    return std::move(*place->waiting->result);
  }

  std::shared_ptr<Window> window_of(const AdapterConfig& config, const ca::DiscoveryRecord& record) {
    std::string key = fmt::format("{}\n{}\n{}\n{}\n{}", record.endpoint, record.instance_id,
                                  record.process_start_unix, config.profile, config.client);
    std::lock_guard lock(mutex_);
    auto& slot = windows_[std::move(key)];
    if (!slot) slot = std::make_shared<Window>();
    return slot;
  }

  // A place for one call: on the least busy open link, on a new link when
  // every open one carries its full share, else the first place freed.
  static ControlResult<Place> take_place(const std::shared_ptr<Window>& window, const AdapterConfig& config,
                                         const ca::DiscoveryRecord& record, const ClientTimeouts& timeouts,
                                         std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(window->mutex);
    bool open_refused = false;
    for (;;) {
      for (auto& link : std::vector(window->links))
        if (hung_up(*link)) end_link_locked(*window, *link, dropped(record, kUnexpectedEof));
      std::shared_ptr<Link> best;
      for (auto& link : window->links)
        if (link->waiting.size() < kCallsPerLink && (!best || link->waiting.size() < best->waiting.size())) best = link;
      if (best) return reserve(best);
      if (!open_refused && window->links.size() + window->opening < kLinksPerWindow) {
        ++window->opening;
        lock.unlock();
        auto opened = open_link(config, record, timeouts);
        lock.lock();
        --window->opening;
        // Whoever waits may find a place on the new link, or open one itself.
        window->place_freed.notify_all();
        if (opened) {
          window->links.push_back(*opened);
          std::thread(read_responses, window, *opened, record).detach();
          return reserve(*opened);
        }
        // Refused while other links of ours are open (the window's
        // connection limit, say): wait for a place on those instead.
        if (window->links.empty() || !opened.error().retryable) return std::unexpected(std::move(opened).error());
        open_refused = true;
        continue;
      }
      if (window->place_freed.wait_until(lock, deadline) == std::cv_status::timeout)
        return std::unexpected(ca::make_control_error(
            ca::ErrorCode::ResourceLimit,
            fmt::format("all {} call places to Orbel instance {} stayed busy for {} s", kCallsPerLink * kLinksPerWindow,
                        record.instance_id, seconds_text(timeouts.receive)),
            true, std::nullopt, "Wait for calls in flight to return, then retry."));
    }
  }

  static Place reserve(const std::shared_ptr<Link>& link) {
    Place place{link, link->next_id++, std::make_shared<Waiting>()};
    link->waiting.emplace(place.id, place.waiting);
    return place;
  }

  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Window>> windows_;
};

// One set for the process, never destroyed: reader threads may outlive main.
Links& links() {
  static Links* all = new Links();
  return *all;
}

}  // namespace

ca::ControlError no_window_error() {
  return ca::make_control_error(ca::ErrorCode::AppNotRunning, "No Orbel window with agent access is running.", true, std::nullopt,
                    "Ask the user to open Orbel, open a dataset and enable File ▸ Agent Access for this profile; "
                    "then call orbel_sessions again.");
}

ca::ControlError no_window_error(std::string_view profile) {
  // A window keeps access off while its profile file is broken: the user's
  // remedy is the file, not starting Orbel.
  auto problem = ca::profile_file_problem_for_agents(profile);
  if (!problem) return no_window_error();
  return ca::make_control_error(
      ca::ErrorCode::AppNotRunning,
      fmt::format("Orbel keeps agent access off: the profile {} is broken ({})", ca::quoted_text(profile), *problem),
      true, std::nullopt,
      "Ask the user to fix the profile file (or to set agent access again in Orbel, File ▸ Agent Access, which "
      "saves it anew); then call orbel_sessions again.");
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
    return std::unexpected(ca::make_control_error(ca::ErrorCode::NoSession, fmt::format("{} is not a session_id", ca::quoted_text(session_id)),
                                      false, "session_id", "Call orbel_sessions for current session IDs."));
  const std::string_view instance = rest.substr(0, last);
  auto records = discover_instances(config);
  if (!records) return std::unexpected(std::move(records).error());
  if (records->empty()) return std::unexpected(no_window_error(config.profile));
  for (auto& r : *records)
    if (r.instance_id == instance) return std::move(r);
  return std::unexpected(ca::make_control_error(ca::ErrorCode::HandleExpired, "the Orbel window that issued this session is gone",
                                    false, "session_id", "Call orbel_sessions and pick a current session."));
}

ControlResult<json::Value> connect_instance(const AdapterConfig& config, const ca::DiscoveryRecord& record,
                                            std::string_view tool, const json::Value& args,
                                            const ClientTimeouts& timeouts) {
  return links().call(config, record, tool, args, timeouts);
}

}  // namespace orbel::mcp
