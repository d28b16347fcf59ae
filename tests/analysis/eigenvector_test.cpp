// Eigenvector centrality: the caveat cases, both solvers, the Lanczos count
// past the cap, thread-count independence and cancellation.

#include "analysis/eigenvector.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/pool.hpp"
#include "rank_fixture.hpp"

namespace orbel::analysis {
namespace {

using testing::column_of;
using testing::full_view;
using testing::make_graph;
using testing::stat_of;

// Runs eigenvector centrality on small graphs with known spectra and on random graphs, and checks
// scores, eigenvalue, product count, status and caveats. Each run goes through rank_call, which
// takes the parameters as text, and the memory budget set on the call decides which of the two
// solvers runs. The caveats are read from the result summary in their reported order, and a
// summary without them gives an empty list. Larger runs compare the solvers with each other and
// one thread with eight.
std::vector<std::string> caveats_of(AnalysisResult const& r) {
  std::vector<std::string> out;
  auto const* list = r.meta.summary.find("caveats");
  if (!list || !list->as_array()) return out;
  for (auto const& v : *list->as_array()) out.push_back(*v.as_string());
  return out;
}

TEST(Eigenvector, CaveatCases) {
  // Scores have unit Euclidean length, so two equal entries are 1/√2 each and three are 1/√3.
  double const r2 = 1 / std::sqrt(2.0), r3 = 1 / std::sqrt(3.0);
  auto edge = make_graph(2, {{0, 1}}, false);
  auto triangles = make_graph(6, {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}}, false);
  auto cycle = make_graph(3, {{0, 1}, {1, 2}, {2, 0}});
  auto path = make_graph(3, {{0, 1}, {1, 2}});
  auto bare = make_graph(4, {}, false);
  struct Case {
    char const* name;
    GraphView view;
    std::vector<ParamText> params;
    std::vector<double> scores;  // empty: not checked
    double eigenvalue;
    std::vector<std::string> caveats;
  };
  // Both triangles have the eigenvalue 2, so which of them gets the scores is not pinned down and
  // they stay unchecked. With a cap of 0 the uniform starting vector comes back unchanged, and the
  // path, having no cycle, collects several caveats at once.
  Case const cases[] = {
      {"single edge", full_view(edge), {}, {r2, r2}, 1,
       {"bipartite: −λ is also an eigenvalue; the positive one is reported"}},
      {"two triangles", full_view(triangles), {}, {}, 2,
       {"disconnected (2 components with edges): only the component with the largest eigenvalue gets nonzero "
        "scores"}},
      {"directed 3-cycle", full_view(cycle), {}, {r3, r3, r3}, 1,
       {"directed: nodes not reached from a strongly connected core get zero"}},
      {"cap 0, power iteration", full_view(path), {{"max_iterations", "0"}}, {r3, r3, r3}, 0,
       {"directed: nodes not reached from a strongly connected core get zero",
        "largest eigenvalue is 0 (no cycles): the scores are not meaningful",
        "bipartite: −λ is also an eigenvalue; the positive one is reported", "did not converge in 0 matrix products"}},
      {"no edges", full_view(bare), {}, {0.5, 0.5, 0.5, 0.5}, 0,
       {"largest eigenvalue is 0 (no cycles): the scores are not meaningful"}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = testing::rank_call("eigenvector", c.params)(&run_eigenvector, c.view);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    auto scores = column_of<double>(*r, "eigenvector");
    for (std::size_t v = 0; v < c.scores.size(); ++v) EXPECT_NEAR(scores[v], c.scores[v], 1e-8) << v;
    EXPECT_NEAR(stat_of(*r, "eigenvalue"), c.eigenvalue, 1e-8);
    // The whole list is compared, so an extra caveat or a different order fails as well.
    EXPECT_EQ(caveats_of(*r), c.caveats);
  }
}

TEST(Eigenvector, EmptyViewConvergesAfterOneProductWithNaNScores) {
  auto g = make_graph(3, {{0, 1}, {1, 2}}, false);
  // An empty scope differs from a graph without edges: the nodes are outside the view and get NaN,
  // and no caveat about a zero eigenvalue is added.
  auto r = testing::rank_call("eigenvector")(&run_eigenvector, testing::scoped_view(g, {}));
  ASSERT_TRUE(r.has_value());
  for (double s : column_of<double>(*r, "eigenvector")) EXPECT_TRUE(std::isnan(s));
  EXPECT_EQ(stat_of(*r, "matrix_products"), 1);
  EXPECT_EQ(r->meta.status, ResultStatus(result_status::Completed{}));
  EXPECT_TRUE(caveats_of(*r).empty());
}

TEST(Eigenvector, LanczosCountsOnePastTheCapAndPowerIterationIsTheFallback) {
  auto g = testing::random_simple_graph(200, 900, 7, false);
  // Tolerance 0 never passes: a cut-short cycle is followed by one more check.
  auto call = testing::rank_call("eigenvector", {{"tolerance", "0"}, {"max_iterations", "10"}});
  auto r = call(&run_eigenvector, full_view(g));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->meta.algorithm, "restarted Lanczos (L2-normalised, non-negative)");
  // The cap of 10 is used up by the cycle, and the product of the closing check is counted too,
  // hence 11. The status and the caveat must quote the same number.
  EXPECT_EQ(stat_of(*r, "matrix_products"), 11);
  auto const* status = std::get_if<result_status::NotConverged>(&r->meta.status);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->iterations, 11u);
  EXPECT_EQ(caveats_of(*r).back(), "did not converge in 11 matrix products");

