#pragma once
// The only door through which the control service sees and changes the
// workbench of a window. The window implements it on its own state and hands
// it to handle_agent_requests once per frame; the control server never keeps
// it beyond that call. Every operation runs on the window's UI thread; what
// read-only calls need of it (HostReads) is also recorded for them.
//
// Reads never fail: without a dataset they answer none, false, empty or (for
// readiness) all false. The node-set reads fail with a complete ControlError
// that reaches the agent unchanged; the edits fail with a text that the tool
// wraps in an error of its own.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/bitset.hpp"
#include "analysis/edge_selector.hpp"
#include "control_api/error.hpp"
#include "control_api/session_answers.hpp"
#include "control/view_origins.hpp"
#include "core/expected.hpp"
#include "core/job.hpp"
#include "core/json/json.hpp"
#include "script/command.hpp"
#include "store/dataset.hpp"

namespace orbel::control {

// A set of nodes with a text that describes it to a person (it becomes part of
// a scope's definition). `nodes` has one bit per node of the dataset; none
// means every node.
struct NodeSetAnswer {
  std::string label;
  std::optional<analysis::BitSet> nodes;
};

// One stored layout slot of the bundle, in the window's list order.
struct HostLayoutEntry {
  std::string slot;
  std::string algorithm;
  std::optional<std::uint64_t> seed;  // the stored parameters' unsigned "seed"
  double wall_seconds = 0;
  bool active = false;  // the bundle's active slot
  bool shown = false;   // the slot the window shows
  json::Value params;   // the stored parameters (a weight field among them)
  // What the positions were made from, as the slot recorded it when it was
  // stored (store::LayoutMeta::lineage); absent for a slot stored before.
  std::optional<std::vector<std::string>> lineage;
  bool operator==(HostLayoutEntry const&) const = default;
};

// One entry of the session recording: its time stamp, the command's
// canonical text and what it was made from.
struct HistoryLine {
  double seconds = 0;
  std::string command;
  // What the command read or made was made from, as the window recorded it
  // when the command ran (a mark's listed members made from a node set).
  Origins made_from;
  bool operator==(HistoryLine const&) const = default;
};

// Two 32-bit floats per node: the positions of the shown layout.
using HostPositions = std::shared_ptr<const std::vector<std::array<float, 2>>>;

template <class T>
using HostResult = core::Expected<T, std::string>;

// What the read-only tools read of the window: the window answers them live
// on its thread, a ReadSnapshot (read_snapshot.hpp) from what it recorded.
class HostReads {
 public:
  virtual ~HostReads() = default;

  // "desktop" for the application, "headless" for a host without a window.
  virtual std::string host_kind() = 0;
  // The live view as agents see it, view_revision left to the service; none
  // without a dataset or a scene.
  virtual std::optional<control_api::ViewState> view_state() = 0;
  virtual control_api::Readiness readiness() = 0;
  virtual std::optional<std::string> current_label_field() = 0;
  virtual std::vector<HostLayoutEntry> layouts() = 0;
  // Oldest first.
  virtual std::vector<HistoryLine> history() = 0;
  // How many lines history() would give, without making them.
  virtual std::size_t history_size() { return history().size(); }
  // What the things the user made in the view (node set, marks, search,
  // colour domain, category colours, filters) were made from, recorded as
  // each was made (note_command over every command the view carried out).
  virtual ViewOrigins view_origins() = 0;
  virtual bool holds_writer_lock() = 0;
};

class AgentHost : public HostReads {
 public:
  // A new share of the open dataset; identity tells a replaced dataset apart.
  virtual store::DatasetHandle dataset() = 0;
  // Whether the view differs from the one seen at the previous call (a change
  // from or to no view counts); the current view becomes the new baseline.
  virtual bool take_view_change() = 0;
  // True while the user zooms, pans or draws on the canvas.
  virtual bool user_is_editing() = 0;
  // Figures from camera_state (camera.hpp); none without a dataset or scene.
  virtual std::optional<control_api::CameraState> camera() = 0;
  virtual bool display_is_filtered() = 0;
  virtual std::expected<NodeSetAnswer, control_api::ControlError> display_nodes() = 0;
  virtual std::optional<analysis::EdgeSelector> view_edge_selection() = 0;
  virtual std::expected<NodeSetAnswer, control_api::ControlError> selection_nodes() = 0;
  virtual HostPositions positions() = 0;
  // The commands that rebuild the current view from a blank one.
  virtual std::vector<script::ScriptCommand> view_script() = 0;
  // All or nothing, as one undo entry "agent: {label}"; answers what actually
  // changed. A failure leaves the view as it was and names the failing
  // command's canonical text before ": ". `withheld_fields` are the
  // dataset's fields, as it spells them, that the agent's profile withholds
  // (Withholding::dataset_fields): a command that compares fields (a
  // search) leaves them out, and what it makes is recorded as made from the
  // fields it compared.
  virtual HostResult<std::vector<script::ScriptCommand>> apply_commands(
      std::vector<script::ScriptCommand> const& commands, std::string_view label,
      std::span<std::string const> withheld_fields) = 0;
  // The same for an agent whose profile withholds nothing.
  HostResult<std::vector<script::ScriptCommand>> apply_commands(std::vector<script::ScriptCommand> const& commands,
                                                                std::string_view label) {
    return apply_commands(commands, label, {});
  }
  // Fits the camera to [x0, y0, x1, y1] in layout units (frame_fit).
  virtual HostResult<void> frame_bounds(std::array<double, 4> rect, double padding) = 0;
  virtual HostResult<void> undo_last() = 0;
  virtual std::size_t undo_depth() = 0;
  // The path of <bundle>/views/<name>.json once written.
  virtual HostResult<std::filesystem::path> save_view(std::string_view name) = 0;
  // Shows an agent's analysis in the window's job list.
  virtual void track_job(core::JobHandle const& job) = 0;
  // An analysis result of that name was stored in the bundle.
  virtual void result_stored(std::string_view name) = 0;
  // An ordinary notice to the user.
  virtual void notify(std::string_view text) = 0;
};

}  // namespace orbel::control
