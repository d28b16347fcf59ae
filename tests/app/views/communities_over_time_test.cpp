// Communities over time: bars, ribbons and colours of the alluvial record,
// the record read from a stored temporal result, the chart geometry, the
// requests and their failures, and the node set of a clicked bar.
#include <chrono>
#include <numeric>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "analysis/result.hpp"
#include "analysis/result_store.hpp"
#include "app/jobs/community_view_jobs.hpp"
#include "app/kit/facade.hpp"
#include "app/state/app_state.hpp"
#include "app/state/derived_views.hpp"
#include "app/kit/kit_test_support.hpp"
#include "app/support/gui_harness.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "app/support/view_bundle.hpp"
#include "app/views/communities_over_time.hpp"
#include "core/budget.hpp"
#include "core/job.hpp"
#include "core/pool.hpp"
#include "store/manifest.hpp"

namespace orbel::app::views {
namespace {

constexpr std::uint32_t kNo = kNoCommunity;

// Labels giving community c (from 0) sizes[c] members, in label order.
std::vector<std::uint32_t> labels_of_sizes(std::vector<std::uint64_t> const& sizes) {
  std::vector<std::uint32_t> labels;
  for (std::size_t c = 0; c < sizes.size(); ++c) labels.insert(labels.end(), sizes[c], static_cast<std::uint32_t>(c));
  return labels;
}

TEST(OverTimeBars, LargestTwelveAndTheRest) {
  struct Case {
    std::string name;
    std::vector<std::uint32_t> labels;
    std::vector<SliceBar> expected;
  };
  std::vector<std::uint64_t> twelve(12, 2);
  std::vector<SliceBar> twelve_bars;
  for (std::int32_t c = 0; c < 12; ++c) twelve_bars.push_back({c, 2});
  std::vector<std::uint64_t> thirteen(13);
  std::iota(thirteen.rbegin(), thirteen.rend(), 1);  // 13, 12, ..., 1
  std::vector<SliceBar> thirteen_bars;
  // Community c has 13 - c members, so community 12 with its single member is the one that no
  // longer fits and becomes the rest bar.
  for (std::int32_t c = 0; c < 12; ++c) thirteen_bars.push_back({c, static_cast<std::uint64_t>(13 - c)});
  thirteen_bars.push_back({kRestBar, 1});
  // Bars go by falling size, then by rising label: 4 and 9 both have two members, so 4 stands
  // first, and 7 with one member comes last. Nodes labelled kNo count nowhere. A bar holds its
  // label in a signed field, where 4000000000 becomes -294967296.
  Case const cases[] = {
      {"twelve communities", labels_of_sizes(twelve), twelve_bars},
      {"thirteen communities", labels_of_sizes(thirteen), thirteen_bars},
      {"equal sizes by label, none ignored", {9, 4, kNo, 9, 4, 7, kNo}, {{4, 2}, {9, 2}, {7, 1}}},
      {"no communities", {kNo, kNo}, {}},
      {"labels beyond the dense tables", {4'000'000'000u, 3, 4'000'000'000u}, {{static_cast<std::int32_t>(4'000'000'000u), 2}, {3, 1}}},
  };
  for (auto const& c : cases) EXPECT_EQ(slice_bars(c.labels), c.expected) << c.name;
}

TEST(OverTimeFlows, RibbonsBetweenBars) {
  // Slice a: 13 communities 0..12 of sizes 13..1, community 12 (one member,
  // node 90) falls in the rest. Slice b: the same labels, and the node
  // 90 stays small (label 12 again).
  std::vector<std::uint64_t> sizes(13);
  std::iota(sizes.rbegin(), sizes.rend(), 1);
  auto a = labels_of_sizes(sizes);
  auto b = a;
  // The entries pushed below are meant to be nodes 91 to 93, which holds only if the sizes add up
  // to 13 * 14 / 2 = 91.
  ASSERT_EQ(a.size(), 91u);
  a.push_back(kNo);  // node 91: no community in a
  b.push_back(3);
  a.push_back(5);  // node 92: none in b
  b.push_back(kNo);
  a.push_back(kNo);  // node 93: none in either
  b.push_back(kNo);
  auto const bars_a = slice_bars(a);
  auto const bars_b = slice_bars(b);
  // A flow names bars by their position in the two bar lists, not by community label, and flows
  // come ordered by source bar and then by target bar.
  auto const flows = slice_flows(a, bars_a, b, bars_b);
  ASSERT_EQ(flows.size(), 13u);
  for (std::uint64_t k = 0; k < 12; ++k) EXPECT_EQ(flows[k], (SliceFlow{k, k, 13 - k}));
  EXPECT_EQ(flows[12], (SliceFlow{12, 12, 1}));  // grey to grey
  std::uint64_t total = 0;
  for (auto const& f : flows) total += f.members;
  EXPECT_EQ(total, 91u);  // nodes 91, 92 and 93 add to no ribbon
}

TEST(OverTimeFlows, LargeLabelsAndAnyThreadCount) {
  // Labels far beyond the node count take the hash lookup and count the same.
  std::vector<std::uint32_t> const a{4'000'000'000u, 4'000'000'000u, 7, kNo};
  // The bars of a are 4000000000 (two nodes) and 7; those of b are 7 (three nodes) and 4000000000.
  // Node 0 goes from bar 0 to bar 0, node 1 from bar 0 to bar 1 and node 2 from bar 1 to bar 0.
  // Node 3 has no community in a and adds nothing.
  std::vector<std::uint32_t> const b{7, 4'000'000'000u, 7, 7};
  auto const flows = slice_flows(a, slice_bars(a), b, slice_bars(b));
  EXPECT_EQ(flows, (std::vector<SliceFlow>{{0, 0, 1}, {0, 1, 1}, {1, 0, 1}}));

  std::vector<std::vector<std::uint32_t>> slices(4, std::vector<std::uint32_t>(300000));
  std::uint64_t x = 1;
  for (auto& slice : slices)
    for (auto& l : slice) {
      // A linear congruential step that wraps modulo 2^64. With its fixed start each run of the
      // test sees the same labels. They are taken from the higher bits, as the low bits of such a
      // generator repeat quickly.
      x = x * 6364136223846793005ull + 1442695040888963407ull;
      // About one node in 50 has no community, and 40 labels are more than twelve bars can hold,
      // so the rest bar takes part too.
      l = (x >> 40) % 50 == 0 ? kNo : static_cast<std::uint32_t>((x >> 33) % 40);
    }
  auto run = [&](std::size_t threads) {
    // The record is built inside a pool of the given size. Bars, flows and colours must come out
    // identical for one thread and for eight, order included.
    core::PrivatePool pool(threads);
    return pool.run([&] { return communities_from_slices(slices); });
  };
  auto const one = run(1);
  auto const eight = run(8);
  EXPECT_EQ(one.bars, eight.bars);
  EXPECT_EQ(one.flows, eight.flows);
  EXPECT_EQ(one.colours, eight.colours);
  std::uint64_t total = 0;
  for (auto const& f : one.flows[0]) total += f.members;
  std::uint64_t both = 0;
  // Each node with a community in both slices must be in exactly one ribbon, since members of
  // small communities are counted through the rest bar.
  for (std::size_t v = 0; v < slices[0].size(); ++v) both += slices[0][v] != kNo && slices[1][v] != kNo;
  EXPECT_EQ(total, both);
}

TEST(OverTimeColours, FollowACommunityWhileHalfItsMembersStay) {
  using Bars = std::vector<SliceBar>;
  using Flows = std::vector<SliceFlow>;
  struct Case {
    std::string name;
    std::vector<Bars> bars;
    std::vector<Flows> flows;
    std::vector<std::vector<std::uint64_t>> expected;
  };
  // A bar takes over a source's colour if that flow is at least half of the bar's own members. In
  // the first case 4 of 8 is enough for colour 1. In the second 4 of 9 is not, although 4 of the
  // source's 5 members came along, so the bar gets the next unused number, 2.
  Case const cases[] = {
      {"exactly half from bar 1 keeps its colour",
       {{{0, 5}, {1, 5}}, {{7, 8}}},
       {{{0, 0, 3}, {1, 0, 4}}},
       {{0, 1}, {1}}},
      {"one fewer gets a new colour", {{{0, 5}, {1, 5}}, {{7, 9}}}, {{{0, 0, 3}, {1, 0, 4}}}, {{0, 1}, {2}}},
      {"equal flows: the later source wins", {{{0, 5}, {1, 5}}, {{7, 8}}}, {{{0, 0, 4}, {1, 0, 4}}}, {{0, 1}, {1}}},
      {"fed only by the grey bar", {{{0, 5}, {kRestBar, 5}}, {{7, 5}}}, {{{1, 0, 5}}}, {{0, 1}, {2}}},
      {"the rest bar always takes a new colour",
       {{{0, 5}, {kRestBar, 5}}, {{3, 5}, {kRestBar, 5}}},
       {{{0, 0, 5}, {1, 1, 5}}},
       {{0, 1}, {0, 2}}},
      {"two bars may inherit one colour",
       {{{0, 10}}, {{4, 5}, {6, 5}}},
       {{{0, 0, 5}, {0, 1, 5}}},
       {{0}, {0, 0}}},
  };
  for (auto const& c : cases) EXPECT_EQ(track_colours(c.bars, c.flows), c.expected) << c.name;

  // Slice 0 numbers its bars in order: the twelfth bar has colour 11.
  std::vector<std::uint64_t> sizes(13, 1);
  auto const record = communities_from_slices(std::vector<std::vector<std::uint32_t>>{labels_of_sizes(sizes)});
  ASSERT_EQ(record.colours.size(), 1u);
  EXPECT_EQ(record.colours[0][11], 11u);
  EXPECT_TRUE(record.flows.empty());
}

TEST(OverTimeChart, GeometryColoursAndHits) {
  CommunitiesOverTime record;
  record.bars = {{{0, 30}, {kRestBar, 10}}};
  record.colours = {{0, 1}};
  // The area is 500 wide and 356 high. Of the height 66 points are kept free, so 40 members share
  // 290 and one member takes 7.25 points. The second bar then starts at 54 + 30 * 7.25 + 3 =
  // 274.5, where 3 is the gap between bars.
  ImRect const area(ImVec2(100, 50), ImVec2(600, 406));
  auto const one = over_time_geometry(record, area);
  ASSERT_EQ(one.column_x.size(), 1u);
  EXPECT_FLOAT_EQ(one.column_x[0], 130.0f);  // one slice stands at the left margin
  EXPECT_FLOAT_EQ(one.scale, (356.0f - 66.0f) / 40.0f);
  EXPECT_FLOAT_EQ(one.bar_rects[0][0].Min.y, 54.0f);
  EXPECT_FLOAT_EQ(one.bar_rects[0][1].Min.y, 54.0f + 30.0f * one.scale + 3.0f);

  record.bars.push_back({{0, 1}});
  record.bars.push_back({{0, 0}});
  record.colours = {{0, 1}, {0}, {0}};
  auto const three = over_time_geometry(record, area);
  // The columns divide what 76 points of margins leave of the width: 424 over two steps puts them
  // 212 apart and the third at 554.
  EXPECT_FLOAT_EQ(three.column_x[2], 100.0f + 30.0f + 2.0f * (500.0f - 76.0f) / 2.0f);
  EXPECT_FLOAT_EQ(three.bar_rects[2][0].GetHeight(), 1.0f);  // an empty bar is still 1 point high

  // The hit range begins a little to the left of column_x: 1.5 points before it still hits and 2.5
  // points misses.
  auto const hit = over_time_hit(three, ImVec2(three.column_x[0] - 1.5f, 60.0f));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->slice, 0u);
  EXPECT_EQ(hit->bar, 0u);
  EXPECT_FALSE(over_time_hit(three, ImVec2(three.column_x[0] - 2.5f, 60.0f)));

  // Colour numbers wrap, so 32 is drawn like 0 although the labels differ. The rest bar ignores
  // its number and is grey.
  EXPECT_EQ(bar_colour(3, 32), bar_colour(5, 0));
  EXPECT_NE(bar_colour(3, 1), bar_colour(3, 0));
  EXPECT_EQ(bar_colour(kRestBar, 4), IM_COL32(110, 110, 110, 255));
  // A ribbon is the bar's colour at 35 percent: 200 becomes 70, 100 becomes 35 and alpha 255
  // becomes 89. Those are premultiplied values, converted to straight alpha for the comparison.
  EXPECT_EQ(ribbon_colour(IM_COL32(200, 100, 0, 255)), straight_from_premultiplied(70, 35, 0, 89));
}

// ---- the stored result, the job and the requests ----------------------------

class OverTime : public testing::ViewBundles {
 protected:
  void SetUp() override {
    ViewBundles::SetUp();
    test::TestHome::get().reset();
  }

  // A "temporal" result with one partition column per slice and a "slices"
  // table; a slice of another length is stored as a plain column.
  static void store_temporal(store::Dataset const& ds, std::vector<std::vector<std::uint32_t>> slices,
                             bool with_table = true) {
    auto result = analysis::new_analysis_result("temporal", "temporal", "none");
    result.meta.dataset_id = ds.manifest().dataset_id;
    for (std::size_t i = 0; i < slices.size(); ++i) {
      auto const entity = slices[i].size() == ds.node_count() ? analysis::ColumnEntity::Node
                                                              : analysis::ColumnEntity::Other;
      analysis::add_result_column(result, fmt::format("slice{}", i), entity, analysis::column_kind::Partition{20, 0},
                                  "", std::move(slices[i]));
    }
    if (with_table) {
      analysis::Table table{"slices", {"slice", "start", "end"}, {}};
      // Goes by the stored columns, as the inner vectors of slices have been moved from by now.
      // The month pattern has one free digit, so it gives valid dates for up to nine slices.
      for (std::size_t i = 0; i < result.values.size(); ++i)
        table.rows.push_back({json::Value(static_cast<std::uint64_t>(i)),
                              json::Value(fmt::format("2024-0{}-01T00:00:00Z", i + 1)), json::Value(nullptr)});
      analysis::add_result_table(result, std::move(table));
    }
    auto saved = analysis::save_result(ds, result);
    // A fatal failure here returns only from this helper, so the calling test goes on without the
    // stored result.
    ASSERT_TRUE(saved) << saved.error().display();
  }

  // Replaces the whole workspace by a new one with its own epoch, so fields such as stored_results
  // must be set after this call.
  static void open(AppState& state, store::DatasetHandle dataset) {
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = std::move(dataset);
    state.workspace = std::move(ws);
  }
};

TEST_F(OverTime, RecordFromTheStoredResult) {
  auto ds = plain(6, {{0, 1}});
  // Nodes 0 to 2 go from 0 to 2, node 3 from 1 to 2, node 4 stays in 1, and node 5 has no
  // community in the first slice. Bar 2 gets 3 of its 4 members from bar 0 and takes colour 0. Bar
  // 1 gets 1 of its 2 from the old bar 1, just half, and takes colour 1.
  store_temporal(*ds, {{0, 0, 0, 1, 1, kNo}, {2, 2, 2, 2, 1, 1}});
  auto const record = track_communities_over_time(*ds);
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->bars, (std::vector<std::vector<SliceBar>>{{{0, 3}, {1, 2}}, {{2, 4}, {1, 2}}}));
  EXPECT_EQ(record->flows, (std::vector<std::vector<SliceFlow>>{{{0, 0, 3}, {1, 0, 1}, {1, 1, 1}}}));
  EXPECT_EQ(record->colours, (std::vector<std::vector<std::uint64_t>>{{0, 1}, {0, 1}}));
  EXPECT_EQ(record->slice_labels, (std::vector<std::string>{"2024-01-01", "2024-02-01"}));

  // Without the table the slices go unlabelled.
  store_temporal(*ds, {{0, 0, 0, 1, 1, kNo}}, false);
  auto const bare = track_communities_over_time(*ds);
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_TRUE(bare->slice_labels.empty());

  // A slice column of another length fails; so does a missing result.
  store_temporal(*ds, {{0, 0, 0, 1, 1, 1}, {0, 1}});
  auto const short_column = track_communities_over_time(*ds);
  ASSERT_FALSE(short_column);
  EXPECT_EQ(short_column.error(), "`slice1` holds 2 labels, the dataset has 6 nodes");
  auto const none = track_communities_over_time(*plain(2, {}));
  EXPECT_FALSE(none);
}

TEST_F(OverTime, SliceLabelsAreReservedFromTheBudget) {
  auto ds = plain(6, {{0, 1}});
  store_temporal(*ds, {{0, 0, 0, 1, 1, kNo}, {2, 2, 2, 2, 1, 1}});
  // 6 nodes x (2 slices x 4 bytes + 8 for the column being read) = 96 bytes.
  core::MemoryBudget const tight(95);
  auto const refused = track_communities_over_time(*ds, &tight);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Not enough memory is free: slice labels needs ")) << refused.error();
  // A refused reservation must leave nothing behind in the budget.
  EXPECT_EQ(tight.reserved(), 0u);
  core::MemoryBudget const enough(96);
  auto const record = track_communities_over_time(*ds, &enough);
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(enough.peak(), 96u);
  EXPECT_EQ(enough.reserved(), 0u);  // given back once the record is built

  // The request reserves from the state's budget: a refusal is the job's failure.
  AppState state(no_resources());
  open(state, ds);
  // A request starts a job only if the workspace lists a stored "temporal" result. store_temporal
  // writes to the dataset and never touches the state, so the list is filled by hand.
  state.workspace->stored_results = {"temporal"};
  state.memory_budget = std::make_shared<core::MemoryBudget>(95);
  request_communities_over_time(state);
  test::drain_until_idle(state);
  EXPECT_FALSE(state.workspace->alluvial);
  ASSERT_TRUE(state.workspace->alluvial_failure);
  EXPECT_TRUE(state.workspace->alluvial_failure->starts_with("Not enough memory is free: slice labels needs "))
      << *state.workspace->alluvial_failure;
  ASSERT_FALSE(state.notices.empty());
  EXPECT_TRUE(test::notice_texts(state).back().starts_with("E communities over time: Not enough memory is free: "))
      << test::notice_texts(state).back();
}

TEST_F(OverTime, CancelledJobEndsWithoutAResultOrNotice) {
  auto ds = plain(6, {{0, 1}});
  store_temporal(*ds, {{0, 0, 0, 1, 1, kNo}, {2, 2, 2, 2, 1, 1}});
  // The flag is set before the call. The error is then the fixed kOverTimeCancelled, which tells a
  // cancelled run from a failed one.
  core::CancelFlag const set{true};
  auto const stopped = track_communities_over_time(*ds, nullptr, &set);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), kOverTimeCancelled);
  // A run that would succeed and one that would fail (a short column).
  for (bool const short_column : {false, true}) {
    // In the second round the stored column would give an error, yet cancelling wins: the single
    // message is Finished, with no Failed before it.
    if (short_column) store_temporal(*ds, {{0, 1}});
    auto handle = core::new_job_handle("communities over time");
    core::progress_set_state(handle.progress, core::kProgressRunning);
    core::cancel_job(handle);
    auto const messages =
        test::run_body_now("communities over time", communities_over_time_job_body(1, ds, nullptr), handle);
    ASSERT_EQ(messages.size(), 1u) << short_column;
    EXPECT_TRUE(std::holds_alternative<msg::Finished>(messages[0].payload)) << short_column;
    EXPECT_EQ(core::progress_snapshot(handle.progress).state, core::kProgressCancelled) << short_column;
  }
}

TEST_F(OverTime, NoTemporalResultStartsNoJob) {
  AppState state(no_resources());
  open(state, plain(3, {{0, 1}}));
  // stored_results is empty, so the request returns without adding a job or setting the pending
  // flag.
  request_communities_over_time(state);
  EXPECT_FALSE(state.workspace->alluvial_pending);
  EXPECT_TRUE(state.job_list.jobs().empty());
}

TEST_F(OverTime, FailedRunKeepsItsTextUntilTheResultsChange) {
  AppState state(no_resources());
  auto ds = plain(3, {{0, 1}});
  store_temporal(*ds, {{0, 1}});
  open(state, ds);
  state.workspace->stored_results = {"temporal"};
  request_communities_over_time(state);
  EXPECT_TRUE(state.workspace->alluvial_pending);
  test::drain_until_idle(state);
  EXPECT_FALSE(state.workspace->alluvial_pending);
  EXPECT_FALSE(state.workspace->alluvial);
  EXPECT_EQ(state.workspace->alluvial_failure, "`slice0` holds 2 labels, the dataset has 3 nodes");
  EXPECT_EQ(test::notice_texts(state).back(),
            "E communities over time: `slice0` holds 2 labels, the dataset has 3 nodes");
  std::size_t const jobs = state.job_list.jobs().size();
  // The kept failure text holds back further requests. Without that, asking on each frame as this
  // loop does would start one failing job after another.
  for (int frame = 0; frame < 3; ++frame) request_communities_over_time(state);
  EXPECT_EQ(state.job_list.jobs().size(), jobs);
  EXPECT_FALSE(state.workspace->alluvial_pending);

  // A good result is stored: the failure goes and the next request succeeds.
  store_temporal(*ds, {{0, 1, 1}, {1, 1, 0}});
  // The new result is already on disk, but the state learns of it only through this message, once
  // polled. The name matters, as the end of the test shows: "other" leaves a held record alone and
  // "temporal" drops it.
  state.result_tx.send(msg::ResultSaved{state.workspace->epoch, "temporal"});
  app::poll_job_results(state);
  EXPECT_FALSE(state.workspace->alluvial_failure);
  request_communities_over_time(state);
  test::drain_until_idle(state);
  ASSERT_TRUE(state.workspace->alluvial);
  EXPECT_EQ(state.workspace->alluvial->bars.size(), 2u);
  // A held record is not recomputed until "temporal" is stored again.
  std::size_t const after = state.job_list.jobs().size();
  request_communities_over_time(state);
  EXPECT_EQ(state.job_list.jobs().size(), after);
  state.result_tx.send(msg::ResultSaved{state.workspace->epoch, "other"});
  app::poll_job_results(state);
  EXPECT_TRUE(state.workspace->alluvial);
  state.result_tx.send(msg::ResultSaved{state.workspace->epoch, "temporal"});
  app::poll_job_results(state);
  EXPECT_FALSE(state.workspace->alluvial);
}

TEST_F(OverTime, PanelHintFailureAndChart) {
  AppState state(no_resources());
  auto ds = plain(4, {{0, 1}});
  open(state, ds);
  test::GuiHarness gui(ImVec2(900, 700));
  // Draws the panel once and returns every text it painted, one per line, so the checks below see
  // what the current state puts on screen.
  auto frame = [&] {
    gui.frame([&] { test::in_window([&] { draw_communities_over_time(state); }, ImVec2(700, 500)); });
    std::string texts;
    for (auto const& t : painted_kit_texts()) texts += t.text + "\n";
    return texts;
  };
  EXPECT_NE(frame().find("Run the `temporal` analysis first (Analysis panel or `analyze temporal slice=7d`)."),
            std::string::npos);
  EXPECT_TRUE(state.job_list.jobs().empty());
  // The failure text must take the place of the hint, not join it.
  state.workspace->alluvial_failure = "`slice0` holds 2 labels, the dataset has 4 nodes";
  std::string texts = frame();
  EXPECT_NE(texts.find("`slice0` holds 2 labels"), std::string::npos);
  EXPECT_EQ(texts.find("Run the"), std::string::npos);

  // The failure text is left set, so this also shows that a held record is drawn in spite of it.
  state.workspace->alluvial = std::make_shared<CommunitiesOverTime const>(
      communities_from_slices(std::vector<std::vector<std::uint32_t>>{{0, 0, 1, 1}, {0, 1, 1, 1}}));
  texts = frame();
  EXPECT_NE(texts.find("Bars: the 12 largest communities of each slice"), std::string::npos);
  EXPECT_NE(texts.find("0\n"), std::string::npos);  // unlabelled slices show their index
  EXPECT_NE(texts.find("1\n"), std::string::npos);
}

TEST_F(OverTime, ClickedBarMakesTheNodeSet) {
  AppState state(no_resources());
  auto ds = plain(5, {{0, 1}});
  std::uint32_t const big = 3'000'000'000u;  // above 2^31: negative in a bar's signed label
  store_temporal(*ds, {{0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, {2, 2, 2, 2, 2}, {7, 3, 7, 7, 3}, {big, 5, big, 5, 5}});
  open(state, ds);
  state.workspace->stored_results = {"temporal"};
  // A click on the rest bar succeeds but selects nothing, since that bar can stand for several
  // communities at once.
  ASSERT_TRUE(select_slice_community(state, 0, kRestBar));
  EXPECT_FALSE(state.workspace->node_set);  // the grey bar changes nothing

  auto const record = track_communities_over_time(*ds);
  ASSERT_TRUE(record) << record.error();
  ASSERT_EQ(record->bars[4].size(), 2u);
  // The label is held here as -1294967296, and community_label turns it back into 3000000000.
  SliceBar const big_bar = record->bars[4][1];  // after 5, which has three members
  EXPECT_EQ(community_label(big_bar.label), big);
  struct Case {
    std::size_t slice;
    std::int32_t bar_label;
    std::string value;
    std::vector<std::uint32_t> members;
  };
  // In slice 3 label 7 is on nodes 0, 2 and 3. In slice 4 the bar passes its negative label, while
  // the recorded value must be the unsigned text 3000000000.
  Case const cases[] = {
      {3, 7, "7", {0, 2, 3}},
      {4, big_bar.label, "3000000000", {0, 2}},
  };
  for (auto const& c : cases) {
    auto const made = select_slice_community(state, c.slice, c.bar_label);
    ASSERT_TRUE(made) << c.value << ": " << made.error();
    ASSERT_TRUE(state.workspace->node_set) << c.value;
    EXPECT_EQ(test::members(*state.workspace->node_set), c.members) << c.value;
    ASSERT_EQ(state.workspace->node_set_steps.size(), 1u) << c.value;  // each click replaces the set
    // The step records a condition on the stored column, such as analysis:temporal/slice3 = 7,
    // rather than a list of nodes.
    EXPECT_EQ(state.workspace->node_set_steps[0].source,
              script::SetSource(script::WhereSource{fmt::format("analysis:temporal/slice{}", c.slice), "=", c.value}));
  }
}

// The slice dates under the axis at the window widths people use, in two
// date forms: no two drawn labels touch, the first and the last slice are
// always labelled, and a wider window labels at least as many slices.
TEST_F(OverTime, SliceDatesNeverOverlapAndKeepTheFirstAndTheLast) {
  AppState state(no_resources());
  auto ds = plain(4, {{0, 1}});
  open(state, ds);
  std::size_t constexpr kSlices = 52;  // a year of weekly slices
  std::vector<std::vector<std::uint32_t>> slices(kSlices, std::vector<std::uint32_t>{0, 0, 1, 1});
  struct Form {
    char const* name;
    std::string (*label)(std::size_t);
  };
  Form const forms[] = {
      {"ISO dates",
       [](std::size_t i) {
         using namespace std::chrono;
         // Adding days to a day count carries over month ends: slice 5 is 35 days after January 1,
         // so February 5.
         year_month_day const day{sys_days{2024y / January / 1} + days{7 * static_cast<int>(i)}};
         return fmt::format("{}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                            static_cast<unsigned>(day.day()));
       }},
      {"seconds", [](std::size_t i) { return fmt::format("{}", 1704067200 + i * 604800); }},
  };
  for (auto const& form : forms) {
    CommunitiesOverTime record = communities_from_slices(slices);
    for (std::size_t i = 0; i < kSlices; ++i) record.slice_labels.push_back(form.label(i));
    state.workspace->alluvial = std::make_shared<CommunitiesOverTime const>(std::move(record));
    // Starts again for each form, because the widths of one kind of text say nothing about the
    // other.
    std::size_t shown_before = 0;
    for (float const width : {800.0f, 1024.0f, 1600.0f}) {
      SCOPED_TRACE(fmt::format("{} at {} points", form.name, width));
      test::GuiHarness gui(ImVec2(width + 100, 700));
      gui.frame([&] { test::in_window([&] { draw_communities_over_time(state); }, ImVec2(width, 500)); });
      std::vector<ImRect> drawn;
      std::vector<std::string> names;
      // The checks below rely on labels being painted from left to right, as they compare
      // neighbours in paint order. The slice labels all differ, so a text matches at most one of
      // them.
      for (auto const& t : painted_kit_texts())
        for (std::size_t i = 0; i < kSlices; ++i)
          if (t.text == state.workspace->alluvial->slice_labels[i]) {
            drawn.push_back(t.rect);
            names.push_back(t.text);
          }
      // Fatal, because front() and back() of an empty list are undefined.
      ASSERT_GE(drawn.size(), 2u);
      EXPECT_EQ(names.front(), state.workspace->alluvial->slice_labels.front());
      EXPECT_EQ(names.back(), state.workspace->alluvial->slice_labels.back());
      for (std::size_t k = 0; k + 1 < drawn.size(); ++k)
        EXPECT_GE(drawn[k + 1].Min.x, drawn[k].Max.x + 1.0f) << names[k] << " touches " << names[k + 1];
      EXPECT_GE(drawn.size(), shown_before);
      EXPECT_LT(drawn.size(), kSlices) << "52 dates do not fit side by side at these widths";
      shown_before = drawn.size();
    }
  }
}

TEST(OverTimeAxis, ShownLabelsKeepTheEndsAndTheirGaps) {
  struct Case {
    char const* name;
    std::vector<AxisLabel> labels;
    std::vector<std::size_t> shown;
  };
  // With widths of 10 and a gap of 6, shown labels need positions at least 16 apart. At 0, 16 and
  // 24 the middle one fits after the first but is only 8 from the last, so it is dropped. With
  // just two labels 12 apart, the first wins over the last.
  Case const cases[] = {
      {"none", {}, {}},
      {"one", {{10, 50}}, {0}},
      {"all fit", {{0, 10}, {20, 10}, {40, 10}}, {0, 1, 2}},
      {"every other", {{0, 10}, {8, 10}, {16, 10}, {24, 10}, {32, 10}}, {0, 2, 4}},
      {"the middle gives way to the last", {{0, 10}, {16, 10}, {24, 10}}, {0, 2}},
      {"two that touch: the first", {{0, 10}, {12, 10}}, {0}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown_axis_labels(c.labels, 6.0f), c.shown);
  }
}

}  // namespace
}  // namespace orbel::app::views
