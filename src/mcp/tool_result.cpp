#include "mcp/tool_result.hpp"

#include <utility>

#include "core/json/writer.hpp"
#include "mcp/preview_wait.hpp"

namespace orbel::mcp {

namespace {

// Moves a text `image_base64` out of the envelope's data object into an image.
// Whatever else the envelope holds, its ok included, stays as sent; so does an
// `image_base64` that is not text.
std::optional<ToolImage> take_artifact_image(json::Value& envelope) {
  auto* object = envelope.as_object();
  auto* data = object ? object->find("data") : nullptr;
  auto* members = data ? data->as_object() : nullptr;
  if (!members) return std::nullopt;
  auto& list = members->members();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->first != "image_base64" || !it->second.as_string()) continue;
    ToolImage image{*it->second.as_string(), std::string(kPngMediaType)};
    list.erase(it);
    return image;
  }
  return std::nullopt;
}

std::string compact_text(const json::Value& value) {
  json::Writer w(json::Layout::Compact);
  w.value(value);
  // A value tree holds only text keys and finite numbers: the writer cannot fail.
  auto text = w.finish();
  return text ? std::move(*text) : std::string("null");
}

}  // namespace

ToolCallOutcome run_tool_call(const AdapterConfig& config, std::string_view tool, const json::Value& args) {
  if (tool == "orbel_view_preview") return wait_for_preview(config, args);
  ToolCallOutcome outcome{call_app_tool(config, tool, args), std::nullopt};
  if (tool == "orbel_artifact_read") outcome.image = take_artifact_image(outcome.envelope);
  return outcome;
}

json::Value run_internal_call(const AdapterConfig& config, std::string_view tool, const json::Value& args) {
  return call_app_tool(config, tool, args);
}

json::Value tool_call_result(const json::Value& envelope, const std::optional<ToolImage>& image) {
  json::Value::Array content;
  json::Object text;
  text.set("type", "text");
  text.set("text", compact_text(envelope));
  content.emplace_back(std::move(text));
  if (image) {
    json::Object item;
    item.set("type", "image");
    item.set("data", image->data);
    item.set("mimeType", image->media_type);
    content.emplace_back(std::move(item));
  }
  const auto* ok = envelope.find("ok");
  const bool success = ok && ok->as_bool() && *ok->as_bool();
  json::Object result;
  result.set("content", json::Value(std::move(content)));
  result.set("structuredContent", envelope);
  result.set("isError", !success);
  return json::Value(std::move(result));
}

}  // namespace orbel::mcp
