// The multilevel driver and the exact small-graph solver.

#include "layout/multilevel.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "core/pool.hpp"
#include "layout/start.hpp"
#include "test_graphs.hpp"

namespace orbel::layout {
namespace {

using testing::grid;
using testing::path;

// An empty list passes too, so where the number of positions matters it needs its own check.
bool all_finite(std::vector<Point> const& ps) {
  for (auto const& p : ps)
    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return false;
  return true;
}

// Everything but the seed keeps its default. The fixed seed lets two runs be compared position by
// position.
MultilevelRun defaults(std::uint64_t seed = 7) {
  MultilevelRun run;
  run.seed = seed;
  return run;
}

// The work budget is divided by the node count before the clamp, so 3e7 over 1'000'000 nodes gives
// 30 iterations.
TEST(LevelIterations, WorkBudgetIsClampedIntoTheScheduleRange) {
  store::Schedule s;  // level_work 3e7, [20, 250]
  struct Case {
    double work;
    std::uint64_t n;
    std::uint32_t expected;
  } const cases[] = {
      {3e7, 100'000, 250},      // 300 capped at the maximum
      {3e7, 1'000'000, 30},     // inside the range
      {3e7, 10'000'000, 20},    // 3 raised to the minimum
      {0.0, 10, 20},            // zero work still gets the minimum
      {1e300, 1, 250},          // beyond 2^32 − 1 saturates, then caps
      {3e7, 0, 250},            // an empty level counts as one node
  };
  for (auto const& c : cases) {
    s.level_work = c.work;
    EXPECT_EQ(level_iterations(s, c.n), c.expected) << c.work << " / " << c.n;
  }
}

TEST(LayoutMultilevel, SolvesEveryLevelCoarsestFirst) {
  auto r = layout_multilevel(grid(20, 20), defaults());
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->positions.size(), 400u);
  EXPECT_TRUE(all_finite(r->positions));
  ASSERT_GE(r->levels.size(), 2u);
  // Levels are recorded in the order they are handled, so the last record is level 0, the input
  // graph with its 400 nodes.
  EXPECT_EQ(r->levels.back().level, 0u);
  EXPECT_EQ(r->levels.back().nodes, 400u);
  // Level numbers fall by exactly one from record to record, so no level is left out.
  for (std::size_t i = 1; i < r->levels.size(); ++i) EXPECT_EQ(r->levels[i].level + 1, r->levels[i - 1].level);
  for (auto const& l : r->levels) EXPECT_TRUE(l.solve.has_value());
  // This is a level number and not an index into the records: 0 means the input graph itself was
  // solved.
  EXPECT_EQ(r->last_solved, 0);
  // Coarsening has one entry for each step between neighbouring levels, hence one fewer than there
  // are levels.
  EXPECT_EQ(r->coarsening.as_array()->size(), r->levels.size() - 1);
  EXPECT_FALSE(r->coarsen_stop.empty());
  // Level record form.
  json::Value rec = write_level_record(r->levels.back());
  EXPECT_EQ(*rec.find("level")->as_unsigned(), 0u);
  EXPECT_EQ(*rec.find("nodes")->as_unsigned(), 400u);
  EXPECT_NE(rec.find("solve")->find("iterations"), nullptr);
  // A level that was not solved keeps its solve key with a null value.
  EXPECT_TRUE(write_level_record({3, 9, std::nullopt}).find("solve")->is_null());
}

TEST(LayoutMultilevel, GridKeepsItsShape) {
  auto r = layout_multilevel(grid(32, 32), defaults());
  ASSERT_TRUE(r) << r.error().display();
  // Finite positions could still be folded or tangled, so the correlation has to exceed 0.95 as
  // well.
  EXPECT_GT(testing::grid_distance_correlation(r->positions, 32, 32), 0.95);
}

TEST(LayoutMultilevel, SkippingTheFinestLevelLeavesItPlacedOnly) {
  auto run = defaults();
  run.schedule.skip_finest = 1;
  auto r = layout_multilevel(grid(20, 20), run);
  ASSERT_TRUE(r) << r.error().display();
  // Two levels are needed for the checks below: level 1 is the last one solved, and level 0 only
  // receives positions.
  ASSERT_GE(r->levels.size(), 2u);
  EXPECT_FALSE(r->levels.back().solve.has_value());
  EXPECT_EQ(r->last_solved, 1);
  EXPECT_TRUE(all_finite(r->positions));
}

TEST(LayoutMultilevel, SingleLevelSolvesOnceFromTheDisc) {
  auto run = defaults();
  run.coarsen.coarsest = 1000;  // no coarsening of 30 nodes
  // With a single level, level 0 is also the coarsest, so this count caps its solve instead of the
  // count derived from the work budget.
  run.schedule.coarsest_iterations = 5;
  auto g = path(30);
  auto r = layout_multilevel(g, run);
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->levels.size(), 1u);
  ASSERT_TRUE(r->levels[0].solve.has_value());
  EXPECT_LE(r->levels[0].solve->iterations, 5u);

