/*
 * Checks the sections that describe a dataset, its layout, its import repairs and its jobs. Text
 * helpers are tested directly with tables of input and expected wording. The sections themselves
 * are drawn in a test rig, and the texts and colours they painted are read back by position. A
 * rig's body draws from variables that the test changes between frames, so a frame must run before
 * a new value can be seen. Job handles are put into their states by hand, without threads.
 */
#include "app/ui/side_tabs/data_sections.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/ui/ui_test_support.hpp"
#include "core/progress.hpp"

namespace orbel::app::ui {
namespace {

using test::painted;
using test::UiRig;

// Finds the first painted text with this beginning, for lines whose end varies, such as an elapsed
// time.
std::optional<PaintedText> painted_starting(std::string_view prefix) {
  for (auto const& t : painted_kit_texts())
    if (t.text.starts_with(prefix)) return t;
  return std::nullopt;
}

// The value painted at the right of a key/value row.
std::string value_beside(std::string_view key) {
  // A missing key gives a marker text and a key without a value gives an empty one, so a failed
  // comparison tells which happened. Otherwise the first other text whose centre is within 1 point
  // of the key's height is taken.
  auto const k = painted(key);
  if (!k) return "<no key>";
  for (auto const& t : painted_kit_texts())
    if (t.text != key && std::abs(t.rect.GetCenter().y - k->rect.GetCenter().y) < 1.0f) return t.text;
  return "";
}

TEST(DataSections, ElapsedTextSwitchesToMinutesAtSixty) {
  struct Case {
    std::string_view state;
    double seconds;
    std::string_view text;
  };
  // The unit is chosen before rounding: 59.96 is below 60 and prints as 60.0 s. Minutes drop the
  // fraction, so 3599.9 gives 59:59, and they never turn into hours: 7325 = 122 * 60 + 5. Negative
  // and NaN times count as 0.
  for (auto const& c : std::initializer_list<Case>{{"running", 4.2, "running \u00b7 4.2 s"},
                                                   {"running", 0.0, "running \u00b7 0.0 s"},
                                                   {"queued", 59.96, "queued \u00b7 60.0 s"},
                                                   {"done", 60.0, "done \u00b7 1:00 min"},
                                                   {"done", 125.0, "done \u00b7 2:05 min"},
                                                   {"failed", 3599.9, "failed \u00b7 59:59 min"},
                                                   {"cancelled", 7325.0, "cancelled \u00b7 122:05 min"},
                                                   {"running", -1.0, "running \u00b7 0.0 s"},
                                                   {"running", std::nan(""), "running \u00b7 0.0 s"}})
    EXPECT_EQ(job_elapsed_text(c.state, c.seconds), c.text) << c.seconds;
}

TEST(DataSections, StateNamesFollowTheProgressNumbers) {
  std::vector<std::string_view> names;
  // The position in this list is the state number, so reordering the progress constants would
  // break the names.
  for (std::uint8_t s = 0; s <= 6; ++s) names.push_back(job_state_name(s));
  EXPECT_EQ(names, (std::vector<std::string_view>{"queued", "starting", "running", "cancelling", "done", "failed",
                                                  "cancelled"}));
  // A number beyond the known states still gets a name instead of reading past a table.
  EXPECT_EQ(job_state_name(200), "unknown");
}

TEST(DataSections, LocationIsTheLastNameComponent) {
  struct Case {
    std::string path;
    std::string text;
  };
  // All trailing slashes are dropped before the last component is taken, so "/" leaves nothing. A
  // byte that is not valid UTF-8 becomes U+FFFD. The literal is split after \xff because the
  // following b would otherwise be read as another hex digit.
  for (auto const& c : std::initializer_list<Case>{{"/d/x.orbel", "x.orbel"},
                                                   {"/d/x.orbel/", "x.orbel"},
                                                   {"/d/x.orbel///", "x.orbel"},
                                                   {"x.orbel", "x.orbel"},
                                                   {"/", ""},
                                                   {"", ""},
                                                   {"/d/a\xff"
                                                    "b",
                                                    "a\ufffd"
                                                    "b"}})
    EXPECT_EQ(bundle_location_text(c.path), c.text) << c.path;
}

store::Manifest manifest_with(std::string id, std::size_t fields) {
  store::Manifest m;
  m.name = "Trade";
  m.dataset_id = std::move(id);
  m.node_count = 1234567;
  m.edge_count = 12;
  // Only the number of fields matters to the tests; the names merely have to differ.
  for (std::size_t i = 0; i < fields; ++i)
    m.nodes.fields.push_back({"f" + std::to_string(i), store::PropType::of(store::PropKind::I64)});
  return m;
}

TEST(DataSections, DatasetRowsCutTheIdAndShowWholeTextsOnHover) {
  struct Case {
    std::string id;
    std::string shown;
  };
  // An id of exactly 12 characters stays whole, a longer one is cut to 12, and a shorter one must
  // not be read past its end.
  for (auto const& c : std::initializer_list<Case>{
           {"0123456789ab", "0123456789ab"}, {"0123456789abcdef0123456789abcdef", "0123456789ab"}, {"abc", "abc"}}) {
    UiRig rig(ImVec2(360, 400));
    auto const m = manifest_with(c.id, 12345);
    std::string hover;
    // Overwritten in each frame, so it holds only what was drawn in the latest one, tooltip
    // included.
    rig.body = [&] { hover = test::logged_while([&] { dataset_info_section("/data/trade.orbel/", m); }); };
    rig.frame();
    EXPECT_EQ(value_beside("Dataset ID"), c.shown);
    EXPECT_EQ(value_beside("Location"), "trade.orbel");
    EXPECT_EQ(value_beside("Nodes"), "1\u2009234\u2009567");
    EXPECT_EQ(value_beside("Node properties"), "12\u2009345") << "a count, grouped as every count is";
    // The mouse rests on the key and not on the value, so the tooltip must belong to the whole
    // row.
    rig.hover(painted("Dataset ID")->rect.GetCenter());
    rig.frame();
    // Checks for the full id, which for the 32-character case is not painted in the row itself.
    EXPECT_NE(hover.find(c.id), std::string::npos) << hover;
    rig.hover(painted("Location")->rect.GetCenter());
    rig.frame();
    EXPECT_NE(hover.find("/data/trade.orbel/"), std::string::npos) << hover;
  }
}

TEST(DataSections, LayoutRowsAndNotes) {
  store::LayoutMeta meta;
  meta.algorithm_id = store::AlgorithmId::SnapTfdp;
  meta.status = "converged";
  meta.wall_seconds = 12.34;
  meta.backend = "cpu (lock-free parallel)";
  meta.components = 4321;
  char const* stochastic_note = "Stochastic: recomputing gives a different drawing of the same graph.";
  UiRig rig(ImVec2(420, 600));
  std::optional<store::LayoutMeta> shown;
  bool computing = false;
  rig.body = [&] { layout_info_section(shown, computing); };

  // With neither a layout nor a computation the section paints nothing, not even a heading.
  rig.frame();
  EXPECT_TRUE(painted_kit_texts().empty());
  computing = true;
  rig.frame();
  EXPECT_TRUE(painted("Computing layout\u2026"));

  shown = meta;
  rig.frame();
  EXPECT_FALSE(painted("Computing layout\u2026"));
  EXPECT_EQ(value_beside("Algorithm"), "SNAP-tFDP");
  EXPECT_EQ(value_beside("Time"), "12.3 s on cpu (lock-free parallel)");
  EXPECT_EQ(value_beside("Components"), "4\u2009321");
  EXPECT_FALSE(painted_starting(stochastic_note));
  EXPECT_TRUE(painted_starting("Projection: weak and symmetric"));
  // The same layout with just this flag changed, so the note can come from nothing else.
  shown->stochastic = true;
  rig.frame();
  EXPECT_TRUE(painted_starting("Stochastic: recomputing"));
  // Positions from a file were not computed here: no time, backend or
  // component count of theirs is shown.
  shown = meta;
  shown->algorithm_id = store::AlgorithmId::Imported;
  shown->status = "imported";
  shown->wall_seconds = 0.0;
  shown->backend = "none";
  shown->components = 0;
  rig.frame();
  EXPECT_EQ(value_beside("Time"), "not computed here (positions from a file)");
  EXPECT_FALSE(painted("Components"));
  // The samples store no time; a quick layout is not "0.0 s".
  EXPECT_EQ(layout_time_text(0.0, "cpu"), "not recorded (on cpu)");
  // 0.004 would round to 0.0 and gets its own wording, while 0.05 already rounds up to 0.1.
  // Exactly zero means that no time was stored.
  EXPECT_EQ(layout_time_text(0.004, "cpu"), "under 0.1 s on cpu");
  EXPECT_EQ(layout_time_text(0.05, "cpu"), "0.1 s on cpu");
}

TEST(DataSections, RepairsListInKeyOrder) {
  std::map<std::string, std::uint64_t> repairs;
  // Inserted in a different order from the one expected on screen; the map sorts its keys by
  // bytes.
  repairs["self_loop_dropped"] = 12000;
  repairs["duplicate_edge"] = 3;
  repairs["Zeta"] = 1;
  UiRig rig;
  rig.body = [&] { import_repairs_section(repairs); };
  rig.frame();
  std::vector<std::pair<float, std::string>> keys;
  // Pairs each key with its height on screen, so the comparisons below test the painted order.
  for (auto const& k : {"Zeta", "duplicate_edge", "self_loop_dropped"}) keys.push_back({painted(k)->rect.Min.y, k});
  EXPECT_LT(keys[0].first, keys[1].first) << "bytes order: upper case first";
  EXPECT_LT(keys[1].first, keys[2].first);
  EXPECT_EQ(value_beside("self_loop_dropped"), "12\u2009000");
}

TEST(DataSections, ProgressCaptionTable) {
  struct Case {
    std::string stage;
    std::uint64_t done;
    std::optional<std::uint64_t> total;
    std::string caption;
  };
  // The count is added only when no total is known, since a bar can show the share otherwise. A
  // total of 0 is treated as unknown, hence "sweeping 5", and a count of 0 adds nothing.
  for (auto const& c :
       std::initializer_list<Case>{{"reading edges", 1234567, std::nullopt, "reading edges 1\u2009234\u2009567"},
                                   {"reading edges", 1234567, 2000000, "reading edges"},
                                   {"reading edges", 0, std::nullopt, "reading edges"},
                                   {"", 0, std::nullopt, ""},
                                   {"sweeping", 5, 0, "sweeping 5"}}) {
    core::ProgressSnapshot s;
    s.stage = c.stage;
    s.done = c.done;
    s.total = c.total;
    EXPECT_EQ(job_progress_caption(s), c.caption) << c.stage << c.done;
  }
}

// A handle in a chosen state with no work behind it, so the state stays put until the test or a
// click changes it.
core::JobHandle job_in(std::string label, std::uint8_t state) {
  auto job = core::new_job_handle(std::move(label));
  core::progress_set_state(job.progress, state);
  return job;
}

TEST(DataSections, JobsNewestFirstWithBarsOnlyWhileActive) {
  // Stored oldest first, while the section lists the last entry at the top. It also raises the
  // first letter, so "degree" is looked up as "Degree".
  std::vector<core::JobHandle> jobs{job_in("layout: SNAP-tFDP", core::kProgressSucceeded),
                                    job_in("degree", core::kProgressRunning), job_in("filter", core::kProgressCreated)};
  core::set_progress_stage(jobs[1].progress, "counting");
  core::set_progress_done(jobs[1].progress, 1234567);
  UiRig rig(ImVec2(320, 500));
  rig.body = [&] { jobs_section(jobs); };
  rig.frame();
  auto const a = painted("Layout: SNAP-tFDP"), b = painted("Degree"), c = painted("Filter");
  ASSERT_TRUE(a && b && c);
  EXPECT_LT(c->rect.Min.y, b->rect.Min.y);
  EXPECT_LT(b->rect.Min.y, a->rect.Min.y);
  EXPECT_TRUE(painted("counting 1\u2009234\u2009567"));
  EXPECT_TRUE(painted_starting("done \u00b7 "));
  EXPECT_TRUE(painted_starting("running \u00b7 "));

  // A total makes the bar determinate and the caption the stage alone.
  core::set_progress_stage(jobs[1].progress, "ranking", 4);
  core::set_progress_done(jobs[1].progress, 1);
  rig.frame();
  EXPECT_TRUE(painted("ranking"));
  ImU32 const fill = kit_hex(0xededed);
  // The 24 points under the Degree label, across the window, so that another job's bar is not
  // measured.
  ImRect const below_degree(0, b->rect.Max.y, 320, b->rect.Max.y + 24);
  auto const bar = test::colour_bounds(fill, below_degree);
  ASSERT_TRUE(bar);
  // The bar's track, white at a low alpha, which gives the full width to compare the filled part
  // with.
  auto const whole = test::colour_bounds(kit_hex(0xffffff1f, true), below_degree);
  ASSERT_TRUE(whole);
  // 1 done of 4 is a quarter of the track; the tolerance allows for rounded ends and whole pixels.
  EXPECT_NEAR(bar->GetWidth() / whole->GetWidth(), 0.25f, 0.02f);
}

TEST(DataSections, CancelMovesAQueuedJobToCancellingAndFinishedJobsHaveNoButton) {
  std::vector<core::JobHandle> jobs{job_in("export", core::kProgressCreated)};
  UiRig rig(ImVec2(320, 300));
  rig.body = [&] { jobs_section(jobs); };
  rig.frame();
  auto const row = painted("Export");
  ASSERT_TRUE(row);
  // The button sits at the row's right end: 8 points of window padding.
  ImVec2 const button(320 - 8 - 11, row->rect.GetCenter().y);
  rig.click(button);
  // The click only records the wish and moves the state to cancelling; the job becomes cancelled
  // when it ends.
  EXPECT_TRUE(jobs[0].cancel_requested());
  EXPECT_EQ(core::progress_snapshot(jobs[0].progress).state, core::kProgressCancelling);
  rig.frame();
  EXPECT_TRUE(painted_starting("cancelling \u00b7 "));

  // Plays the part of the job ending after it saw the request. This particular error makes the
  // state cancelled and not failed.
  core::finish_job(jobs[0].progress, core::Status(std::unexpected(core::CoreError::cancelled())));
  std::string hover;
  rig.body = [&] { hover = test::logged_while([&] { jobs_section(jobs); }); };
  // The mouse goes where the button used to be, so a button left behind would log its tooltip.
  rig.hover(button);
  rig.frame();
  EXPECT_TRUE(painted_starting("cancelled \u00b7 "));
  // The search is by case, so the painted state "cancelled" does not match.
  EXPECT_EQ(hover.find("Cancel"), std::string::npos) << hover;
}

TEST(DataSections, FailedJobShowsRedCrossAndItsMessage) {
  auto job = core::new_job_handle("import");
  // An ordinary error message makes the job failed, and the text is kept for display.
  core::finish_job(job.progress,
                   core::Status(std::unexpected(core::CoreError::message("read nodes.csv: permission denied"))));
  std::vector<core::JobHandle> jobs{job};
  UiRig rig(ImVec2(320, 300));
  rig.body = [&] { jobs_section(jobs); };
  rig.frame();
  auto const row = painted("Import");
  ASSERT_TRUE(row);
  // Searches only left of the label, with 6 points to spare above and below, so red text elsewhere
  // cannot pass for the cross.
  auto const cross =
      test::colour_bounds(kit_hex(0xff8f80), ImRect(0, row->rect.Min.y - 6, row->rect.Min.x, row->rect.Max.y + 6));
  EXPECT_TRUE(cross);
  EXPECT_TRUE(painted_starting("failed \u00b7 "));
  auto const message = painted("read nodes.csv: permission denied");
  ASSERT_TRUE(message);
  // The message has a line of its own under the job's title.
  EXPECT_GT(message->rect.Min.y, row->rect.Max.y);
}

}  // namespace
}  // namespace orbel::app::ui
