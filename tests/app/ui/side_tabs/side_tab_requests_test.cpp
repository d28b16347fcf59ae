// The tabs' requests carried out on an open bundle: computing and switching
// layouts, running and colouring by an analysis, applying and clearing the
// display filter.
#include "app/ui/side_tabs/side_tab_requests.hpp"

#include <gtest/gtest.h>

#include "analysis/registry.hpp"
#include "app/state/app_state.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "app/support/view_bundle.hpp"
#include "app/ui/side_tabs/computed_layouts_section.hpp"
#include "app/ui/side_tabs/statistics_sections.hpp"
#include "app/ui/ui_test_support.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"
#include "store/writer_lock.hpp"

namespace orbel::app::ui {
namespace {

// Translucent white, with alpha 0x30 (48 of 255). Finding this colour beside a row is how the test
// tells that its spinner is drawn.
constexpr ImU32 kSpinnerRing = IM_COL32(255, 255, 255, 0x30);

// Supplies an open AppState over a small known graph, along with helpers to count jobs and build
// layout requests. Tests keep a reference to the workspace inside the state, so the state has to
// outlive it.
class SideTabRequests : public testing::ViewBundles {
 protected:
  // The base set-up runs first, then the test home is reset; gtest calls this ahead of each test,
  // so both are done before a test opens its state.
  void SetUp() override {
    ViewBundles::SetUp();
    test::TestHome::get().reset();
  }
  // n0 → n1 → n2 → n0, n3 → n0 and n4 → n1; n5 has no out-edge.
  std::unique_ptr<AppState> open_state() {
    // Held by pointer, so the AppState keeps its address when returned and references taken into
    // its workspace stay valid.
    auto state = std::make_unique<AppState>(no_resources());
    state->canvas_size = {800, 600};
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = plain(6, {{0, 1}, {1, 2}, {2, 0}, {3, 0}, {4, 1}});
    state->workspace = std::move(ws);
    return state;
  }
  // Each comparison adds 0 or 1. A job's state is not looked at, so a finished job that is still
  // in the list counts too; tests that follow earlier work compare against a count taken
  // beforehand.
  static std::size_t jobs_labelled(AppState const& s, std::string_view label) {
    std::size_t n = 0;
    for (auto const& j : s.job_list.jobs()) n += core::progress_snapshot(j.progress).label == label;
    return n;
  }
  // Keeps the algorithm's own parameters and changes just the slot name. Layouts "a" and "b"
  // therefore carry the same title and can be told apart only by slot.
  static store::LayoutParams graph_ne(std::string slot) {
    auto p = store::layout_params_for_algorithm(store::AlgorithmId::GraphNe);
    p.slot_name = std::move(slot);
    return p;
  }
};

TEST_F(SideTabRequests, ComputeStartsOneLayoutJobOnlyWithADataset) {
  AppState closed(no_resources());
  // The first member of the request names a slot to load, the second a layout to compute. Without
  // a workspace the compute request must be dropped and not queued.
  carry_out_layout_requests(closed, {std::nullopt, graph_ne("a")});
  EXPECT_TRUE(closed.job_list.jobs().empty());

  auto state = open_state();
  carry_out_layout_requests(*state, {std::nullopt, graph_ne("a")});
  EXPECT_EQ(state->job_list.jobs().size(), 1u);
  EXPECT_EQ(jobs_labelled(*state, "layout: Graph neighbour embedding"), 1u);
  carry_out_layout_requests(*state, {});
  EXPECT_EQ(state->job_list.jobs().size(), 1u) << "an empty request starts nothing";
  // The computed layout becomes the workspace's current one only once the job's result has been
  // taken in, so the slot is checked after draining.
  test::drain_until_idle(*state);
  EXPECT_EQ(state->workspace->layout_slot, "a");
}

TEST_F(SideTabRequests, ClickingAnotherSlotActivatesItAndShowsTheSpinnerUntilItArrives) {
  auto state = open_state();
  carry_out_layout_requests(*state, {std::nullopt, graph_ne("a")});
  test::drain_until_idle(*state);
  // Computed after "a" has fully arrived, so "b" ends up as the current slot and "a" is left as
  // the row to switch to.
  carry_out_layout_requests(*state, {std::nullopt, graph_ne("b")});
  test::drain_until_idle(*state);
  Workspace& ws = *state->workspace;
  ASSERT_EQ(ws.layout_slot, "b");
  ASSERT_EQ(ws.layout_slots.size(), 2u);

  // The rows as the tab draws them; a click on "a" fills the request.
  test::UiRig rig(ImVec2(320, 200));
  LayoutTabRequests requests;
  rig.body = [&] {
    // Cleared at the start of each frame, so a click is reported by the frame that saw it and is
    // not repeated by later ones.
    requests = {};
    computed_layouts_section(ws.layout_slots, ws.layout_slot, ws.pending_slot, requests.load_slot);
  };
  rig.frame();
  std::vector<PaintedText> rows;
  for (auto const& t : painted_kit_texts())
    if (t.text == "Graph neighbour embedding") rows.push_back(t);
  ASSERT_EQ(rows.size(), 2u);
  // Both rows show the same title, so the one for "a" is found through its index in the slot list,
  // with rows taken in the order they are painted.
  std::size_t const a_row = ws.layout_slots[0].slot == "a" ? 0 : 1;
  rig.click(rows[a_row].rect.GetCenter());
  ASSERT_EQ(requests.load_slot, "a");

  // A slot no longer held in memory is read again by a job.
  ws.layout_cache.clear();
  carry_out_layout_requests(*state, requests);
  // The stored active slot changes as soon as the request is carried out, while `layout_slot`
  // waits for the job. Until then `pending_slot` names the slot on its way, and that is what the
  // spinner follows.
  EXPECT_EQ(store::read_active_slot(*ws.dataset), "a");
  EXPECT_EQ(ws.pending_slot, "a");
  rig.frame();
  // The strip from the window's left edge to the start of the title, six points taller on either
  // side, so a spinner on the other row is not picked up.
  ImRect const mark(0, rows[a_row].rect.Min.y - 6, rows[a_row].rect.Min.x, rows[a_row].rect.Max.y + 6);
  EXPECT_TRUE(test::colour_bounds(kSpinnerRing, mark)) << "loading";
  test::drain_until_idle(*state);
  EXPECT_EQ(ws.layout_slot, "a");
  EXPECT_FALSE(ws.pending_slot);
  rig.frame();
  EXPECT_FALSE(test::colour_bounds(kSpinnerRing, mark));

  // Another writer holds the bundle: the activation fails and nothing moves.
  auto other = store::acquire_writer_lock(ws.dataset->root(), "another program");
  ASSERT_TRUE(other);
  // The lock is still held by `other` here, so the activation cannot write. The failure must come
  // back as a notice, with both the slot in memory and the stored one left at "a".
  carry_out_layout_requests(*state, {std::string("b"), std::nullopt});
  ASSERT_FALSE(state->notices.empty());
  EXPECT_TRUE(state->notices.back().text.starts_with("activate layout: ")) << state->notices.back().text;
  EXPECT_EQ(ws.layout_slot, "a");
  EXPECT_EQ(store::read_active_slot(*ws.dataset), "a");
}

TEST_F(SideTabRequests, RunShowsRunningNextFrameAndColourRequestRestyles) {
  auto state = open_state();
  carry_out_layout_requests(*state, {std::nullopt, graph_ne("a")});
  test::drain_until_idle(*state);
  Workspace& ws = *state->workspace;
  ASSERT_TRUE(ws.scene);
  // Taken as a baseline because the list may still hold the layout job from above.
  std::size_t const before = state->job_list.jobs().size();

  carry_out_statistics_requests(*state, {std::string("degree"), std::nullopt});
  EXPECT_EQ(state->job_list.jobs().size(), before + 1);
  EXPECT_EQ(jobs_labelled(*state, "degree"), 1u);

  // Lives outside the body so that the reasons worked out in one frame are there for the next.
  AnalysisReasons cache;
  test::UiRig rig(ImVec2(320, 1200));
  std::optional<std::string> run;
  rig.body = [&] {
    // Collected anew each frame; a job started between two frames is therefore visible in the
    // second.
    auto const labels = collect_job_status(state->job_list);
    analyses_section(analysis::analysis_registry(), analysis_reasons(cache, analysis::analysis_registry(), *ws.dataset),
                     ws.stored_results, labels, run);
  };
  auto const shows = [](std::string_view text) {
    for (auto const& t : painted_kit_texts())
      if (t.text == text) return true;
    return false;
  };
  test::drain_until_idle(*state);
  EXPECT_NE(std::find(ws.stored_results.begin(), ws.stored_results.end(), "degree"), ws.stored_results.end());
  rig.frame();
  EXPECT_TRUE(shows("Rerun")) << "the held result turns Run into Rerun";
  EXPECT_FALSE(shows("Running"));

  // While a job of that label is unfinished the row shows "Running" from
  // the next frame on (the real run may already be over by then).
  auto release = test::start_blocking_job(*state, "degree");
  rig.frame();
  EXPECT_TRUE(shows("Running"));
  // Must come before the drain: the job waits for this count, and the state cannot become idle
  // while it does.
  release->count_down();
  test::drain_until_idle(*state);
  rig.frame();
  EXPECT_FALSE(shows("Running"));

  std::size_t const styles = jobs_labelled(*state, "style");
  carry_out_statistics_requests(*state, {std::nullopt, std::string("degree")});
  // Checked without draining: the request changes the style itself at once and queues one "style"
  // job for the rest.
  EXPECT_EQ(ws.style.color.source, render::MappingSource::analysis("degree"));
  EXPECT_EQ(jobs_labelled(*state, "style"), styles + 1);
}

TEST_F(SideTabRequests, ApplyFiltersByOutDegreeAndClearDropsAtOnce) {
  auto state = open_state();
  Workspace& ws = *state->workspace;
  // Reads as out-degree >= 1. The operand is kept as text, the way an edit field holds it.
  ws.predicates_edit = {{render::Field{render::Field::Kind::OutDegree, {}}, render::PredicateOp::Ge, "1"}};
  carry_out_filter_requests(*state, {false, false, {}});
  EXPECT_TRUE(state->job_list.jobs().empty()) << "nothing asked";
  carry_out_filter_requests(*state, {true, false, {}});
  EXPECT_EQ(jobs_labelled(*state, "filter"), 1u);
  test::drain_until_idle(*state);
  ASSERT_TRUE(ws.display_filter);
  auto const off = ws.dataset->out_rows().off;
  std::uint64_t with_out_edge = 0;
  // Row i owns the edges from off[i] up to off[i + 1]. Here the offsets are 0, 1, 2, 3, 4, 5, 5,
  // so n0 to n4 count and n5 does not, giving 5. Writing i + 1 < size() also keeps an empty array
  // from wrapping the unsigned bound.
  for (std::size_t i = 0; i + 1 < off.size(); ++i) with_out_edge += off[i + 1] > off[i];
  EXPECT_EQ(ws.display_filter->shown, with_out_edge);
  EXPECT_EQ(with_out_edge, 5u);

  ws.predicates_edit.clear();
  std::size_t const jobs = state->job_list.jobs().size();
  // Applying an empty predicate list amounts to clearing. The filter has to be gone when the call
  // returns, since no job is queued that could remove it later.
  carry_out_filter_requests(*state, {true, false, {}});
  EXPECT_FALSE(ws.display_filter) << "dropped at once";
  EXPECT_EQ(state->job_list.jobs().size(), jobs);
}

TEST_F(SideTabRequests, TypeSwitchesWithoutARoleSelectNothing) {
  auto state = open_state();
  state->workspace->edge_view_edit.types = std::vector<std::string>{"stale"};
  // The second flag asks for the type switches to be applied. With no edge type role to give them
  // meaning, the old selection must be reset to none and not kept.
  carry_out_filter_requests(*state, {false, true, {true, false}});
  EXPECT_FALSE(state->workspace->edge_view_edit.types);
}

}  // namespace
}  // namespace orbel::app::ui
