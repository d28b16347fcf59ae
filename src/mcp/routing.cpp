/*
 * Turns one tool call into one envelope by choosing which window to ask. call_app_tool is the
 * entry and sends the two special tools to gather_sessions and ask_capabilities; other calls need
 * a session and go to the window found for it. Failure has two layers: connect_instance may give
 * no envelope at all, or an envelope whose `ok` is false. Only gather_sessions looks inside the
 * envelopes, because it must merge them; the other paths hand a window's envelope on as it came.
 */
#include "mcp/routing.hpp"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "analysis/result.hpp"
#include "control_api/envelope.hpp"
#include "control_api/features.hpp"
#include "control_api/frame.hpp"
#include "control_api/profile.hpp"
#include "control_api/tool_table.hpp"
#include "mcp/control_client.hpp"

namespace orbel::mcp {

namespace ca = control_api;

namespace {

// The session_id argument when it is text; any other type counts as none.
const std::string* session_id_of(const json::Value& args) {
  const auto* v = args.find("session_id");
  return v ? v->as_string() : nullptr;
}

// Both arrays are set even when empty, so a reader finds the same shape in success and failure.
json::Value sessions_data(json::Value::Array sessions, std::vector<std::string> unavailable) {
  json::Object data;
  data.set("sessions", json::Value(std::move(sessions)));
  json::Value::Array texts;
  texts.reserve(unavailable.size());
  for (auto& t : unavailable) texts.emplace_back(std::move(t));
  data.set("unavailable", json::Value(std::move(texts)));
  return json::Value(std::move(data));
}

// Asks every window for its sessions and joins the answers; a window that
// cannot answer is named in `unavailable`.
json::Value gather_sessions(const AdapterConfig& config, const json::Value& args) {
  auto records = discover_instances(config);
  if (!records) return adapter_error_envelope(records.error());

  json::Value::Array sessions;
  std::vector<std::string> unavailable;
  // Overwritten by each later error that can be read, while `live` keeps the first that qualifies.
  // They serve different branches of the choice after the loop.
  std::optional<ca::ControlError> latest;
  std::optional<ca::ControlError> live;  // the first retryable error of a window that is there
  bool uncovered = false;  // a window has a dataset open that this profile does not admit
  // The windows are asked one after another, so their waiting times add up. A window that fails is
  // noted and the loop goes on.
  for (const auto& record : *records) {
    auto envelope = connect_instance(config, record, "orbel_sessions", args);
    if (!envelope) {
      unavailable.push_back(fmt::format("{}: {}", record.instance_id, envelope.error().message));
      if (!live && envelope.error().retryable && envelope.error().code != ca::ErrorCode::AppNotRunning)
        live = envelope.error();
      // The error is moved away here, so the message and the copy for `live` must be taken before
      // this line.
      latest = std::move(envelope).error();
      continue;
    }
    const auto* ok = envelope->find("ok");
    if (ok && ok->as_bool() && *ok->as_bool()) {
      const auto* data = envelope->find("data");
      const auto* list = data ? data->find("sessions") : nullptr;
      if (list && list->as_array()) sessions.insert(sessions.end(), list->as_array()->begin(), list->as_array()->end());
      // A window can answer with success and no sessions because the profile shuts its dataset
      // out; this warning is the only sign that tells that case from no open dataset.
      if (const auto* warnings = envelope->find("warnings"); warnings && warnings->as_array())
        for (const auto& w : *warnings->as_array())
          if (const auto* text = w.as_string(); text && *text == ca::kDatasetNotCoveredWarning) uncovered = true;
      continue;
    }
    const auto* error = envelope->find("error");
    const auto* message = error ? error->find("message") : nullptr;
    const auto* text = message ? message->as_string() : nullptr;
    unavailable.push_back(fmt::format("{}: {}", record.instance_id, text ? *text : std::string("refused")));
    if (error) {
      // Two tests: the first that the error could be read, the second that it was not null. An
      // error that cannot be read leaves `latest` and `live` as they were, but the window is
      // already listed as unavailable.
      if (auto read = read_control_error(*error); read && *read) {
        if (!live && (*read)->retryable && (*read)->code != ca::ErrorCode::AppNotRunning) live = **read;
        latest = std::move(**read);
      }
    }
  }

  // One session is enough for success. Windows that failed are still named in `unavailable` beside
  // it.
  if (!sessions.empty())
    return ca::envelope_to_value(
        ca::success_envelope(kAdapterRequestId, {}, sessions_data(std::move(sessions), std::move(unavailable))));

  // No session was found, so one cause must be chosen, and the order of the tests decides. With
  // one busy window and another whose dataset is not covered, the answer is the uncovered dataset,
  // since that test comes before `live`.
  ca::ControlError error;
  if (latest && latest->code == ca::ErrorCode::AccessDenied) {
    error = std::move(*latest);
  } else if (uncovered) {
    error = ca::make_control_error(
        ca::ErrorCode::NoSession, "Orbel has a dataset open, but this profile does not cover it", false, std::nullopt,
        "Ask the user to add this dataset to the profile's `datasets` list (or empty the list), or to open a dataset "
        "the profile covers; then call orbel_sessions again.");
  } else if (live) {
    // A window is there but could not answer now (busy, at its connection
    // limit, slow): its own reason and recovery, not "not running".
    error = std::move(*live);
  } else if (records->empty() || !unavailable.empty()) {
    // AppNotRunning errors end up here because `live` leaves them out, as do errors that are not
    // retryable or could not be read.
    error = no_window_error(config.profile);
  } else {
    // Reached only when at least one window was found and all of them answered with success but no
    // sessions.
    error = ca::make_control_error(ca::ErrorCode::NoSession, "Orbel is running but has no dataset open for this profile",
                                   false, std::nullopt, "Ask the user to open a dataset in Orbel.");
  }
  auto envelope = ca::error_envelope(kAdapterRequestId, {}, std::move(error));
  // The failure envelope carries data too, so the caller can see which windows failed and why.
  envelope.data = sessions_data({}, std::move(unavailable));
  return ca::envelope_to_value(envelope);
}

// The first envelope a window gives, whatever its ok; the adapter's own
// answer when no window gives one.
json::Value ask_capabilities(const AdapterConfig& config, const json::Value& args) {
  // A failed discovery is not reported; it leads to the adapter's own answer, just as an empty
  // list of windows does.
  if (auto records = discover_instances(config)) {
    for (const auto& record : *records)
      if (auto envelope = connect_instance(config, record, "orbel_capabilities", args)) return std::move(*envelope);
  }
  // This is a success with a warning, so a client can still learn the tools and limits while no
  // window is open.
  auto envelope = ca::success_envelope(kAdapterRequestId, {}, json::to_value(adapter_capabilities()));
  envelope.warnings.emplace_back(kNoWindowWarning);
  return ca::envelope_to_value(envelope);
}

}  // namespace

json::Value adapter_error_envelope(const ca::ControlError& error) {
  return ca::envelope_to_value(ca::error_envelope(kAdapterRequestId, {}, error));
}

ca::CapabilitiesData adapter_capabilities() {
  ca::CapabilitiesData caps;
  caps.api_version = std::string(ca::kApiVersion);
  caps.build_version = std::string(analysis::kOrbelVersion);
  for (const auto& tool : ca::tool_table()) caps.tools.emplace_back(tool.name);
  caps.features = ca::advertised_features();
  // The quickstart in texts.cpp quotes the 100 and 1000 rows and the 5000 ms wait as plain text,
  // so a change to these values must be made there as well.
  caps.limits = ca::Limits{
      .default_rows = 100,
      .max_rows = 1000,
      .max_text_bytes = 65536,
      .max_cell_chars = 512,
      .max_wait_ms = 5000,
      .max_node_list = 10000,
      .max_request_bytes = ca::kRequestFrameLimit,
      .receipt_retention_hours = 168,
      .preview_retention_hours = 24,
      .heavy_jobs_concurrent = 1,
  };
  for (auto name : ca::kErrorCodeNames) caps.error_codes.emplace_back(name);
  caps.host_connected = false;
  return caps;
}

// Three outcomes: a failure when the object cannot be read, an empty optional for null, and
// otherwise the error itself.
json::Result<std::optional<ca::ControlError>> read_control_error(const json::Value& value) {
  if (value.is_null()) return std::optional<ca::ControlError>();
  auto error = json::from_value<ca::ControlError>(value);
  if (!error) return std::unexpected(std::move(error).error());
  return std::optional<ca::ControlError>(std::move(*error));
}

json::Value call_app_tool(const AdapterConfig& config, std::string_view tool, const json::Value& args) {
  const auto* session_id = session_id_of(args);
  // This test stands before the session check because listing sessions is how a caller gets its
  // first session_id.
  if (tool == "orbel_sessions") return gather_sessions(config, args);
  if (tool == "orbel_capabilities" && !session_id) return ask_capabilities(config, args);
  // A session_id of 5, a number, is refused here just like a missing one. An empty string passes
  // and is left to the lookup below.
  if (!session_id)
    return adapter_error_envelope(
        ca::make_control_error(ca::ErrorCode::InvalidArgument, "session_id is required", false, "session_id"));
  auto record = find_session_instance(config, *session_id);
  if (!record) return adapter_error_envelope(record.error());
  auto envelope = connect_instance(config, *record, tool, args);
  if (!envelope) return adapter_error_envelope(envelope.error());
  // A refusal by the window also leaves this way, with the window's own envelope; only a failed
  // lookup or connection gets the adapter's.
  return std::move(*envelope);
}

}  // namespace orbel::mcp
