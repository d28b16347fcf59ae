// The controls panel: the start-up tab from ORBEL_TAB and the stored tab, the
// Filter and Data badges, the heading's summary, the Style page's requests
// carried out once per frame, and the Statistics and Filter pages on small
// bundles.
#include "app/ui/side_tabs/controls_panel.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/jobs/job_list.hpp"
#include "analysis/result_store.hpp"
#include "app/state/app_state.hpp"
#include "app/support/state_options.hpp"
#include "app/support/two_node_workspace.hpp"
#include "app/support/view_bundle.hpp"
#include "app/ui/ui_ids.hpp"
#include "app/ui/ui_test_support.hpp"
#include "core/progress.hpp"
#include "render/property_bundle.hpp"
#include "script/parser.hpp"
#include "store/dataset.hpp"

namespace orbel::app::ui {
namespace {

// The thin space that separates groups of three digits in counts.
constexpr std::string_view kThin = "\u2009";

// Sets ORBEL_TAB for the scope, or unsets it; restores the old value after.
class TabVariable {
 public:
  // Null unsets the variable, while an empty string sets it to empty; the two are different inputs
  // for the code under test.
  explicit TabVariable(char const* value) {
    // Copied into a string at once, because the pointer from getenv may become invalid when setenv
    // changes the variable.
    if (char const* old = std::getenv("ORBEL_TAB")) old_ = old;
    if (value != nullptr) {
      ::setenv("ORBEL_TAB", value, 1);
    } else {
      ::unsetenv("ORBEL_TAB");
    }
  }
  // Tests share one process environment, so leaving the changed value behind would alter the
  // start-up tab of later tests.
  ~TabVariable() {
    if (old_) {
      ::setenv("ORBEL_TAB", old_->c_str(), 1);
    } else {
      ::unsetenv("ORBEL_TAB");
    }
  }

 private:
  // Empty means that the variable was not set, and the destructor then unsets it again.
  std::optional<std::string> old_;
};

// Counts finished jobs as well as running ones, so a test can show that a job was started even if
// it has ended since.
std::size_t jobs_labelled(AppState const& state, std::string_view label) {
  std::size_t n = 0;
  for (auto const& j : state.job_list.jobs()) n += core::progress_snapshot(j.progress).label == label;
  return n;
}

TEST(ControlsTabChoice, EnvironmentTableAndTheStoredTab) {
  struct Case {
    char const* value;
    ControlsTab tab;
  };
  // Names match exactly and by case: "stats" is known, but "statistics" and "Stats" are not.
  // Unknown, empty, unset and non-UTF-8 values all fall back to Style.
  Case const cases[] = {{"stats", ControlsTab::Statistics}, {"statistics", ControlsTab::Style},
                        {nullptr, ControlsTab::Style},      {"style", ControlsTab::Style},
                        {"layout", ControlsTab::Layout},    {"filter", ControlsTab::Filter},
                        {"data", ControlsTab::Data},        {"Stats", ControlsTab::Style},
                        {"\xff\xfe", ControlsTab::Style},   {"", ControlsTab::Style}};
  // Streaming a null char pointer is not allowed, so the message substitutes a word for it.
  for (auto const& c : cases) EXPECT_EQ(controls_tab_from_env(c.value), c.tab) << (c.value ? c.value : "unset");

  test::UiRig rig;  // a GUI context for the UI memory
  TabVariable const stats("stats");
  EXPECT_EQ(current_controls_tab(), ControlsTab::Statistics);
  // The stored value for "no tab" behaves like nothing stored, so the environment decides again.
  kit_memory().SetInt(controls_tab_id(), kNoControlsTab);
  EXPECT_EQ(current_controls_tab(), ControlsTab::Statistics);
  // A stored tab wins over ORBEL_TAB, which still says "stats" here.
  kit_memory().SetInt(controls_tab_id(), static_cast<int>(ControlsTab::Data));
  EXPECT_EQ(current_controls_tab(), ControlsTab::Data);
  kit_memory().SetInt(controls_tab_id(), static_cast<int>(ControlsTab::Layout));
  EXPECT_EQ(current_controls_tab(), ControlsTab::Layout);
}

// GoogleTest builds a new fixture for each test, so state, jobs and window memory begin afresh. No
// workspace is open until a test calls open.
class ControlsPanel : public app::testing::ViewBundles {
 protected:
  // Replaces the whole workspace, so any style, filter or layout set on the former one is gone;
  // set those after this call.
  void open(store::DatasetHandle dataset) {
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = std::move(dataset);
    state.workspace = std::move(ws);
  }
  // Valid only after open, since it dereferences the workspace without a check.
  Workspace& ws() { return *state.workspace; }

