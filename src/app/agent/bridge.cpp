#include "app/agent/bridge.hpp"

#include <utility>

#include <fmt/format.h>

#include "app/agent/host.hpp"
#include "app/agent/previews.hpp"
#include "app/jobs/job_list.hpp"
#include "app/jobs/layout_jobs.hpp"
#include "app/state/app_state.hpp"
#include "app/ui/menus/shortcut_rows.hpp"
#include "control/service.hpp"
#include "core/log.hpp"
#include "store/dataset.hpp"

namespace orbel::app::agent {

AgentBridge::AgentBridge() : profile(control_api::default_profile(std::string(kDesktopProfile))) {}
AgentBridge::~AgentBridge() = default;

namespace {

AgentBridge& bridge_of(AppState& state) {
  if (!state.agent_bridge) state.agent_bridge = std::make_unique<AgentBridge>();
  return *state.agent_bridge;
}

void count_pending(AgentBridge& bridge) {
  bridge.pending = bridge.service ? bridge.service->previews.size() + bridge.service->heavy_jobs.size() : 0;
}

}  // namespace

void register_agent_host(AppState& state, AgentWake wake) {
  AgentBridge& bridge = bridge_of(state);
  bridge.service.reset();
  bridge.access_error.reset();
  bridge.profile = control_api::load_profile(kDesktopProfile);
  // A profile file that is there but unusable is never ignored quietly: the
  // window runs with access off and says why, until the file is mended or
  // the access window saves it anew.
  if (auto problem = control_api::profile_file_problem(kDesktopProfile)) {
    bridge.access_error = fmt::format("the agent access profile was not used: {}", *problem);
    core::log_message(core::LogLevel::Error, kAgentTarget, *bridge.access_error);
  }
  auto service = control::new_control_service(bridge.profile, std::move(wake));
  // The profile follows its file: an edit while the window runs is in force
  // for the next call (see follow_profile_file).
  service->profiles->put_from_file(bridge.profile);
  if (bridge.profile.enabled) {
    if (auto applied = control::apply_profile(*service, bridge.profile); !applied) {
      bridge.access_error = fmt::format("agent access could not start: {}", failure_text(applied.error()));
      core::log_message(core::LogLevel::Error, kAgentTarget, *bridge.access_error);
    }
  }
  bridge.service = std::move(service);
  count_pending(bridge);
}

void sync_writer_lock(AppState& state) {
  bool const open = state.workspace && state.workspace->dataset;
  if (!open) {
    if (state.agent_bridge) state.agent_bridge->writer_lock.reset();
    state.held_writer_lock.reset();
    return;
  }
  AgentBridge& bridge = bridge_of(state);
  auto const epoch = state.workspace->epoch;
  if (bridge.writer_lock && bridge.writer_lock->epoch == epoch) return;
  // Release the old dataset's lock before the new one is tried: both may be
  // the same bundle opened again.
  bridge.writer_lock.reset();
  state.held_writer_lock.reset();
  auto taken = take_window_lock(state.workspace->dataset->root(), kLockHolder);
  // One of the window's own jobs is writing: try again at the next frame.
  if (!taken) return;
  WriterLockState tried{epoch, nullptr, std::nullopt};
  if (*taken) {
    tried.lock = std::move(**taken);
    state.held_writer_lock = tried.lock;
  } else {
    tried.error = failure_text(taken->error());
    // Another window or program holding the bundle is an ordinary state, said
    // in words; any other failure to take the lock is an error.
    bool const elsewhere = taken->error().is(core::CoreError::Kind::WriterBusy);
    push_notice(state,
                elsewhere ? fmt::format("{} Meanwhile, results and views from agents cannot be stored here.",
                                        *tried.error)
                          : fmt::format("{} — results and views from agents cannot be stored meanwhile", *tried.error),
                !elsewhere);
  }
  bridge.writer_lock = std::move(tried);
}

bool holds_writer_lock(AppState const& state) {
  if (!state.workspace || !state.workspace->dataset || !state.agent_bridge) return false;
  auto const& tried = state.agent_bridge->writer_lock;
  return tried && tried->epoch == state.workspace->epoch && tried->lock != nullptr;
}

void follow_profile_file(AgentBridge& bridge) {
  if (!bridge.service) return;
  auto entry = bridge.service->profiles->find(kDesktopProfile);
  if (!entry || *entry == bridge.profile) return;
  // A file that is gone (or a folder that cannot be read) leaves the panel's
  // copy as it is: the calls are refused either way, and the panel's next
  // save writes the file anew.
  if (!control_api::profile_file_stamp(kDesktopProfile)) return;
  // The calls already follow the file; the panel shows it, and a profile
  // switched on there gets its server.
  bridge.profile = *entry;
  bridge.access_error.reset();
  if (auto problem = control_api::profile_file_problem(kDesktopProfile)) {
    bridge.access_error = fmt::format("the agent access profile was not used: {}", *problem);
    core::log_message(core::LogLevel::Error, kAgentTarget, *bridge.access_error);
  }
  auto const& server = bridge.service->server;
  if (bridge.profile.enabled && !(server && server->listening()))
    if (auto applied = control::apply_profile(*bridge.service, bridge.profile); !applied) {
      bridge.access_error = fmt::format("agent access could not start: {}", failure_text(applied.error()));
      core::log_message(core::LogLevel::Error, kAgentTarget, *bridge.access_error);
    }
}

bool agent_frame_hook(AppState& state) {
  sync_writer_lock(state);
  if (!state.agent_bridge || !state.agent_bridge->service) return false;
  follow_profile_file(*state.agent_bridge);
  auto service = std::move(state.agent_bridge->service);
  bool changed = false;
  {
    DesktopHost host(state, service.get());
    // A pass that only answered reads needs no frame: the next call is
    // answered at once rather than after a redraw.
    changed = control::handle_agent_requests(*service, host).changed;
  }
  // The bridge outlives the call: nothing in the host drops it.
  AgentBridge& bridge = bridge_of(state);
  bridge.service = std::move(service);
  count_pending(bridge);
  return changed;
}

void agent_activity_sync(AppState& state) {
  if (!state.agent_bridge || !state.agent_bridge->service) return;
  state.agent_bridge->presented = presented_from(*state.agent_bridge->service);
}

void install_agent_services(ShellServices& services) {
  services.register_agent_access = register_agent_host;
  services.service_agent_calls = agent_frame_hook;
  services.service_agent_gpu_requests = [](AppState& state, gpu::GpuContext const& gpu,
                                           render::CanvasRenderer& canvas, SurfaceFormat) {
    answer_previews(state, gpu, canvas);
  };
  services.agent_activity = [](AppState const& state) { return ui::agent_activity_pending(state); };
  services.agent_activity_sync = agent_activity_sync;
}

}  // namespace orbel::app::agent