  // Skipping it returns the random disc placement itself.
  run.schedule.skip_finest = 1;
  auto placed = layout_multilevel(g, run);
  ASSERT_TRUE(placed);
  EXPECT_FALSE(placed->levels[0].solve.has_value());
  float const k = natural_spring_length(g, run.force);
  // The comparison is exact, so no solver step may touch the points. The disc's radius is 2k *
  // sqrt(30), about 10.95k for 30 nodes.
  EXPECT_EQ(placed->positions, coarsest_start_positions(0, 30, run.seed, 2.0f * k * std::sqrt(30.0f)));
}

TEST(LayoutMultilevel, RefusesSchedulesItCannotRun) {
  auto reversed = defaults();
  // The minimum of 300 lies above the default maximum of 250, which leaves no valid iteration
  // count.
  reversed.schedule.min_iterations = 300;
  auto r = layout_multilevel(path(10), reversed);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), core::CoreError::Kind::Validation);

  auto nan_work = defaults();
  // NaN compares false with every bound, so the range limits alone would not catch it.
  nan_work.schedule.level_work = std::nan("");
  auto r2 = layout_multilevel(path(10), nan_work);
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error().display(), "validation error: schedule level_work must be a finite number");
}

TEST(LayoutMultilevel, SameResultOnOneThreadAndMany) {
  auto one = core::PrivatePool(1).run([] { return layout_multilevel(grid(40, 30), defaults(3)); });
  auto many = core::PrivatePool(4).run([] { return layout_multilevel(grid(40, 30), defaults(3)); });
  ASSERT_TRUE(one && many);
  // Exact equality, with no tolerance: the way work is split among threads must not change even
  // the rounding.
  EXPECT_EQ(one->positions, many->positions);
}

// Stands in for a GPU solver without computing anything. It either fails or declines, leaves the
// positions untouched in both cases, and counts how often it was asked.
class CountingGpu : public GpuForceSolver {
 public:
  explicit CountingGpu(bool fail) : fail_(fail) {}
  core::Result<std::optional<SolverReport>> solve(LayoutGraph const&, std::span<Point>, store::ForceParams const&,
                                                  std::uint32_t, float, core::CancelFlag const*) override {
    // Counted before the failure check, so failing calls are included.
    ++calls;
    if (fail_) return std::unexpected(core::CoreError::message("device lost"));
    // A successful result holding an empty optional means declined, which differs from an error:
    // the caller goes on without the GPU.
    return std::optional<SolverReport>{};
  }
  int calls = 0;

 private:
  bool fail_;
};

TEST(LayoutMultilevel, GpuDeclineFallsBackAndGpuErrorStops) {
  CountingGpu declining(false);
  auto run = defaults();
  run.gpu = &declining;
  auto r = layout_multilevel(grid(20, 20), run);
  ASSERT_TRUE(r);
  // Declining one level does not rule the solver out for the next; each level asks it once.
  EXPECT_EQ(declining.calls, static_cast<int>(r->levels.size()));
  EXPECT_EQ(r->positions, layout_multilevel(grid(20, 20), defaults())->positions);

  CountingGpu failing(true);
  run.gpu = &failing;
  auto e = layout_multilevel(grid(20, 20), run);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().display(), "device lost");
  // The error comes at the coarsest level and ends the run, so no finer level asks again.
  EXPECT_EQ(failing.calls, 1);
}

TEST(LayoutMultilevel, CancelledRunStops) {
  // The flag is already set when the run starts, and the run must answer with a Cancelled error
  // instead of positions.
  core::CancelFlag cancel{true};
  auto run = defaults();
  run.cancel = &cancel;
  auto r = layout_multilevel(grid(20, 20), run);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), core::CoreError::Kind::Cancelled);
}

TEST(SolveExact, TrivialSizesAndZeroIterations) {
  store::ForceParams f;
  EXPECT_TRUE(solve_exact(path(0), f, 1, 200).empty());
  // A lone node ends at the origin, whatever the seed and the iteration count.
  EXPECT_EQ(solve_exact(path(1), f, 1, 200), (std::vector<Point>{{0.0f, 0.0f}}));
  auto g = path(12);
  float const k = natural_spring_length(g, f);
  // Zero iterations return the starting positions unchanged, bit for bit.
  EXPECT_EQ(solve_exact(g, f, 5, 0), single_level_start_positions(0, 12, 5, k, 12));
}

TEST(SolveExact, PullsNeighboursCloserThanStrangers) {
  // Two triangles joined by one edge: within-triangle distances end shorter
  // than distances across.
  auto g = testing::from_edges(6, {{0, 1}, {1, 2}, {0, 2}, {3, 4}, {4, 5}, {3, 5}, {2, 3}});
  auto p = solve_exact(g, store::ForceParams{}, 11, 200);
  ASSERT_TRUE(all_finite(p));
  auto d = [&](int a, int b) { return std::hypot(p[a][0] - p[b][0], p[a][1] - p[b][1]); };
  // Nodes 0 and 1 share an edge, while 0 reaches 5 only through 2 and 3, three edges away. Nodes 1
  // and 4 below are three edges apart as well.
  EXPECT_LT(d(0, 1), d(0, 5));
  EXPECT_LT(d(4, 5), d(1, 4));
  EXPECT_EQ(p, solve_exact(g, store::ForceParams{}, 11, 200));
}

}  // namespace
}  // namespace orbel::layout
