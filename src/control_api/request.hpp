#pragma once
// One tool call, a tool name and a JSON argument value, turned into a typed
// Request or into exactly the ControlError the agent must see.

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>
#include <variant>

#include "control_api/error.hpp"
#include "control_api/job_args.hpp"
#include "control_api/query_args.hpp"
#include "control_api/scope_args.hpp"
#include "control_api/session_args.hpp"
#include "control_api/view_args.hpp"
#include "core/json/json.hpp"

namespace orbel::control_api {

// One variant per tool, in the order of kToolNames.
using Request = std::variant<CapabilitiesArgs, SessionsArgs, InspectArgs, ScopeCreateArgs, QueryArgs, AnalysisRunArgs,
                             JobsArgs, JobCancelArgs, ViewApplyArgs, ViewFrameArgs, ViewPreviewArgs, ViewSaveArgs,
                             ViewUndoArgs, ArtifactReadArgs>;

inline constexpr std::array<std::string_view, 14> kToolNames = {
    "orbel_capabilities", "orbel_sessions",    "orbel_inspect",      "orbel_scope_create", "orbel_query",
    "orbel_analysis_run", "orbel_jobs",        "orbel_job_cancel",   "orbel_view_apply",   "orbel_view_frame",
    "orbel_view_preview", "orbel_view_save",   "orbel_view_undo",    "orbel_artifact_read",
};
static_assert(kToolNames.size() == std::variant_size_v<Request>);

// Arguments nested deeper than this are refused before anything else.
inline constexpr std::uint32_t kMaxArgumentDepth = 32;

// Scalars 0, containers 1 + their deepest member. Counting stops at
// kMaxArgumentDepth + 1: a deeper value reports that.
std::uint32_t nesting_depth(const json::Value& value);

std::string_view tool_name(const Request& request);

// The decoded call, or the error: nesting over 32 levels and every decoding
// fault but an unknown member give INVALID_ARGUMENT, an unknown member
// UNKNOWN_FIELD, an unknown tool UNSUPPORTED_CAPABILITY; never retryable.
// Null arguments count as an empty object.
std::expected<Request, ControlError> parse_request(std::string_view tool, json::Value args);

}  // namespace orbel::control_api
