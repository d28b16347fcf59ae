#pragma once
// A host for the control service without a window: the 25 operations over a
// real opened bundle and a small view kept in memory (camera and canvas,
// colour and size sources, label field, node size, filters, selection,
// shown layout slot, marks, search, groups and legend lines). It carries out
// every command of the view-command language as the window does, with the
// window's own library code where there is one (display filters and `set`
// conditions by the predicate code, lassos by the spatial index, marks and
// style edits by the style edit, focuses by the neighbourhood, interest and
// reachability searches), and refuses in the window's words. What the window
// hands to a job of its own (analyses, layouts, exports, comparisons, the
// similar and suggested nodes, a community profile) is checked as the window
// checks it and kept in `started`. Tests and orbel-control-testhost set the
// rest by hand: whether the user is editing, the readiness facts, a filter
// mask still evaluating, the recording.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "control/agent_host.hpp"
#include "control_api/query_args.hpp"
#include "render/scene.hpp"
#include "render/style.hpp"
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
  // An edge row or an overview group selected instead of a node.
  std::optional<std::uint64_t> selected_edge;
  std::optional<std::uint32_t> selected_group;
  std::optional<std::vector<std::uint32_t>> node_set;
  // The `set` commands that built the node set, as the window keeps its steps.
  std::vector<script::ScriptCommand> set_steps;
  std::optional<std::array<std::string, 2>> time_window;  // [from, to] of the display
  std::string slot;  // the shown layout slot; empty: none
  // The marks' names, highest first, and their members (node IDs), as the
  // style edits in `edited` left them.
  std::vector<std::string> marks;
  std::map<std::string, std::vector<std::string>> mark_nodes;
  // What the ten style edits (node, edge, category and class colours, marks,
  // the fading of unmarked nodes) made of the window's style.
  render::Style edited;
  // The filters' mask the display shows, which a `set … filter` step reads:
  // the window evaluates a change of the filters by a job that lands after
  // the edit that made it, so a step in the same edit reads the one before.
  // Outer none: no filter was ever evaluated; inner none: every node.
  std::optional<std::optional<analysis::BitSet>> display_filter;
  bool filter_pending = false;
  // Why the display filters cannot be evaluated (a field the dataset does
  // not have), as the window's filter job reports it.
  std::optional<std::string> filter_failure;
  // The groups (meta-nodes) made from the node set: name and members.
  std::vector<std::pair<std::string, std::vector<std::uint32_t>>> groups;
  // The search and its hits: nodes whose text fields hold it, in any case.
  std::string search;
  std::vector<std::uint32_t> search_hits;
  std::vector<std::string> legend;
  // Style and focus commands the host keeps only as commands, by what they
  // set (palette, scale, domain, node-color, edge-width; show and hide of
  // labels under "labels"; focus and path under "focus"; a category's
  // colour under "category-color <value>", a class's under "class-color
  // <number>"; the time window under "window"; ...).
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
  // The commands the window would hand to a job (analyze, compute, the
  // exports, compare, similar, suggest, profile), in order.
  std::vector<script::ScriptCommand> started;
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
  using control::AgentHost::apply_commands;
  control::HostResult<std::vector<script::ScriptCommand>> apply_commands(
      std::vector<script::ScriptCommand> const& commands, std::string_view label,
      std::span<std::string const> withheld_fields) override;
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
  // One overload per command of the language, so that a command added to
  // it does not compile here until it is carried out.
  struct Carry;
  friend struct Carry;
  // Carries the command out, then folds it into the view's origins. An
  // agent's command compares none of `withheld_fields` (its search).
  control::HostResult<void> apply_one(script::ScriptCommand const& command,
                                      std::span<std::string const> withheld_fields = {});
  control::HostResult<void> carry_out(script::ScriptCommand const& command,
                                      std::span<std::string const> withheld_fields = {});
  control::HostResult<void> apply_set(script::SetCommand const& command);
  control::HostResult<void> apply_reach(script::ReachCommand const& command, std::uint32_t seed);
  control::HostResult<void> apply_doi(script::DoiCommand const& command, std::uint32_t seed,
                                      std::vector<std::uint32_t> const& expanded);
  control::HostResult<void> save_marks(script::SaveMarksCommand const& command);
  // Carries out the script of a view this host saved.
  void load_view(std::string_view name);
  std::array<float, 4> layout_bounds();
  // The shown layout's scene (positions and spatial index); none without one.
  std::shared_ptr<const render::Scene> scene_of_shown();
  void evaluate_display_filters();
  // The display filter's evaluation lands (after a user's command, at the
  // end of an agent's edit).
  void land_display_filter();
  void push_undo(TestView before);
  void record(std::string command);

  store::DatasetHandle dataset_;
  std::optional<store::WriterLock> lock_;
  bool lock_dropped_ = false;
  TestView view_;
  std::optional<TestView> last_seen_;
  std::vector<TestView> undo_;
  std::vector<TestView> redo_;
  control::HostPositions positions_;
  std::string positions_slot_;
  std::shared_ptr<const render::Scene> scene_;
  std::optional<control_api::LayoutRef> layout_ref_;
  // The edges of the open dataset whose endpoint pair the compared earlier
  // version held, the difference map's baseline; none: no comparison. Kept
  // beside the view, as the window keeps its comparison: an undo of the
  // view does not undo it.
  std::optional<analysis::BitSet> compared_kept_;
};

}  // namespace orbel::test
