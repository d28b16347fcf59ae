/*
 * Carries out the agents' changes to the window's view: a patch of commands, a camera frame around
 * chosen nodes, and the undo of one earlier edit. The three share the same opening checks, so a
 * refused call leaves before the host is touched. Both edits note the view revision and the undo
 * depth, let the host make the change, and then pass through one closing step that syncs the
 * session and records a transaction in it. Undo depends on that record: it compares the revision
 * and depth stored there with the present ones before it lets the host step back.
 */
#include "control/view_edits.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/count_text.hpp"
#include "control/dispatch.hpp"
#include "control/dispatch_work.hpp"
#include "control/patch_check.hpp"
#include "control/scope.hpp"
#include "control/service.hpp"
#include "control/withheld.hpp"
#include "control_api/agent_files.hpp"
#include "control_api/work_answers.hpp"
#include "core/json/json.hpp"
#include "script/formatter.hpp"

namespace orbel::control {

namespace ca = control_api;

namespace {

constexpr std::size_t kConflictHistoryLines = 5;
// A fraction, not a percentage: 0.1 is reported as a 10 % margin in the frame's policy text.
constexpr double kDefaultPadding = 0.1;
// Inclusive, so 0.45 itself is accepted; the refusal text in view_frame spells out the same range
// and has to change with it.
constexpr double kMaxPadding = 0.45;
constexpr double kMinFrameShare = 0.02;  // of the layout extent
// Takes over when the layout has no extent, for instance when all placed nodes share one point, so
// the frame keeps a side above zero.
constexpr double kMinFrameSide = 1e-6;

// The checks every view edit makes before anything changes.
std::optional<ca::ControlError> edit_opening(ControlService const& service, AgentHost& host,
                                             std::uint64_t expected_revision) {
  // The session test comes first because check_revision and the callers work on service.session;
  // once this function returns nullopt, callers dereference it without testing again.
  if (!service.session) return no_dataset_error();
  if (auto stale = check_revision(service, expected_revision, "expected_view_revision")) return stale;
  // Tested last, so a call with a stale revision hears about that even while the user is editing.
  if (host.user_is_editing()) return user_busy_error();
  return std::nullopt;
}

struct Closing {
  RecordedTransaction transaction;
  ca::Readiness readiness;
  std::uint64_t view_revision = 0;
};

// After a successful change: the session follows the view, the transaction is
// recorded, the user is told.
// The activity line is `activity_head`, the transaction id, `activity_tail`.
Closing edit_closing(ControlService& service, AgentHost& host, std::uint64_t revision_before, std::size_t depth_before,
                     std::string_view notice, std::string_view activity_head, std::string_view activity_tail) {
  // Must come before the transaction is recorded: sync_session is what raises view_revision, and
  // record_agent_transaction compares that revision with revision_before. In the other order a
  // real change would look like none and be stored as not undoable.
  sync_session(service, host);
  Closing out;
  out.transaction = record_agent_transaction(service, host, revision_before, depth_before);
  host.notify(notice);
  record_activity(service, fmt::format("{}{}{}", activity_head, out.transaction.transaction_id, activity_tail));
  out.readiness = host.readiness();
  out.readiness.state_committed = true;
  // sync_session may end the session if the dataset went away, so the revision from before the
  // edit stands in when there is none left to read.
  out.view_revision = service.session ? service.session->view_revision : revision_before;
  return out;
}

ca::ControlError invalid(std::string message, std::string path) {
  return ca::make_control_error(ca::ErrorCode::InvalidArgument, std::move(message), false, std::move(path));
}

// Node indexes of the frame's target; errors name the target's member.
std::expected<std::vector<std::uint32_t>, ca::ControlError> frame_targets(ControlService const& service,
                                                                        store::Dataset const& dataset,
                                                                        ca::FrameTarget const& target,
                                                                        std::size_t position_count,
                                                                        Withholding const& withholding) {
  std::vector<std::uint32_t> out;
  if (std::holds_alternative<ca::frame_target::All>(target)) {
    // Row indexes are 32 bits wide, so the count is capped to what they can hold. Rows without a
    // finite position are included here; view_frame sorts them out and counts them as unplaced.
    const std::size_t n = std::min<std::size_t>(position_count, std::numeric_limits<std::uint32_t>::max());
    out.resize(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint32_t>(i);
  } else if (auto const* node = std::get_if<ca::frame_target::Node>(&target)) {
    auto row = store::find_node_by_id(dataset, node->id);
    if (!row) return std::unexpected(invalid(fmt::format("no node with ID `{}`", node->id), "target.id"));
    out.push_back(*row);
  } else if (auto const* nodes = std::get_if<ca::frame_target::Nodes>(&target)) {
    auto set = resolve_node_ids(dataset, nodes->ids, "target.ids");
    if (!set) return std::unexpected(std::move(set.error()));
    out = node_set_members(*set);
  } else {
    auto const& scope_id = std::get<ca::frame_target::Scope>(target).scope_id;
    auto scope = lookup_scope(service, scope_id, "target.scope_id", withholding);
    if (!scope) return std::unexpected(std::move(scope.error()));
    out = scope_node_list(**scope, dataset);
  }
  return out;
}

// A bounding box that starts inside out, with its low edges at plus infinity and its high edges at
// minus infinity, so the first added point sets all four edges without a special case.
struct Box {
  double x0 = std::numeric_limits<double>::infinity();
  double y0 = std::numeric_limits<double>::infinity();
  double x1 = -std::numeric_limits<double>::infinity();
  double y1 = -std::numeric_limits<double>::infinity();
  // Testing x alone is enough, because add moves both axes together. A box with one point has x0
  // == x1 and is not empty.
  bool empty() const { return !(x0 <= x1); }
  void add(std::array<float, 2> p) {
    x0 = std::min(x0, double(p[0]));
    y0 = std::min(y0, double(p[1]));
    x1 = std::max(x1, double(p[0]));
    y1 = std::max(y1, double(p[1]));
  }
};

bool finite_position(std::array<float, 2> p) { return std::isfinite(p[0]) && std::isfinite(p[1]); }

// Widens [low, high] about its centre to at least `side`.
void widen(double& low, double& high, double side) {
  // A span that is already wide enough keeps its exact edges. Otherwise both edges move out
  // equally: [2, 3] with side 4 has its centre at 2.5 and becomes [0.5, 4.5].
  if (high - low >= side) return;
  const double centre = low + (high - low) / 2;
  low = centre - side / 2;
  high = centre + side / 2;
}

// The newest commands of the host's recording, newest first, withheld
// fields masked as history answers mask them.
json::Value recent_history(AgentHost& host, store::Dataset const& dataset, ca::Profile const& profile) {
  auto lines = masked_history(host, Withholding(dataset, profile));
  json::Value::Array out;
  for (auto it = lines.rbegin(); it != lines.rend() && out.size() < kConflictHistoryLines; ++it)
    out.emplace_back(it->command);
  return json::Value(std::move(out));
}

}  // namespace

// Compares the session's revision and the host's undo depth with the values taken before the edit,
// so the caller must have synced the session already. The transaction is appended even when
// nothing changed; it is then marked as not undoable, and view_undo can say so instead of
// reporting an unknown id.
RecordedTransaction record_agent_transaction(ControlService& service, AgentHost& host, std::uint64_t revision_before,
                                             std::size_t undo_depth_before) {
  RecordedTransaction out;
  out.transaction_id = "txn_" + ca::random_hex(6);
  const std::size_t depth = host.undo_depth();
  if (!service.session) return out;
  auto& session = *service.session;
  const bool changed = session.view_revision != revision_before;
  // A changed revision alone does not prove that there is an undo step, so the depth must have
  // grown too. A history that has reached kHostUndoKeep is accepted without growth, since a full
  // one can take a new step and keep its depth.
  out.undoable = changed && (depth > undo_depth_before || depth >= kHostUndoKeep);
  // Makes room for the entry appended below, dropping the oldest first: a list that is exactly
  // full loses one, so the size after the append is kAgentHistoryKeep at most. A dropped
  // transaction can no longer be undone by its id.
  if (session.edits.size() >= kAgentHistoryKeep)
    session.edits.erase(session.edits.begin(),
                        session.edits.begin() + std::ptrdiff_t(session.edits.size() - kAgentHistoryKeep + 1));
  session.edits.push_back({out.transaction_id, revision_before, session.view_revision, depth, out.undoable, false});
  return out;
}

// Checks the whole patch against the dataset, the profile and the window's present state, and
// turns it into commands before the host applies any of them. The answer's diff comes from the
// view states on both sides of the change.
ToolOutcome view_apply(ControlService& service, AgentHost& host, ca::Profile const& profile,
                       ca::ViewApplyArgs const& args) {
  if (auto refused = edit_opening(service, host, args.expected_view_revision)) return std::move(*refused);
  auto const& dataset = *service.session->dataset;
  PatchContext context;
  // A layout computed from a withheld field is not listed, so not chosen.
  const Withholding withholding(dataset, profile);
  for (auto& entry : host.layouts())
    if (!withholding.layout(entry.lineage)) context.layouts.push_back(std::move(entry.slot));
  context.label_field = host.current_label_field();
  context.display_filtered = host.display_is_filtered();
  auto plan = check_view_patch(dataset, profile, args.patch, context, args.allow_context_result);
  if (!plan) return std::move(plan.error());

  // Cut and with control characters escaped: the label becomes a line of the
  // user's history and undo menu.
  const std::string label = args.label ? agent_text_for_people(*args.label) : std::string("view edit");
  // The revision, depth and view state have to be read before apply_commands, as they are the
  // baseline for the transaction and for the diff.
  const std::uint64_t revision_before = service.session->view_revision;
  const std::size_t depth_before = host.undo_depth();
  const auto before = host.view_state();
  auto changed = host.apply_commands(plan->commands, label, withholding.dataset_fields());
  if (!changed)
    return ca::make_control_error(ca::ErrorCode::InvalidArgument, changed.error(), false, "patch",
                                  "Nothing was changed.");

  auto closing = edit_closing(service, host, revision_before, depth_before, fmt::format("Agent: {}", label),
                              fmt::format("view edit `{}` (", label), ")");
  ca::ViewEditData data;
  data.transaction_id = closing.transaction.transaction_id;
  data.previous_view_revision = revision_before;
  data.view_revision = closing.view_revision;
  // What changed is read back as the history reads it: a change the user
  // made with a withheld field is not repeated.
  // The diff may give a hidden colour's domain without the colour command.
  const auto after = host.view_state();
  CommandMask mask(withholding, host.view_origins());
  // Has to precede the loop, so that the mask knows the colour source of the new view when it
  // judges the commands.
  if (after) mask.assume_colour(after->style.color.source);
  std::vector<ChangedCommand> commands;
  for (auto const& c : *changed) {
    // The mask judges the formatted text, so it is asked before that text is moved into the list.
    auto text = script::format_script_command(c);
    const bool withheld = mask.withheld(text);
    commands.push_back({std::move(text), withheld});
  }
  // The diff needs both view states. If either is missing, the applied commands are listed
  // instead, with the withheld ones replaced by kWithheld.
  if (before && after)
    data.diff = view_diff(*before, *after, commands, withholding, host.current_label_field(), host.view_origins(),
                          shown_layout_withheld(host, withholding));
  else
    for (auto& c : commands) data.diff.push_back(c.withheld ? std::string(kWithheld) : std::move(c.text));
  data.readiness = closing.readiness;
  data.undoable = closing.transaction.undoable;
  auto warnings = std::move(plan->warnings);
  if (data.view_revision == revision_before) warnings.emplace_back("the patch matched the current view: nothing changed");
  return ToolSuccess{json::to_value(data), std::move(warnings)};
}

// Resolves the target to rows, takes the bounding box of those that have a position, widens it
// where it is too thin and hands it to the host with the margin kept separate. All refusals about
// the target or the padding come before the camera moves.
ToolOutcome view_frame(ControlService& service, AgentHost& host, ca::Profile const& profile,
                       ca::ViewFrameArgs const& args) {
  if (auto refused = edit_opening(service, host, args.expected_view_revision)) return std::move(*refused);
  const double padding = args.padding_fraction.value_or(kDefaultPadding);
  // The finite test is needed for NaN, which would pass both range comparisons.
  if (!std::isfinite(padding) || padding < 0 || padding > kMaxPadding)
    return invalid("between 0 and 0.45", "padding_fraction");
  auto positions = host.positions();
  if (!positions) return ca::make_control_error(ca::ErrorCode::NotReady, "no layout is shown yet", true);
  auto const& p = *positions;
  const Withholding withholding(*service.session->dataset, profile);
  // The frame and the camera it leaves are positions in the shown layout.
  if (shown_layout_withheld(host, withholding))
    return std::move(*view_withheld_error(std::vector<std::string_view>{"layout"}, "a frame"));
  auto targets = frame_targets(service, *service.session->dataset, args.target, p.size(), withholding);
  if (!targets) return std::move(targets.error());

  Box box;
  std::uint64_t unplaced = 0;
  for (auto i : *targets) {
    // A row can lie beyond the end of the positions or have a position that is not finite. Both
    // count as unplaced and are left out of the box, where an infinite value would spoil the
    // edges.
    if (i < p.size() && finite_position(p[i])) box.add(p[i]);
    else ++unplaced;
  }
  if (box.empty()) return invalid("none of the target nodes has a position in the shown layout", "target");
  Box all;
  for (auto const& q : p)
    if (finite_position(q)) all.add(q);
  // The larger side of the whole layout, not of the target. It is finite here, because a box that
  // is not empty means at least one placed node was also added to `all`.
  const double extent = std::max(all.x1 - all.x0, all.y1 - all.y0);
  // In a layout 300 wide and 200 high the smallest side is 0.02 * 300 = 6, so a single node at
  // (50, 80) is framed as 47 to 53 by 77 to 83. The axes are widened separately, so a flat row of
  // nodes gains height and keeps its width.
  const double side = std::max(kMinFrameShare * extent, kMinFrameSide);
  widen(box.x0, box.x1, side);
  widen(box.y0, box.y1, side);
  const std::array<double, 4> rect{box.x0, box.y0, box.x1, box.y1};

  const std::uint64_t revision_before = service.session->view_revision;
  const std::size_t depth_before = host.undo_depth();
  if (auto fitted = host.frame_bounds(rect, padding); !fitted)
    return ca::make_control_error(ca::ErrorCode::Internal, fmt::format("camera: {}", fitted.error()), false);

  auto closing = edit_closing(service, host, revision_before, depth_before, "Agent framed the view", "frame view (", ")");
  ca::ViewEditData data;
  data.transaction_id = closing.transaction.transaction_id;
  data.previous_view_revision = revision_before;
  data.view_revision = closing.view_revision;
  data.readiness = closing.readiness;
  data.undoable = closing.transaction.undoable;
  // A camera with values that are not finite is left out of the answer; the edit itself still
  // succeeds.
  if (auto camera = host.camera(); camera && camera_is_finite(*camera)) data.camera = *camera;
  ca::FrameReport frame;
  // Includes the unplaced nodes, so the number that shaped the frame is target_nodes minus
  // unplaced.
  frame.target_nodes = targets->size();
  frame.unplaced = unplaced;
  frame.bounds = rect;
  frame.policy = fmt::format(
      "all placed target nodes, {} % margin; single points get 2 % of the layout extent", std::lround(padding * 100));
  data.frame = std::move(frame);
  std::vector<std::string> warnings;
  if (unplaced != 0) warnings.push_back(fmt::format("{} no position and {} left out", core::count_text(unplaced, "target node has", "target nodes have"),
                                    unplaced == 1 ? "was" : "were"));
  return ToolSuccess{json::to_value(data), std::move(warnings)};
}

// The host can only take back its newest step, so a transaction is undone only while it is still
// that step. The checks run from the unknown id, through one already undone or without an undo
// step, to a view that has moved on.
ToolOutcome view_undo(ControlService& service, AgentHost& host, ca::Profile const& profile,
                      ca::ViewUndoArgs const& args) {
  if (auto refused = edit_opening(service, host, args.expected_view_revision)) return std::move(*refused);
  const std::size_t depth = host.undo_depth();
  auto& edits = service.session->edits;
  auto it = std::ranges::find(edits, args.transaction_id, &AgentTransaction::transaction_id);
  auto refuse = [](ca::ErrorCode code, std::string message) {
    return ca::make_control_error(code, std::move(message), false, "transaction_id");
  };
  // Also reached for a transaction that was pushed out of the session's bounded list.
  if (it == edits.end())
    return refuse(ca::ErrorCode::HandleExpired, fmt::format("no transaction `{}` in this session", args.transaction_id));
  if (it->undone) return refuse(ca::ErrorCode::InvalidArgument, "already undone");
  if (!it->undoable) return refuse(ca::ErrorCode::InvalidArgument, "that transaction changed nothing undoable");
  const std::uint64_t revision = service.session->view_revision;
  // Later edits that changed nothing undoable, or that were undone since, do not stand in the way.
  const bool later_edit =
      std::any_of(std::next(it), edits.end(), [](AgentTransaction const& t) { return t.undoable && !t.undone; });
  // The revision shows whether the view moved, the depth whether the undo history did, and
  // later_edit whether another agent edit still lies on top. Any one of them means undo_last could
  // revert something other than this transaction.
  if (revision != it->revision_after || depth != it->undo_depth_after || later_edit) {
    auto conflict = refuse(ca::ErrorCode::StaleRevision,
                           "the view changed after this transaction; undoing it now would also roll back later edits");
    conflict.current_view_revision = revision;
    conflict.recovery = "Inspect the state; apply a new edit to restore what you want.";
    json::Object details;
    details.set("transaction_revision", it->revision_after);
    details.set("recent_history", recent_history(host, *service.session->dataset, profile));
    conflict.details = json::Value(std::move(details));
    return conflict;
  }
  // Copied out now because sync_session may end or replace the session, which would leave `it` and
  // `edits` dangling. For the same reason the entry is looked up by id again afterwards.
  const std::string transaction_id = it->transaction_id;
  const std::uint64_t restored = it->revision_before;
  if (auto undone = host.undo_last(); !undone)
    return ca::make_control_error(ca::ErrorCode::Internal, undone.error(), false);

  sync_session(service, host);
  // Example: edit A went from revision 4 to 5 and edit B from 5 to 6. Undoing B gives restored = 5
  // and, say, a new revision 7; A's revision_after of 5 matches and becomes 7, so A passes the
  // revision check if it is undone next.
  if (service.session) {
    auto& now = service.session->edits;
    if (auto found = std::ranges::find(now, transaction_id, &AgentTransaction::transaction_id); found != now.end())
      found->undone = true;
    // The view is back where the reverted edit started, under a new revision:
    // the edit that produced that state is the latest change again, so it
    // follows the new revision and stays undoable.
    for (auto& earlier : now)
      if (!earlier.undone && earlier.revision_after == restored) earlier.revision_after = service.session->view_revision;
  }
  host.notify("Agent undid its last edit");
  record_activity(service, fmt::format("undo {}", transaction_id));
  ca::ViewEditData data;
  data.transaction_id = transaction_id;
  data.previous_view_revision = revision;
  data.view_revision = service.session ? service.session->view_revision : revision;
  data.diff.push_back(fmt::format("restored the view of revision {}", restored));
  data.readiness = host.readiness();
  data.readiness.state_committed = true;
  // The undo is not recorded as a transaction of its own, and the id in the answer is that of the
  // edit just reverted, so there is nothing here that a further view_undo could take back.
  data.undoable = false;
  return ToolSuccess{json::to_value(data), {}};
}

}  // namespace orbel::control
