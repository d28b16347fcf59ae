#pragma once
// When the loop wakes next and whether it asks for a frame, as a pure
// function of what is in flight.
#include <chrono>
#include <optional>

namespace orbel::app {

struct BusyReasons {
  bool job_unfinished = false;
  bool screenshot_pending = false;
  bool render_request = false;  // a render-tab request slot is filled
  bool animation = false;
  bool agent_activity = false;
  bool script_queued = false;  // script commands or frames of a wait are pending
  bool export_pending = false;  // an image export waits for the map to settle
  bool any() const {
    return job_unfinished || screenshot_pending || render_request || animation || agent_activity || script_queued ||
           export_pending;
  }
};

struct WakeDecision {
  // None: wait for the next event without a deadline.
  std::optional<std::chrono::nanoseconds> wake_after;
  bool redraw = false;
  bool operator==(WakeDecision const&) const = default;
};

inline constexpr std::chrono::milliseconds kSettleWake{150};
inline constexpr std::chrono::milliseconds kFastWake{30};
inline constexpr std::chrono::milliseconds kBusyWake{100};

// Settling: wake after 150 ms, no frame. Busy: wake every 30 ms (render-tab
// work, animation) or 100 ms, and ask for a frame when the last one is
// strictly older than that and the window is visible or a screenshot or an
// image export is pending. Otherwise wait without a deadline.
WakeDecision decide_wake(BusyReasons const& busy, bool occluded, std::chrono::nanoseconds since_last_frame,
                         bool settling);

}  // namespace orbel::app
