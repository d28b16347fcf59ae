/*
 * Checks reciprocity figures of small directed graphs against hand-worked values, then the effect
 * of a scope and of the thread count. Each test builds a graph, wraps it in a full or scoped view
 * and passes that view to reciprocity(). The expected numbers count distinct links between
 * different nodes in scope, so parallel edges and loops add nothing, and a node without such
 * out-links has a NaN share.
 */
#include "analysis/reciprocity.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "core/pool.hpp"
#include "structure_fixtures.hpp"

namespace orbel::analysis {
namespace {

using testing::make_graph;

TEST(Reciprocity, KnownGraphs) {
  double const nan = std::nan("");
  struct Case {
    char const* name;
    std::uint64_t n;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    std::uint64_t links;
    double mutual_sum, r, density, rho;
    std::vector<std::uint32_t> mutual;
    std::vector<double> share;
  };
  // Density is links over n(n-1), and rho is (r - density) / (1 - density). The 3-cycle gives 3/6
  // = 0.5 and (0 - 0.5) / 0.5 = -1. The pair has density 1, which makes the divisor zero, and its
  // rho is expected as 0.
  Case const cases[] = {
      {"pair", 2, {{0, 1}, {1, 0}}, 2, 2, 1, 1, 0, {1, 1}, {1, 1}},
      {"3-cycle", 3, {{0, 1}, {1, 2}, {2, 0}}, 3, 0, 0, 0.5, -1, {0, 0, 0}, {0, 0, 0}},
      // Parallel a->b, a loop, and c's only out-link is a loop.
      {"parallel and loops",
       3,
       {{0, 1}, {1, 0}, {0, 2}, {0, 1}, {2, 2}, {0, 0}},
       3,
       2,
       2.0 / 3,
       0.5,
       (2.0 / 3 - 0.5) / 0.5,
       {1, 1, 0},
       {0.5, 1, nan}},
      {"no links", 3, {}, 0, 0, 0, 0, 0, {0, 0, 0}, {nan, nan, nan}},
      {"one node", 1, {{0, 0}}, 0, 0, 0, 0, 0, {0}, {nan}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = make_graph(c.n, c.edges);
    auto res = reciprocity(testing::full_view(g));
    EXPECT_EQ(res.links, c.links);
    EXPECT_EQ(res.mutual_sum, c.mutual_sum);
    EXPECT_EQ(res.nodes, c.n);
    EXPECT_DOUBLE_EQ(res.r, c.r);
    EXPECT_DOUBLE_EQ(res.density, c.density);
    EXPECT_DOUBLE_EQ(res.rho, c.rho);
    EXPECT_EQ(res.mutual, c.mutual);
    ASSERT_EQ(res.share.size(), c.share.size());
    for (std::size_t v = 0; v < c.share.size(); ++v) {
      // NaN compares unequal even to itself, so undefined shares need their own check.
      if (std::isnan(c.share[v])) EXPECT_TRUE(std::isnan(res.share[v])) << v;
      else EXPECT_DOUBLE_EQ(res.share[v], c.share[v]) << v;
    }
  }
}

TEST(Reciprocity, NodesOutsideTheScopeCountNowhere) {
  // 0<->1, 1<->2, 2->3; node 2 hidden.
  auto g = make_graph(4, {{0, 1}, {1, 0}, {1, 2}, {2, 1}, {2, 3}});
  // Hiding node 2 leaves 0->1 and 1->0 among three nodes, hence 2 / (3 * 2). The per-node vectors
  // still have four slots, indexed by the graph's own node numbers.
  auto res = reciprocity(testing::scoped_view(g, {0, 1, 3}));
  EXPECT_EQ(res.nodes, 3u);
  EXPECT_EQ(res.links, 2u);
  EXPECT_EQ(res.mutual, (std::vector<std::uint32_t>{1, 1, 0, 0}));
  EXPECT_TRUE(std::isnan(res.share[2]));
  EXPECT_TRUE(std::isnan(res.share[3]));  // no out-links
  EXPECT_DOUBLE_EQ(res.density, 2.0 / 6);
}

TEST(Reciprocity, SameForAnyThreadCount) {
  auto g = testing::random_graph(500, 5000, 9);
  auto view = testing::full_view(g);
  auto one = core::PrivatePool(1).run([&] { return reciprocity(view); });
  auto many = core::PrivatePool(4).run([&] { return reciprocity(view); });
  EXPECT_EQ(one.mutual, many.mutual);
  EXPECT_EQ(one.mutual_sum, many.mutual_sum);
  // Exact equality on a double: even the rounding must not vary with the number of threads.
  EXPECT_EQ(one.rho, many.rho);
}

}  // namespace
}  // namespace orbel::analysis
