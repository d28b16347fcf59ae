#pragma once
// What the window last put on screen, as far as agents care: whether an
// agent session existed at that frame and the view revision it showed. The
// readiness flag `window_presented` compares it with the session's current
// revision. Written after each presented frame, never for an offscreen one.
#include <cstdint>

namespace orbel::control {
struct ControlService;
}

namespace orbel::app::agent {

struct PresentedRecord {
  bool session = false;
  std::uint64_t view_revision = 0;
  bool operator==(PresentedRecord const&) const = default;
};

// The record the service's state gives now: no session, revision 0.
PresentedRecord presented_from(control::ControlService const& service);

}  // namespace orbel::app::agent
