/*
 * Turns MCP requests into results, either on the spot or as work to run later. The stdio reader
 * checks a method name with `serves` and then calls `handle`, which returns a Dispatch. Listings,
 * prompts, the quickstart text and refused input fill `now`, and the reader writes them at once.
 * Tool calls and the other resource reads come back as two closures, one that does the work and
 * one that words a refusal, with the session that orders them. Those closures run after `handle`
 * has returned, on other threads, so they own copies of what they need.
 */
#include "mcp/mcp_server.hpp"

#include <exception>
#include <fmt/format.h>
#include <vector>

#include "control_api/request.hpp"
#include "control_api/tool_table.hpp"
#include "core/json/json.hpp"
#include "mcp/command_line.hpp"
#include "mcp/texts.hpp"
#include "mcp/tool_result.hpp"

namespace orbel::mcp {

namespace {

// The order matters: the first entry is what a client gets when it asks for a version not in this
// list.
constexpr std::array<std::string_view, 3> kProtocolVersions = {"2026-07-28", "2025-11-25", "2025-06-18"};

json::Value object_of(std::initializer_list<std::pair<std::string_view, json::Value>> members) {
  json::Object o;
  for (const auto& [key, value] : members) o.set(std::string(key), value);
  return json::Value(std::move(o));
}

RpcError invalid_params(std::string message) { return RpcError{kInvalidParams, std::move(message)}; }

// The text member `key` of the params, or an invalid-params error naming it.
std::expected<std::string, RpcError> text_param(const json::Value& params, std::string_view key) {
  // A missing member and one of another type end in the same error, so callers need not tell them
  // apart.
  const json::Value* v = params.find(key);
  const std::string* text = v ? v->as_string() : nullptr;
  if (!text) return std::unexpected(invalid_params(fmt::format("`{}` must be a string", key)));
  return *text;
}

// Rethrows the stored exception to get its type back. The second handler covers thrown values that
// do not derive from std::exception, so a caller gets some text in either case.
std::string failure_text(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

// A value the writer cannot finish comes back as an empty string, not as an error.
std::string pretty_text(const json::Value& value) {
  json::Writer w(json::Layout::Pretty);
  w.value(value);
  return std::move(w.finish()).value_or(std::string());
}

struct PromptRow {
  std::string_view name;
  std::string_view description;
  std::string_view argument;
  std::string_view argument_description;
};
// What prompts/list shows. `get_prompt` does not look here but asks `prompt_text` by name, so a
// row added to this table needs a text there as well, or the listed prompt is answered with "no
// prompt".
constexpr std::array<PromptRow, 2> kPrompts = {{
    {"explore_graph", "Orient in an open Orbel dataset: structure, notable nodes, a readable view.", "goal",
     "What the user wants to learn (optional)"},
    {"explain_selection", "Explain the selected node's neighbourhood with evidence and a saved view.", "question",
     "The question about the selected node, e.g. 'what feeds it?'"},
}};

}  // namespace

// Rewrites boolean property schemas as the equivalent object schemas: `true` becomes `{}` and
// `false` becomes `{"not": {}}`. The edit is made in place on the by-value copy and reaches the
// direct members of the top-level `properties`; deeper schemas stay as they are. A schema without
// such an object is returned unchanged.
json::Value listed_tool_schema(json::Value schema) {
  json::Object* top = schema.as_object();
  json::Value* properties = top ? top->find("properties") : nullptr;
  json::Object* members = properties ? properties->as_object() : nullptr;
  if (members == nullptr) return schema;
  for (auto& [key, property] : members->members()) {
    const bool* any = property.as_bool();
    if (any == nullptr) continue;
    json::Object replacement;
    // `{}` accepts every value, so `true` needs no member; negating it accepts none, which is what
    // `false` means.
    if (!*any) replacement.set("not", json::Value(json::Object{}));
    property = json::Value(std::move(replacement));
  }
  return schema;
}

std::span<const std::string_view> supported_protocol_versions() { return kProtocolVersions; }

// A supported version is echoed and anything else gets the first of the list: "2025-06-18" returns
// itself, "2024-01-01" returns "2026-07-28". The view returned points into the constant table, not
// into `requested`, so it outlives the caller's string.
std::string_view negotiated_protocol_version(std::string_view requested) {
  for (std::string_view v : kProtocolVersions)
    if (v == requested) return v;
  return kProtocolVersions.front();
}

// The result of the initialize request, whose version the caller has already negotiated. The empty
// capability objects announce the feature without optional extras such as list-change notices.
json::Value server_info(std::string_view protocol_version) {
  return object_of({
      {"protocolVersion", json::Value(protocol_version)},
      {"capabilities",
       object_of({{"prompts", json::Value(json::Object{})},
                  {"resources", json::Value(json::Object{})},
                  {"tools", json::Value(json::Object{})}})},
      {"serverInfo", object_of({{"name", json::Value("orbel")}, {"version", json::Value(kAdapterVersion)}})},
      {"instructions", json::Value(kInstructions)},
  });
}

json::Value text_resource_result(std::string_view uri, std::string_view text, std::string_view mime_type) {
  json::Value::Array contents;
  contents.push_back(object_of({{"uri", json::Value(uri)}, {"mimeType", json::Value(mime_type)}, {"text", json::Value(text)}}));
  return object_of({{"contents", json::Value(std::move(contents))}});
}

// Must name the same methods as `handle`. The reader answers "unknown method" itself when this is
// false, so a method added to `handle` alone would not be reached.
bool McpServer::serves(std::string_view method) {
  return method == "tools/list" || method == "tools/call" || method == "resources/list" ||
         method == "resources/templates/list" || method == "resources/read" || method == "prompts/list" ||
         method == "prompts/get";
}

// A filled first member is an answer ready now; `call_tool` and `read_resource` may leave it empty
// and supply closures instead. This runs on the reader's thread, so slow work done here would hold
// up every later message.
Dispatch McpServer::handle(std::string_view method, const json::Value& params) const {
  if (method == "tools/list") return {list_tools(), {}};
  if (method == "tools/call") return call_tool(params);
  if (method == "resources/list") return {list_resources(), {}};
  if (method == "resources/templates/list") return {list_resource_templates(), {}};
  if (method == "resources/read") return read_resource(params);
  if (method == "prompts/list") return {list_prompts(), {}};
  if (method == "prompts/get") return {get_prompt(params), {}};
  return {std::unexpected(RpcError{kMethodNotFound, fmt::format("unknown method {}", control_api::quoted_text(method))}), {}};
}

// Both schemas of a tool pass through `listed_tool_schema`, so clients see no bare boolean among
// their top-level properties. The hints come from the tool's row, except `openWorldHint`, which is
// false for all.
json::Value McpServer::list_tools() const {
  json::Value::Array tools;
  for (const control_api::ToolSpec& row : control_api::tool_table()) {
    // Built afresh on every listing: nothing is cached.
    tools.push_back(object_of({
        {"name", json::Value(row.name)},
        {"title", json::Value(row.title)},
        {"description", json::Value(row.description)},
        {"inputSchema", listed_tool_schema(row.input_schema())},
        {"outputSchema", listed_tool_schema(row.output_schema())},
        {"annotations", object_of({{"title", json::Value(row.title)},
                                   {"readOnlyHint", json::Value(row.read_only)},
                                   {"destructiveHint", json::Value(row.destructive)},
                                   {"idempotentHint", json::Value(row.idempotent)},
                                   {"openWorldHint", json::Value(false)}})},
    }));
  }
  return object_of({{"tools", json::Value(std::move(tools))}});
}

json::Value McpServer::list_resources() const {
  json::Value::Array resources;
  resources.push_back(object_of({{"uri", json::Value(kQuickstartUri)},
                                 {"name", json::Value("quickstart")},
                                 {"title", json::Value("Orbel agent quickstart")},
                                 {"description", json::Value("Interaction sequence, scope and completion rules")},
                                 {"mimeType", json::Value("text/markdown")}}));
  return object_of({{"resources", json::Value(std::move(resources))}});
}

// These URI shapes are matched by hand in `read_resource`; a change to one has to be made in the
// other.
json::Value McpServer::list_resource_templates() const {
  json::Value::Array templates;
  templates.push_back(object_of({{"uriTemplate", json::Value("orbel://sessions/{session_id}/state")},
                                 {"name", json::Value("session-state")},
                                 {"title", json::Value("Session state")},
                                 {"description", json::Value("orbel_inspect state of a session, with revisions")},
                                 {"mimeType", json::Value("application/json")}}));
  templates.push_back(object_of(
      {{"uriTemplate", json::Value("orbel://artifacts/{session_id}/{artifact_id}")},
       {"name", json::Value("artifact")},
       {"title", json::Value("Artifact manifest")},
       {"description", json::Value("Metadata and provenance of an artifact (images via orbel_artifact_read)")},
       {"mimeType", json::Value("application/json")}}));
  return object_of({{"resourceTemplates", json::Value(std::move(templates))}});
}

json::Value McpServer::list_prompts() const {
  json::Value::Array prompts;
  for (const PromptRow& row : kPrompts) {
    json::Value::Array arguments;
    arguments.push_back(object_of({{"name", json::Value(row.argument)},
                                   {"description", json::Value(row.argument_description)},
                                   {"required", json::Value(false)}}));
    prompts.push_back(object_of({{"name", json::Value(row.name)},
                                 {"description", json::Value(row.description)},
                                 {"arguments", json::Value(std::move(arguments))}}));
  }
  return object_of({{"prompts", json::Value(std::move(prompts))}});
}

// A missing or unknown tool name is a protocol error, while arguments that fail the decoder are
// reported as a tool result carrying an error envelope. Accepted calls are deferred.
Dispatch McpServer::call_tool(const json::Value& params) const {
  auto name = text_param(params, "name");
  if (!name) return {std::unexpected(name.error()), {}};
  const control_api::ToolSpec* row = control_api::find_tool(*name);
  if (row == nullptr) return {std::unexpected(invalid_params(fmt::format("unknown tool {}", control_api::quoted_text(*name)))), {}};
  const json::Value* given = params.find("arguments");
  // An absent or null `arguments` counts as an empty object, so a tool without required arguments
  // can be called without any.
  json::Value arguments = given && !given->is_null() ? *given : json::Value(json::Object{});
  // The window's own strict decoder, run here first: a refused call never
  // reaches a window.
  if (auto checked = control_api::parse_request(row->name, arguments); !checked)
    return {tool_call_result(adapter_error_envelope(checked.error()), std::nullopt), {}};
  // The lane has to be copied out before `arguments` is moved into the closure below, because
  // `session` points into it. Without a string session id the lane stays empty and the call is not
  // ordered against others.
  const json::Value* session = arguments.find("session_id");
  std::string lane = session && session->as_string() ? *session->as_string() : std::string();
  // The closure holds its own configuration handle, tool name and arguments, and uses neither
  // `this` nor `params`. The last member marks tools that are not read-only as edits, which run
  // alone within their session.
  return {std::nullopt,
          [config = config_, tool = std::string(row->name), arguments = std::move(arguments)]() -> RpcAnswer {
            // The worker loop has no handler around this call, and an exception leaving a detached
            // thread would end the process, so every one is turned into an error answer here.
            try {
              ToolCallOutcome outcome = run_tool_call(*config, tool, arguments);
              return tool_call_result(outcome.envelope, outcome.image);
            } catch (...) {
              return std::unexpected(
                  RpcError{kInternalError, fmt::format("adapter task failed: {}", failure_text(std::current_exception()))});
            }
          },
          [](const control_api::ControlError& error) -> RpcAnswer {
            // Used when the queue is full or the call waited too long; the client gets the same
            // result shape as from a tool that ran.
            return tool_call_result(adapter_error_envelope(error), std::nullopt);
          },
          std::move(lane), !row->read_only};
}

// Serves the quickstart directly and maps the two templated URI forms to tool calls whose envelope
// is returned as JSON text.
Dispatch McpServer::read_resource(const json::Value& params) const {
  auto uri = text_param(params, "uri");
  if (!uri) return {std::unexpected(uri.error()), {}};
  if (*uri == kQuickstartUri) return {text_resource_result(*uri, kQuickstart, "text/markdown"), {}};
  constexpr std::string_view kScheme = "orbel://";
  // A URI with another scheme leaves this empty, which splits into one empty segment and so ends
  // as "no resource".
  const std::string_view rest = std::string_view(*uri).starts_with(kScheme) ? std::string_view(*uri).substr(kScheme.size())
                                                                            : std::string_view();
  std::vector<std::string_view> segments;
  // Empty pieces are kept: "sessions/s1/state" gives three segments, while "sessions/s1/state/"
  // gives four and matches no form.
  for (std::size_t start = 0;;) {
    const std::size_t slash = rest.find('/', start);
    segments.push_back(rest.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  std::string tool;
  json::Object arguments;
  if (segments.size() == 3 && segments[0] == "sessions" && segments[2] == "state") {
    tool = "orbel_inspect";
    arguments.set("session_id", json::Value(segments[1]));
    json::Value::Array sections;
    sections.push_back(json::Value("state"));
    arguments.set("sections", json::Value(std::move(sections)));
  } else if (segments.size() == 3 && segments[0] == "artifacts") {
    tool = "orbel_artifact_read";
    arguments.set("session_id", json::Value(segments[1]));
    arguments.set("artifact_id", json::Value(segments[2]));
  } else {
    return {std::unexpected(RpcError{kResourceNotFound, fmt::format("no resource {}", control_api::quoted_text(*uri))}), {}};
  }
  // Both accepted forms have three segments, so index 1 exists and is the session id. It is copied
  // because the segments are views into the local `uri`. Sharing the lane with `call_tool` keeps a
  // read behind an edit of that session sent earlier.
  std::string lane(segments[1]);
  return {std::nullopt,
          [config = config_, tool = std::move(tool), arguments = json::Value(std::move(arguments)),
           uri = *uri]() -> RpcAnswer {
            try {
              const json::Value envelope = run_internal_call(*config, tool, arguments);
              return text_resource_result(uri, pretty_text(envelope), "application/json");
            } catch (...) {
              return std::unexpected(RpcError{kInternalError, failure_text(std::current_exception())});
            }
          },
          [uri = *uri](const control_api::ControlError& error) -> RpcAnswer {
            // A refusal is delivered as the resource's text, not as a protocol error.
            return text_resource_result(uri, pretty_text(adapter_error_envelope(error)), "application/json");
          },
          std::move(lane)};
}

// `arguments` may be a null pointer here, since both prompts declare their argument optional. The
// text becomes a single user message.
RpcAnswer McpServer::get_prompt(const json::Value& params) const {
  auto name = text_param(params, "name");
  if (!name) return std::unexpected(name.error());
  const json::Value* arguments = params.find("arguments");
  auto text = prompt_text(*name, arguments);
  if (!text) return std::unexpected(invalid_params(fmt::format("no prompt {}", control_api::quoted_text(*name))));
  json::Value::Array messages;
  messages.push_back(object_of(
      {{"role", json::Value("user")},
       {"content", object_of({{"type", json::Value("text")}, {"text", json::Value(std::move(*text))}})}}));
  return object_of({{"messages", json::Value(std::move(messages))}});
}

}  // namespace orbel::mcp
