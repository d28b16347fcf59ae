/*
 * Exercises the CPU force solver and the helpers around it on small graphs whose results can be
 * worked out by hand. Most solver cases build a path graph, lay it on a spiral, run the solver in
 * place on that position vector, then check both the returned report and the moved points. The
 * remaining cases call the report serialiser, the repulsion charges and the spring length
 * directly. Inputs are computed without random numbers, so exact comparisons are possible.
 */
#include "layout/force.hpp"

#include <atomic>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/json/writer.hpp"

namespace orbel::layout {
namespace {

// Each list comes out in ascending order: when i links to i + 1, that later list is still empty,
// and its own forward link is appended one round later. For n = 3 the lists are {1}, {0, 2}, {1}.
// Writing the bound as i + 1 < n keeps n = 0 from wrapping around.
LayoutGraph path_graph(std::size_t n) {
  std::vector<NeighbourList> lists(n);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    lists[i].push_back({std::uint32_t(i + 1), 1.0f});
    lists[i + 1].insert(lists[i + 1].begin(), {std::uint32_t(i), 1.0f});
  }
  return graph_from_lists(lists, std::vector<float>(n, 1.0f));
}

// Node i sits at radius i and angle i radians, so no two nodes coincide and node 0 starts exactly
// at the origin.
std::vector<Point> spiral(std::size_t n) {
  std::vector<Point> pos(n);
  for (std::size_t i = 0; i < n; ++i) pos[i] = {float(i) * std::cos(float(i)), float(i) * std::sin(float(i))};
  return pos;
}

TEST(CpuForceSolve, ZeroBudgetReportsWithoutMoving) {
  auto g = path_graph(4);
  auto pos = spiral(4);
  auto before = pos;
  auto r = cpu_force_solve(g, pos, ForceParams{}, 0, 2.5f, {}, nullptr);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->iterations, 0u);
  EXPECT_EQ(r->stop, kStopBudget);
  EXPECT_EQ(r->final_step, 2.5f);
  // No iteration ran, so there is no displacement to average and infinity stands in for it.
  EXPECT_TRUE(std::isinf(r->mean_displacement));
  EXPECT_EQ(r->backend, "cpu");
  EXPECT_EQ(pos, before);
}

TEST(CpuForceSolve, StepBelowToleranceConvergesAfterOneIteration) {
  auto g = path_graph(5);
  auto pos = spiral(5);
  // The starting step is already below the tolerance, yet one iteration still runs before the
  // solver stops, far short of the budget of 100.
  auto r = cpu_force_solve(g, pos, ForceParams{}, 100, 1e-7f, {}, nullptr);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->iterations, 1u);
  EXPECT_EQ(r->stop, kStopConverged);
}

TEST(CpuForceSolve, SingleNodeFallsToTheOriginUnderGravity) {
  auto g = graph_from_lists({NeighbourList{}}, {1.0f});
  std::vector<Point> pos{{3, 4}};
  auto r = cpu_force_solve(g, pos, ForceParams{}, 1, 1.0f, {}, nullptr);
  ASSERT_TRUE(r);
  // The pull has unit length: (3, 4) / 5 = (0.6, 0.8), times the step of 1.
  EXPECT_FLOAT_EQ(pos[0][0], 3 - 0.6f);
  EXPECT_FLOAT_EQ(pos[0][1], 4 - 0.8f);
  EXPECT_FLOAT_EQ(r->mean_displacement, 1.0f);
  // At the origin the direction has zero length; the point must stay put rather than turn into
  // NaN.
  std::vector<Point> origin{{0, 0}};
  ASSERT_TRUE(cpu_force_solve(g, origin, ForceParams{}, 3, 1.0f, {}, nullptr));
  EXPECT_EQ(origin[0], (Point{0, 0}));
}

TEST(CpuForceSolve, PathUnfoldsAndPinnedNodesStay) {
  std::size_t const n = 30;
  auto g = path_graph(n);
  auto pos = spiral(n);
  // One byte per node, where nonzero pins it. The other cases pass an empty list, which pins
  // nothing.
  std::vector<std::uint8_t> pinned(n, 0);
  pinned[0] = 1;
  Point const anchor = pos[0];
  auto r = cpu_force_solve(g, pos, ForceParams{}, 500, 1.0f, pinned, nullptr);
  ASSERT_TRUE(r);
  EXPECT_EQ(pos[0], anchor);
  // Neighbours end up far closer than the ends of the path.
  auto dist = [&](std::size_t a, std::size_t b) { return std::hypot(pos[a][0] - pos[b][0], pos[a][1] - pos[b][1]); };
  double mean_edge = 0;
  for (std::size_t i = 0; i + 1 < n; ++i) mean_edge += dist(i, i + 1) / double(n - 1);
  // A perfectly straight path would give a ratio of 29, the number of edges, so 5 leaves room for
  // bends while still failing on a tangled layout.
  EXPECT_GT(dist(0, n - 1), 5 * mean_edge);
}

