#pragma once
// The tools that change the live view: a typed view patch, a camera fit to
// nodes or a scope, and the undo of an agent's own last edit. Each guards
// itself with the expected view revision and the user's editing, changes the
// view through the host as one undoable step, and records a transaction in
// the session so that exactly that step, and nothing later, can be undone.
// UI thread only.

#include <cstddef>
#include <cstdint>
#include <string>

#include "control/agent_host.hpp"
#include "control/dispatch.hpp"
#include "control_api/profile.hpp"
#include "control_api/view_args.hpp"

namespace orbel::control {

struct ControlService;

// One agent edit of the session's view.
struct AgentTransaction {
  std::string transaction_id;  // "txn_" and 12 lower-case hexadecimal digits
  std::uint64_t revision_before = 0;
  std::uint64_t revision_after = 0;
  std::size_t undo_depth_after = 0;  // the host's undo history length after the edit
  bool undoable = false;
  bool undone = false;
  bool operator==(AgentTransaction const&) const = default;
};
inline constexpr std::size_t kAgentHistoryKeep = 200;
// The host's undo history holds at most this many entries; once full, an
// edit no longer shows as growth.
inline constexpr std::size_t kHostUndoKeep = 200;

struct RecordedTransaction {
  std::string transaction_id;
  bool undoable = false;
};

// Makes the handle and, while a session exists, appends the transaction
// (dropping the oldest beyond 200). Undoable when the view revision moved and
// the host's undo history grew or is full.
RecordedTransaction record_agent_transaction(ControlService& service, AgentHost& host,
                                             std::uint64_t revision_before, std::size_t undo_depth_before);

ToolOutcome view_apply(ControlService& service, AgentHost& host, control_api::Profile const& profile,
                       control_api::ViewApplyArgs const& args);
ToolOutcome view_frame(ControlService& service, AgentHost& host, control_api::Profile const& profile,
                       control_api::ViewFrameArgs const& args);
ToolOutcome view_undo(ControlService& service, AgentHost& host, control_api::Profile const& profile,
                      control_api::ViewUndoArgs const& args);

}  // namespace orbel::control
