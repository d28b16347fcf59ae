// Katz centrality: the worked cases of its iteration and λmax estimate.

#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "python_peer.hpp"
#include "rank_fixture.hpp"

namespace orbel::analysis {
namespace {

using testing::column_of;
using testing::full_view;
using testing::make_graph;
using testing::stat_of;

// Scores follow x = 1 + α · (sum over in-links). On the path 0→1→2 with α = 0.85 that gives 1,
// then 1 + 0.85 = 1.85, then 1 + 0.85 · 1.85 = 2.5725.
TEST(Katz, WorkedCases) {
  double const inf = std::numeric_limits<double>::infinity();
  struct Case {
    char const* name;
    GraphView view;
    std::vector<ParamText> params;
    // One entry per node of the whole graph, so a node outside the view still has its place and is
    // expected to score 0.
    std::vector<double> scores;
    double lambda_max, alpha;
    ResultStatus status;
  };
  auto path = make_graph(3, {{0, 1}, {1, 2}});
  auto bare = make_graph(3, {});
  // With a cap of 0 no round runs: the scores stay at their starting 1s and the status carries an
  // infinite residual and 0 rounds.
  Case const cases[] = {
      // The estimate sees Mz vanish at the third product: λmax 0, α = 0.85.
      {"directed path", full_view(path), {}, {1, 1.85, 2.5725}, 0, 0.85, result_status::Completed{}},
      {"no edges", full_view(bare), {}, {1, 1, 1}, 0, 0.85, result_status::Completed{}},
      {"empty view", testing::scoped_view(path, {}), {}, {0, 0, 0}, 0, 0.85, result_status::Completed{}},
      {"cap 0", full_view(path), {{"max_iterations", "0"}}, {1, 1, 1}, 0, 0.85,
       result_status::NotConverged{inf, 0}},
      {"outside the view", testing::scoped_view(path, {0, 1}), {}, {1, 1.85, 0}, 0, 0.85,
       result_status::Completed{}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = testing::rank_call("katz", c.params)(&run_katz, c.view);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    auto scores = column_of<double>(*r, "katz");
    ASSERT_EQ(scores.size(), c.scores.size());
    for (std::size_t v = 0; v < scores.size(); ++v) EXPECT_NEAR(scores[v], c.scores[v], 1e-12) << v;
    // Exact comparison works here because every case expects a λmax of exactly 0.
    EXPECT_EQ(stat_of(*r, "lambda_max"), c.lambda_max);
    EXPECT_DOUBLE_EQ(stat_of(*r, "alpha"), c.alpha);
    EXPECT_EQ(r->meta.status, c.status);
  }
}

TEST(Katz, UndirectedCountsBothWaysAndTopTable) {
  // A triangle: λmax 2, α = 0.85 / 2, every score 1 / (1 − 2α) = 1 / 0.15.
  auto tri = make_graph(3, {{0, 1}, {1, 2}, {2, 0}}, false);
  // Here 2α = 0.85, so a round of x = 1 + αAx keeps 85% of the error, and getting down to 1e-14
  // takes about 200 rounds.
  auto r = testing::rank_call("katz", {{"tolerance", "1e-14"}, {"max_iterations", "10000"}})(&run_katz, full_view(tri));
  ASSERT_TRUE(r.has_value());
  EXPECT_NEAR(stat_of(*r, "lambda_max"), 2.0, 1e-5);
  // The expected score uses the reported α, not 0.425. λmax may be off by 1e-5, which moves α by
  // about 2e-6 and the score by about 2e-4, far beyond the 1e-9 allowed here.
  for (double s : column_of<double>(*r, "katz")) EXPECT_NEAR(s, 1 / (1 - 2 * stat_of(*r, "alpha")), 1e-9);
  EXPECT_EQ(r->meta.direction, "undirected");
  // Equal scores: the top table lists them by node index.
  auto rows = testing::table_numbers(*r, "top");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0], 0);
  EXPECT_EQ(rows[2][0], 2);
}

// λmax against numpy's eigenvalues of the same weighted matrix, on weight
// spreads from 1 to 1e20: one dominant edge on a cycle, one off every cycle
// (it changes no eigenvalue), and weights spread geometrically. Where the
// bracket is resolved, lambda_max is numpy's radius to the stated tolerance;
// where not, numpy's radius lies inside the bracket the result states; and
// α·ρ < 1 with finite scores in every case.
TEST(Katz, LambdaMaxMatchesNumpyOnWeightSpreads) {
  if (!testing::python_module_available("numpy")) GTEST_SKIP() << "python3-numpy is not installed";
  enum class Shape { OnCycle, OffCycle, Geometric };
  struct Case {
    Shape shape;
    double spread;
    bool directed;
  };
  std::vector<Case> cases;
  for (double spread : {1.0, 1e5, 1e10, 1e15, 1e20})
    for (auto shape : {Shape::OnCycle, Shape::OffCycle, Shape::Geometric})
      for (bool directed : {true, false}) cases.push_back({shape, spread, directed});
  // One script collects all 30 matrices, so Python starts once and its answers come back in the
  // order of `cases`.
  std::ostringstream script;
  script << "import numpy as np\ncases = []\n";
  std::vector<testing::TestGraph> graphs;
  for (auto const& c : cases) {
    // A ring with chords among nodes 1…39; node 0 only feeds node 1.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges{{0, 1}};
    for (std::uint32_t v = 1; v < 40; ++v) {
      // The ring closes at v = 39, since 39 % 39 + 1 = 1. Node 0 gets no in-link.
      edges.emplace_back(v, v % 39 + 1);
      // Chords leave every third node, as in 3→22. The one from 39 lands on 1 and so doubles the
      // ring link 39→1; none is a loop.
      if (v % 3 == 0) edges.emplace_back(v, (v * 7) % 39 + 1);
    }
    auto g = testing::make_graph(40, edges, c.directed);
    std::vector<float> w(edges.size());
    for (std::size_t e = 0; e < w.size(); ++e) w[e] = static_cast<float>(1 + (e * 37) % 70);
    // Edge 1 is the ring link 1→2. The other weights are at most 70, so a spread of 1 only ties
    // with the largest possible one.
    if (c.shape == Shape::OnCycle) w[1] = static_cast<float>(c.spread * 70);
    // Edge 0 is 0→1, which lies on no cycle when directed. Undirected, it runs both ways and does
    // count towards the radius.
    if (c.shape == Shape::OffCycle) w[0] = static_cast<float>(c.spread * 70);
    // There are 53 edges, a prime number, so (e · 13) % 53 takes each value 0…52 once and the
    // weights step evenly in exponent from 1 to the spread. Edge 1 gets 13 / 52 = 0.25, which is
    // 1e5 for a spread of 1e20.
    if (c.shape == Shape::Geometric)
      for (std::size_t e = 0; e < w.size(); ++e)
        w[e] = static_cast<float>(std::pow(c.spread, static_cast<double>((e * 13) % w.size()) / (w.size() - 1)));
    g.weight = w;
    g.build();
    script << "A = np.zeros((40, 40))\n";
    for (std::size_t e = 0; e < edges.size(); ++e) {
      auto const [a, b] = edges[e];
      // Row is target and column is source, so A·x sums over in-links. Adding instead of assigning
      // keeps both parallel links 39→1, and printing the stored float gives numpy the same rounded
      // weight.
      script << fmt::format("A[{},{}] += {}\n", b, a, static_cast<double>(w[e]));
      if (!c.directed) script << fmt::format("A[{},{}] += {}\n", a, b, static_cast<double>(w[e]));
    }
    // A directed matrix can have complex eigenvalues, so the radius is the largest absolute value.
    script << "cases.append(max(abs(np.linalg.eigvals(A))))\n";
    graphs.push_back(std::move(g));
  }
  script << "print(' '.join(repr(float(x)) for x in cases))\n";
  std::istringstream peer(testing::run_python_peer(script.str(), testing::TestGraph{}, "orbel-katz-numpy"));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto const& c = cases[i];
    SCOPED_TRACE(fmt::format("spread {} shape {} {}", c.spread, static_cast<int>(c.shape),
                             c.directed ? "directed" : "undirected"));
    double rho = 0;
    // Answers are matched to cases by position alone, so a missing one ends the test.
    ASSERT_TRUE(peer >> rho) << "peer output ended early";
    auto r = testing::rank_call("katz", {{"weighted", "true"}})(&run_katz, full_view(graphs[i]));
    ASSERT_TRUE(r.has_value()) << r.error().display();
    double const alpha = stat_of(*r, "alpha");
    // The Katz series converges only while α·ρ < 1; this is checked against numpy's ρ,
    // independently of the estimate that α came from.
    EXPECT_LT(alpha * rho, 1.0);
    if (r->meta.stats.contains("lambda_max")) {
      EXPECT_NEAR(stat_of(*r, "lambda_max"), rho, 1e-7 * rho);
    } else {
      // The 1e-9 margins on both bounds leave room for rounding in numpy's own eigenvalues.
      EXPECT_LE(stat_of(*r, "lambda_max_lower"), rho * (1 + 1e-9));
      EXPECT_GE(stat_of(*r, "lambda_max_upper"), rho * (1 - 1e-9));
    }
    for (double x : column_of<double>(*r, "katz")) ASSERT_TRUE(std::isfinite(x));
    bool const resolved = r->meta.stats.contains("lambda_max");
    // Printed for the reader and not checked. The conditional evaluates just one branch, so only
    // statistics present in the result are looked up.
    std::cout << fmt::format("katz vs numpy: spread {:g} {} {}: numpy {:.10g}, {}, alpha*rho {:.6f}\n", c.spread,
                             c.shape == Shape::OnCycle ? "on-cycle" : c.shape == Shape::OffCycle ? "off-cycle" : "geometric",
                             c.directed ? "directed" : "undirected", rho,
                             resolved ? fmt::format("lambda_max {:.10g}", stat_of(*r, "lambda_max"))
                                      : fmt::format("bracket [{:.10g}, {:.10g}]", stat_of(*r, "lambda_max_lower"),
                                                    stat_of(*r, "lambda_max_upper")),
                             alpha * rho);
  }
}

}  // namespace
}  // namespace orbel::analysis
