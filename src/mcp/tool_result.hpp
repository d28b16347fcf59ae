#pragma once
// From a tool call to the MCP tool result. A worker runs one call and hands
// back the envelope and, for previews and artifact reads, the PNG image taken
// out of it; tool_call_result turns that pair into the result an agent reads.

#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "mcp/routing.hpp"

namespace orbel::mcp {

inline constexpr std::string_view kPngMediaType = "image/png";

// Base64 text, passed on as received (never decoded), and its media type.
struct ToolImage {
  std::string data;
  std::string media_type;
  bool operator==(const ToolImage&) const = default;
};

struct ToolCallOutcome {
  json::Value envelope;
  std::optional<ToolImage> image;
};

// One tools/call: orbel_view_preview waits for its picture, orbel_artifact_read
// has a text `image_base64` of its data moved into the image, every other
// tool is relayed as it is. Never fails; failures are inside the envelope.
ToolCallOutcome run_tool_call(const AdapterConfig& config, std::string_view tool, const json::Value& args);

// A call whose tool the adapter chose itself (resource reads): the envelope
// only.
json::Value run_internal_call(const AdapterConfig& config, std::string_view tool, const json::Value& args);

// The MCP tool result: a text item with the envelope as compact JSON (keys in
// byte order), then the image item when there is one; the envelope as
// structured content; isError unless the envelope's ok is the value true.
json::Value tool_call_result(const json::Value& envelope, const std::optional<ToolImage>& image);

}  // namespace orbel::mcp
