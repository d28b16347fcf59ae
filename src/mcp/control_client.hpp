#pragma once
// The adapter's side of the control socket: which windows serve the adapter's
// profile, which of them issued a session, and one complete exchange with one
// window (connect, handshake, one request, one response, close).
//
// Every failure is a ControlError that already carries the code, the retry
// flag and the recovery text an agent needs. Nothing is kept between calls
// and nothing is retried. The credential is read and sent only after the
// kernel has confirmed that the process at the endpoint runs as our own user.

#include <chrono>
#include <expected>
#include <string_view>
#include <vector>

#include "control_api/agent_files.hpp"
#include "control_api/error.hpp"
#include "core/json/value.hpp"
#include "mcp/routing.hpp"

namespace orbel::mcp {

template <class T>
using ControlResult = std::expected<T, control_api::ControlError>;

// Socket time-outs of one exchange, per single read and per single write.
struct ClientTimeouts {
  std::chrono::milliseconds receive{75'000};
  std::chrono::milliseconds send{10'000};
};

// APP_NOT_RUNNING when no window serves the profile.
control_api::ControlError no_window_error();

// The records of running windows whose profiles hold the config's profile, in
// ascending instance_id order. An unusable runtime folder is INTERNAL.
ControlResult<std::vector<control_api::DiscoveryRecord>> discover_instances(const AdapterConfig& config);

// The window that issued `session_id` ("ses_<instance_id>_<n>", the instance
// id being everything up to the last "_"). A malformed id is NO_SESSION and
// reads no runtime folder.
ControlResult<control_api::DiscoveryRecord> find_session_instance(const AdapterConfig& config,
                                                                  std::string_view session_id);

// One exchange with the window of `record`; the window's envelope as
// received, a failure envelope of the window included.
ControlResult<json::Value> connect_instance(const AdapterConfig& config, const control_api::DiscoveryRecord& record,
                                            std::string_view tool, const json::Value& args,
                                            const ClientTimeouts& timeouts = {});

}  // namespace orbel::mcp
