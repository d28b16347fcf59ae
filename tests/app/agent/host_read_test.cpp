// The window's agent host, reading: what agents see of the open bundle and
// its view, on a real bundle shown in the application state.
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent_fixture.hpp"
#include "analysis/bitset.hpp"
#include "app/agent/host.hpp"
#include "app/state/state_dump.hpp"
#include "control/camera.hpp"
#include "control/service.hpp"
#include "core/json/json.hpp"
#include "render/filter.hpp"
#include "script/formatter.hpp"

namespace orbel::app::agent {
namespace {

namespace ca = control_api;
using namespace std::chrono_literals;
using app::testing::AgentHostTest;

// Turns each command into its script text in the given order, so a test can compare or search
// readable lines instead of command structures.
std::vector<std::string> texts(std::vector<script::ScriptCommand> const& commands) {
  std::vector<std::string> out;
  for (auto const& c : commands) out.push_back(script::format_script_command(c));
  return out;
}

// A mask evaluated for the workspace's current filter settings.
void evaluate_mask(Workspace& ws) {
  // The mask carries the generation passed here, so a caller that changes predicates must raise
  // filter_generation before calling. A mask made before the raise counts as outdated, and
  // readiness() then reports mask_ready as false.
  auto masks = render::evaluate_filter_mask(*ws.dataset, ws.predicates, ws.edge_view, nullptr, ws.filter_generation);
  // A fatal assertion in a helper returns from the helper only. The calling test goes on with
  // whatever display_filter the workspace had before.
  ASSERT_TRUE(masks) << masks.error().display();
  ws.display_filter = std::make_shared<render::DisplayMasks const>(std::move(*masks));
}

using HostRead = AgentHostTest;

// The host remembers the view it last reported, so a single host has to serve the whole test. Each
// true is followed by a second call that must give false, which shows that asking consumes the
// change.
TEST_F(HostRead, ViewChangeIsTakenOnceAndAnotherBundleIsAChange) {
  DesktopHost host(*state_);
  EXPECT_FALSE(host.take_view_change()) << "no view, none seen";
  show_square();
  EXPECT_TRUE(host.take_view_change());
  EXPECT_FALSE(host.take_view_change());
  // The camera is written straight into the workspace with no commit or notification, so the host
  // has to find the change by comparing state.
  ws().camera.center = {0.25, 0};
  EXPECT_TRUE(host.take_view_change());
  EXPECT_FALSE(host.take_view_change());
  // Another bundle: its own layout and fitted camera.
  show(plain(2, {{0, 1}}), {{-3, -3}, {3, 3}});
  // The host was built before either bundle was shown. It must therefore look the dataset up
  // through the state on each call, not hold on to an earlier one.
  EXPECT_EQ(host.dataset(), ws().dataset);
  EXPECT_TRUE(host.take_view_change());
  EXPECT_FALSE(host.take_view_change());
  state_->workspace.reset();
  EXPECT_TRUE(host.take_view_change()) << "a view to no view";
  EXPECT_FALSE(host.take_view_change());
}

// Three separate things count as editing: a settle instant still ahead, a pending snapshot and an
// active lasso. Each table row switches on at most one of them. The settle instant itself is
// already outside the period: settle_not_before equal to now gives false.
TEST_F(HostRead, UserIsEditingDuringTheSettleAPendingChangeOrALasso) {
  show_square();
  struct Case {
    char const* what;
    std::function<void(AppState&)> set;
    bool editing;
  };
  auto const now = clock_->now();
  std::vector<Case> const cases = {
      {"nothing", [](AppState&) {}, false},
      {"within the 350 ms after a zoom", [&](AppState& s) { s.settle_not_before = now + 350ms; }, true},
      {"the settle instant passed", [&](AppState& s) { s.settle_not_before = now; }, false},
      {"a pending snapshot", [&](AppState& s) { s.pending_snapshot = PendingSnapshot{*s.history.current, now}; }, true},
      {"a lasso stroke", [](AppState& s) { s.active_lasso = ActiveLasso{.points = {{1, 2}}}; }, true},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    // Every row starts from a state that is not editing, with the settle instant 1 ms in the past
    // and no snapshot or lasso. Without these resets the snapshot of one row would still be there
    // in the next and hide a lasso that is not noticed.
    state_->settle_not_before = now - 1ms;
    state_->pending_snapshot.reset();
    state_->active_lasso.reset();
    c.set(*state_);
    EXPECT_EQ(DesktopHost(*state_).user_is_editing(), c.editing);
  }
}

// Walks through the readiness flags one cause at a time. Each flag that is broken is restored
// before the next step, so a failing expectation points to one condition only.
TEST_F(HostRead, ReadinessFollowsTheMaskThePacketAndThePresentedFrame) {
  testing::AgentFolders folders;
  DesktopHost host(*state_);
  EXPECT_EQ(host.readiness(), ca::Readiness{}) << "all false without a dataset";
  show_square();
  auto r = host.readiness();
  // preview_ready is already true here while packet_ready is still false, so a preview does not
  // depend on the visible packet.
  EXPECT_TRUE(r.state_committed && r.scene_ready && r.mapping_ready && r.mask_ready && r.preview_ready);
  EXPECT_FALSE(r.packet_ready) << "no packet yet";
  EXPECT_FALSE(r.window_presented) << "no agent session";

  // A filter being evaluated: the mask of an older generation does not count.
  ws().predicates = {render::Predicate{render::Field{render::Field::Kind::Prop, "rank"}, render::PredicateOp::Gt, "2"}};
  // Raising the generation is what makes the existing mask outdated. Nothing else changes in this
  // step, so preview_ready falls only because mask_ready does.
  ++ws().filter_generation;
  r = host.readiness();
  EXPECT_FALSE(r.mask_ready);
  EXPECT_FALSE(r.preview_ready);
  evaluate_mask(ws());
  EXPECT_TRUE(host.readiness().mask_ready);

  // An empty packet is enough, since readiness asks whether a packet exists and is not dirty, not
  // what it holds. Both halves are tried: dirty gives false, then clean gives true.
  ws().packet = std::make_shared<render::VisiblePacket const>();
  ws().packet_dirty = true;
  EXPECT_FALSE(host.readiness().packet_ready);
  ws().packet_dirty = false;
  EXPECT_TRUE(host.readiness().packet_ready);
  ws().style_pending = true;
  EXPECT_FALSE(host.readiness().mapping_ready);
  ws().style_pending = false;
  ws().pending_slot = "other";
  EXPECT_FALSE(host.readiness().scene_ready);
  ws().pending_slot.reset();

  // The lines below reach the service through state_->agent_bridge, so registration has to come
  // first.
  register_agent_host(*state_, [] {});
  auto& service = *state_->agent_bridge->service;
  service.session = control::AgentSession{};
  service.session->view_revision = 6;
  // The presented frame is marked as revision 5 while the session is at 6. A frame one revision
  // behind does not count as presented, and the flag turns true only after agent_activity_sync.
  state_->agent_bridge->presented = {true, 5};
  EXPECT_FALSE(host.readiness().window_presented);
  agent_activity_sync(*state_);
  EXPECT_TRUE(host.readiness().window_presented);
  // While the frame hook lends the service out of the bridge, the host reads
  // the lent service.
  auto lent = std::move(state_->agent_bridge->service);
  // The bridge's own pointer is empty after the move, so the host has to use the service given as
  // its second argument. Ownership goes back to the bridge on the next line.
  EXPECT_TRUE(DesktopHost(*state_, lent.get()).readiness().window_presented);
  state_->agent_bridge->service = std::move(lent);
}

TEST_F(HostRead, CameraIsTheSharedCameraFigures) {
  DesktopHost host(*state_);
  EXPECT_FALSE(host.camera());
  show_square();
  ws().camera = {{0.5, -0.25}, 123.0};
  // The expected figures come from the shared function with the same centre, zoom and bounds. The
  // 800 by 600 canvas must match the one the fixture's state holds, or the comparison fails.
  auto expected = control::camera_state({0.5, -0.25}, 123.0, {800.0f, 600.0f}, ws().scene->bounds);
  ASSERT_TRUE(expected);
  EXPECT_EQ(host.camera(), expected);
  auto view = host.view_state();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->camera, expected);
  EXPECT_EQ(view->camera->canvas_px, (std::array<float, 2>{800.0f, 600.0f}));
}

TEST_F(HostRead, ViewStateWritesColoursLegendFiltersAndWhatItLeavesOut) {
  show_square();
  auto& style = ws().style;
  style.node_color = {1.0f, 0.5f, 0.0f};
  style.edge_color = render::Rgb{0.0f, 0.0f, 1.0f};
  DesktopHost host(*state_);
  auto view = host.view_state();
  ASSERT_TRUE(view);
  // Channels from 0 to 1 become two hex digits each, rounded to the nearest: 0.5 * 255 = 127.5
  // becomes 128, which is 80, so {1, 0.5, 0} reads #ff8000.
  EXPECT_EQ(view->style.node_color, "#ff8000");
  EXPECT_EQ(view->style.edge_color, "#0000ff");
  EXPECT_EQ(view->style.legend, std::vector<std::string>{"colour: every node #ff8000"});
  EXPECT_EQ(view->style.color.source, "none");
  EXPECT_FALSE(view->style.color.column);
  EXPECT_EQ(view->layout, std::nullopt) << "no such stored slot";

  // The lines are the complete expected legend in order: colour first, then size, then the number
  // of marks. A part that is not mapped or not present adds no line, as the first case shows.
  struct Legend {
    char const* what;
    std::function<void(render::Style&)> set;
    std::vector<std::string> lines;
  };
  std::vector<Legend> const legends = {
      {"in-degree, automatic domain",
       [](render::Style& s) {
         s.color.source = render::MappingSource::in_degree();
         s.color.scale = render::ScaleKind::Log;
       },
       {"colour: in-degree (ember palette, log scale)"}},
      {"fixed domain, a size source and two marks",
       [](render::Style& s) {
         s.color.source = render::MappingSource::property("rank");
         s.color.domain = std::pair{0.0, 7.5};
         s.size.source = render::MappingSource::out_degree();
         s.size.scale = render::ScaleKind::Sqrt;
         s.marks = {render::Mark{.name = "hot"}, render::Mark{.name = "cold"}};
       },
       {"colour: rank (ember palette, auto scale, domain 0 to 7.5)", "size: out-degree (sqrt scale, 3–18 pt)",
        "2 marks"}},
  };
  for (auto const& l : legends) {
    SCOPED_TRACE(l.what);
    // style is a reference into the workspace, so this assignment resets the live style. Without
    // it the mappings and marks of one case would show up in the legend of the next.
    style = render::default_style();
    l.set(style);
    auto v = host.view_state();
    ASSERT_TRUE(v);
    EXPECT_EQ(v->style.legend, l.lines);
  }
  // The loop leaves the style of its last case in place, and the checks below rely on it: rank for
  // colour, out-degree for size and two marks. A case added at the end of the table would change
  // what is read here.
  auto v = host.view_state();
  EXPECT_EQ(v->style.color.column, (std::optional<ca::ColumnRef>(ca::column_ref::Property{"rank"})));
  EXPECT_EQ(v->style.size.column, (std::optional<ca::ColumnRef>(ca::column_ref::Degree{ca::DegreeDirection::Out})));
  EXPECT_EQ(v->style.marks, (std::vector<std::string>{"hot", "cold"}));

  // Filters applied and edited, a time window, the lens and the charts.
  render::Predicate const rank{render::Field{render::Field::Kind::Prop, "rank"}, render::PredicateOp::Ge, "2"};
  ws().predicates = {rank};
  // The applied and the edited predicates start out equal, which is the state in which
  // unapplied_edits must be false.
  ws().predicates_edit = {rank};
  ++ws().filter_generation;
  evaluate_mask(ws());
  // This bundle has no edge times; the window is described all the same.
  ws().edge_view.window = std::pair<std::int64_t, std::int64_t>{0, 86'400'000'000};
  state_->lens_kind = 1;
  state_->show_charts = true;
  ws().style.contours = true;
  v = host.view_state();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->display.filters, (std::vector<ca::FilterPredicate>{{"rank", ">=", "2"}}));
  EXPECT_FALSE(v->display.unapplied_edits);
  // The window is held in microseconds since 1970: 86,400,000,000 of them are 86,400 seconds,
  // exactly one day, hence the second of January as its end.
  EXPECT_EQ(v->display.time_window,
            (std::optional<std::array<std::string, 2>>{{"1970-01-01T00:00:00Z", "1970-01-02T00:00:00Z"}}));
  EXPECT_EQ(v->display.shown_nodes, 3u);
  // These features are switched on but have no description of their own in the reply, so they are
  // listed by name. The comparison depends on order, and the names are expected alphabetically.
  EXPECT_EQ(v->undescribed, (std::vector<std::string>{"charts", "contours", "lens"}));
  // Only the edited list grows. The applied predicates and their mask stay as they are, so the
  // difference between the two lists alone must raise the flag.
  ws().predicates_edit.push_back(rank);
  EXPECT_TRUE(host.view_state()->display.unapplied_edits);
  ws().predicates_edit = {render::Predicate{rank.field, rank.op, "3"}};
  EXPECT_TRUE(host.view_state()->display.unapplied_edits) << "same length, another value";
}

TEST_F(HostRead, SelectionAndFocusAreDescribed) {
  show_square();
  DesktopHost host(*state_);
  // Selections are held as indices and reported as ids: edge index 1 becomes edge "1" with its two
  // end nodes n1 and n2.
  ws().selection = Selection{Selection::Kind::Edge, 1};
  EXPECT_EQ(host.view_state()->selection, (std::optional<ca::SelectionState>(ca::selection_state::Edge{"1", "n1", "n2"})));
  ws().selection = Selection{Selection::Kind::Node, 2};
  ws().labels[2] = "c";
  EXPECT_EQ(host.view_state()->selection, (std::optional<ca::SelectionState>(ca::selection_state::Node{"n2", "c"})));
  ws().selection = Selection{Selection::Kind::Node, 99};
  EXPECT_FALSE(host.view_state()->selection) << "an index beyond the nodes is no selection";
}

TEST_F(HostRead, DisplayNodesEvaluatedStillEvaluatingAndTimeWindowOnly) {
  DesktopHost host(*state_);
  EXPECT_EQ(host.display_nodes().error().code, ca::ErrorCode::NoSession);
  show_square();
  // A time window by itself does not narrow the set of nodes. The reply then has no bitset at all,
  // and an absent bitset stands for every node.
  ws().edge_view.window = std::pair<std::int64_t, std::int64_t>{0, 10};
  auto all = host.display_nodes();
  ASSERT_TRUE(all);
  EXPECT_EQ(all->label, "the display (no node filters: every node)");
  EXPECT_FALSE(all->nodes);

  ws().predicates = {render::Predicate{render::Field{render::Field::Kind::Prop, "rank"}, render::PredicateOp::Gt, "2"},
                     render::Predicate{render::Field{render::Field::Kind::InDegree, ""}, render::PredicateOp::NotNull, ""}};
  ws().edge_view.window.reset();
  ++ws().filter_generation;
  // The predicates are set but no mask of this generation exists. The caller gets a retryable
  // error instead of an outdated or unfiltered set, and display_is_filtered() stays false until
  // the mask arrives.
  auto waiting = host.display_nodes();
  ASSERT_FALSE(waiting);
  EXPECT_EQ(waiting.error().code, ca::ErrorCode::NotReady);
  EXPECT_EQ(waiting.error().message, "the display filters are still being evaluated");
  EXPECT_TRUE(waiting.error().retryable);
  EXPECT_EQ(waiting.error().recovery, "Retry in a moment.");
  EXPECT_FALSE(host.display_is_filtered());

  evaluate_mask(ws());
  auto shown = host.display_nodes();
  ASSERT_TRUE(shown);
  // Each predicate is written as field, operator and value with spaces between them. not-null has
  // an empty value, which leaves the space before the closing bracket.
  EXPECT_EQ(shown->label, "display filters [rank > 2, indeg not-null ] (2 of 4 nodes)");
  ASSERT_TRUE(shown->nodes);
  // The length of the bitset is the number of nodes in the bundle, not the number shown: 4
  // positions, of which 2 are set.
  EXPECT_EQ(shown->nodes->len, 4u);
  EXPECT_FALSE(analysis::bitset_contains(*shown->nodes, 1));
  EXPECT_TRUE(analysis::bitset_contains(*shown->nodes, 2));
  EXPECT_TRUE(host.display_is_filtered());
}

TEST_F(HostRead, SelectionNodesPreferTheNodeSet) {
  DesktopHost host(*state_);
  EXPECT_EQ(host.selection_nodes().error().code, ca::ErrorCode::NoSession);
  show_square();
  auto none = host.selection_nodes();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, ca::ErrorCode::InvalidArgument);
  EXPECT_EQ(none.error().field_path, "source");
  EXPECT_EQ(none.error().message, "no node is selected and there is no node set");
  EXPECT_EQ(none.error().recovery, "Ask the user to select a node, or use a `nodes` scope.");
  EXPECT_FALSE(none.error().retryable);

