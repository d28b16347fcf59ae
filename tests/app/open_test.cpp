// Opening a dataset into the state: the GPU fit check, the notices, the
// default view, the recent list, the replaced workspace and the layout that
// follows.
#include <fstream>

#include <gtest/gtest.h>

#include "app/jobs/dataset_jobs.hpp"
#include "app/state/open.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "layout/entry.hpp"
#include "layout/test_bundle.hpp"
#include "script/formatter.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"

namespace orbel::app {
namespace {

using Strings = std::vector<std::string>;

// Builds GPU figures from one memory budget and one size limit. The same limit serves for buffers
// and storage bindings, and the adapter's limits equal the granted ones, so a test's outcome can't
// hinge on which of them is read.
gpu::GpuInfo gpu_with(std::uint64_t budget, std::uint64_t buffer_limit) {
  gpu::GpuInfo info;
  info.memory_budget.bytes = budget;
  info.memory_budget.known = true;
  info.granted_limits.max_buffer_size = buffer_limit;
  info.granted_limits.max_storage_buffer_binding_size = buffer_limit;
  info.adapter_limits = info.granted_limits;
  return info;
}

// Gives each test a freshly reset home and its own AppState, so preferences, notices and jobs
// don't carry over from one test to the next.
class OpenDataset : public layout::testing::TempBundles {
 protected:
  // Overriding SetUp replaces the base fixture's version, so that one has to be called here by
  // hand.
  void SetUp() override {
    TempBundles::SetUp();
    test::TestHome::get().reset();
    state_ = std::make_unique<AppState>(no_resources());
    state_->canvas_size = {800, 600};
    // Recording is off by default; the test that checks for a session file switches it on itself.
    state_->prefs.record_sessions = false;
  }
  std::unique_ptr<AppState> state_;
};

TEST_F(OpenDataset, FitRequestFigures) {
  struct Case {
    std::uint64_t nodes, need, buffer;
  };
  // The figures agree with 8 bytes per node for the buffer and 32 for the doubled term, each
  // rounded up to a power of two and at least 16, plus a fixed 192 MiB. For 1000 nodes, 8000
  // becomes 8192 and 32000 becomes 32768.
  Case const cases[] = {
      {0, 2 * 16 + (192ull << 20), 16},
      {1, 2 * 32 + (192ull << 20), 16},
      {1000, 2 * 32768 + (192ull << 20), 8192},
      {1'000'000, 2 * (1ull << 25) + (192ull << 20), 1ull << 23},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.nodes);
    auto const r = open_fit_request(c.nodes);
    EXPECT_EQ(r.need, c.need);
    EXPECT_EQ(r.buffer, c.buffer);
    EXPECT_EQ(r.binding, c.buffer);
  }
  // Never wraps around for absurd counts.
  EXPECT_EQ(open_fit_request(~0ull).need, ~0ull);
}

// A buffer limit that is too low stops the open and leaves the shown workspace alone, while a
// budget that is too low only adds a notice and the open goes on.
TEST_F(OpenDataset, GpuLimitsRefuseAndTheBudgetWarns) {
  auto first = bundle(3, {{0, 1}});
  apply_dataset_opened(*state_, first, nullptr);
  Epoch const shown = state_->workspace->epoch;
  state_->notices.clear();
  // The first open raised this flag, so it is lowered to make the check below speak for the second
  // open alone.
  state_->export_flag = false;

  auto second = bundle(4, {{0, 1}, {2, 3}});
  // Even an empty dataset asks for a 16-byte buffer, so 8 bytes can't do; the 1 TiB budget rules
  // out memory as the cause.
  auto const tiny = gpu_with(1ull << 40, 8);  // every buffer is too large
  apply_dataset_opened(*state_, second, &tiny);
  EXPECT_FALSE(state_->export_flag);  // a refused open raises nothing
  ASSERT_EQ(state_->notices.size(), 1u);
  EXPECT_TRUE(state_->notices[0].is_error);
  // Only the two ends of the text are compared, which leaves the wording of the reason between
  // them free.
  EXPECT_TRUE(state_->notices[0].text.starts_with("can't open test: ")) << state_->notices[0].text;
  EXPECT_TRUE(state_->notices[0].text.ends_with(
      ". The command-line tool (orbel-graph) can still analyse and lay it out."));
  // The epoch is compared as well as the dataset, since a rebuilt workspace could hold the same
  // dataset.
  EXPECT_EQ(state_->workspace->epoch, shown);
  EXPECT_EQ(state_->workspace->dataset, first);

  state_->notices.clear();
  // The reverse of the case above: 1024 bytes are far below the fixed 192 MiB, while the 1 TiB
  // limits can't be the reason for a complaint.
  auto const small_budget = gpu_with(1024, 1ull << 40);
  apply_dataset_opened(*state_, second, &small_budget);
  ASSERT_EQ(state_->notices.size(), 2u);
  EXPECT_TRUE(state_->notices[0].is_error);  // the budget warning
  EXPECT_EQ(state_->notices[1].text, "opened test (4 nodes, 2 edges)");
  EXPECT_EQ(state_->workspace->dataset, second);
}

// The opened notice writes its counts grouped, as the top bar does.
TEST_F(OpenDataset, TheOpenedNoticeGroupsItsCounts) {
  // A chain of 1490 nodes has 1489 edges, so both counts have four digits and both need a
  // separator, the thin space U+2009.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> chain;
  for (std::uint32_t v = 0; v + 1 < 1490; ++v) chain.emplace_back(v, v + 1);
  apply_dataset_opened(*state_, bundle(1490, chain), nullptr);
  ASSERT_FALSE(state_->notices.empty());
  EXPECT_EQ(state_->notices.front().text, "opened test (1\u2009490 nodes, 1\u2009489 edges)");
}

TEST_F(OpenDataset, ABundleWithoutSlotsIsLaidOut) {
  state_->prefs.record_sessions = true;
  // Chart state and a waiting snapshot are planted as leftovers of an earlier dataset; the open
  // must clear them all.
  state_->charts.pending_keys = {"old chart"};
  state_->charts.failed_keys = {{"failed chart", "no such column"}};
  state_->charts.chart_data[0] = std::make_shared<charts::ChartData const>(charts::ChartData{.key = "old chart"});
  state_->pending_snapshot = PendingSnapshot{Snapshot{}, state_->now()};
  ASSERT_FALSE(state_->export_flag);
  auto ds = bundle(5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}});
  apply_dataset_opened(*state_, ds, nullptr);
  EXPECT_TRUE(state_->export_flag);

  // Nothing has been polled yet, so the checks down to the session file see only what
  // apply_dataset_opened did itself.
  auto const& ws = *state_->workspace;
  // The leading "I " comes from notice_texts; the notice's own text starts at "opened".
  EXPECT_EQ(test::notice_texts(*state_), (Strings{"I opened test (5 nodes, 4 edges)"}));
  ASSERT_TRUE(ws.degrees);
  // On the path 0-1-2-3-4 the two end nodes touch one edge and the inner ones two, whichever way
  // the edges point.
  EXPECT_EQ(*ws.degrees, (std::vector<float>{1, 2, 2, 2, 1}));
  EXPECT_TRUE(ws.layout_slots.empty());
  EXPECT_EQ(ws.layout_request, store::layout_params_for_algorithm(store::AlgorithmId::GraphNe));
  EXPECT_TRUE(ws.fit_on_layout && ws.packet_dirty && ws.labels_dirty);
  EXPECT_FALSE(ws.camera_fitted);
  EXPECT_FALSE(ws.time_histogram);  // no edge times
  EXPECT_TRUE(state_->charts.pending_keys.empty());
  EXPECT_TRUE(state_->charts.failed_keys.empty());
  EXPECT_FALSE(state_->charts.chart_data[0]);
  EXPECT_FALSE(state_->pending_snapshot);
  ASSERT_FALSE(state_->prefs.recent.empty());
  EXPECT_EQ(state_->prefs.recent.front(), ds->root());
  // Loading the preferences again shows that the recent list was written out and not just changed
  // in memory.
  EXPECT_EQ(load_prefs().recent.front(), ds->root());  // saved
  ASSERT_TRUE(state_->history.session_file);

  // The missing layout arrives through the channel, then the job.
  EXPECT_TRUE(poll_job_results(*state_));
  EXPECT_EQ(test::notice_texts(*state_),
            (Strings{"I opened test (5 nodes, 4 edges)", "I no saved layout: computing an all-node layout"}));
  // The flag holds from the start of the automatic layout until its result is applied, which the
  // checks after draining confirm.
  EXPECT_TRUE(state_->workspace->auto_layout_pending);
  ASSERT_EQ(state_->job_list.jobs().size(), 1u);
  EXPECT_EQ(core::progress_snapshot(state_->job_list.jobs()[0].progress).label, "layout: Graph neighbour embedding");
  test::drain_until_idle(*state_);
  EXPECT_EQ(state_->workspace->layout_slot, "graph-ne");
  EXPECT_FALSE(state_->workspace->auto_layout_pending);
  EXPECT_TRUE(state_->workspace->scene);
  EXPECT_TRUE(std::filesystem::is_directory(ds->root() / "derived" / "layout" / "graph-ne"));
}

