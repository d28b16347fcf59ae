#include "mcp/jsonrpc_stdio.hpp"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>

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

  // Under the lock: one whole line, flushed (the descriptor is unbuffered).
  void write_locked(const json::Value& message) {
    if (failed) return;
    json::Writer w(json::Layout::Compact);
    w.value(message);
    std::string text = std::move(w.finish()).value_or(std::string());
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
  void write(const json::Value& message) {
    std::lock_guard lock(mutex);
    write_locked(message);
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

json::Value response(const json::Value& id, const RpcAnswer& answer) {
  json::Object o;
  o.set("jsonrpc", json::Value("2.0"));
  o.set("id", id);
  if (answer) {
    o.set("result", *answer);
  } else {
    json::Object error;
    error.set("code", json::Value(static_cast<std::int64_t>(answer.error().code)));
    error.set("message", json::Value(answer.error().message));
    o.set("error", json::Value(std::move(error)));
  }
  return json::Value(std::move(o));
}

json::Value error_response(const json::Value& id, int code, std::string message) {
  return response(id, std::unexpected(RpcError{code, std::move(message)}));
}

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

}  // namespace

core::Result<void> serve_stdio(const McpServer& server, int in_fd, int out_fd) {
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
    output->write(response(id, server_info(negotiated_protocol_version(*version))));
    break;
  }

  while (!output->has_failed()) {
    std::optional<Line> line = reader.next();
    if (!line) break;
    if (line->too_long) {
      output->write(error_response(json::Value(), kInvalidRequest, "message longer than 16 MiB"));
      continue;
    }
    if (line->text.empty()) continue;
    auto message = json::parse(line->text);
    if (!message) {
      output->write(error_response(json::Value(), kParseError, "parse error: " + message.error().display()));
      continue;
    }
    if (!message->as_object()) {
      output->write(error_response(json::Value(), kInvalidRequest, "a message must be an object"));
      continue;
    }
    const json::Value* method = message->find("method");
    const json::Value* id = message->find("id");
    if (!method) continue;  // a response of the client: nothing asked for it
    const json::Value* version = message->find("jsonrpc");
    const bool well_formed = method->as_string() && version && version->as_string() && *version->as_string() == "2.0";
    if (id && !valid_id(*id)) {
      output->write(error_response(json::Value(), kInvalidRequest, "`id` must be a string or a number"));
      continue;
    }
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
      output->write(response(*id, json::Value(json::Object{})));
      continue;
    }
    if (!McpServer::serves(name)) {
      output->write(error_response(*id, kMethodNotFound, "unknown method `" + name + "`"));
      continue;
    }
    Dispatch dispatch = server.handle(name, params);
    if (dispatch.now) {
      output->write(response(*id, *dispatch.now));
      continue;
    }
    const std::string key = id_key(*id);
    {
      std::lock_guard lock(output->mutex);
      output->in_flight.insert(key);
      output->cancelled.erase(key);
    }
    try {
      std::thread([output, id = *id, key, work = std::move(dispatch.later)] {
        RpcAnswer answer = work();
        std::lock_guard lock(output->mutex);
        output->in_flight.erase(key);
        if (output->cancelled.erase(key) != 0) return;
        output->write_locked(response(id, answer));
      }).detach();
    } catch (const std::system_error& e) {
      // No thread could be started for the call: it fails alone.
      {
        std::lock_guard lock(output->mutex);
        output->in_flight.erase(key);
        output->cancelled.erase(key);
      }
      output->write(error_response(*id, kInternalError, std::string("adapter task failed: ") + e.what()));
    }
  }
  return {};
}

}  // namespace orbel::mcp
