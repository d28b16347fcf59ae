#include "app/state/script_queue.hpp"

#include <string>
#include <utility>
#include <variant>

#include "app/jobs/job_list.hpp"
#include "app/state/actions.hpp"
#include "app/state/app_state.hpp"
#include "app/state/view_diff.hpp"
#include "core/log.hpp"
#include "script/formatter.hpp"

namespace orbel::app {
namespace {

template <class... Kinds>
bool holds_any(script::ScriptCommand const& command) {
  return (std::holds_alternative<Kinds>(command) || ...);
}

// The dataset is open and its view drawn: scene, style columns and a packet
// exist, and no style job is in flight.
bool view_ready(AppState const& state) {
  if (!state.workspace) return false;
  Workspace const& ws = *state.workspace;
  return ws.dataset && ws.scene && ws.style_columns && ws.packet && !ws.style_pending;
}

void push_failure(AppState& state, std::string const& canonical, std::string const& error) {
  push_notice(state, canonical + ": " + error, true);
}

}  // namespace

bool is_view_changing(script::ScriptCommand const& command) {
  using namespace script;
  return !holds_any<SaveMarksCommand, AnalyzeCommand, ComputeCommand, LensCommand, LensAtCommand, CompareCommand,
                    SimilarCommand, SuggestCommand, ProfileCommand, SaveViewCommand, ExportSubCommand,
                    ExportGraphCommand, ExportImageCommand, ExportPositionsCommand, WaitCommand, UndoCommand,
                    RedoCommand>(command);
}

bool run_next_queued_action(AppState& state) {
  // An image export waits for the map to settle: the next command waits for
  // the export, so that the image shows the view of the script's line.
  if (state.export_image_path) return false;
  if (!view_ready(state) || any_job_running(state.job_list)) return false;
  if (state.script_wait_frames > 0) {
    --state.script_wait_frames;
    return true;
  }
  if (state.script_queue.empty()) return false;
  script::ScriptCommand command = std::move(state.script_queue.front());
  state.script_queue.pop_front();
  std::string const canonical = script::format_script_command(command);

  if (std::holds_alternative<script::WaitCommand>(command)) {
    if (auto applied = apply_action(state, std::move(command), analysis::RequestOrigin::StoredFile); !applied)
      push_failure(state, canonical, applied.error());
    return true;
  }
  core::log_info(kStateTarget, "script: {}", canonical);
  bool const commits = is_view_changing(command);
  if (commits) commit_view_change(state);
  if (auto applied = apply_action(state, std::move(command), analysis::RequestOrigin::StoredFile); !applied)
    push_failure(state, canonical, applied.error());
  if (commits) commit_view_change(state);
  return true;
}

}  // namespace orbel::app
