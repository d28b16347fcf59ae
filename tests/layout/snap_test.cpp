/*
 * Checks the epoch routine of the layout, the helpers that prepare its input and those that read
 * its result. The path is the same in most tests: a graph becomes a list of packed entries, random
 * start positions are drawn, and run_snap_epochs changes both vectors in place. A plain second
 * implementation of the sequential rules serves as the yardstick for exact comparison. Because the
 * entries are shuffled during a run, two runs that are to be compared need their own copies of
 * entries and positions.
 */
#include "layout/snap.hpp"

#include <atomic>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/json/writer.hpp"
#include "core/pool.hpp"
#include "core/random.hpp"
#include "layout/test_graphs.hpp"

namespace orbel::layout {
namespace {

using store::SnapParams;

// The schedule decays geometrically towards a floor: with 50 epochs from 1.0, the last step is
// 0.01 + 0.99 × 0.02^0.98, about 0.031. A single epoch gets the initial step itself, and zero
// epochs give an empty schedule.
TEST(SnapSchedule, StepsAndExaggeration) {
  auto s50 = snap_step_schedule(50, 1.0);
  ASSERT_EQ(s50.size(), 50u);
  EXPECT_EQ(s50[0], 1.0);
  EXPECT_NEAR(s50[49], 0.01 + 0.99 * std::pow(0.02, 49.0 / 50.0), 1e-12);
  for (std::size_t k = 1; k < s50.size(); ++k) EXPECT_LT(s50[k], s50[k - 1]);
  EXPECT_EQ(snap_step_schedule(1, 0.7), (std::vector<double>{0.7}));
  EXPECT_TRUE(snap_step_schedule(0, 1.0).empty());

  struct Case {
    std::uint32_t epochs;
    double share;
    std::uint32_t exaggerated;
  };
  // Half an epoch becomes a whole one (2 × 0.25 = 0.5 gives 1), and a negative or NaN share gives
  // none. A huge share saturates at the largest 32-bit value and is not cut to the epoch count,
  // which suits a caller that merely tests k < exaggerated.
  Case const cases[] = {{1000, 0.25, 250}, {2, 0.25, 1}, {10, -1.0, 0}, {10, 1e30, 0xFFFFFFFFu},
                        {10, std::nan(""), 0}};
  for (auto c : cases) EXPECT_EQ(snap_exaggerated_epochs(c.epochs, c.share), c.exaggerated) << c.share;
}

TEST(SnapEntries, EveryEntryOnceShuffledBySeed) {
  auto g = testing::grid(5, 4);
  auto a = build_snap_entries(g, 1);
  auto b = build_snap_entries(g, 1);
  auto c = build_snap_entries(g, 2);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  // An undirected edge appears twice, once from either end, so the 31 edges of the 5 × 4 grid give
  // 62 entries.
  std::vector<std::uint64_t> expected;
  for (std::size_t i = 0; i < g.node_count(); ++i) {
    auto [lo, hi] = g.row(i);
    for (auto k = lo; k < hi; ++k) expected.push_back((std::uint64_t(i) << 32) | g.targets[k]);
  }
  // Sorting destroys the shuffled order, so it has to follow the seed comparisons. The expected
  // list is already ascending, because the source node fills the upper 32 bits and the rows are
  // walked in order.
  std::sort(a.begin(), a.end());
  EXPECT_EQ(a, expected);

  // A path 0 - 1 - 2 plus the isolated node 3. Node 3 gets an inverse degree of 0 instead of a
  // division by zero, yet it counts in the mean: 4 entries / 4 nodes = 1.
  std::vector<std::uint64_t> entries{(0ull << 32) | 1, (1ull << 32) | 0, (1ull << 32) | 2, (2ull << 32) | 1};
  auto inv = snap_inverse_degrees(4, entries);
  EXPECT_EQ(inv.inverse, (std::vector<float>{1.0f, 0.5f, 1.0f, 0.0f}));
  EXPECT_EQ(inv.mean_degree, 1.0);
}

// The spread grows with √n, so the density of the start stays about the same whatever the graph
// size; 400 nodes start with a spread of 20 per coordinate.
std::vector<DPoint> start(std::size_t n) { return random_initial_positions(n, 11, std::sqrt(double(n))); }

TEST(SnapEpochs, SequentialRunsAreBitReproducible) {
  auto g = testing::grid(20, 20);
  for (bool ne : {false, true}) {
    SnapParams p;
    p.epochs = 30;
    p.ne = ne;
    auto e1 = build_snap_entries(g, 5), e2 = e1;
    auto p1 = start(g.node_count()), p2 = p1;
    auto r1 = run_snap_epochs(g.node_count(), e1, p1, p, 5, {});
    auto r2 = run_snap_epochs(g.node_count(), e2, p2, p, 5, {});
    ASSERT_TRUE(r1 && r2);
    EXPECT_EQ(p1, p2);
    // The entry order is compared too, since a run leaves its last shuffle behind in the vector.
    EXPECT_EQ(e1, e2);
    EXPECT_EQ(r1->backend, "cpu (sequential)");
    EXPECT_EQ(r1->threads, 1u);
    EXPECT_EQ(r1->entries, e1.size());
    EXPECT_EQ(r1->final_step, snap_step_schedule(30, 1.0).back());
    for (auto const& q : p1) EXPECT_TRUE(std::isfinite(q[0]) && std::isfinite(q[1]));
  }
}

// The sequential epochs written plainly from their rules: one chunk keyed
// (k << 20), shuffled in place, then every visit pulling j (written at once)
// and i, and pushing i away from `negatives` samples drawn one by one.
void reference_epochs(std::size_t n, std::vector<std::uint64_t>& entries, std::vector<DPoint>& pos,
                      SnapParams const& p, std::uint64_t seed) {
  auto const step = snap_step_schedule(p.epochs, p.initial_step);
  // Taken once before the first shuffle; reordering the entries does not change any degree.
  auto const inv = snap_inverse_degrees(n, entries);
  std::uint32_t const exaggerated = p.ne ? snap_exaggerated_epochs(p.epochs, p.exaggeration_share) : 0;
  for (std::uint32_t k = 0; k < p.epochs; ++k) {
    // In graph-NE mode the cap limits a single pull or push to four times the current step, so the
    // longest move shrinks along with the schedule.
    double const s = step[k], t = k < exaggerated ? p.exaggeration : 1.0, cap = 4.0 * s;
    // The generator is keyed anew for the epoch and serves the shuffle first and the samples
    // afterwards. One extra or missing draw would shift everything that follows in the epoch.
    core::Xoshiro256 g(core::item_seed(seed, std::uint64_t(k) << 20));
    // A Fisher-Yates pass from the back. It starts from the order the previous epoch left, so the
    // shuffles build on one another.
    for (std::size_t x = entries.size(); x-- > 1;) std::swap(entries[x], entries[g.below(x + 1)]);
    for (std::uint64_t e : entries) {
      auto const i = std::uint32_t(e >> 32), j = std::uint32_t(e);
      double const dx = pos[j][0] - pos[i][0], dy = pos[j][1] - pos[i][1];
      double const q = 1.0 + dx * dx + dy * dy;
      double h = (p.beta / q + 1.0) * p.alpha * s;
      if (p.ne) {
        // The pull is scaled by the mean of both inverse degrees. The limit of 0.5 lets i and j
        // meet at their midpoint at most, since both move by h times their difference.
        h = std::min(t * p.alpha * s * double(inv.inverse[i] + inv.inverse[j]) * 0.5 * inv.mean_degree / q, 0.5);
        // At distance 0 the comparison is false, so the division by the distance is not reached.
        if (std::sqrt(dx * dx + dy * dy) * h > cap) h = cap / std::sqrt(dx * dx + dy * dy);
      }
      // Node j is stored before the samples are drawn, so a sample that hits j sees its moved
      // position. Node i stays in the local copy until its last push.
      pos[j] = {pos[j][0] - h * dx, pos[j][1] - h * dy};
      DPoint me{pos[i][0] + h * dx, pos[i][1] + h * dy};
      for (std::uint32_t c = 0; c < p.negatives; ++c) {
        // Draws from the n - 1 other nodes by stepping over i: with n = 4 and i = 1, the draws 0,
        // 1, 2 become 0, 2, 3. This needs at least two nodes.
        std::uint64_t r = g.below(n - 1);
        if (r >= i) ++r;
        double const ex = pos[r][0] - me[0], ey = pos[r][1] - me[1];
        double const Q = 1.0 + ex * ex + ey * ey;
        double f = s / (Q * Q);
        if (p.ne) {
          // Unlike the pull, the push uses the inverse degree of i alone.
          f = std::min(double(inv.inverse[i]) * inv.mean_degree * s / (Q * Q), 0.5);
          if (std::sqrt(ex * ex + ey * ey) * f > cap) f = cap / std::sqrt(ex * ex + ey * ey);
        }
        pos[r] = {pos[r][0] + f * ex, pos[r][1] + f * ey};
        me = {me[0] - f * ex, me[1] - f * ey};
      }
      pos[i] = me;
    }
  }
}

// The epochs draw samples ahead of their visits and prefetch what they name;
// that must not change a single bit of the sequential result, whatever the
// sample count (up to the look-ahead limit and past it) or the chunk length
// (shorter than the look-ahead too), a visit sampling its own partner j
// included (small graphs).
TEST(SnapEpochs, SequentialEpochsFollowTheVisitRules) {
  struct Case {
    char const* name;
    LayoutGraph graph;
    bool ne;
    std::uint32_t negatives;
  };
  Case const cases[] = {
      {"SNAP-tFDP, 3 samples", testing::grid(12, 9), false, 3},
      {"graph-NE, 5 samples", testing::grid(12, 9), true, 5},
      {"graph-NE, 16 samples", testing::grid(7, 7), true, 16},
      {"graph-NE, 17 samples (no look-ahead)", testing::grid(7, 7), true, 17},
      {"graph-NE, one sample", testing::path(40), true, 1},
      {"fewer visits than the look-ahead", testing::path(4), true, 5},
      {"triangle, every sample a neighbour", testing::from_edges(3, {{0, 1}, {1, 2}, {2, 0}}), false, 4},
  };
  for (auto const& c : cases) {
    SnapParams p;
    p.epochs = 12;
    p.ne = c.ne;
    p.negatives = c.negatives;
    // A quarter of 12 epochs is 3, so the graph-NE cases run both with and without exaggeration.
    p.exaggeration_share = 0.25;
    std::size_t const n = c.graph.node_count();
    auto entries = build_snap_entries(c.graph, 4), expected_entries = entries;
    auto pos = start(n), expected = pos;
    reference_epochs(n, expected_entries, expected, p, 4);
    ASSERT_TRUE(run_snap_epochs(n, entries, pos, p, 4, {})) << c.name;
    // Comparing the order first tells a differing shuffle apart from a differing force.
    EXPECT_EQ(entries, expected_entries) << c.name;
    EXPECT_EQ(pos, expected) << c.name;
  }
}

TEST(SnapEpochs, LayoutBringsNeighboursTogether) {
  auto g = testing::grid(15, 15);
  SnapParams p;
  p.epochs = 200;
  auto entries = build_snap_entries(g, 3);
  auto pos = start(g.node_count());
  ASSERT_TRUE(run_snap_epochs(g.node_count(), entries, pos, p, 3, {}));
  double edge = sampled_median_edge_length(entries, pos);
  // The median distance between random pairs is far larger than an edge.
  std::vector<std::uint64_t> far;
  // Node i is paired with its mirror image through the grid's centre: 0 with 224 are opposite
  // corners, 99 at (9, 6) goes with 125 at (5, 8).
  for (std::uint32_t i = 0; i < 100; ++i) far.push_back((std::uint64_t(i) << 32) | (224 - i));
  EXPECT_GT(sampled_median_edge_length(far, pos), 4 * edge);
}

TEST(SnapEpochs, ParallelModeRunsAndLeavesPositionsOnCancel) {
  auto g = testing::grid(40, 40);
  SnapParams p;
  p.epochs = 5;
  auto entries = build_snap_entries(g, 9);
  auto pos = start(g.node_count());
  SnapRun run;
  run.parallel = true;
  core::PrivatePool pool(4);
  // Running inside the pool makes its threads the ones the epochs use. The lock-free result may
  // vary between runs, so only finiteness and the report are checked, not exact positions.
  auto r = pool.run([&] { return run_snap_epochs(g.node_count(), entries, pos, p, 9, run); });
  ASSERT_TRUE(r);
  EXPECT_EQ(r->backend, "cpu (lock-free parallel)");
  // The pool's threads, which the process-wide limit (ORBEL_THREADS, or the
  // machine's cores) may cap below four.
  EXPECT_EQ(r->threads, pool.run([] { return core::thread_count(); }));
  for (auto const& q : pos) EXPECT_TRUE(std::isfinite(q[0]) && std::isfinite(q[1]));

  // The flag is raised before the call, so the run must stop without having moved a node.
  std::atomic<bool> cancel{true};
  run.cancel = &cancel;
  auto before = pos;
  auto c = run_snap_epochs(g.node_count(), entries, pos, p, 9, run);
  ASSERT_FALSE(c);
  EXPECT_TRUE(c.error().is(core::CoreError::Kind::Cancelled));
  EXPECT_EQ(pos, before);
}

TEST(SnapEpochs, DegenerateInputsAndRefusals) {
  SnapParams p;
  p.epochs = 10;
  std::vector<DPoint> one{{1, 2}};
  // A lone node has nothing to pull or push: the run succeeds, takes no time and leaves the
  // position alone. With zero epochs there is no last step to report, and 1.0 stands in for it.
  auto r = run_snap_epochs(1, {}, one, p, 1, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->seconds, 0.0);
  EXPECT_EQ(one[0], (DPoint{1, 2}));
  p.epochs = 0;
  EXPECT_EQ(run_snap_epochs(1, {}, one, p, 1, {})->final_step, 1.0);

  // Two nodes at one position: finite moves (graph-NE cap not applied at d = 0).
  std::vector<std::uint64_t> pair{(0ull << 32) | 1, (1ull << 32) | 0};
  std::vector<DPoint> same{{0, 0}, {0, 0}};
  p.epochs = 3;
  p.ne = true;
  ASSERT_TRUE(run_snap_epochs(2, pair, same, p, 1, {}));
  for (auto const& q : same) EXPECT_TRUE(std::isfinite(q[0]) && std::isfinite(q[1]));

  std::vector<std::uint64_t> bad{(0ull << 32) | 7};
  EXPECT_EQ(run_snap_epochs(2, bad, same, p, 1, {}).error().text(), "SNAP epochs: entry (0, 7) outside 2 nodes");
  // The valid pair is used again here, so the parameter is the only reason for refusal.
  p.alpha = std::numeric_limits<double>::infinity();
  EXPECT_EQ(run_snap_epochs(2, pair, same, p, 1, {}).error().text(), "SNAP parameter `alpha` is not finite");
}

TEST(SnapOutput, ScaleAndMedianEdgeLength) {
  // One node, or several at one spot, have no radius to divide by, so the scale falls back to 1.
  EXPECT_EQ(snap_output_scale(std::vector<DPoint>{{3, 3}}), 1.0);
  EXPECT_EQ(snap_output_scale(std::vector<DPoint>(5, DPoint{2, 2})), 1.0);
  // Four points at radius 2 around (1, 1): R = 2, factor √(4 / 2π) / 2.
  std::vector<DPoint> ring{{3, 1}, {-1, 1}, {1, 3}, {1, -1}};
  EXPECT_DOUBLE_EQ(snap_output_scale(ring), std::sqrt(4.0 / (2 * M_PI)) / 2.0);

  std::vector<DPoint> pos{{0, 0}, {1, 0}, {3, 0}, {std::nan(""), 0}};
  std::vector<std::uint64_t> e{(0ull << 32) | 1, (1ull << 32) | 2, (2ull << 32) | 3};
  // The lengths are 1, 2 and NaN; the broken position must not turn the median into NaN. Without
  // entries the result is 0.
  EXPECT_EQ(sampled_median_edge_length(e, pos), 2.0);
  EXPECT_EQ(sampled_median_edge_length({}, pos), 0.0);

  auto a = random_start_position(17, 4, 3.0);
  EXPECT_EQ(a, random_start_position(17, 4, 3.0));
  EXPECT_NE(a, random_start_position(18, 4, 3.0));
  auto many = random_initial_positions(20000, 8, 3.0);
  double sq = 0;
  for (auto const& q : many) sq += q[0] * q[0] + q[1] * q[1];
  // Dividing by 2n averages over both coordinates, so 3.0 is the spread per coordinate; the root
  // mean square radius would be 3√2, about 4.24.
  EXPECT_NEAR(std::sqrt(sq / (2 * 20000.0)), 3.0, 0.1);
}

TEST(SnapOutput, ReportValue) {
  json::Writer w(json::Layout::Compact);
  // JSON has no infinity, so the final step is written as null. The keys come out alphabetically,
  // not in the order of the initialiser.
  w.value(snap_report_value({"cpu (sequential)", 1, 50, 8, std::numeric_limits<double>::infinity(), 0.5}));
  EXPECT_EQ(*w.finish(),
            R"J({"backend":"cpu (sequential)","entries":8,"epochs":50,"final_step":null,"seconds":0.5,"threads":1})J");
}

}  // namespace
}  // namespace orbel::layout
