// Chart requests: their keys, when a job starts, what the frame loop stores
// from it, and how a failed request waits for new results.
#include "app/charts/chart_job.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "app/charts/chart_bundle.hpp"
#include "app/charts/charts_state.hpp"
#include "app/state/app_state.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"

namespace orbel::app::charts {
namespace {

using Axes = std::vector<AxisSpec>;

// Drives chart requests by hand, one step at a time. start_chart_job notes the request's key as
// pending and passes a job body to the spawner, which the fixture replaces with one that only
// stores the body in held_. run_held then runs the bodies on the test's own thread and polls, and
// the poll fills a chart slot or records the failure. A test can therefore look at the state
// between the start of a job and its delivery.
TEST(ChartRequestKey, KeysOfAxesFilterAndNodeSet) {
  struct Case {
    Axes axes;
    std::uint64_t filter, set;
    char const* key;
  };
  // A key lists each axis with its log flag, joined by commas, then the filter number and the node
  // set number. Zero is what a workspace with no filter and no set yields.
  Case const cases[] = {
      {{{"in-degree", true}}, 0, 0, "in-degree:true|0|0"},
      {{{"in-degree", true}, {"out-degree", true}}, 0, 0, "in-degree:true,out-degree:true|0|0"},
      {{{"analysis:pagerank/score", false}}, 7, 12, "analysis:pagerank/score:false|7|12"},
  };
  for (auto const& c : cases) EXPECT_EQ(chart_request_key(c.axes, c.filter, c.set), c.key);
  auto const s = new_charts_state();
  EXPECT_EQ(chart_request_key(Axes{{s.hist_field, s.hist_log}}, 0, 0), "in-degree:true|0|0");
  EXPECT_EQ(chart_request_key(Axes{{s.scatter_x, s.x_log}, {s.scatter_y, s.y_log}}, 0, 0),
            "in-degree:true,out-degree:true|0|0");
}

// A state whose job threads are held back until the test runs them.
class ChartJobs : public testing::ChartBundles {
 protected:
  void SetUp() override {
    ChartBundles::SetUp();
    test::TestHome::get().reset();
    state_ = std::make_unique<AppState>(no_resources());
    // The thread name and the fault handler are ignored, and the empty status reports a job that
    // started.
    state_->job_list.set_spawner([this](std::string, std::function<void()> body, FaultHandler) -> core::Status {
      held_.push_back(std::move(body));
      return {};
    });
  }
  // Each call takes a new epoch and replaces the whole workspace, filter and node set included, so
  // opening equal data twice still counts as a change.
  void open(store::DatasetHandle ds) {
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = std::move(ds);
    state_->workspace = std::move(ws);
  }
  // Runs the held job bodies (oldest first, or only `which`) and polls.
  void run_held(std::optional<std::size_t> which = std::nullopt) {
    if (which) {
      auto body = std::move(held_[*which]);
      held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(*which));
      body();
    } else {
      // The list is moved out before the bodies run, so a body that starts another job appends to
      // held_ without disturbing this loop.
      auto bodies = std::move(held_);
      held_.clear();
      for (auto& b : bodies) b();
    }
    poll_job_results(*state_);
  }
  std::size_t errors() const {
    std::size_t n = 0;
    for (auto const& notice : state_->notices) n += notice.is_error;
    return n;
  }