TEST_F(OpenDataset, ABundleWithASlotShowsIt) {
  auto ds = bundle(4, {{0, 1}, {2, 3}});
  layout::LayoutHooks hooks;
  auto params = store::layout_params_for_algorithm(store::AlgorithmId::GraphNe);
  // The name differs from "graph-ne", the slot an automatic layout would write, so seeing it later
  // proves that the saved slot was used.
  params.slot_name = "mine";
  auto r = layout::run_layout(*ds, params, hooks);
  ASSERT_TRUE(r);
  ASSERT_TRUE(store::save_layout_slot(*ds, *r));
  apply_dataset_opened(*state_, ds, nullptr);
  // Opening only notes which slot is wanted; layout_slot is filled once the load has been drained,
  // and the pending name is cleared then.
  EXPECT_EQ(state_->workspace->pending_slot, "mine");
  test::drain_until_idle(*state_);
  // The absence of a "no saved layout" notice shows that no automatic layout was started.
  EXPECT_EQ(test::notice_texts(*state_), (Strings{"I opened test (4 nodes, 2 edges)"}));
  EXPECT_EQ(state_->workspace->layout_slot, "mine");
  EXPECT_FALSE(state_->workspace->pending_slot);
}

TEST_F(OpenDataset, DefaultViewIsQueuedFirstOnlyAsAFile) {
  for (bool as_file : {true, false}) {
    SCOPED_TRACE(as_file);
    auto ds = bundle(3, {{0, 1}});
    std::filesystem::create_directories(ds->root() / "views");
    // The second round makes a directory called default.json: the path exists, but it is no file
    // and must not be queued.
    if (as_file) std::ofstream(ds->root() / "views" / "default.json") << "{}";
    else std::filesystem::create_directories(ds->root() / "views" / "default.json");
    state_->script_queue.clear();
    // A command already waiting makes the order visible, since the default view has to go in front
    // of it and not behind.
    ASSERT_TRUE(queue_script(*state_, "fit\n"));
    apply_dataset_opened(*state_, ds, nullptr);
    Strings queued;
    for (auto const& c : state_->script_queue) {
      std::string line;
      script::format_script_command(line, c);
      queued.push_back(line);
    }
    EXPECT_EQ(queued, as_file ? (Strings{"loadview default", "fit"}) : (Strings{"fit"}));
  }
}

