// The editing operations of the window's agent host. Agent edits take the
// user's own paths: each call is one undo step of the same history, marked in
// the session recording by a note line ahead of its commands.
#include <span>
#include <utility>

#include <fmt/format.h>

#include "app/agent/bridge.hpp"
#include "app/agent/host.hpp"
#include "app/jobs/job_list.hpp"
#include "app/jobs/job_msg.hpp"
#include "app/state/action_parsers.hpp"
#include "app/state/actions.hpp"
#include "app/state/app_state.hpp"
#include "app/state/history.hpp"
#include "app/state/restore.hpp"
#include "app/state/saved_views.hpp"
#include "app/state/search.hpp"
#include "app/state/state_dump.hpp"
#include "app/state/view_diff.hpp"
#include "control/camera.hpp"
#include "control/view_origins.hpp"
#include "script/formatter.hpp"
#include "store/dataset.hpp"
#include "viewmodel/saved_view.hpp"

namespace orbel::app::agent {

namespace {

constexpr std::string_view kNoDataset = "no dataset is open";

bool dataset_open(AppState const& state) { return state.workspace && state.workspace->dataset; }

// One command of an agent's edit. The user's path command only starts the
// search and the path lands frames later as a change of its own; an agent's
// edit must hold the path when it answers, so the path is searched here, on
// this thread, within the same visit budget.
std::expected<void, std::string> apply_agent_command(AppState& state, script::ScriptCommand const& command,
                                                    std::span<std::string const> withheld_fields) {
  auto const* path = std::get_if<script::PathCommand>(&command);
  if (!path || !dataset_open(state))
    return apply_action(state, command, analysis::RequestOrigin::Agent, withheld_fields);
  auto from = resolve_node_id(state, path->from);
  if (!from) return std::unexpected(std::move(from).error());
  auto to = resolve_node_id(state, path->to);
  if (!to) return std::unexpected(std::move(to).error());
  return show_shortest_path_now(state, *from, *to);
}

}  // namespace

control::HostResult<std::vector<script::ScriptCommand>> DesktopHost::apply_commands(
    std::vector<script::ScriptCommand> const& commands, std::string_view label,
    std::span<std::string const> withheld_fields) {
  // A change of the user's still waiting to settle becomes its own undo step.
  commit_view_change(state_);
  auto before = capture_view_snapshot(state_);
  for (auto const& command : commands) {
    auto applied = apply_agent_command(state_, command, withheld_fields);
    if (!applied) {
      if (before) restore_view_snapshot(state_, *before);
      state_.pending_snapshot.reset();
      return std::unexpected(fmt::format("{}: {}", script::format_script_command(command), applied.error()));
    }
  }
  record_note(state_.history, fmt::format("agent: {}", label));
  commit_view_change(state_);
  auto after = capture_view_snapshot(state_);
  if (!before || !after || !dataset_open(state_)) return commands;
  return view_diff_commands(*before, *after, *state_.workspace->dataset, view_fit_zoom(state_));
}

control::HostResult<void> DesktopHost::frame_bounds(std::array<double, 4> rect, double padding) {
  commit_view_change(state_);
  if (!dataset_open(state_)) return std::unexpected(std::string(kNoDataset));
  auto& ws = *state_.workspace;
  std::optional<std::array<float, 4>> bounds;
  if (ws.scene) bounds = ws.scene->bounds;
  auto const fit = control::frame_fit(rect, padding, state_.canvas_size, bounds);
  ws.camera.center = fit.center;
  ws.camera.zoom = fit.zoom;
  ws.camera_fitted = true;
  control::note_camera_set(ws.origins);
  record_note(state_.history, "agent: frame view");
  commit_view_change(state_);
  return {};
}

control::HostResult<void> DesktopHost::undo_last() {
  if (state_.history.undo.empty()) return std::unexpected(std::string("nothing to undo"));
  undo(state_);
  return {};
}

std::size_t DesktopHost::undo_depth() { return state_.history.undo.size(); }

control::HostResult<std::filesystem::path> DesktopHost::save_view(std::string_view name) {
  if (!dataset_open(state_)) return std::unexpected(std::string(kNoDataset));
  // The save judges its own success: a file time would miss a second save
  // within one tick of the file system's clock.
  if (!save_named_view(state_, name)) return std::unexpected(std::string("the view was not written (see the app's messages)"));
  auto path = viewmodel::saved_view_path(state_.workspace->dataset->root(), name);
  if (!path) return std::unexpected(std::string("the view was not written (see the app's messages)"));
  return *path;
}

void DesktopHost::track_job(core::JobHandle const& job) { adopt_job(state_.job_list, job); }

void DesktopHost::result_stored(std::string_view name) {
  if (!state_.workspace) return;
  state_.result_tx.send(msg::ResultSaved{state_.workspace->epoch, std::string(name)});
}

bool DesktopHost::holds_writer_lock() { return agent::holds_writer_lock(state_); }

void DesktopHost::notify(std::string_view text) { push_notice(state_, std::string(text), false); }

}  // namespace orbel::app::agent