  ws().selection = Selection{Selection::Kind::Node, 3};
  auto one = host.selection_nodes();
  ASSERT_TRUE(one);
  EXPECT_EQ(one->label, "the selected node `n3`");
  ASSERT_TRUE(one->nodes);
  EXPECT_EQ(analysis::bitset_count(*one->nodes), 1u);
  EXPECT_TRUE(analysis::bitset_contains(*one->nodes, 3));

  // Node 3 is still selected while the set holds 0 and 2. The result must equal the set exactly,
  // so the selection is neither preferred nor merged in.
  auto set = analysis::bitset_with_len(4);
  analysis::bitset_insert(set, 0);
  analysis::bitset_insert(set, 2);
  ws().node_set = std::make_shared<analysis::BitSet const>(set);
  // The count is stored beside the set, so it has to be written to match the two bits inserted
  // above.
  ws().node_set_count = 2;
  auto both = host.selection_nodes();
  ASSERT_TRUE(both);
  EXPECT_EQ(both->label, "the node set (2 nodes)");
  EXPECT_EQ(both->nodes, set);
}

TEST_F(HostRead, LayoutSeedsOnlyForNonNegativeIntegers) {
  show_square();
  struct Case {
    char const* params;
    std::optional<std::uint64_t> seed;
  };
  std::vector<Case> const cases = {
      {R"({"seed": 42})", 42}, {R"({"seed": -1})", std::nullopt}, {R"({"seed": 2.5})", std::nullopt}, {"{}", std::nullopt}};
  // Emptied first so that row i of the reply belongs to case i, which the index checks below
  // depend on.
  ws().layout_slots.clear();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    store::LayoutMeta meta;
    meta.slot = "s" + std::to_string(i);
    meta.algorithm = "force";
    meta.wall_seconds = 1.5;
    auto params = json::parse(cases[i].params);
    ASSERT_TRUE(params);
    meta.params = *params;
    ws().layout_slots.push_back(meta);
  }
  ws().layout_slot = "s1";
  auto rows = DesktopHost(*state_).layouts();
  // Fatal on purpose: the loop below indexes rows by the number of cases and would read past the
  // end of a shorter list.
  ASSERT_EQ(rows.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].params);
    EXPECT_EQ(rows[i].slot, "s" + std::to_string(i));
    EXPECT_EQ(rows[i].seed, cases[i].seed);
    // shown follows layout_slot, which names s1, so only row 1 has it. active is a separate flag
    // and stays false even for the shown row.
    EXPECT_EQ(rows[i].shown, i == 1);
    EXPECT_FALSE(rows[i].active);
  }
}

TEST_F(HostRead, ViewScriptOfTheDefaultViewIsEmptyAndRebuildsAChangedOne) {
  DesktopHost host(*state_);
  EXPECT_TRUE(host.view_script().empty());
  show_square();
  EXPECT_EQ(texts(host.view_script()), std::vector<std::string>{});
  ws().style.color.source = render::MappingSource::in_degree();
  ws().style.show_edges = false;
  auto const lines = texts(host.view_script());
  // The script holds only what differs from the default view, so two changed settings give two
  // lines. Just the colour line is checked by its text, wherever it stands in the script.
  EXPECT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_NE(std::ranges::find(lines, "color in-degree"), lines.end()) << ::testing::PrintToString(lines);
}

TEST_F(HostRead, HistoryGivesTheSessionLogWithCanonicalTexts) {
  show_square();
  ws().style.show_edges = false;
  commit_view_change(*state_);
  auto const lines = DesktopHost(*state_).history();
  ASSERT_FALSE(lines.empty());
  // The expected text is made from the logged command by the same formatter, so the test does not
  // fix the wording of the command itself.
  EXPECT_EQ(lines.back().command, script::format_script_command(state_->history.session_log.back().command));
}

}  // namespace
}  // namespace orbel::app::agent
