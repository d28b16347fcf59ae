#pragma once
// A host for the control service without a window: the 25 operations over a
// real opened bundle and a small view kept in memory (camera and canvas,
// colour and size sources, label field, node size, filters, selection,
// shown layout slot, marks, search and legend lines). Display filters and the `set`
// commands' conditions are evaluated with the window's own predicate code
// (`set` by a condition, by listed nodes or by the filters), and a neighbourhood or path focus is
// computed over the dataset (an unknown node or a missing path is refused). Commands it does not model fail
// as unsupported. Tests and orbel-control-testhost set the rest by hand:
// whether the user is editing, the readiness facts, a filter mask still
// evaluating, the recording.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "control/agent_host.hpp"
#include "control_api/query_args.hpp"
#include "script/command.hpp"
#include "store/writer_lock.hpp"

namespace orbel::test {

inline constexpr std::size_t kTestUndoKeep = 200;

struct TestView {
  std::array<double, 2> center{0, 0};
  double zoom = 1;
  std::array<float, 2> canvas{800, 600};
  std::string color = "none";
  std::string size = "none";
  std::optional<std::string> label_field;  // the view's own choice; none: the dataset's label column
  float node_px = 4;
  std::vector<control_api::FilterPredicate> filters;
  // The evaluated filters, as the window evaluates them; none: every node passes.
  std::optional<analysis::BitSet> filter_mask;
  // The focus a neighbourhood, path, reachability or degree-of-interest
  // command set, and its members.
  std::optional<control_api::FocusState> focus;
  std::vector<std::uint32_t> focus_nodes;
  // The nodes a degree-of-interest focus was expanded at.
  std::vector<std::uint32_t> doi_expanded;
  std::optional<std::uint32_t> selected;        // node index
  std::optional<std::string> selected_label;
  std::optional<std::vector<std::uint32_t>> node_set;
  // The `set` commands that built the node set, as the window keeps its steps.
  std::vector<script::ScriptCommand> set_steps;
  std::optional<std::array<std::string, 2>> time_window;  // [from, to] of the display
  std::string slot;  // the shown layout slot; empty: none
  std::vector<std::string> marks;
  // The members (node IDs) of the marks made by `mark` and `mark-nodes`.
  std::map<std::string, std::vector<std::string>> mark_nodes;
  // The search and its hits: nodes whose text fields hold it, in any case.
  std::string search;
  std::vector<std::uint32_t> search_hits;
  std::vector<std::string> legend;
  // Style and focus commands the host keeps only as commands, by what they
  // set (palette, scale, domain, node-color, edge-width; show and hide of
  // labels under "labels"; focus and path under "focus"; a category's
  // colour under "category-color <value>"; ...).
  std::map<std::string, script::ScriptCommand> style;
  // What the user's things were made from, folded over every command applied.
  control::ViewOrigins origins;
  bool operator==(TestView const&) const = default;
};

class TestHost final : public control::AgentHost {
 public:
  // Opens the bundle and tries to take its writer lock; the view shows the
  // active layout slot (else the first), fitted.
  core::Status open(std::filesystem::path const& bundle);
  // Closes the dataset (a new `dataset` identity at the next open).
  void close();

  TestView& view() { return view_; }
  // As when another process took the bundle's writer lock first: the lock
  // is not taken again until `retake_writer_lock`.
  void drop_writer_lock() {
    lock_.reset();
    lock_dropped_ = true;
  }
  void retake_writer_lock() { lock_dropped_ = false; }
  // The user's own commands, as a window's user gives them: applied, not an
  // undo entry of an agent, and recorded in the history without an agent's mark.
  control::HostResult<void> apply_user_commands(std::vector<script::ScriptCommand> const& commands);
  // A user's pan of the canvas by (dx, dy) layout units.
  void pan(double dx, double dy);

  // Set by hand.
  bool editing = false;
  bool scene = true;
  bool mapping_ready = true;
  bool mask_evaluating = false;
  bool presented = true;
  std::vector<control::HistoryLine> recording;
  // When set, every edit (commands, camera fit, undo) is refused with this text.
  std::optional<std::string> refuse_edits;
  // Runs inside `readiness`, i.e. while a tool is answering (orbel_sessions asks).
  std::function<void()> on_readiness;
  // Recorded.
  std::vector<core::JobHandle> tracked;
  std::vector<std::string> stored_results;
  std::vector<std::string> notices;
  std::size_t undo_entries() const { return undo_.size(); }

  std::string host_kind() override { return "headless"; }
  store::DatasetHandle dataset() override { return dataset_; }
  bool take_view_change() override;
  bool user_is_editing() override { return dataset_ && editing; }
  std::optional<control_api::ViewState> view_state() override;
  control_api::Readiness readiness() override;
  std::optional<control_api::CameraState> camera() override;
  std::optional<std::string> current_label_field() override;
  bool display_is_filtered() override;
  std::expected<control::NodeSetAnswer, control_api::ControlError> display_nodes() override;
  std::optional<analysis::EdgeSelector> view_edge_selection() override;
  std::expected<control::NodeSetAnswer, control_api::ControlError> selection_nodes() override;
  control::HostPositions positions() override;
  std::vector<control::HostLayoutEntry> layouts() override;
  std::vector<control::HistoryLine> history() override { return recording; }
  std::vector<script::ScriptCommand> view_script() override;
  control::ViewOrigins view_origins() override { return view_.origins; }
  control::HostResult<std::vector<script::ScriptCommand>> apply_commands(
      std::vector<script::ScriptCommand> const& commands, std::string_view label) override;
  control::HostResult<void> frame_bounds(std::array<double, 4> rect, double padding) override;
  control::HostResult<void> undo_last() override;
  std::size_t undo_depth() override { return undo_.size(); }
  control::HostResult<std::filesystem::path> save_view(std::string_view name) override;
  void track_job(core::JobHandle const& job) override { tracked.push_back(job); }
  void result_stored(std::string_view name) override { stored_results.emplace_back(name); }
  // A window that lost the race for the lock takes it once the other writer has let go.
  bool holds_writer_lock() override;
  void notify(std::string_view text) override { notices.emplace_back(text); }

 private:
  // Carries the command out, then folds it into the view's origins.
  control::HostResult<void> apply_one(script::ScriptCommand const& command);
  control::HostResult<void> carry_out(script::ScriptCommand const& command);
  control::HostResult<void> apply_mark(script::MarkCommand const& command);
  control::HostResult<void> apply_set(script::SetCommand const& command);
  control::HostResult<void> apply_reach(script::ReachCommand const& command);
  control::HostResult<void> apply_doi(script::DoiCommand const& command, std::vector<std::uint32_t> const& expanded);
  control::HostResult<void> save_marks(script::SaveMarksCommand const& command);
  // The given node, else the selected one.
  std::optional<std::uint32_t> seed_of(std::optional<std::string> const& id) const;
  std::array<float, 4> layout_bounds();
  void push_undo(TestView before);
  void record(std::string command);

  store::DatasetHandle dataset_;
  std::optional<store::WriterLock> lock_;
  bool lock_dropped_ = false;
  TestView view_;
  std::optional<TestView> last_seen_;
  std::vector<TestView> undo_;
  control::HostPositions positions_;
  std::string positions_slot_;
  std::optional<control_api::LayoutRef> layout_ref_;
};

}  // namespace orbel::test
