#include "mcp/jsonrpc_stdio.hpp"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "control_api/error.hpp"
#include "core/json/json.hpp"

namespace orbel::mcp {

namespace {

struct Line {
  std::string text;
  bool too_long = false;
};

// Lines of a descriptor; a line longer than the limit keeps none of its bytes,
// so memory stays bounded whatever the input holds.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  std::optional<Line> next() {
    Line line;
    for (;;) {
      if (pos_ == end_) {
        if (eof_) break;
        const ssize_t n = ::read(fd_, buffer_.get(), kChunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          eof_ = true;
          break;
        }
        pos_ = 0;
        end_ = static_cast<std::size_t>(n);
      }
      const char* start = buffer_.get() + pos_;
      const auto* lf = static_cast<const char*>(std::memchr(start, '\n', end_ - pos_));
      const std::size_t take = lf ? static_cast<std::size_t>(lf - start) : end_ - pos_;
      if (!line.too_long) {
        if (line.text.size() + take > kMaxLineBytes) {
          line.too_long = true;
          line.text.clear();
          line.text.shrink_to_fit();
        } else {
          line.text.append(start, take);
        }
      }
      pos_ += take;
      started_ = true;
      if (lf) {
        ++pos_;
        started_ = false;
        return finish(std::move(line));
      }
    }
    // A last line without its line feed still counts.
    if (started_) {
      started_ = false;
      return finish(std::move(line));
    }
    return std::nullopt;
  }

 private:
  static constexpr std::size_t kChunk = 64 * 1024;
  static Line finish(Line line) {
    if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    return line;
  }
  int fd_;
  std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kChunk);
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  bool started_ = false;
};

// A request's id: its value, and the bytes that answer it.
struct RpcId {
  json::Value value;
  std::string text;  // compact JSON
};

// A forwarded call waiting for a thread.
struct Queued {
  RpcId id;
  std::string key;
  std::function<RpcAnswer()> work;
  std::function<RpcAnswer(const control_api::ControlError&)> refuse;
  std::chrono::steady_clock::time_point since;
  std::size_t bytes = 0;
  std::string lane;  // the session it acts on (Dispatch::lane)
  bool edits = false;
};

// The calls of one session that the adapter let go (running or in the
// queue), and those that wait behind them in the order they came. Reads go
// together; an edit goes alone, after every call sent before it, and the
// calls sent after it wait for its answer.
struct Lane {
  std::size_t admitted = 0;
  bool editing = false;
  std::deque<Queued> waiting;

  bool admits(const Queued& job) const { return job.edits ? admitted == 0 : !editing; }
  void admit(const Queued& job) {
    ++admitted;
    editing = editing || job.edits;
  }
};

// Shared by the reader and every worker; outlives the serving call when
// workers are still running.
struct Output {
  explicit Output(int fd) : fd(fd) {}
  std::mutex mutex;
  int fd;
  bool failed = false;
  // Ids (as compact JSON) of forwarded calls in flight, and those of them the
  // client cancelled.
  std::set<std::string> in_flight;
  std::set<std::string> cancelled;

  // Forwarded calls running now, each on a thread of its own, and those
  // waiting for one of those threads, oldest first.
  std::size_t running = 0;
  std::deque<struct Queued> queue;
  // Sessions with calls let go or waiting, so that a read never overtakes
  // the edit sent before it; calls without a session are not held.
  std::map<std::string, Lane> lanes;
  std::size_t lane_waiting = 0;
  // Bytes of every call waiting, in `queue` or in `lanes`.
  std::size_t queued_bytes = 0;

  std::size_t waiting_locked() const { return queue.size() + lane_waiting; }
  // Under the lock, when a call of `lane` has ended: the calls of that
  // session it held back join the queue, as many as may go now.
  void release_lane_locked(const std::string& name, bool edited) {
    auto at = lanes.find(name);
    if (at == lanes.end()) return;
    Lane& lane = at->second;
    if (lane.admitted > 0) --lane.admitted;
    if (edited) lane.editing = false;
    while (!lane.waiting.empty() && lane.admits(lane.waiting.front())) {
      lane.admit(lane.waiting.front());
      queue.push_back(std::move(lane.waiting.front()));
      lane.waiting.pop_front();
      --lane_waiting;
    }
    if (lane.admitted == 0 && lane.waiting.empty()) lanes.erase(at);
  }