// Both datasets are opened before any polling, so the first one's message is still in the channel
// when its workspace is gone. Messages carry the epoch they were made for, and those of an old
// epoch must have no effect.
TEST_F(OpenDataset, ResultsOfTheOldDatasetAreDropped) {
  auto first = bundle(3, {{0, 1}});
  apply_dataset_opened(*state_, first, nullptr);
  Epoch const old_epoch = state_->workspace->epoch;
  auto second = bundle(3, {{1, 2}});
  apply_dataset_opened(*state_, second, nullptr);
  EXPECT_NE(state_->workspace->epoch, old_epoch);
  state_->notices.clear();
  // The old workspace's missing-layout message and a stale label answer.
  state_->result_tx.send(msg::LabelsLoaded{old_epoch, {{0, std::string("x")}}});
  // Polls until a call reports that nothing was handled, so both stale messages have had their
  // turn before the checks.
  while (poll_job_results(*state_)) {
  }
  EXPECT_TRUE(state_->workspace->labels.empty());
  // Only the new workspace's own missing-layout notice.
  EXPECT_EQ(test::notice_texts(*state_), (Strings{"I no saved layout: computing an all-node layout"}));
  // Lets the new workspace's layout job finish before the fixture is destroyed.
  test::drain_until_idle(*state_);
}

