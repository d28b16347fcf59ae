/*
 * Drives the loading bar with a simulated clock and hand-made job snapshots. Data takes three
 * steps: choose_loading_state picks a title and a spec from the jobs, advance_loading_bar moves
 * the shown position one frame further, and loading_bar paints it. The position lives in a
 * LoadingBarMemory that is passed back in with the next frame, so a result depends on earlier
 * frames and on the time between them. The tests cover measured and unmeasured stages, a sequence
 * of stages, restarts, the sweep, the choice of job and the painted result.
 */
#include "app/ui/canvas/loading_bar.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/facade.hpp"
#include "app/ui/ui_test_support.hpp"

namespace orbel::app::ui {
namespace {

constexpr double kFrame = 1.0 / 60.0;

// The defaults describe a running job without a total, which the bar treats as unmeasured.
core::ProgressSnapshot job(std::string label, std::string stage, std::optional<std::uint64_t> total = std::nullopt,
                           std::uint64_t done = 0, std::uint8_t state = core::kProgressRunning) {
  core::ProgressSnapshot s;
  s.label = std::move(label);
  s.stage = std::move(stage);
  s.total = total;
  s.done = done;
  s.state = state;
  return s;
}

// Runs frames of 1/60 s from `from` for `seconds`, returning the position after each.
struct Bar {
  std::optional<LoadingBarMemory> memory;
  double now = 0.0;
  std::vector<float> run(LoadingBarSpec const& spec, double seconds) {
    std::vector<float> shown;
    // The 1e-9 absorbs the rounding that adds up over many steps of 1/60, which could otherwise
    // let one extra frame in. After the loop now is one step past the last frame, so that frame
    // was at now - kFrame.
    for (double end = now + seconds; now < end - 1e-9; now += kFrame) {
      memory = advance_loading_bar(memory, spec, now);
      shown.push_back(memory->shown);
    }
    return shown;
  }
};

TEST(LoadingBar, UnmeasuredStageEasesTowardsEightyFivePercentOfItsPart) {
  struct Case {
    float lo, hi;
  };
  for (Case const c : {Case{0.0f, 1.0f}, Case{0.1f, 0.18f}, Case{0.25f, 0.75f}}) {
    SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi);
    LoadingBarSpec const spec{.text = "Reading", .lo = c.lo, .hi = c.hi};
    // For the part 0.1 to 0.18 the span is 0.08, so 1.5 s into the stage the target is 0.1 +
    // 0.5373 x 0.08 = 0.143.
    float const span = c.hi - c.lo;
    // After 1.5 s the target is 0.85 (1 - 1/e) = 53.7 % of the way.
    EXPECT_NEAR(loading_bar_target(spec, 10.0, 11.5), c.lo + 0.5373f * span, 1e-4f * std::max(span, 1.0f));

    Bar bar;
    auto const early = bar.run(spec, 1.5);
    // The shown position trails its target by a little.
    EXPECT_NEAR(early.back(), c.lo + 0.54f * span, 0.04f * span);
    // After 120 more seconds the exponential has died out, leaving 85 % of the part: 0.168 for 0.1
    // to 0.18, still short of its end.
    auto const late = bar.run(spec, 120.0);
    EXPECT_LT(late.back(), c.hi);
    EXPECT_NEAR(late.back(), c.lo + 0.85f * span, 1e-3f);
  }
}

TEST(LoadingBar, OpeningSequenceNeverMovesBackwards) {
  Bar bar;
  std::vector<float> shown;
  auto add = [&](std::optional<LoadingState> const& state, double seconds) {
    ASSERT_TRUE(state);
    auto const s = bar.run(state->spec, seconds);
    shown.insert(shown.end(), s.begin(), s.end());
  };
  std::vector<core::ProgressSnapshot> jobs{job("open dataset", "open /data/flights.orbel")};
  auto const opening = choose_loading_state(jobs, std::nullopt);
  ASSERT_EQ(opening->title, "Opening dataset");
  EXPECT_EQ(opening->spec.text, "Reading the bundle");
  add(opening, 4.0);
  float const after_open = shown.back();
  // With the time constant of 1.5 s the target after 4 s is 0.085 x (1 - e^(-4 / 1.5)) = 0.079,
  // between the two bounds.
  EXPECT_GT(after_open, 0.07f);
  EXPECT_LE(after_open, 0.1f);

  // The finished open job is passed over. The dataset's name is now known, so the state moves on
  // to the part from 0.1 to 0.18.
  jobs = {job("open dataset", "", std::nullopt, 0, core::kProgressSucceeded)};
  auto const reading = choose_loading_state(jobs, "flights");
  EXPECT_EQ(reading->spec.text, "Reading positions");
  add(reading, 3.0);
  // The bar went on from where it was and stays within its part.
  EXPECT_GT(shown.back(), 0.14f);
  EXPECT_LE(shown.back(), 0.18f);

  for (std::uint64_t done : {0, 10, 40, 30, 100}) {  // a count that drops must not pull the bar back
    // Going from 40 to 30 of 100 lowers the fraction. This stage belongs to the continuous
    // sequence, so the bar has to wait until the count overtakes it.
    jobs = {job("load layout", "index", 100, done)};
    add(choose_loading_state(jobs, "flights"), 1.0);
  }
  for (std::size_t i = 1; i < shown.size(); ++i) ASSERT_GE(shown[i], shown[i - 1]) << "frame " << i;
  EXPECT_NEAR(shown.back(), 1.0f, 1e-3f);
}

TEST(LoadingBar, AnotherStageOutsideTheSequenceRestartsAtZero) {
  Bar bar;
  auto const first = bar.run({.text = "Reading nodes", .has_fraction = true, .fraction = 0.8f}, 2.0);
  EXPECT_NEAR(first.back(), 0.8f, 1e-3f);
  // With a smoothing rate of 12 per second one frame closes 1 - e^(-0.2) = 18.1 % of the gap, so
  // from 0 the bar reaches about 0.091. Had it kept the old 0.8, it would start far higher.
  auto const second = bar.run({.text = "Reading edges", .has_fraction = true, .fraction = 0.5f}, 2.0);
  // First frame of the new stage: one smoothing step up from 0.
  EXPECT_NEAR(second.front(), 0.5f * (1.0f - std::exp(-12.0f * kFrame)), 1e-4f);
  EXPECT_NEAR(second.back(), 0.5f, 1e-3f);
  // A measured stage follows its fraction down within the stage as well.
  auto const third = bar.run({.text = "Reading edges", .has_fraction = true, .fraction = 0.2f}, 2.0);
  EXPECT_NEAR(third.back(), 0.2f, 1e-3f);
}

TEST(LoadingBar, APauseRestartsTheMemory) {
  LoadingBarSpec const spec{.text = "Reading positions", .lo = 0.1f, .hi = 0.18f, .continuous = true};
  struct Case {
    double gap;
    bool fresh;
  };
  // The gap counts from the last frame of the run. 0.5 s already restarts the bar and 0.4 s does
  // not, so the limit lies in between, with 0.5 on the restarting side.
  for (Case const c : {Case{2.0, true}, Case{0.5, true}, Case{0.4, false}}) {
    SCOPED_TRACE(c.gap);
    Bar bar;
    bar.run(spec, 2.0);
    float const before = bar.memory->shown;
    ASSERT_GT(before, 0.1f);
    auto const m = advance_loading_bar(bar.memory, spec, bar.now - kFrame + c.gap);
    if (c.fresh) {
      // A restart goes to 0 and not to the part's start at 0.1, although the stage is a continuous
      // one.
      EXPECT_EQ(m.shown, 0.0f);
      EXPECT_EQ(m.stage_start, bar.now - kFrame + c.gap);
    } else {
      EXPECT_GE(m.shown, before);
    }
  }
}

// A NaN must not reach the stored position, where it would stay, since arithmetic on NaN gives
// NaN. The first stage holds its 0.5; the second is a new stage outside a sequence, so it restarts
// at 0 and has nothing to move towards.
TEST(LoadingBar, NaNFractionKeepsTheBarWhereItIs) {
  Bar bar;
  bar.run({.text = "Reading", .has_fraction = true, .fraction = 0.5f, .continuous = true}, 2.0);
  bar.run({.text = "Reading", .has_fraction = true, .fraction = std::nanf(""), .continuous = true}, 1.0);
  EXPECT_NEAR(bar.memory->shown, 0.5f, 1e-3f);
  bar.run({.text = "Other", .has_fraction = true, .fraction = std::nanf("")}, 1.0);
  EXPECT_EQ(bar.memory->shown, 0.0f);
}

TEST(LoadingBar, SweepSegmentAtKnownTimes) {
  struct Case {
    double now;
    float from, to;
  };
  // The expected numbers fit a front edge at 1.3 times the phase with the back edge 0.3 behind,
  // both held within 0 and 1. At phase 0.2 the front is 0.26 and the back -0.04, shown as 0; at
  // 0.9 the front is 1.17, shown as 1, and the back 0.87. 3.5 periods repeat phase 0.5.
  double const period = 1.0 / 0.7;  // about 1.43 s
  for (Case const c : {Case{0.0, 0.0f, 0.0f}, Case{0.2 * period, 0.0f, 0.26f}, Case{0.5 * period, 0.35f, 0.65f},
                       Case{0.9 * period, 0.87f, 1.0f}, Case{3.5 * period, 0.35f, 0.65f}}) {
    SCOPED_TRACE(c.now);
    SweepSegment const s = sweep_segment(c.now);
    EXPECT_NEAR(s.from, c.from, 1e-4f);
    EXPECT_NEAR(s.to, c.to, 1e-4f);
    EXPECT_LE(s.to - s.from, 0.3f + 1e-5f);
  }
}

TEST(LoadingBar, JobChoice) {
  using core::kProgressFailed;
  using core::kProgressSucceeded;
  struct Case {
    std::string name;
    std::vector<core::ProgressSnapshot> jobs;
    std::optional<std::string> dataset;
    std::optional<LoadingState> want;
  };
  LoadingBarSpec const positions{.text = "Reading positions", .lo = 0.1f, .hi = 0.18f, .continuous = true};
  // Without a dataset name an unfinished open job brings up the loading state; imports, searches
  // and finished jobs leave the welcome page. With a name each case yields a state, and positions
  // is the fallback for a layout load without a usable total, for no job at all, and for an open
  // job that waits to draw the map.
  std::vector<Case> const cases{
      {"nothing running: welcome", {}, std::nullopt, std::nullopt},
      {"finished import: welcome", {job("import", "edges", 10, 10, kProgressSucceeded)}, std::nullopt, std::nullopt},
      {"other jobs are not shown without a view", {job("search", "scan", 4, 1)}, std::nullopt, std::nullopt},
      {"an import keeps the welcome in sight", {job("import", "reading edges", 120, 30)}, std::nullopt, std::nullopt},
      {"the first unfinished open, past a failed one and an import",
       {job("open dataset", "open a", std::nullopt, 0, kProgressFailed), job("import", "nodes"),
        job("open dataset", "open /x/b.orbel")},
       std::nullopt,
       LoadingState{"Opening dataset", {.text = "Reading the bundle", .lo = 0.0f, .hi = 0.1f, .continuous = true}}},
      {"opening reads the bundle", {job("open dataset", "open /x/y.orbel", 7, 3)}, std::nullopt,
       LoadingState{"Opening dataset", {.text = "Reading the bundle", .lo = 0.0f, .hi = 0.1f, .continuous = true}}},
      {"opening, another stage", {job("open dataset", "checking shards")}, std::nullopt,
       LoadingState{"Opening dataset", {.text = "Checking shards", .lo = 0.0f, .hi = 0.1f, .continuous = true}}},
      {"view without jobs", {}, "flights", LoadingState{"flights", positions}},
      {"view, the open waiting for its map is passed over",
       {job("open dataset", "draw the map"), job("load layout", "index", 200, 50)},
       "flights",
       LoadingState{"flights",
                    {.text = "Building the spatial index",
                     .has_fraction = true,
                     .fraction = 0.25f,
                     .lo = 0.18f,
                     .hi = 1.0f,
                     .continuous = true}}},
      {"view, only the open waiting for its map", {job("open dataset", "draw the map")}, "flights",
       LoadingState{"flights", positions}},
      {"view, counted layout load",
       {job("load layout", "index", 200, 50)},
       "flights",
       LoadingState{"flights",
                    {.text = "Building the spatial index",
                     .has_fraction = true,
                     .fraction = 0.25f,
                     .lo = 0.18f,
                     .hi = 1.0f,
                     .continuous = true}}},
      {"view, layout load without counts", {job("load layout", "read")}, "flights",
       LoadingState{"flights", positions}},
      {"view, layout load with a total of 0", {job("load layout", "read", 0)}, "flights",
       LoadingState{"flights", positions}},
      {"view, any other job",
       {job("load layout", "read", 5, 5, kProgressSucceeded), job("community detection", "moving nodes", 4, 1)},
       "flights",
       LoadingState{"flights", {.text = "Moving nodes", .has_fraction = true, .fraction = 0.25f}}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // The view points into c.dataset, which outlives the call.
    std::optional<std::string_view> name;
    if (c.dataset) name = *c.dataset;
    auto const got = choose_loading_state(c.jobs, name);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->title, c.want->title);
    EXPECT_EQ(got->spec.text, c.want->spec.text);
    EXPECT_EQ(got->spec.has_fraction, c.want->spec.has_fraction);
    // The fraction has no meaning in an unmeasured spec, so it is not compared there.
    if (got->spec.has_fraction) {
      EXPECT_FLOAT_EQ(got->spec.fraction, c.want->spec.fraction);
    }
    EXPECT_EQ(got->spec.lo, c.want->spec.lo);
    EXPECT_EQ(got->spec.hi, c.want->spec.hi);
    EXPECT_EQ(got->spec.continuous, c.want->spec.continuous);
  }
}

TEST(LoadingBar, PaintsTheMeasuredBarOrTheSweep) {
  test::UiRig rig(ImVec2(600, 400));
  LoadingBarSpec spec{.text = "Reading edges", .has_fraction = true, .fraction = 0.5f};
  ImRect area;
  rig.body = [&] {
    ImVec2 const at = ImGui::GetCursorScreenPos();
    area = ImRect(at.x, at.y, at.x + 400.0f, at.y + 300.0f);
    loading_bar(area, "Importing", spec);
  };
  // Enough frames for the bar to settle, so that its width can be measured at 50 %.
  for (int i = 0; i < 120; ++i) rig.frame();
  ImVec2 const c = area.GetCenter();
  ASSERT_TRUE(test::painted("Importing"));
  EXPECT_NEAR(test::painted("Importing")->rect.GetCenter().x, c.x, 1.0f);
  auto const text = test::painted("Reading edges");
  ASSERT_TRUE(text);
  // The track is 260 points wide around the centre, so text and bar start at -130 and the
  // percentage ends at +130.
  EXPECT_NEAR(text->rect.Min.x, c.x - 130.0f, 0.5f);
  EXPECT_NEAR(text->rect.Min.y, c.y + 49.0f, 0.5f);
  auto const percent = test::painted("50%");
  ASSERT_TRUE(percent);
  EXPECT_NEAR(percent->rect.Max.x, c.x + 130.0f, 1.0f);
  // The bright bar covers half the track.
  auto const bar = test::colour_bounds(kKitBright, ImRect(c.x - 131, c.y + 36, c.x + 131, c.y + 40));
  ASSERT_TRUE(bar);
  EXPECT_NEAR(bar->Min.x, c.x - 130.0f, 1.0f);
  EXPECT_NEAR(bar->Max.x, c.x, 1.5f);

  // A measured stage tells its own share at once, as the status bar's job
  // line does, while the bar still eases towards it.
  spec = {.text = "Reading nodes", .has_fraction = true, .fraction = 0.23f};
  rig.frame();
  EXPECT_TRUE(test::painted("23%"));
  auto const easing = test::colour_bounds(kKitBright, ImRect(c.x - 131, c.y + 36, c.x + 131, c.y + 40));
  ASSERT_TRUE(easing);
  // 23 % of 260 is 59.8 points. The bar has to end more than a point short of that, because a
  // single frame has passed since the new stage began.
  EXPECT_LT(easing->Max.x, c.x - 130.0f + 260.0f * 0.23f - 1.0f) << "the bar has not got there yet";

  spec = {.text = "Parsing"};  // no measure: the sweep, and no percentage
  rig.frame();
  EXPECT_TRUE(test::painted("Parsing"));
  for (auto const& t : painted_kit_texts()) EXPECT_EQ(t.text.find('%'), std::string::npos) << t.text;
}

}  // namespace
}  // namespace orbel::app::ui
