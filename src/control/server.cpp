#include "control/server.hpp"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include "analysis/result.hpp"
#include "control/connection.hpp"
#include "control_api/agent_files.hpp"
#include "control_api/envelope.hpp"
#include "core/folders.hpp"
#include "core/log.hpp"

namespace orbel::control {

namespace fs = std::filesystem;
namespace ca = control_api;

namespace {

// sun_path holds 108 bytes; the limit leaves room and is the same everywhere.
constexpr std::size_t kMaxSocketPathBytes = 100;

core::CoreError last_io() { return core::CoreError::io(core::SystemError::last()); }

bool fill_address(const fs::path& path, sockaddr_un& addr) {
  const std::string& text = path.native();
  if (text.size() >= sizeof addr.sun_path) return false;
  addr = {};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, text.data(), text.size());
  return true;
}

// Whether something accepts connections at the path. The probe is closed at
// once: a live instance sees a connection end before its Hello.
bool accepts_connections(const fs::path& path) {
  sockaddr_un addr{};
  if (!fill_address(path, addr)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  ::close(fd);
  return rc == 0;
}

// Leftovers of instances that died. Only listed records count (their file
// name, id and endpoint agree, the endpoint inside this folder); the socket
// file goes only when it is a socket, never whatever else sits at that name.
void sweep_stale(const fs::path& runtime) {
  for (const auto& record : ca::list_discovery_records(runtime)) {
    const fs::path endpoint = ca::instance_socket_path(runtime, record.instance_id);
    if (accepts_connections(endpoint)) continue;
    ::unlink(ca::discovery_record_path(runtime, record.instance_id).c_str());
    struct stat st {};
    if (::lstat(endpoint.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(endpoint.c_str());
  }
}

void sleep_unless_stopped(const std::atomic<bool>& stop, std::chrono::milliseconds total) {
  const auto step = std::chrono::milliseconds(20);
  for (auto slept = std::chrono::milliseconds(0); slept < total && !stop.load(); slept += step)
    std::this_thread::sleep_for(step);
}

void connection_thread(int socket, std::shared_ptr<const ServerConfig> context,
                       std::shared_ptr<const std::atomic<bool>> stop, std::shared_ptr<ConnectionRegistry> registry,
                       std::shared_ptr<std::atomic<std::size_t>> in_flight, std::uint64_t number,
                       std::chrono::steady_clock::time_point accepted_at) {
  name_this_thread("agent-ipc-conn");
  auto status = serve_connection(socket, std::move(context), std::move(stop),
                                 ConnectionSlot{number, accepted_at, registry, std::move(in_flight)});
  if (!status) core::log_debug(kServerLogTarget, "agent connection closed: {}", status.error().display());
  registry->remove(number);
}

// Refused connections still being read to their end, so that closing them
// never discards a Hello the client is sending: a socket closed with unread
// bytes resets the connection, and the client would read a reset rather than
// the refusal. Each is closed at its end of file, on an error, after
// kLingerFor, or at once when kMaxLingering are waiting already. Accept
// thread only.
class Lingering {
 public:
  static constexpr std::size_t kMaxLingering = 256;
  static constexpr auto kLingerFor = std::chrono::seconds(2);
  ~Lingering() {
    for (auto& e : entries_) ::close(e.socket);
  }
  void add(int socket) {
    if (entries_.size() >= kMaxLingering) {
      ::close(socket);
      return;
    }
    (void)::shutdown(socket, SHUT_WR);
    entries_.push_back({socket, std::chrono::steady_clock::now() + kLingerFor});
  }
  bool empty() const { return entries_.empty(); }
  // The poll entries after the listener's.
  void fill(std::vector<pollfd>& fds) const {
    for (auto& e : entries_) fds.push_back({e.socket, POLLIN, 0});
  }
  // Reads what arrived and closes the sockets that are done; `fds` as filled.
  void serve(const std::vector<pollfd>& fds, std::size_t first) {
    const auto now = std::chrono::steady_clock::now();
    std::vector<Entry> kept;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      auto& e = entries_[i];
      bool done = now >= e.until;
      if (!done && (fds[first + i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        char buffer[4096];
        const ssize_t n = ::recv(e.socket, buffer, sizeof buffer, MSG_DONTWAIT);
        done = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
      }
      if (done) ::close(e.socket);
      else kept.push_back(e);
    }
    entries_ = std::move(kept);
  }

 private:
  struct Entry {
    int socket;
    std::chrono::steady_clock::time_point until;
  };
  std::vector<Entry> entries_;
};

// A connection refused before it is served hears why; the reply is small
// enough for any socket's buffer, so the write does not block.
void refuse_at_accept(const ServerConfig& context, int socket, Lingering& lingering, ca::ControlError error) {
  {
    ConnectionWriter writer(socket);
    reject_hello(context, writer, std::move(error));
    writer.socket = -1;  // the lingering list closes it
  }
  lingering.add(socket);
}

void accept_loop(int listener, std::shared_ptr<const ServerConfig> context, std::shared_ptr<std::atomic<bool>> stop,
                 std::shared_ptr<ConnectionRegistry> registry) {
  name_this_thread("agent-ipc-accept");
  auto in_flight = std::make_shared<std::atomic<std::size_t>>(0);
  std::uint64_t counter = 0;
  Lingering lingering;
  std::vector<pollfd> fds;
  while (!stop->load()) {
    // Waiting in poll rather than sleeping after a would-block: the stop
    // flag is still seen within 100 ms, and a connection is taken the moment
    // it arrives.
    fds.assign(1, pollfd{listener, POLLIN, 0});
    lingering.fill(fds);
    int ready = ::poll(fds.data(), fds.size(), 100);
    if (!lingering.empty()) lingering.serve(fds, 1);
    if (ready <= 0 || (fds[0].revents & POLLIN) == 0) continue;  // time-out, a signal or only lingering sockets
    int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) continue;
      core::log_warn(kServerLogTarget, "agent access: accept failed: {}", core::SystemError::last().text());
      sleep_unless_stopped(*stop, std::chrono::milliseconds(500));
      continue;
    }
    if (int flags = ::fcntl(socket, F_GETFL); flags >= 0 && (flags & O_NONBLOCK))
      (void)::fcntl(socket, F_SETFL, flags & ~O_NONBLOCK);
    // Taken before the connection is counted, so whoever sees it counted
    // knows its Hello's time is running.
    const auto accepted_at = context->clock ? context->clock() : std::chrono::steady_clock::now();
    // Clients still owing their Hello give way first: the one waiting
    // longest, if it has stalled for the grace time, is closed for the
    // newcomer, so a crowd of stalled clients holds at most
    // max_pending_hellos places. Clients merely starting together are not
    // stalled: past the limits the newcomer is refused with the reason.
    const bool pending_full = registry->waiting() >= std::max<std::size_t>(context->max_pending_hellos, 1);
    const bool full = registry->size() >= context->max_connections;
    if ((pending_full || full) && !registry->evict_oldest_waiting(accepted_at - context->stall_grace)) {
      refuse_at_accept(
          *context, socket, lingering,
          full ? ca::make_control_error(ca::ErrorCode::ResourceLimit,
                                        fmt::format("too many agent connections ({} open)", context->max_connections),
                                        true, std::nullopt, "Close idle connections to this Orbel window and retry.")
               : ca::make_control_error(ca::ErrorCode::ResourceLimit,
                                        fmt::format("too many agent connections are starting at once ({} waiting "
                                                    "for their handshake)",
                                                    context->max_pending_hellos),
                                        true, std::nullopt, "Retry in a moment."));
      continue;
    }
    const std::uint64_t number = ++counter;
    int dup = ::fcntl(socket, F_DUPFD_CLOEXEC, 3);
    if (dup < 0) {
      // Without its duplicate a connection could be neither counted nor shut
      // down at stop: it is not served (the descriptors are exhausted anyway).
      ::close(socket);
      continue;
    }
    registry->insert(number, dup, accepted_at);
    try {
      std::thread(connection_thread, socket, context, stop, registry, in_flight, number, accepted_at).detach();
    } catch (const std::system_error&) {
      registry->remove(number);
      ::close(socket);
    }
  }
  ::close(listener);
}

}  // namespace

struct ServerHandle::State {
  std::string instance_id;
  fs::path socket_path;
  fs::path record_path;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<ConnectionRegistry> registry = std::make_shared<ConnectionRegistry>();
  std::thread accept_thread;
  bool stopped = false;
};

ConnectionRegistry::~ConnectionRegistry() {
  for (auto& [number, entry] : sockets_) ::close(entry.socket);
}

void ConnectionRegistry::insert(std::uint64_t number, int socket, std::chrono::steady_clock::time_point accepted_at) {
  int displaced = -1;
  {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = sockets_.try_emplace(number, Entry{socket, false, accepted_at});
    if (!inserted) displaced = std::exchange(it->second, Entry{socket, false, accepted_at}).socket;
  }
  if (displaced >= 0) ::close(displaced);
}

void ConnectionRegistry::remove(std::uint64_t number) {
  int fd = -1;
  {
    std::lock_guard lock(mutex_);
    auto it = sockets_.find(number);
    if (it == sockets_.end()) return;
    fd = it->second.socket;
    sockets_.erase(it);
  }
  ::close(fd);
}

bool ConnectionRegistry::admit(std::uint64_t number) {
  std::lock_guard lock(mutex_);
  auto it = sockets_.find(number);
  if (it == sockets_.end()) return false;
  it->second.admitted = true;
  return true;
}

bool ConnectionRegistry::evict_oldest_waiting(std::chrono::steady_clock::time_point accepted_by) {
  int fd = -1;
  {
    std::lock_guard lock(mutex_);
    // Numbers grow with each acceptance: the first waiting entry is the oldest.
    auto it = std::find_if(sockets_.begin(), sockets_.end(), [](const auto& e) { return !e.second.admitted; });
    if (it == sockets_.end() || it->second.accepted_at > accepted_by) return false;
    fd = it->second.socket;
    sockets_.erase(it);
  }
  // Only its reading side is shut: bytes already sent are still read, so a
  // client whose Hello had arrived whole hears a refusal from its own thread
  // (admit fails), and one that had not is closed on at the end of them.
  ::shutdown(fd, SHUT_RD);
  ::close(fd);
  return true;
}

void ConnectionRegistry::shut_all() {
  std::map<std::uint64_t, Entry> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(sockets_);
  }
  for (auto& [number, entry] : taken) {
    ::shutdown(entry.socket, SHUT_RDWR);
    ::close(entry.socket);
  }
}

std::size_t ConnectionRegistry::size() const {
  std::lock_guard lock(mutex_);
  return sockets_.size();
}

std::size_t ConnectionRegistry::waiting() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(sockets_.begin(), sockets_.end(), [](const auto& e) { return !e.second.admitted; }));
}

