#pragma once
// The adapter's side of the control socket: which windows serve the adapter's
// profile, which of them issued a session, and calls to one window.
//
// A window is reached over at most four kept connections per profile and
// client text, each carrying up to 16 calls at once (the window's own limit
// per connection), so a burst of calls costs the window a few connections,
// not one each. A connection that ends fails the calls waiting on it; the
// next call opens another. A call the window refused unrun because its calls
// in flight were at their limit is sent again after a pause while its time
// allows; nothing else is retried.
//
// Every failure is a ControlError that already carries the code, the retry
// flag and the recovery text an agent needs: APP_NOT_RUNNING only when
// nothing accepts at the window's endpoint; a window that is there but ends
// the handshake or a connection, or does not answer in time, is NOT_READY and
// retryable with the reason. The credential is read and sent only after the
// kernel has confirmed that the process at the endpoint runs as our own
// user, and never when others than its owner may read the key file.

#include <chrono>
#include <expected>
#include <string_view>
#include <vector>

#include "control_api/agent_files.hpp"
#include "control_api/error.hpp"
#include "core/expected.hpp"
#include "core/json/value.hpp"
#include "mcp/routing.hpp"

namespace orbel::mcp {

template <class T>
using ControlResult = core::Expected<T, control_api::ControlError>;

// How long a call may wait for its answer (the handshake's read included),
// and how long a single write may block. The wait ends before the 60 s an MCP
// client waits by default, so that the agent hears why rather than its own timeout.
struct ClientTimeouts {
  std::chrono::milliseconds receive{55'000};
  std::chrono::milliseconds send{10'000};
};

// APP_NOT_RUNNING when no window serves the profile; with the profile named,
// one that says so when the profile's file is broken (a window then keeps
// access off).
control_api::ControlError no_window_error();
control_api::ControlError no_window_error(std::string_view profile);

// The records of running windows whose profiles hold the config's profile, in
// ascending instance_id order. An unusable runtime folder is INTERNAL.
ControlResult<std::vector<control_api::DiscoveryRecord>> discover_instances(const AdapterConfig& config);

// The window that issued `session_id` ("ses_<instance_id>_<n>", the instance
// id being everything up to the last "_"). A malformed id is NO_SESSION and
// reads no runtime folder.
ControlResult<control_api::DiscoveryRecord> find_session_instance(const AdapterConfig& config,
                                                                  std::string_view session_id);

// One call to the window of `record` over a kept connection; the window's
// envelope as received, a failure envelope of the window included.
ControlResult<json::Value> connect_instance(const AdapterConfig& config, const control_api::DiscoveryRecord& record,
                                            std::string_view tool, const json::Value& args,
                                            const ClientTimeouts& timeouts = {});

}  // namespace orbel::mcp