  // A budget too small for the basis falls back to power iteration; both
  // reach the same vector.
  auto lanczos = testing::rank_call("eigenvector", {{"tolerance", "1e-13"}})(&run_eigenvector, full_view(g));
  // The cap is raised because power iteration needs many more products than Lanczos to reach this
  // tolerance.
  auto small = testing::rank_call("eigenvector", {{"tolerance", "1e-13"}, {"max_iterations", "100000"}});
  // One vector of 200 doubles already takes 1600 bytes, so a basis of several cannot fit in 1024.
  small.budget = core::MemoryBudget(1024);
  auto power = small(&run_eigenvector, full_view(g));
  ASSERT_TRUE(lanczos && power);
  EXPECT_EQ(power->meta.algorithm, "power iteration on A + I (L2-normalised)");
  auto a = column_of<double>(*lanczos, "eigenvector"), b = column_of<double>(*power, "eigenvector");
  // An eigenvector is fixed only up to its sign; entries can be compared directly because both
  // solvers return the non-negative one.
  for (std::size_t v = 0; v < a.size(); ++v) EXPECT_NEAR(a[v], b[v], 1e-7) << v;
  EXPECT_NEAR(stat_of(*lanczos, "eigenvalue"), stat_of(*power, "eigenvalue"), 1e-9);
  EXPECT_LT(stat_of(*lanczos, "matrix_products"), stat_of(*power, "matrix_products"));
}

TEST(Eigenvector, LoopsOnceParallelEdgesAndWeightsAddUp) {
  // Undirected: a loop adds its weight once to its node's row.
  auto loop = make_graph(1, {{0, 0}}, false);
  // The matrix is the single entry 1, so its eigenvalue is 1. Counting the loop from both ends
  // would give 2.
  auto r = testing::rank_call("eigenvector")(&run_eigenvector, full_view(loop));
  ASSERT_TRUE(r.has_value());
  EXPECT_NEAR(stat_of(*r, "eigenvalue"), 1, 1e-12);
  auto doubled = make_graph(2, {{0, 1}, {0, 1}}, false);
  doubled.weight = std::vector<float>{1.5f, 2.0f};
  doubled.build();
  // For two nodes joined by total weight w the eigenvalue is w: two parallel edges count 2
  // unweighted and 1.5 + 2.0 = 3.5 weighted.
  for (auto [weighted, lambda] : {std::pair{"false", 2.0}, std::pair{"true", 3.5}}) {
    r = testing::rank_call("eigenvector", {{"weighted", weighted}})(&run_eigenvector, full_view(doubled));
    ASSERT_TRUE(r.has_value());
    EXPECT_NEAR(stat_of(*r, "eigenvalue"), lambda, 1e-9) << weighted;
  }
}

TEST(Eigenvector, IdenticalOnOneThreadAndOnMany) {
  // Large enough for several reduction chunks.
  for (bool directed : {false, true}) {
    auto g = testing::random_graph(40'000, 160'000, 11, directed);
    auto run = [&](std::size_t threads) {
      core::PrivatePool pool(threads);
      return pool.run([&] {
        // The cap bounds the running time; the comparison holds whether or not the run has
        // converged.
        return testing::rank_call("eigenvector", {{"max_iterations", "60"}})(&run_eigenvector, full_view(g));
      });
    };
    auto one = run(1), many = run(8);
    ASSERT_TRUE(one && many);
    // Equality is exact on purpose. Floating-point sums depend on the order of addition, so chunks
    // must be cut and combined the same way whatever the number of threads.
    EXPECT_EQ(column_of<double>(*one, "eigenvector"), column_of<double>(*many, "eigenvector")) << directed;
    EXPECT_EQ(stat_of(*one, "eigenvalue"), stat_of(*many, "eigenvalue"));
  }
}

TEST(Eigenvector, CancelledRunReturnsTheCancelledError) {
  auto g = make_graph(3, {{0, 1}, {1, 2}}, false);
  // The large budget admits Lanczos, while 16 bytes cannot hold even one vector of three doubles
  // and leads to power iteration, so both paths must notice the cancellation.
  for (auto budget : {std::uint64_t{1} << 30, std::uint64_t{16}}) {
    auto call = testing::rank_call("eigenvector");
    call.budget = core::MemoryBudget(budget);
    call.cancel();
    auto r = call(&run_eigenvector, full_view(g));
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is(core::CoreError::Kind::Cancelled));
  }
}

}  // namespace
}  // namespace orbel::analysis
