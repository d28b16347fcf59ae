#pragma once
// The tools that do work away from the UI thread: freezing scopes, querying
// them, running analyses on them as jobs, and following or cancelling those
// jobs. Every check runs on the UI thread before anything is started; nothing
// is started and nothing is written until the last check has passed.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "control/agent_host.hpp"
#include "control/dispatch.hpp"
#include "control/jobs.hpp"
#include "control/profile_table.hpp"
#include "control/scope.hpp"
#include "control_api/error.hpp"
#include "control_api/job_args.hpp"
#include "control_api/query_args.hpp"
#include "control_api/scope_args.hpp"

namespace orbel::control {

struct ControlService;
class Withholding;

// The session's scope by handle; HANDLE_EXPIRED when unknown, STALE_INPUT when
// it was made for other dataset content, ACCESS_DENIED when what chose its
// members or its edges meets what the profile in force withholds (a profile
// made stricter since the scope was made, another profile's scope). Errors
// name `field_path`.
std::expected<ScopeHandle, control_api::ControlError> lookup_scope(ControlService const& service,
                                                                   std::string_view scope_id,
                                                                   std::string_view field_path,
                                                                   Withholding const& withholding);
std::expected<ScopeHandle, control_api::ControlError> lookup_scope(SessionRecord const* session,
                                                                   std::string_view scope_id,
                                                                   std::string_view field_path,
                                                                   Withholding const& withholding);

enum class JobPlace : std::uint8_t { ThisSession, OtherSession, NotFound };
JobPlace job_in_session(JobTable const& jobs, std::string_view job_id, std::string_view session_id);

// 1–64 ASCII letters, digits, "-" or "_", not starting with "-".
std::optional<control_api::ControlError> check_name(std::string_view text, std::string_view field_path);

// An optional "+" then decimal digits whose value fits 64 bits.
std::optional<std::uint64_t> parse_byte_count(std::string_view text);

ToolOutcome scope_create(ControlService& service, AgentHost& host, CallContext const& call,
                         control_api::Profile const& profile, control_api::ScopeCreateArgs const& args);
ToolOutcome query(ServiceReads const& service, CallContext const& call, ProfileEntry const& profile,
                  control_api::QueryArgs const& args);
ToolOutcome analysis_run(ControlService& service, AgentHost& host, control_api::Profile const& profile,
                         control_api::AnalysisRunArgs const& args);
ToolOutcome jobs(ServiceReads const& service, CallContext const& call, control_api::Profile const& profile,
                 control_api::JobsArgs const& args);
ToolOutcome job_cancel(ControlService& service, control_api::JobCancelArgs const& args);

}  // namespace orbel::control
