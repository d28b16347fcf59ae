#pragma once
// One decoded tool call answered against the window: the handler of its tool
// reads and changes the workbench only through the AgentHost and the
// service's session, and returns the tool's data, an error, or "deferred"
// when a thread of its own answers later. Runs on the UI thread after the
// service checked the call's access, session and idempotency.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "analysis/result.hpp"
#include "control/agent_call.hpp"
#include "control/agent_host.hpp"
#include "control/profile_table.hpp"
#include "control/read_snapshot.hpp"
#include "control/withheld.hpp"
#include "control_api/error.hpp"
#include "control_api/request.hpp"
#include "control_api/session_answers.hpp"
#include "core/json/value.hpp"

namespace orbel::control {

struct ControlService;

struct ToolSuccess {
  json::Value data;  // the tool's data record as a value
  std::vector<std::string> warnings;
};
// The handler gave the call's reply channel to a thread that answers it.
struct ToolDeferred {};
using ToolOutcome = std::variant<ToolSuccess, control_api::ControlError, ToolDeferred>;

// What deferred tools need of the call.
struct CallContext {
  std::string request_id;
  ReplySender reply;
};

// The analyses agents may run, in the order agents see them.
inline constexpr std::array<std::string_view, 2> kAgentAnalyses = {"degree", "ppr"};
inline constexpr std::uint32_t kInspectDefaultLimit = 50;
inline constexpr std::uint32_t kInspectMaxLimit = 200;

ToolOutcome dispatch_tool(ControlService& service, AgentHost& host, CallContext const& call,
                          ProfileEntry const& profile, control_api::Request const& request);
// The tools answered_from_snapshot names, over what read-only calls read.
ToolOutcome dispatch_read_tool(ServiceReads const& reads, HostReads& host, CallContext const& call,
                               ProfileEntry const& profile, control_api::Request const& request);

// NO_SESSION "no dataset is open": the first check of every tool that reads
// the dataset or the view.
control_api::ControlError no_dataset_error();
// NOT_READY while the user is changing the view.
control_api::ControlError user_busy_error();
// STALE_REVISION on `field_path` unless `expected` is the session's revision.
std::optional<control_api::ControlError> check_revision(ControlService const& service, std::uint64_t expected,
                                                        std::string_view field_path);

// Every member of the camera is a finite number (a camera that is not is
// reported as absent).
bool camera_is_finite(control_api::CameraState const& camera);

// Absent for a completed result, "residual {} after {} iterations" for one
// that did not converge, the reason of a partial one.
std::optional<std::string> result_status_detail(analysis::ResultStatus const& status);
// The statistics as the stored result writes them.
json::Value stats_value(analysis::Meta const& meta);

// The host's recording, each line that would give a withheld field away
// reading "(withheld)".
std::vector<HistoryLine> masked_history(HostReads& host, Withholding const& withholding);
// Whether the layout the window shows was computed from a withheld field.
bool shown_layout_withheld(HostReads& host, Withholding const& withholding);

}  // namespace orbel::control