  // Under the lock: one whole line, flushed (the descriptor is unbuffered).
  void write_locked(std::string text) {
    if (failed) return;
    text += '\n';
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed = true;
        return;
      }
      done += static_cast<std::size_t>(n);
    }
  }
  void write(std::string text) {
    std::lock_guard lock(mutex);
    write_locked(std::move(text));
  }
  bool has_failed() {
    std::lock_guard lock(mutex);
    return failed;
  }
};

std::string id_key(const json::Value& id) {
  json::Writer w(json::Layout::Compact);
  w.value(id);
  return std::move(w.finish()).value_or(std::string());
}

// A request's id as the answer carries it (RpcId): the value, and for a
// number the bytes the client sent, so that an integer past what a float
// holds exactly (or past 64 bits) comes back unchanged.

RpcId id_of(const json::Value& value, std::string_view raw_number = {}) {
  return RpcId{value, value.is_number() && !raw_number.empty() ? std::string(raw_number) : id_key(value)};
}

// The end of the JSON value starting at `i` (the line already parsed whole,
// so only nesting and strings need following).
std::size_t skip_value(std::string_view text, std::size_t i) {
  int depth = 0;
  bool in_string = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') {
        in_string = false;
        if (depth == 0) return i + 1;
      }
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '{' || c == '[') ++depth;
    else if (c == '}' || c == ']') {
      if (depth == 0) return i;  // the end of the enclosing object
      if (--depth == 0) return i + 1;
    } else if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
      return i;
    }
  }
  return i;
}

// The bytes of the last top-level member named "id" of a parsed object line
// (the parser keeps the last of repeated keys too); empty when none.
std::string_view raw_id_member(std::string_view text) {
  auto skip_space = [&](std::size_t i) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    return i;
  };
  std::string_view found;
  std::size_t i = skip_space(0);
  if (i >= text.size() || text[i] != '{') return found;
  i = skip_space(i + 1);
  while (i < text.size() && text[i] == '"') {
    const std::size_t key_end = skip_value(text, i);
    auto key = json::parse(text.substr(i, key_end - i));
    i = skip_space(key_end);
    if (i >= text.size() || text[i] != ':') break;
    const std::size_t value_start = skip_space(i + 1);
    const std::size_t value_end = skip_value(text, value_start);
    if (key && key->as_string() && *key->as_string() == "id") found = text.substr(value_start, value_end - value_start);
    i = skip_space(value_end);
    if (i < text.size() && text[i] == ',') i = skip_space(i + 1);
    else break;
  }
  return found;
}

// One answer line's text, its members in the byte order a written object has
// ("error", "id", "jsonrpc", "result").
std::string response_text(const RpcId& id, const RpcAnswer& answer) {
  json::Value body;
  if (answer) {
    body = *answer;
  } else {
    json::Object error;
    error.set("code", json::Value(static_cast<std::int64_t>(answer.error().code)));
    error.set("message", json::Value(answer.error().message));
    body = json::Value(std::move(error));
  }
  const std::string written = id_key(body);
  if (answer) return R"({"id":)" + id.text + R"(,"jsonrpc":"2.0","result":)" + written + "}";
  return R"({"error":)" + written + R"(,"id":)" + id.text + R"(,"jsonrpc":"2.0"})";
}

std::string error_response(const RpcId& id, int code, std::string message) {
  return response_text(id, std::unexpected(RpcError{code, std::move(message)}));
}

const RpcId kNullId{json::Value(), "null"};

bool valid_id(const json::Value& id) { return id.as_string() != nullptr || id.is_number(); }

// The protocol version the initialize request asks for, or none when the
// message is not a well-formed initialize request.
std::optional<std::string> initialize_version(const json::Value& message, json::Value& id) {
  const json::Value* method = message.find("method");
  const json::Value* rpc_id = message.find("id");
  const json::Value* params = message.find("params");
  if (!method || !method->as_string() || *method->as_string() != "initialize") return std::nullopt;
  if (!rpc_id || !valid_id(*rpc_id) || !params || !params->as_object()) return std::nullopt;
  const json::Value* version = params->find("protocolVersion");
  if (!version || !version->as_string()) return std::nullopt;
  id = *rpc_id;
  return *version->as_string();
}