ServerHandle::ServerHandle(std::unique_ptr<State> state) : state_(std::move(state)) {}
ServerHandle::ServerHandle(ServerHandle&&) noexcept = default;
ServerHandle& ServerHandle::operator=(ServerHandle&& other) noexcept {
  if (this != &other) {
    stop_server(*this);
    state_ = std::move(other.state_);
  }
  return *this;
}
ServerHandle::~ServerHandle() { stop_server(*this); }

const fs::path& ServerHandle::socket_path() const { return state_->socket_path; }
const fs::path& ServerHandle::record_path() const { return state_->record_path; }
const std::string& ServerHandle::instance_id() const { return state_->instance_id; }
bool ServerHandle::listening() const { return state_ && !state_->stopped; }
std::size_t ServerHandle::open_connections() const { return state_ ? state_->registry->size() : 0; }

core::Result<ServerHandle> start_server(ServerConfig config) {
  // The id names files: nothing but its own 16 hex digits may reach a path.
  if (!ca::is_instance_id(config.instance_id))
    return std::unexpected(core::CoreError::validation(
        fmt::format("instance id `{}` is not 16 lower-case hexadecimal digits", config.instance_id)));
  if (config.build_version.empty()) config.build_version = std::string(analysis::kOrbelVersion);

  auto runtime = ca::runtime_dir();
  if (!runtime) return std::unexpected(std::move(runtime).error());
  if (auto st = core::ensure_private_dir(ca::instances_dir(*runtime)); !st) return std::unexpected(std::move(st).error());

  sweep_stale(*runtime);

  auto state = std::make_unique<ServerHandle::State>();
  state->instance_id = config.instance_id;
  state->socket_path = ca::instance_socket_path(*runtime, config.instance_id);
  state->record_path = ca::discovery_record_path(*runtime, config.instance_id);
  const fs::path& socket_path = state->socket_path;
  if (socket_path.native().size() > kMaxSocketPathBytes)
    return std::unexpected(core::CoreError::io(core::SystemError::with_text(
        ENAMETOOLONG, fmt::format("socket path {} is too long for a Unix socket; set ORBEL_AGENT_RUNTIME_DIR",
                                  core::path_text(socket_path)))));

  ::unlink(socket_path.c_str());
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return std::unexpected(last_io());
  // Nothing of a failed start stays behind: the socket and the record are ours.
  auto fail = [&](core::CoreError error, bool bound) -> core::Result<ServerHandle> {
    ::close(listener);
    if (bound) ::unlink(socket_path.c_str());
    return std::unexpected(std::move(error));
  };
  sockaddr_un addr{};
  fill_address(socket_path, addr);
  if (::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return fail(last_io(), false);
  if (::listen(listener, SOMAXCONN) != 0) return fail(last_io(), true);
  int rc;
  do {
    rc = ::chmod(socket_path.c_str(), 0600);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return fail(last_io(), true);
  if (int flags = ::fcntl(listener, F_GETFL); flags < 0 || ::fcntl(listener, F_SETFL, flags | O_NONBLOCK) != 0)
    return fail(last_io(), true);

  ca::DiscoveryRecord record;
  record.instance_id = config.instance_id;
  record.pid = static_cast<std::uint32_t>(::getpid());
  record.process_start_unix = config.process_start_unix;
  record.endpoint = socket_path.native();
  record.host = config.host;
  record.build_version = config.build_version;
  record.api_version = std::string(ca::kApiVersion);
  record.ipc_version = ca::kIpcVersion;
  if (config.profiles) record.profiles = config.profiles->names();
  if (auto st = ca::write_private_file_atomic(state->record_path, ca::discovery_record_text(record)); !st)
    return fail(std::move(st).error(), true);

  auto context = std::make_shared<const ServerConfig>(std::move(config));
  try {
    state->accept_thread = std::thread(accept_loop, listener, context, state->stop, state->registry);
  } catch (const std::system_error& e) {
    ::unlink(state->record_path.c_str());
    return fail(core::CoreError::io(core::SystemError::from_code(e.code().value())), true);
  }
  core::log_info(kServerLogTarget, "agent access listening on {}", core::path_text(socket_path));
  return ServerHandle(std::move(state));
}

void stop_server(ServerHandle& handle) {
  auto* state = handle.state_.get();
  if (!state || state->stopped) return;
  state->stop->store(true);
  state->registry->shut_all();
  if (state->accept_thread.joinable()) state->accept_thread.join();
  ::unlink(state->record_path.c_str());
  ::unlink(state->socket_path.c_str());
  state->stopped = true;
}

}  // namespace orbel::control