  std::unique_ptr<AppState> state_;
  // Declared after state_, so bodies that were not run are destroyed before the state.
  std::vector<std::function<void()>> held_;
};

TEST_F(ChartJobs, NoDatasetNoRequest) {
  start_chart_job(*state_, Axes{{"in-degree", true}}, ChartKind::Histogram);
  EXPECT_TRUE(held_.empty());
  // A key left pending without a job would block later requests for it.
  EXPECT_TRUE(state_->charts.pending_keys.empty());
}

TEST_F(ChartJobs, OneJobPerKeyAndANewOneAfterAFilterChange) {
  open(degree_ladder());
  Axes const axes{{"in-degree", true}};
  start_chart_job(*state_, axes, ChartKind::Histogram);
  start_chart_job(*state_, axes, ChartKind::Histogram);
  EXPECT_EQ(held_.size(), 1u);
  EXPECT_EQ(state_->charts.pending_keys, (std::vector<std::string>{"in-degree:true|0|0"}));

  auto& ws = *state_->workspace;
  auto masks = std::make_shared<render::DisplayMasks>();
  auto mask = analysis::bitset_with_len(11);
  for (std::uint64_t v = 0; v < 5; ++v) analysis::bitset_insert(mask, v);
  masks->node_mask = std::make_shared<analysis::BitSet const>(mask);
  ws.display_filter = masks;
  // The generation is part of the key, so raising it is what makes the next call a new request.
  // The first job is not withdrawn, and both run.
  ws.filter_generation = 4;
  start_chart_job(*state_, axes, ChartKind::Histogram);
  EXPECT_EQ(held_.size(), 2u);

  run_held();
  EXPECT_TRUE(state_->charts.pending_keys.empty());
  // The last to finish fills the slot: the filtered chart.
  auto const& held = state_->charts.chart_data[0];
  ASSERT_TRUE(held);
  EXPECT_EQ(held->key, "in-degree:true|4|0");
  EXPECT_EQ(held->total, 5u);
  EXPECT_FALSE(state_->charts.chart_data[1]);

  // Held data answers the same request without a job; a node set changes the key.
  start_chart_job(*state_, axes, ChartKind::Histogram);
  EXPECT_TRUE(held_.empty());
  ws.node_set = std::make_shared<analysis::BitSet const>(mask);
  ws.node_set_revision = 9;
  start_chart_job(*state_, axes, ChartKind::Histogram);
  EXPECT_EQ(state_->charts.pending_keys, (std::vector<std::string>{"in-degree:true|4|9"}));
}

TEST_F(ChartJobs, ToggleTheLogFlagAndBackWhileTheJobRuns) {
  open(degree_ladder());
  start_chart_job(*state_, Axes{{"in-degree", true}}, ChartKind::Histogram);
  run_held();  // the log chart is held
  start_chart_job(*state_, Axes{{"in-degree", false}}, ChartKind::Histogram);
  ASSERT_EQ(held_.size(), 1u);
  start_chart_job(*state_, Axes{{"in-degree", true}}, ChartKind::Histogram);
  EXPECT_EQ(held_.size(), 1u);  // the held data still matches

  run_held();  // the linear job still delivers and replaces the slot
  ASSERT_TRUE(state_->charts.chart_data[0]);
  EXPECT_EQ(state_->charts.chart_data[0]->key, "in-degree:false|0|0");
  // One slot holds one chart, so the log chart is gone by now and must be computed again.
  start_chart_job(*state_, Axes{{"in-degree", true}}, ChartKind::Histogram);
  EXPECT_EQ(held_.size(), 1u);  // and the first key's request starts again
}

TEST_F(ChartJobs, AFailedKeyIsShownOnceAndRetriedAfterNewResults) {
  // The dataset has scores but no pagerank result, so the job starts and then fails.
  open(score_bundle({1.0, 2.0}));
  Axes const axes{{"analysis:pagerank/score", true}};
  start_chart_job(*state_, axes, ChartKind::Histogram);
  run_held();
  ASSERT_EQ(errors(), 1u);
  EXPECT_EQ(state_->notices.back().text.rfind("chart: ", 0), 0u) << state_->notices.back().text;
  EXPECT_TRUE(state_->charts.pending_keys.empty());
  ASSERT_EQ(state_->charts.failed_keys.size(), 1u);
  EXPECT_EQ(state_->charts.failed_keys[0].key, "analysis:pagerank/score:true|0|0");
  // The stored message has no prefix; the notice adds "chart: " to it.
  EXPECT_EQ("chart: " + state_->charts.failed_keys[0].message, state_->notices.back().text);
  EXPECT_FALSE(state_->charts.chart_data[0]);

  // Repeated calls stand for frames that keep asking for the same chart. Without the failed key
  // each would start a job and lead to another notice.
  for (int frame = 0; frame < 3; ++frame) start_chart_job(*state_, axes, ChartKind::Histogram);
  EXPECT_TRUE(held_.empty());
  EXPECT_EQ(errors(), 1u);

  // New results may hold the missing column: the request is tried again.
  state_->result_tx.send(msg::ResultsChanged{state_->workspace->epoch});
  poll_job_results(*state_);
  EXPECT_TRUE(state_->charts.failed_keys.empty());
  start_chart_job(*state_, axes, ChartKind::Histogram);
  EXPECT_EQ(held_.size(), 1u);
}

TEST_F(ChartJobs, ARefusedReservationFailsTheJob) {
  open(score_bundle({1.0, 2.0, 3.0}));
  // Three values need 3 x 8 = 24 bytes, and the budget has 8.
  state_->memory_budget = std::make_shared<core::MemoryBudget>(8);
  start_chart_job(*state_, Axes{{"prop:score", false}}, ChartKind::Histogram);
  run_held();
  ASSERT_EQ(errors(), 1u);
  EXPECT_NE(state_->notices.back().text.find("chart values"), std::string::npos) << state_->notices.back().text;
  ASSERT_EQ(state_->charts.failed_keys.size(), 1u);
  ASSERT_FALSE(state_->job_list.jobs().empty());
  auto const snap = core::progress_snapshot(state_->job_list.jobs().back().progress);
  EXPECT_EQ(snap.state, core::kProgressFailed);
  // The failed job keeps the name of the stage it stopped in.
  EXPECT_EQ(snap.stage, "bin node columns");
}

TEST_F(ChartJobs, AResultOfAnotherDatasetIsDropped) {
  open(degree_ladder());
  start_chart_job(*state_, Axes{{"in-degree", true}}, ChartKind::Histogram);
  // A request for the new dataset would have the same key as the old one, so only the epoch tells
  // the two apart.
  open(degree_ladder());  // a new workspace epoch
  run_held();
  EXPECT_FALSE(state_->charts.chart_data[0]);
}

}  // namespace
}  // namespace orbel::app::charts
