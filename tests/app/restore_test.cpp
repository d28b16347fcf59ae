// Undo, redo and the restore of a view snapshot: what is restored at once,
// which jobs start, and how steps that no longer resolve are reported while
// the rest of the view still comes back.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/state/app_state.hpp"
#include "app/state/restore.hpp"
#include "app/state/state_dump.hpp"
#include "app/state/view_diff.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "app/support/view_bundle.hpp"
#include "render/scene.hpp"
#include "script/formatter.hpp"
#include "store/layout/slots.hpp"

namespace orbel::app {
namespace {

using test::members;

using Op = NodeSetStep::Op;

// Renders each logged command through the script formatter, in log order, so a test can compare
// what was recorded with plain script text.
std::vector<std::string> session_lines(History const& history) {
  std::vector<std::string> out;
  for (auto const& e : history.session_log) out.push_back(script::format_script_command(e.command));
  return out;
}

NodeSetStep nodes(Op op, std::vector<std::string> ids) { return NodeSetStep{op, script::NodesSource{std::move(ids)}}; }

class Restore : public testing::ViewBundles {
 protected:
  // A drawn view of five nodes (n1..n4 each with a higher in-degree than the
  // one before) whose first view is already committed.
  void open(AppState& state) {
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    // Each edge points from a lower to a higher index, so n0 to n4 have in-degree 0, 1, 2, 3 and
    // 4. A condition such as in-degree >= 3 therefore matches exactly n3 and n4.
    ws.dataset = plain(5, {{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}, {0, 4}, {1, 4}, {2, 4}, {3, 4}});
    ws.scene = std::make_shared<render::Scene const>();
    ws.style_columns = std::make_shared<render::StyleMapping const>();
    ws.camera_fitted = true;
    state.workspace = std::move(ws);
    // The first settle returns false yet fills history.current: it sets the baseline that later
    // changes are compared with, and the undo list stays empty. A failed ASSERT here returns from
    // open only, not from the test that called it.
    ASSERT_FALSE(settle_view(state));
    ASSERT_TRUE(state.history.current);
  }
};

TEST_F(Restore, UndoCommitsAPendingChangeFirstAndEmptyListsOnlyNotify) {
  test::TestHome::get().reset();
  AppState state(no_resources());
  open(state);
  render::Camera const start = state.workspace->camera;
  // The log length is taken after the baseline is in place, so the check below sees only what the
  // undo and redo calls add.
  std::size_t const recorded = state.history.session_log.size();

  // With both lists empty, each call leaves one notice and nothing else. A refused undo or redo
  // must not be logged, since the session log holds only commands that took effect.
  redo(state);
  undo(state);
  EXPECT_EQ(test::notice_texts(state), (std::vector<std::string>{"I nothing to redo", "I nothing to undo"}));
  EXPECT_EQ(state.history.session_log.size(), recorded);
  EXPECT_TRUE(state.history.undo.empty() && state.history.redo.empty());

  // A camera move not yet settled becomes the step that undo takes back.
  state.workspace->camera.center = {7, -2};
  // The pending move is committed first, which pushes one undo step, and that step is then taken
  // back. This is why the undo list ends at 0, the redo list at 1 and the camera at its starting
  // value.
  undo(state);
  EXPECT_EQ(state.workspace->camera, start);
  EXPECT_EQ(state.history.undo.size(), 0u);
  EXPECT_EQ(state.history.redo.size(), 1u);
  redo(state);
  EXPECT_EQ(state.workspace->camera.center, (std::array<double, 2>{7, -2}));
  EXPECT_EQ(state.history.undo.size(), 1u);
  EXPECT_TRUE(state.history.redo.empty());
  auto const lines = session_lines(state.history);
  // The size must be checked before the indexing below: size() is unsigned, so size() - 3 on a
  // shorter log would wrap to a huge index.
  ASSERT_GE(lines.size(), 3u);
  // The log ends in three lines: the look that recorded the pending move, then undo, then redo.
  // Only the start of the look line is compared, which leaves the rest of its arguments open.
  EXPECT_TRUE(lines[lines.size() - 3].starts_with("look 7 -2 ")) << lines[lines.size() - 3];
  EXPECT_EQ(lines[lines.size() - 2], "undo");
  EXPECT_EQ(lines.back(), "redo");
  EXPECT_EQ(state.notices.size(), 2u);  // no new notice
  // Jobs the restore started end before the state does.
  test::drain_until_idle(state);
}

TEST_F(Restore, CameraAndSelectionOnlyStartNoJob) {
  test::TestHome::get().reset();
  AppState state(no_resources());
  open(state);
  Snapshot const before = *capture_view_snapshot(state);
  state.workspace->camera = render::Camera{{3, 4}, 2.5};
  state.workspace->selection = Selection{Selection::Kind::Node, 3};
  // Camera and selection change together before this call, so one commit makes one undo step that
  // covers both.
  commit_view_change(state);
  ASSERT_EQ(state.history.undo.size(), 1u);

  undo(state);
  EXPECT_EQ(*capture_view_snapshot(state), before);
  // No drain is needed before this check: both values are written back directly, and the snapshot
  // already matches while the job list is empty.
  EXPECT_TRUE(state.job_list.jobs().empty());
  EXPECT_TRUE(state.notices.empty());
  redo(state);
  EXPECT_EQ(state.workspace->camera, (render::Camera{{3, 4}, 2.5}));
  EXPECT_EQ(state.workspace->selection, (Selection{Selection::Kind::Node, 3}));
  EXPECT_TRUE(state.job_list.jobs().empty());
}

TEST_F(Restore, ALayoutSlotThatIsGoneIsSkippedAndTheRestRestored) {
  test::TestHome::get().reset();
  AppState state(no_resources());
  open(state);
  Snapshot snap = *capture_view_snapshot(state);
  // No slot was ever stored in this test, so this name cannot resolve. The values below each
  // belong to another part of the view and must still arrive.
  snap.layout = "gone";
  snap.camera = render::Camera{{-1, 1}, 0.5};
  // The first number of the pair is the stored kind: 1 comes back as Selection::Kind::Edge. The
  // dataset has ten edges, so index 4 exists.
  snap.selection = std::pair<std::uint8_t, std::uint32_t>(1, 4);  // edge 4
  snap.style.base_node_px = 9.0f;
  snap.filters = {render::Predicate{render::Field{render::Field::Kind::InDegree, ""}, render::PredicateOp::Ge, "2"}};
  restore_view_snapshot(state, snap);

  auto const& ws = *state.workspace;
  EXPECT_FALSE(ws.layout_slot);
  EXPECT_FALSE(ws.pending_slot);
  EXPECT_EQ(ws.camera, snap.camera);
  EXPECT_EQ(ws.selection, (Selection{Selection::Kind::Edge, 4}));
  EXPECT_EQ(ws.style.base_node_px, 9.0f);
  EXPECT_EQ(ws.predicates, snap.filters);  // the filter job applies the restored predicates
  // The message after << is evaluated only when the check fails, so the [0] is not reached while
  // the notice list is empty.
  EXPECT_TRUE(state.notices.empty()) << test::notice_texts(state)[0];
  test::drain_until_idle(state);
  // Once the jobs have ended, the view must equal the requested snapshot in every compared part
  // but the layout, which stays unset because its slot was skipped. The lambda builds that
  // expected copy.
  EXPECT_EQ(*capture_view_snapshot(state), Snapshot([&] {
              Snapshot s = snap;
              s.layout.reset();
              return s;
            }()));
}

TEST_F(Restore, AnotherStoredSlotIsMadeActiveAndShownWithoutAFit) {
  test::TestHome::get().reset();
  AppState state(no_resources());
  open(state);
  store::Dataset const& dataset = *state.workspace->dataset;
  for (char const* name : {"main", "alt"}) {
    // One position for each of the five nodes. Both slots hold the same points, so they are told
    // apart by name alone.
    auto slot = store::import_layout_positions(dataset, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {40, 30}}, name, "test");
    ASSERT_TRUE(slot) << slot.error().display();
    ASSERT_TRUE(store::save_layout_slot(dataset, *slot));
  }
  // The stored active slot and the workspace start out agreeing on "main", so the change to "alt"
  // below can come only from the restore.
  ASSERT_TRUE(store::set_active_slot(dataset, "main"));
  state.workspace->layout_slot = "main";
  Snapshot snap = *capture_view_snapshot(state);
  snap.layout = "alt";
  snap.camera = render::Camera{{2, 1}, 0.75};
  restore_view_snapshot(state, snap);
  // Switching happens in two stages. The stored active slot changes at once, while the workspace
  // holds the name as pending_slot until the jobs have run and layout_slot takes it over.
  EXPECT_EQ(store::read_active_slot(dataset), "alt");
  EXPECT_EQ(state.workspace->pending_slot, "alt");
  test::drain_until_idle(state);
  EXPECT_EQ(state.workspace->layout_slot, "alt");
  // The points reach out to (40, 30), so a fit to them would replace this camera. Its survival
  // shows that the restored camera wins over the newly shown layout.
  EXPECT_EQ(state.workspace->camera, snap.camera);
}

TEST_F(Restore, FailingStepsAreReportedAndTheOtherLayersAndStepsRebuilt) {
  test::TestHome::get().reset();
  AppState state(no_resources());
  open(state);
  Snapshot snap = *capture_view_snapshot(state);
  // Group "x" has a good step and a bad one, and the whole layer is dropped. Group "b" first takes
  // in-degree >= 3, giving n3 and n4, then subtracts n4 and keeps n3.
  snap.groups = {
      {"a", {nodes(Op::Replace, {"n0", "n1"})}},
      {"x", {nodes(Op::Replace, {"n2"}), nodes(Op::Add, {"n9"})}},
      {"b", {NodeSetStep{Op::Replace, script::WhereSource{"indeg", ">=", "3"}}, nodes(Op::Sub, {"n4"})}},
  };
  // Unlike a group, the node set loses only the step that fails. {0, 1, 2} is kept, the
  // subtraction of n7 is skipped, and the intersection with {1, 2, 3} leaves {1, 2}.
  snap.set_ops = {nodes(Op::Replace, {"n0", "n1", "n2"}), nodes(Op::Sub, {"n7"}),
                  nodes(Op::Intersect, {"n1", "n2", "n3"})};
  restore_view_snapshot(state, snap);

  EXPECT_EQ(test::notice_texts(state),
            (std::vector<std::string>{"E group `x`: no node `n9`", "E node set: no node `n7`"}));
  auto const& ws = *state.workspace;
  ASSERT_EQ(ws.layers.size(), 2u);
  EXPECT_EQ(ws.layers[0].name, "a");
  EXPECT_EQ(members(*ws.layers[0].members), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(ws.layers[0].count, 2u);
  EXPECT_EQ(ws.layers[1].name, "b");
  EXPECT_EQ(members(*ws.layers[1].members), (std::vector<std::uint32_t>{3}));
  // Index 2 in the snapshot is layer 1 here, because the dropped group "x" leaves no gap in the
  // layer list.
  EXPECT_EQ(ws.layers[1].steps, snap.groups[2].second);
  ASSERT_TRUE(ws.node_set);
  EXPECT_EQ(members(*ws.node_set), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(ws.node_set_steps, (std::vector<NodeSetStep>{snap.set_ops[0], snap.set_ops[2]}));
  // Two layers: their edge counts are being recomputed.
  EXPECT_FALSE(ws.meta_edges);
  EXPECT_FALSE(state.job_list.jobs().empty());

  // Restoring the same definitions again rebuilds nothing.
  auto const first_layer = ws.layers[0].members;
  state.notices.clear();
  // This snapshot is captured after the failures, so it holds only the definitions that survived.
  // Restoring it cannot report the bad steps again, and only the zoom differs.
  Snapshot again = *capture_view_snapshot(state);
  again.camera.zoom = 3;
  restore_view_snapshot(state, again);
  EXPECT_EQ(ws.layers[0].members, first_layer);
  EXPECT_TRUE(state.notices.empty());
  // Jobs the restore started end before the state does.
  test::drain_until_idle(state);
}

TEST_F(Restore, FocusAndSearchRunAgainWithoutMovingTheRestoredCamera) {
  test::TestHome::get().reset();
  AppState state(no_resources());
  open(state);
  Snapshot snap = *capture_view_snapshot(state);
  FocusQuery query;
  query.kind = FocusQuery::Kind::Neighborhood;
  query.seed = 1;
  query.dir = FocusDir::Out;
  query.hops = 1;
  snap.focus = query;
  // A whole ID as search text would select that node and fly to it.
  snap.search = "n3";
  snap.camera = render::Camera{{0.25, 0.5}, 1.5};
  restore_view_snapshot(state, snap);
  // The reference is taken once and read after two more restores, so it relies on a restore
  // changing the workspace in place rather than replacing it.
  auto& ws = *state.workspace;
  ASSERT_TRUE(ws.focus);
  EXPECT_EQ(ws.focus->query, query);
  EXPECT_EQ(ws.search_text, "n3");
  EXPECT_EQ(ws.search_hits, (std::vector<std::uint32_t>{3}));
  EXPECT_EQ(ws.camera, snap.camera);
  EXPECT_FALSE(ws.selection);

  // Back to a view without focus: the focus and its overlay go.
  ws.focus_overlay = std::make_shared<PathOverlay const>();
  Snapshot plain_view = snap;
  plain_view.focus.reset();
  restore_view_snapshot(state, plain_view);
  EXPECT_FALSE(ws.focus);
  EXPECT_FALSE(ws.focus_overlay);

  // A focus that cannot run again is reported.
  Snapshot gone = plain_view;
  // The dataset has nodes 0 to 4, so seed 40 names no node and the query cannot run.
  query.seed = 40;
  gone.focus = query;
  restore_view_snapshot(state, gone);
  EXPECT_FALSE(ws.focus);
  // Must stop the test on failure, because back() on an empty list is undefined.
  ASSERT_FALSE(state.notices.empty());
  EXPECT_TRUE(state.notices.back().is_error);
  EXPECT_TRUE(state.notices.back().text.starts_with("focus: ")) << state.notices.back().text;
  // Jobs the restore started end before the state does.
  test::drain_until_idle(state);
}

TEST_F(Restore, WithoutADatasetNothingIsRestored) {
  test::TestHome::get().reset();
  AppState state(no_resources());
  Snapshot snap;
  snap.search = "n1";
  // Even when there is no workspace to restore into, the call must drop the waiting snapshot, and
  // it does so without a notice.
  state.pending_snapshot = PendingSnapshot{snap, state.now()};
  restore_view_snapshot(state, snap);
  EXPECT_FALSE(state.pending_snapshot);
  EXPECT_FALSE(state.workspace);
  EXPECT_TRUE(state.notices.empty());
}

TEST(ImageExportRequest, RecordedAndKeptWithItsOrigin) {
  test::TestHome::get().reset();
  AppState state(no_resources());
  request_image_export(state, "/tmp/first.png", analysis::RequestOrigin::CommandLine);
  // The second request replaces the path and origin of the first, but both stay in the log. The
  // origin is not part of the logged text, and a path with a space is written in quotes.
  request_image_export(state, "/tmp/out dir/map.png", analysis::RequestOrigin::StoredFile);
  EXPECT_EQ(state.export_image_path, std::filesystem::path("/tmp/out dir/map.png"));
  EXPECT_EQ(state.export_image_origin, analysis::RequestOrigin::StoredFile);
  EXPECT_EQ(session_lines(state.history),
            (std::vector<std::string>{"export-image /tmp/first.png", "export-image \"/tmp/out dir/map.png\""}));
}

}  // namespace
}  // namespace orbel::app
