#pragma once
// Where a tool call goes. Every call of the adapter becomes one envelope: the
// answer of the window that must give it, or a failure envelope the adapter
// writes itself (request_id "adapter") when no window could answer. Three
// tools are routed specially: orbel_sessions asks every window and joins the
// answers, orbel_capabilities without a session falls back to the adapter's
// own answer, and every other call goes to the window that issued its session.
//
// Nothing is cached between calls: each one lists the discovery records anew.
// All functions block the calling thread and are safe to run concurrently;
// they share only the read-only configuration.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "control_api/error.hpp"
#include "control_api/session_answers.hpp"
#include "core/json/json.hpp"

namespace orbel::mcp {

inline constexpr std::string_view kAdapterRequestId = "adapter";
inline constexpr std::string_view kNoWindowWarning =
    "no Orbel window is reachable; analysis catalogs need a running Orbel";

// What the adapter presents in every handshake. Built once at start-up and
// shared read-only by every call.
struct AdapterConfig {
  std::string profile{"desktop"};
  std::string client{"mcp client"};
};

// The adapter's failure envelope for an error: api_version, error, ok false
// and request_id "adapter", nothing else.
json::Value adapter_error_envelope(const control_api::ControlError& error);

// The capabilities the adapter reports when no window is reachable: the tool
// table, the advertised features, the standing limits, every error code, no
// analyses, host_connected false.
control_api::CapabilitiesData adapter_capabilities();

// An error object as a window sends it: code, message and retryable required,
// the other known members optional, unknown members skipped, unknown code
// names refused. Null reads as no error.
json::Result<std::optional<control_api::ControlError>> read_control_error(const json::Value& value);

// The envelope of one tool call; never fails (failures are failure envelopes).
json::Value call_app_tool(const AdapterConfig& config, std::string_view tool, const json::Value& args);

}  // namespace orbel::mcp
