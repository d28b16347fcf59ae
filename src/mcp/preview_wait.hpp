#pragma once
// orbel_view_preview as one call: start the preview, follow its render job
// with orbel_jobs for a bounded time, read the finished PNG with
// orbel_artifact_read and hand it back as an image beside the envelope.

#include <chrono>
#include <cstdint>
#include <functional>

#include "core/json/value.hpp"
#include "mcp/routing.hpp"
#include "mcp/tool_result.hpp"

namespace orbel::mcp {

// The whole wait when `wait_ms` is absent or not a non-negative integer, its
// cap, and the most one poll asks the window to hold.
inline constexpr std::uint64_t kDefaultPreviewWaitMs = 5000;
inline constexpr std::uint64_t kMaxPreviewWaitMs = 10000;
inline constexpr std::uint64_t kMaxPollWaitMs = 5000;

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// The wait budget in milliseconds from the caller's arguments.
std::uint64_t preview_wait_budget(const json::Value& args);

// Every failure of a relay is returned the moment it arrives. No poll starts
// once `now` has reached the deadline; a poll under way runs to its end.
// `now` is the steady clock unless given.
ToolCallOutcome wait_for_preview(const AdapterConfig& config, const json::Value& args, const MonotonicClock& now = {});

}  // namespace orbel::mcp
