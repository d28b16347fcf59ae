#pragma once
// The window's side of agent access: the control service registered once per
// window, the per-frame hook that lends the application state to the service
// as its AgentHost, and the bundle's writer lock the window takes for agent
// writes. Everything here runs on the UI thread.
//
// Between frames the service lives in the bridge; the hook takes it out for
// the call, so the service and the state it is handed never alias. Dropping
// the bridge drops the service, which interrupts the session's unfinished
// agent jobs ("Orbel is closing"), stops the server (socket and discovery
// record removed) and leaves queued callers to be answered by their
// connections.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/agent/presented.hpp"
#include "app/shell/services.hpp"
#include "app/state/clock.hpp"
#include "app/state/records.hpp"
#include "control_api/profile.hpp"
#include "store/writer_lock.hpp"

namespace orbel::control {
struct ControlService;
}

namespace orbel::app {
class AppState;
}

namespace orbel::app::agent {

inline constexpr std::string_view kAgentTarget = "orbel_app::agent";
inline constexpr std::string_view kDesktopProfile = "desktop";
inline constexpr std::string_view kLockHolder = store::kWindowLockHolder;

// The writer lock as tried for one opened dataset (by its workspace epoch,
// never by path): held, or the refusal's text.
struct WriterLockState {
  std::uint64_t epoch = 0;
  std::shared_ptr<store::WriterLock const> lock;
  std::optional<std::string> error;
};

struct AgentBridge {
  AgentBridge();
  ~AgentBridge();
  AgentBridge(AgentBridge const&) = delete;
  AgentBridge& operator=(AgentBridge const&) = delete;

  std::unique_ptr<control::ControlService> service;
  control_api::Profile profile;
  // The last failure to start or change agent access, for the access panel.
  std::optional<std::string> access_error;
  std::optional<WriterLockState> writer_lock;
  // The view as take_view_change last saw it (none: no view then).
  std::optional<Snapshot> seen_view;
  PresentedRecord presented;
  // Previews and analyses the service still has to serve; the frame loop
  // keeps drawing while it is above zero.
  std::uint64_t pending = 0;
  // When each pending preview was first seen, on the state's clock: its
  // wait for the view to get ready is measured from there.
  std::map<std::string, AppClock::time_point, std::less<>> preview_seen;
};

// Loads the "desktop" profile, builds the control service around `wake` and,
// when the profile is enabled, switches access on. A profile file that does
// not read or decode is kept as "the agent access profile was not used: {}"
// and logged (access stays off); a failure to start is kept as "agent access
// could not start: {}" and logged; either way the window runs on without
// agent access. A bridge already in the state is dropped first.
void register_agent_host(AppState& state, AgentWake wake);

// Keeps the writer lock in step with the open dataset, then lets the service
// answer every queued call against the state. True when the pass changed
// something the window shows (an edit, a published analysis, a queued
// preview...): the caller redraws. Reads alone cost no frame.
bool agent_frame_hook(AppState& state);

// The profile as its file now holds it: a profile the user edited while the
// window runs (its calls already follow the file) is what the access panel
// shows and edits, so the panel never writes its old profile over the edit;
// switched on there, the server starts.
void follow_profile_file(AgentBridge& bridge);

// Tries the open bundle's writer lock once per opened dataset and releases it
// when the dataset closes or is replaced; a refusal is shown once as an error
// notice. The state's `held_writer_lock` follows, so the window's own jobs
// borrow the lock it holds.
void sync_writer_lock(AppState& state);

// True while the window holds the writer lock of the open bundle.
bool holds_writer_lock(AppState const& state);

// After each presented frame: the session's presence and view revision.
void agent_activity_sync(AppState& state);

// Fills the shell's agent entries with the functions above.
void install_agent_services(ShellServices& services);

}  // namespace orbel::app::agent