  AppState state{no_resources()};
  test::UiRig rig{ImVec2(320, 900)};
};

TEST_F(ControlsPanel, FilterBadgeCountsAWindowAndATypeListAsOneEach) {
  // With no workspace the count is 0, so the badge can be asked for before a dataset is open.
  EXPECT_EQ(active_filter_items(state), 0u);
  open(plain(3, {{0, 1}}));
  EXPECT_EQ(active_filter_items(state), 0u);
  ws().predicates = {render::Predicate{{render::Field::Kind::InDegree, {}}, render::PredicateOp::Ge, "1"},
                     render::Predicate{{render::Field::Kind::OutDegree, {}}, render::PredicateOp::Ge, "1"}};
  EXPECT_EQ(active_filter_items(state), 2u);
  // Two conditions, one window and one type list make 4; the three names in the list count once
  // together.
  ws().edge_view.window = render::TimeWindow{0, 10};
  ws().edge_view.types = std::vector<std::string>{"a", "b", "c"};
  EXPECT_EQ(active_filter_items(state), 4u);
  // Only what is applied counts, not what is being edited.
  ws().predicates_edit = ws().predicates;
  // Clearing the applied conditions takes the count from 4 to 2 although the edited copy still
  // holds both.
  ws().predicates.clear();
  EXPECT_EQ(active_filter_items(state), 2u);
}

TEST_F(ControlsPanel, DataBadgeCountsTheJobsThatHaveNotEnded) {
  EXPECT_EQ(unfinished_job_count(state.job_list), 0u);
  start_job(state.job_list, "quick", [](JobContext const&) -> core::Result<std::optional<JobMsg>> {
    return std::nullopt;
  });
  // Runs until it is cancelled: check_cancelled holds a value while work may go on and an error
  // afterwards, and that error becomes the job's result.
  start_job(state.job_list, "waits", [](JobContext const& c) -> core::Result<std::optional<JobMsg>> {
    while (core::check_cancelled(c.handle)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return std::unexpected(core::check_cancelled(c.handle).error());
  });
  // Taken after both jobs were added, so that no later insertion can move the entry this reference
  // points to.
  auto const& quick = state.job_list.jobs()[0];
  // Waits in steps of 1 ms, 5000 at most, so a stuck job fails the assertion below instead of
  // hanging the test.
  for (int i = 0; i < 5000 && !core::progress_snapshot(quick.progress).finished(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(core::progress_snapshot(quick.progress).finished());
  EXPECT_EQ(unfinished_job_count(state.job_list), 1u);
  // Jobs stand in the order they were started, so index 1 is the waiting one. Without this cancel
  // it would never return.
  core::cancel_job(state.job_list.jobs()[1]);
  // Cancelling only asks the job to stop; the count drops once the job has noticed and ended,
  // hence the second wait.
  auto const& waits = state.job_list.jobs()[1];
  for (int i = 0; i < 5000 && !core::progress_snapshot(waits.progress).finished(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(unfinished_job_count(state.job_list), 0u);
}

TEST_F(ControlsPanel, HeadingSummariesByTab) {
  // Without a workspace there is nothing to summarise. The Layout tab likewise has no summary
  // until layout metadata exists.
  EXPECT_EQ(controls_subtitle(ControlsTab::Statistics, state), std::nullopt);
  open(plain(3, {{0, 1}}));
  EXPECT_EQ(controls_subtitle(ControlsTab::Layout, state), std::nullopt);
  EXPECT_EQ(controls_subtitle(ControlsTab::Style, state), "uniform colour");
  ws().style.color.source = render::MappingSource::in_degree();
  EXPECT_EQ(controls_subtitle(ControlsTab::Style, state), "colour by in-degree");
  EXPECT_EQ(controls_subtitle(ControlsTab::Filter, state), "everything shown");
  auto masks = std::make_shared<render::DisplayMasks>();
  // The summary takes this number as it is, though the graph has only 3 nodes; five digits are
  // needed to see the grouping.
  masks->shown = 12345;
  ws().display_filter = masks;
  EXPECT_EQ(controls_subtitle(ControlsTab::Filter, state), "12" + std::string(kThin) + "345 shown");
  EXPECT_EQ(controls_subtitle(ControlsTab::Statistics, state), "views");
  // The heading shows at most the first 12 characters of the dataset id.
  EXPECT_EQ(controls_subtitle(ControlsTab::Data, state), ws().dataset->manifest().dataset_id.substr(0, 12));
  store::LayoutMeta meta;
  // Only the algorithm id is set, so the displayed name must come from it and not from the
  // metadata's text field.
  meta.algorithm_id = store::AlgorithmId::SnapTfdp;
  ws().layout_meta = meta;
  EXPECT_EQ(controls_subtitle(ControlsTab::Layout, state), "SNAP-tFDP");
}

// Switching edges or labels only marks the style dirty, whereas a restyle starts a job and marks
// the style pending. Each case checks its own effect and also that the neighbouring flags stay
// untouched.
TEST_F(ControlsPanel, StyleRequestsBecomeStateOperations) {
  using Check = std::function<void(AppState const&)>;
  struct Case {
    std::string name;
    // An empty optional means that the page asked for no change, which differs from asking for
    // false.
    std::optional<bool> show_edges, show_labels;
    bool restyle;
    std::vector<std::string> commands;
    Check check;
  };
  Case const cases[] = {
      {"nothing asked", {}, {}, false, {}, [](AppState const& s) {
         EXPECT_FALSE(s.workspace->style.show_edges);
         EXPECT_FALSE(s.workspace->style_dirty);
         EXPECT_FALSE(s.workspace->style_pending);
         EXPECT_EQ(jobs_labelled(s, "style"), 0u);
       }},
      {"edges on", true, {}, false, {}, [](AppState const& s) {
         EXPECT_TRUE(s.workspace->style.show_edges);
         EXPECT_FALSE(s.workspace->style.show_labels);
         EXPECT_TRUE(s.workspace->style_dirty);
         EXPECT_EQ(jobs_labelled(s, "style"), 0u);
       }},
      {"labels on", {}, true, false, {}, [](AppState const& s) {
         EXPECT_TRUE(s.workspace->style.show_labels);
         EXPECT_FALSE(s.workspace->style.show_edges);
         EXPECT_TRUE(s.workspace->style_dirty);
       }},
      {"restyle", {}, {}, true, {}, [](AppState const& s) {
         EXPECT_TRUE(s.workspace->style_pending);
         EXPECT_FALSE(s.workspace->style_dirty);
         EXPECT_EQ(jobs_labelled(s, "style"), 1u);
       }},
      {"commands", {}, {}, false, {"select n1", "center zz"}, [](AppState const& s) {
         // The first command takes effect even though the second fails, and the failure becomes
         // one notice that quotes the command.
         EXPECT_EQ(s.workspace->selection, (Selection{Selection::Kind::Node, 1}));
         ASSERT_EQ(s.notices.size(), 1u);
         EXPECT_EQ(s.notices[0].text, "center zz: no node `zz`");
         EXPECT_EQ(jobs_labelled(s, "style"), 0u);
       }},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // A new state for each case, so jobs and notices from one cannot be counted in the next.
    AppState s{no_resources()};
    auto ws = test::two_node_workspace(plain(2, {{0, 1}}), 10.0f);  // edges hidden
    ASSERT_TRUE(ws);
    s.workspace = std::move(*ws);
    // The flag and the label setting are cleared first, so whatever a check finds set was set by
    // the requests.
    s.workspace->style_dirty = false;
    s.workspace->style.show_labels = false;
    StyleTabRequests requests{c.show_edges, c.show_labels, c.restyle, {}};
    // Each text must parse and hold at least one command, because the result is dereferenced and
    // indexed without a check; only the first command is taken.
    for (auto const& text : c.commands) requests.commands.push_back((*script::parse_script(text))[0]);
    carry_out_style_requests(s, requests);
    // The commands are consumed, so carrying out the same object again would not repeat them.
    EXPECT_TRUE(requests.commands.empty());
    c.check(s);
  }
}

TEST_F(ControlsPanel, StylePageShowsApplyingWhileTheStyleJobRuns) {
  open(plain(3, {{0, 1}}));
  rig.body = [&] { controls_tab_page(ControlsTab::Style, state, ImRect()); };
  rig.frame();
  EXPECT_TRUE(test::painted("Color"));
  EXPECT_TRUE(test::painted("Lens"));
  EXPECT_FALSE(test::painted("Applying style\u2026"));
  // Set by hand with no job running, which shows that the note follows this flag and not the job
  // list.
  ws().style_pending = true;
  rig.frame();
  EXPECT_TRUE(test::painted("Applying style\u2026"));
  // Without a dataset the page is empty.
  state.workspace.reset();
  rig.frame();
  EXPECT_FALSE(test::painted("Color"));
}

TEST_F(ControlsPanel, SingleNodeDatasetHasDensityZero) {
  // Density divides the edges by the possible node pairs, and one node has none: 1 * 0 = 0. The
  // page must print 0 here and not the outcome of 0 / 0.
  open(plain(1, {}));
  rig.body = [&] { controls_tab_page(ControlsTab::Statistics, state, ImRect()); };
  rig.frame();
  auto const label = test::painted("Density");
  ASSERT_TRUE(label);
  std::optional<std::string> value;
  // The value is found by its place: size 13, the same left edge as the label within half a point,
  // and below it. If several texts fit, the last one painted wins.
  for (auto const& t : painted_kit_texts())
    if (t.size == 13.0f && std::abs(t.rect.Min.x - label->rect.Min.x) < 0.5f && t.rect.Min.y > label->rect.Max.y)
      value = t.text;
  EXPECT_EQ(value, "0");
  EXPECT_TRUE(test::painted("Analyses"));
  EXPECT_FALSE(test::painted("Results"));  // nothing stored yet
}

TEST_F(ControlsPanel, EnablingEveryEdgeTypeAgainClearsTheTypeList) {
  auto const root = render::testing::build_property_bundle(dir_ / "typed", false);
  open(render::testing::open_bundle(root));
  // The Edge types section appears only for bundles that declare a type, so the test would mean
  // nothing without this.
  ASSERT_TRUE(ws().dataset->manifest().edge_semantics.type);
  // Both the edited and the applied list are restricted, because the button must reset the two
  // together without a press of Apply.
  ws().edge_view_edit.types = std::vector<std::string>{"x"};
  ws().edge_view.types = std::vector<std::string>{"x"};
  rig.body = [&] { controls_tab_page(ControlsTab::Filter, state, ImRect()); };
  rig.frame();
  EXPECT_TRUE(test::painted("Edge types"));
  rig.click_text("All");
  // No list at all means no restriction. A list naming every type would show the same edges but
  // still count as an active filter in the badge.
  EXPECT_FALSE(ws().edge_view_edit.types);
  EXPECT_FALSE(ws().edge_view.types);
}

// A result another process stores after the window listed the results (an
// agent's run in orbel-graph) is among the Style choices once the view maps
// it, so the panel names the mapping; a mapped result that is gone reads the
// disk once, not every frame.
TEST_F(ControlsPanel, AResultStoredElsewhereIsListedOnceTheViewMapsIt) {
  open(plain(3, {{0, 1}}));
  rig.frame();
  // The number of times the memo has been filled; the test compares differences, so the starting
  // value does not matter.
  std::uint64_t const first = controls_memo(state).fills;
  auto result = analysis::new_analysis_result("pagerank", "test", "none");
  result.meta.dataset_id = ws().dataset->manifest().dataset_id;
  analysis::add_result_column(result, "score", analysis::ColumnEntity::Node, analysis::column_kind::Numeric{}, "",
                              std::vector<double>{1, 2, 3});
  // Saved through the dataset and not through the state, so the panel gets no word of it, just as
  // if another process had written it.
  ASSERT_TRUE(analysis::save_result(*ws().dataset, result));
  EXPECT_EQ(controls_memo(state).fills, first) << "nothing maps it yet";

  ws().style.color.source = render::MappingSource::analysis("pagerank");
  // Calls controls_memo itself, so asking may trigger the refill; the fill count is therefore read
  // after it.
  auto const listed = [&](render::MappingSource const& s) {
    auto const& sources = controls_memo(state).sources;
    return std::ranges::any_of(sources, [&](MappingSourceChoice const& c) { return c.second == s; });
  };
  EXPECT_TRUE(listed(ws().style.color.source));
  std::uint64_t const after = controls_memo(state).fills;
  // Exactly one refill: the mapped source was absent from the list, and the new listing contains
  // it.
  EXPECT_EQ(after, first + 1);

  // No result of this name was stored. The memo looks once, finds nothing and must remember that,
  // or each frame would read the disk again.
  ws().style.size.source = render::MappingSource::analysis("gone");
  EXPECT_FALSE(listed(ws().style.size.source));
  for (int frame = 0; frame < 3; ++frame) (void)controls_memo(state);
  // The lookup and the three further calls cost one refill in total.
  EXPECT_EQ(controls_memo(state).fills, after + 1);
}

TEST_F(ControlsPanel, FilterPageAppliesOnceAfterItsSections) {
  open(plain(3, {{0, 1}}));
  rig.body = [&] { controls_tab_page(ControlsTab::Filter, state, ImRect()); };
  // Adding a condition changes the edited list alone; filtering starts only with Apply.
  rig.click_text("Add condition");
  ASSERT_EQ(ws().predicates_edit.size(), 1u);
  EXPECT_TRUE(ws().predicates.empty());  // edited, not applied
  EXPECT_EQ(jobs_labelled(state, "filter"), 0u);
  rig.click_text("Apply");
  EXPECT_EQ(ws().predicates, ws().predicates_edit);
  EXPECT_EQ(jobs_labelled(state, "filter"), 1u);
  // Two idle frames: a request that was not cleared after Apply would start a second filter job
  // here.
  rig.frame();
  rig.frame();
  EXPECT_EQ(jobs_labelled(state, "filter"), 1u);  // nothing asked for, nothing started
  EXPECT_FALSE(test::painted("Edge types"));       // the bundle declares no edge types
}

TEST_F(ControlsPanel, StatisticsPageRunsTheClickedAnalysisOnce) {
  open(plain(3, {{0, 1}, {1, 2}}));
  rig.body = [&] { controls_tab_page(ControlsTab::Statistics, state, ImRect()); };
  rig.frame();
  auto const title = test::painted("Degree");
  ASSERT_TRUE(title);
  std::optional<ImRect> run;
  // Every analysis may have its own Run button, so the one wanted is picked by height: its centre
  // lies within 8 points of the title's centre.
  for (auto const& t : painted_kit_texts())
    if (t.text == "Run" && std::abs(t.rect.GetCenter().y - title->rect.GetCenter().y) < 8) run = t.rect;
  ASSERT_TRUE(run);
  rig.click(run->GetCenter());
  // One more frame without a click, so a run request that outlived its frame would show up as a
  // second job.
  rig.frame();
  ASSERT_EQ(state.job_list.jobs().size(), 1u);
  auto const& job = state.job_list.jobs()[0];
  // Waits for at least 10 seconds if need be. The job reference stays usable because nothing adds
  // to the list meanwhile.
  for (int i = 0; i < 10000 && !core::progress_snapshot(job.progress).finished(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Finished also covers failed and cancelled jobs, so success is checked separately.
  EXPECT_EQ(core::progress_snapshot(job.progress).state, core::kProgressSucceeded);
}

}  // namespace
}  // namespace orbel::app::ui
