/*
 * Picks the loop's next wake time and whether to redraw; settling is tested first, so it overrides
 * busy work, including a pending screenshot or export.
 */
#include "app/shell/wake.hpp"

namespace orbel::app {

WakeDecision decide_wake(BusyReasons const& busy, bool occluded, std::chrono::nanoseconds since_last_frame,
                         bool settling) {
  if (settling) return {kSettleWake, false};
  if (!busy.any()) return {};
  std::chrono::nanoseconds const interval = (busy.render_request || busy.animation) ? kFastWake : kBusyWake;
  bool const redraw = since_last_frame > interval && (!occluded || busy.screenshot_pending || busy.export_pending);
  return {interval, redraw};
}

}  // namespace orbel::app