TEST(CpuForceSolve, RepeatedRunsAreIdentical) {
  auto g = path_graph(200);
  auto a = spiral(200), b = spiral(200);
  auto ra = cpu_force_solve(g, a, ForceParams{}, 50, 1.0f, {}, nullptr);
  auto rb = cpu_force_solve(g, b, ForceParams{}, 50, 1.0f, {}, nullptr);
  ASSERT_TRUE(ra && rb);
  // Compared exactly, without a tolerance: any run-to-run change in summation order could show up
  // here.
  EXPECT_EQ(a, b);
  EXPECT_EQ(ra->final_step, rb->final_step);
}

TEST(CpuForceSolve, Failures) {
  auto g = path_graph(3);
  auto pos = spiral(3);
  // Set before the call, so the solver has to notice it without outside timing.
  std::atomic<bool> cancel{true};
  auto r = cpu_force_solve(g, pos, ForceParams{}, 10, 1.0f, {}, &cancel);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(core::CoreError::Kind::Cancelled));

  pos[1][0] = std::numeric_limits<float>::infinity();
  // With a budget of 0 nothing moves, which shows that the coordinates are checked even when no
  // iteration runs.
  r = cpu_force_solve(g, pos, ForceParams{}, 0, 1.0f, {}, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "solver produced non-finite coordinates");

  ForceParams bad;
  bad.kr = std::numeric_limits<float>::quiet_NaN();
  // Fresh finite positions, so the error can come only from the parameter and not from the
  // infinity planted above.
  auto good_pos = spiral(3);
  r = cpu_force_solve(g, good_pos, bad, 10, 1.0f, {}, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "force parameter `kr` is not finite");
}

TEST(SolverReport, ValueTree) {
  SolverReport r{12, 0.8f, std::numeric_limits<float>::infinity(), kStopBudget, 0.5, "cpu"};
  json::Writer w(json::Layout::Compact);
  w.value(solver_report_value(r));
  // 0.8f widened to double prints as 0.800000011920929, and infinity becomes null because JSON has
  // no such number.
  EXPECT_EQ(*w.finish(), R"({"backend":"cpu","final_step":0.800000011920929,"iterations":12,)"
                         R"("mean_displacement":null,"seconds":0.5,"stop":"iteration budget"})");
}

TEST(RepulsionCharges, RulesAndScale) {
  auto g = path_graph(3);  // degrees 1, 2, 1
  ForceParams p;
  p.repulsion = Repulsion::Linear;
  auto rc = repulsion_charges(g, p);
  EXPECT_EQ(rc.multipliers1, (std::vector<float>{1, 2, 1}));
  EXPECT_EQ(rc.charges2, (std::vector<float>{1, 2, 1}));
  // The mean degree is 4/3, so the scale is 0.375. Under Fa2 below, the charges are degree + 1
  // instead.
  EXPECT_FLOAT_EQ(rc.scale, 0.5f / (4.0f / 3.0f));
  p.repulsion = Repulsion::Fa2;
  rc = repulsion_charges(g, p);
  EXPECT_EQ(rc.charges1, (std::vector<float>{2, 3, 2}));
  EXPECT_TRUE(rc.charges2.empty());
  // Linear on a graph without edges: every repulsion vanishes.
  auto lonely = graph_from_lists(std::vector<NeighbourList>(3), std::vector<float>(3, 1.0f));
  p.repulsion = Repulsion::Linear;
  rc = repulsion_charges(lonely, p);
  // The mean degree is 0 here, so the divisor is held at 1e-9 and the scale stays finite; zero
  // charges then cancel that huge factor.
  EXPECT_FLOAT_EQ(rc.scale, 0.5f / 1e-9f);
  std::vector<Point> pos{{0, 0}, {1, 0}, {0, 1}}, f(3);
  repulsion_pass(pos, rc.charges2, rc.multipliers2, p, rc.scale, false, f);
  EXPECT_EQ(f[1], (Point{0, 0}));
}

TEST(NaturalSpringLength, FromMeanNodeWeight) {
  auto g = path_graph(3);
  ForceParams p;
  EXPECT_FLOAT_EQ(natural_spring_length(g, p), 1.0f);
  p.kr = 4.0f;
  EXPECT_FLOAT_EQ(natural_spring_length(g, p), 2.0f);
  // The length follows the square root of kr, as 4 gives 2 above. This value would give 1e-6, so
  // the floor of 0.001 applies.
  p.kr = 1e-12f;
  EXPECT_FLOAT_EQ(natural_spring_length(g, p), 0.001f);
  p = ForceParams{};
  p.repulsion = Repulsion::Fa2;  // mean of weight + degree = 7/3
  EXPECT_FLOAT_EQ(natural_spring_length(g, p), 7.0f / 3.0f);
}

}  // namespace
}  // namespace orbel::layout