core::CoreError startup_error(std::string_view why) {
  return core::CoreError::message(std::string("MCP startup: ") + std::string(why));
}

control_api::ControlError queue_full(const StdioLimits& limits) {
  return control_api::make_control_error(
      control_api::ErrorCode::ResourceLimit,
      fmt::format("orbel-mcp has too many calls waiting already ({} calls at most, {} running)",
                  limits.max_queued_calls, limits.max_forwarded_calls),
      true, std::nullopt, "Wait for earlier answers before sending more calls, then retry this one.");
}

control_api::ControlError waited_too_long(const StdioLimits& limits) {
  return control_api::make_control_error(
      control_api::ErrorCode::ResourceLimit,
      fmt::format("the call waited {} s in orbel-mcp's queue and was not sent",
                  std::chrono::duration_cast<std::chrono::seconds>(limits.max_queue_wait).count()),
      true, std::nullopt, "Send fewer calls at once, then retry this one.");
}

// Runs `job`, then every queued call until the queue is empty; one such loop
// per running thread. Answers go out as each call ends.
void work_through(std::shared_ptr<Output> output, StdioLimits limits, Queued job) {
  for (;;) {
    bool skip = false;
    {
      std::lock_guard lock(output->mutex);
      skip = output->cancelled.contains(job.key);
    }
    std::optional<RpcAnswer> answer;
    if (!skip) {
      if (std::chrono::steady_clock::now() - job.since > limits.max_queue_wait) answer = job.refuse(waited_too_long(limits));
      else answer = job.work();
    }
    std::lock_guard lock(output->mutex);
    output->in_flight.erase(job.key);
    if (output->cancelled.erase(job.key) == 0 && answer) output->write_locked(response_text(job.id, *answer));
    output->release_lane_locked(job.lane, job.edits);
    // The reads an edit held back may go together: each beyond the one this
    // thread takes gets a thread of its own while the cap allows.
    while (output->queue.size() > 1 && output->running < limits.max_forwarded_calls) {
      // Held by a pointer so that a thread that cannot start leaves the call
      // here, to wait for this thread.
      auto next = std::make_shared<Queued>(std::move(output->queue.back()));
      output->queue.pop_back();
      try {
        std::thread([output, limits, next] { work_through(output, limits, std::move(*next)); }).detach();
        output->queued_bytes -= next->bytes;
        ++output->running;
      } catch (const std::system_error&) {
        output->queue.push_back(std::move(*next));
        break;
      }
    }
    if (output->queue.empty()) {
      --output->running;
      return;
    }
    job = std::move(output->queue.front());
    output->queue.pop_front();
    output->queued_bytes -= job.bytes;
  }
}

}  // namespace