TEST_F(OpenDataset, RequestAndImportedNotice) {
  auto ds = bundle(3, {{0, 1}});
  request_open_dataset(*state_, ds->root());
  test::drain_until_idle(*state_);
  ASSERT_TRUE(state_->workspace);
  EXPECT_EQ(state_->workspace->dataset->root(), ds->root());

  struct Case {
    std::uint64_t loops, repeats;
    bool directed;
    std::optional<std::string> layout;
    Strings expected;
  };
  // A zero count is left out, a count of one is singular, and 1.23 seconds are shown as 1.2s. A
  // layout found in the file adds a second notice.
  Case const cases[] = {
      {0, 0, true, std::nullopt, {"I imported web: 3 nodes / 2 edges, directed in 1.2s"}},
      {2, 0, false, std::nullopt, {"I imported web: 3 nodes / 2 edges, undirected, 2 self-loops in 1.2s"}},
      {1, 4, true, "xy",
       {"I imported web: 3 nodes / 2 edges, directed, 1 self-loop, 4 repeated edges in 1.2s",
        "I the file's positions are the layout \u201cxy\u201d"}},
  };
  for (auto const& c : cases) {
    state_->notices.clear();
    // Leftovers of an earlier failed import, which a successful one must clear.
    state_->import_dialog.error = "earlier";
    state_->import_dialog.source = "/earlier/graph.gml";
    auto outcome = std::make_shared<ImportOutcome>();
    outcome->name = "web";
    outcome->report.nodes = 3;
    outcome->report.edges = 2;
    outcome->report.directed = c.directed;
    outcome->report.self_loops = c.loops;
    outcome->report.duplicate_edges = c.repeats;
    outcome->report.seconds = 1.23;
    outcome->report.layout = c.layout;
    outcome->report.dataset = ds->root().string();
    state_->result_tx.send(msg::Imported{outcome});
    EXPECT_TRUE(poll_job_results(*state_));
    EXPECT_EQ(test::notice_texts(*state_), c.expected);
    EXPECT_FALSE(state_->import_dialog.error);
    EXPECT_FALSE(state_->import_dialog.source);
    // The pipeline's report is kept whole for the import window.
    ASSERT_TRUE(state_->import_summary);
    EXPECT_EQ(state_->import_summary->dataset, ds->root().string());
    EXPECT_EQ(state_->import_summary->directed, c.directed);
    EXPECT_EQ(state_->import_summary->self_loops, c.loops);
    EXPECT_EQ(state_->import_summary->duplicate_edges, c.repeats);
    EXPECT_EQ(state_->import_summary->layout, c.layout);
    // The newest job is the open that the import result started for the dataset it names.
    EXPECT_EQ(core::progress_snapshot(state_->job_list.jobs().back().progress).label, "open dataset");
    // Without this, the results of this open could arrive during the next case and add notices to
    // its list.
    test::drain_until_idle(*state_);
  }
}

}  // namespace
}  // namespace orbel::app
