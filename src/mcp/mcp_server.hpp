#pragma once
// The agent surface of the adapter: the 14 tools of the tool table, the
// quickstart resource, two resource templates and two prompts. Lists, the
// quickstart and the prompts are answered at once from tables; tool calls and
// templated resource reads are forwarded to a window and handed back as work
// for a thread of their own, because they block on the control socket.
//
// The server keeps no state between requests; the configuration is shared
// read-only with every forwarded call.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "control_api/error.hpp"
#include "core/expected.hpp"
#include "core/json/value.hpp"
#include "mcp/routing.hpp"

namespace orbel::mcp {

// JSON-RPC error codes the adapter answers with.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
inline constexpr int kResourceNotFound = -32002;

inline constexpr std::string_view kQuickstartUri = "orbel://docs/quickstart";

struct RpcError {
  int code = kInternalError;
  std::string message;
  bool operator==(const RpcError&) const = default;
};
using RpcAnswer = core::Expected<json::Value, RpcError>;

// The answer to one request: given at once, or work that blocks and must run
// on a thread of its own (exactly one of the two is set).
struct Dispatch {
  std::optional<RpcAnswer> now;
  std::function<RpcAnswer()> later;
  // For `later` work: the answer that refuses it unrun (a full queue), in
  // the form the method answers with (a tool result for a tool call).
  std::function<RpcAnswer(const control_api::ControlError&)> refuse;
  // For `later` work: the session it acts on (empty when none), and whether
  // the call may change it. An edit runs after the calls of its session sent
  // before it and before those sent after it, so a read sent behind an edit
  // sees it; reads of a session, and other sessions, still run at once.
  std::string lane;
  bool edits = false;
};

// The protocol versions the adapter speaks, newest first.
std::span<const std::string_view> supported_protocol_versions();
// The version answered to a client asking for `requested`: the same when
// supported, else the newest.
std::string_view negotiated_protocol_version(std::string_view requested);
// The initialize result: protocol version, the three capabilities, the
// server's name, version and instructions.
json::Value server_info(std::string_view protocol_version);

class McpServer {
 public:
  explicit McpServer(std::shared_ptr<const AdapterConfig> config) : config_(std::move(config)) {}

  // True for the methods of the agent surface this server answers.
  static bool serves(std::string_view method);
  // `params` is null when the request has none.
  Dispatch handle(std::string_view method, const json::Value& params) const;

  json::Value list_tools() const;
  json::Value list_resources() const;
  json::Value list_resource_templates() const;
  json::Value list_prompts() const;
  Dispatch call_tool(const json::Value& params) const;
  Dispatch read_resource(const json::Value& params) const;
  RpcAnswer get_prompt(const json::Value& params) const;

 private:
  std::shared_ptr<const AdapterConfig> config_;
};

// A tool schema as tools/list publishes it: a property schema written as a
// boolean (`true`, any value) becomes the object of the same meaning (`{}`),
// because MCP clients require every top-level property schema to be an
// object and refuse the whole listing otherwise. Deeper levels are kept.
json::Value listed_tool_schema(json::Value schema);

// A resources/read result with one text item.
json::Value text_resource_result(std::string_view uri, std::string_view text, std::string_view mime_type);

}  // namespace orbel::mcp