core::Result<void> serve_stdio(const McpServer& server, int in_fd, int out_fd, StdioLimits limits) {
  LineReader reader(in_fd);
  auto output = std::make_shared<Output>(out_fd);

  // Start-up: the first message must be initialize.
  for (;;) {
    std::optional<Line> line = reader.next();
    if (!line) return std::unexpected(startup_error("the input ended before initialization"));
    if (!line->too_long && line->text.empty()) continue;
    if (line->too_long) return std::unexpected(startup_error("expected an initialize request"));
    auto message = json::parse(line->text);
    json::Value id;
    std::optional<std::string> version = message ? initialize_version(*message, id) : std::nullopt;
    if (!version) return std::unexpected(startup_error("expected an initialize request"));
    output->write(response_text(id_of(id, raw_id_member(line->text)), server_info(negotiated_protocol_version(*version))));
    break;
  }

  while (!output->has_failed()) {
    std::optional<Line> line = reader.next();
    if (!line) break;
    if (line->too_long) {
      output->write(error_response(kNullId, kInvalidRequest, "message longer than 16 MiB"));
      continue;
    }
    if (line->text.empty()) continue;
    auto message = json::parse(line->text);
    if (!message) {
      output->write(error_response(kNullId, kParseError, "parse error: " + message.error().display()));
      continue;
    }
    if (!message->as_object()) {
      output->write(error_response(kNullId, kInvalidRequest, "a message must be an object"));
      continue;
    }
    const json::Value* method = message->find("method");
    const json::Value* given_id = message->find("id");
    if (given_id && !valid_id(*given_id)) {
      output->write(error_response(kNullId, kInvalidRequest, "`id` must be a string or a number"));
      continue;
    }
    const std::optional<RpcId> id =
        given_id ? std::optional<RpcId>(id_of(*given_id, raw_id_member(line->text))) : std::nullopt;
    if (!method) {
      // A response of the client (it carries a result or an error): nothing
      // asked for it. Anything else without a method is no valid message.
      if (message->find("result") || message->find("error")) continue;
      output->write(error_response(id ? *id : kNullId, kInvalidRequest, "not a JSON-RPC 2.0 request: no `method`"));
      continue;
    }
    const json::Value* version = message->find("jsonrpc");
    const bool well_formed = method->as_string() && version && version->as_string() && *version->as_string() == "2.0";
    if (!well_formed) {
      if (id) output->write(error_response(*id, kInvalidRequest, "not a JSON-RPC 2.0 request"));
      continue;
    }
    const std::string& name = *method->as_string();
    const json::Value* given_params = message->find("params");
    const json::Value params = given_params ? *given_params : json::Value();

    if (!id) {
      // Notifications need no answer; a cancellation drops a pending answer.
      if (name == "notifications/cancelled") {
        if (const json::Value* request = params.find("requestId")) {
          std::lock_guard lock(output->mutex);
          if (output->in_flight.contains(id_key(*request))) output->cancelled.insert(id_key(*request));
        }
      }
      continue;
    }
    if (name == "initialize") {
      output->write(error_response(*id, kInvalidRequest, "the session is already initialized"));
      continue;
    }
    if (name == "ping") {
      output->write(response_text(*id, json::Value(json::Object{})));
      continue;
    }
    if (!McpServer::serves(name)) {
      output->write(error_response(*id, kMethodNotFound, "unknown method " + control_api::quoted_text(name)));
      continue;
    }
    Dispatch dispatch = server.handle(name, params);
    if (dispatch.now) {
      output->write(response_text(*id, *dispatch.now));
      continue;
    }
    const std::string key = id_key(id->value);
    Queued job{*id, key, std::move(dispatch.later), std::move(dispatch.refuse), std::chrono::steady_clock::now(),
               line->text.size(), std::move(dispatch.lane), dispatch.edits};
    if (!job.refuse)
      job.refuse = [](const control_api::ControlError& e) -> RpcAnswer {
        return std::unexpected(RpcError{kInternalError, e.message});
      };
    {
      // Each running call holds a thread and a place on a connection to a
      // window: past the thread cap calls wait their turn, and past the
      // queue's bounds they are refused with the reason.
      std::lock_guard lock(output->mutex);
      auto lane = job.lane.empty() ? output->lanes.end() : output->lanes.find(job.lane);
      const bool behind =
          lane != output->lanes.end() && (!lane->second.waiting.empty() || !lane->second.admits(job));
      if (behind || output->running >= limits.max_forwarded_calls) {
        if (output->waiting_locked() >= limits.max_queued_calls ||
            output->queued_bytes + job.bytes > limits.max_queued_bytes) {
          output->write_locked(response_text(*id, job.refuse(queue_full(limits))));
          continue;
        }
        output->in_flight.insert(key);
        output->cancelled.erase(key);
        output->queued_bytes += job.bytes;
        if (behind) {
          lane->second.waiting.push_back(std::move(job));
          ++output->lane_waiting;
          continue;
        }
        if (!job.lane.empty()) output->lanes[job.lane].admit(job);
        output->queue.push_back(std::move(job));
        continue;
      }
      if (!job.lane.empty()) output->lanes[job.lane].admit(job);
      output->in_flight.insert(key);
      output->cancelled.erase(key);
      ++output->running;
    }
    const std::string lane = job.lane;
    const bool edits = job.edits;
    try {
      std::thread(work_through, output, limits, std::move(job)).detach();
    } catch (const std::system_error& e) {
      // No thread could be started for the call: it fails alone.
      {
        std::lock_guard lock(output->mutex);
        --output->running;
        output->in_flight.erase(key);
        output->cancelled.erase(key);
        // No later call of the session can wait yet: this reader admits them.
        output->release_lane_locked(lane, edits);
      }
      output->write(error_response(*id, kInternalError, std::string("adapter task failed: ") + e.what()));
    }
  }
  return {};
}

}  // namespace orbel::mcp
