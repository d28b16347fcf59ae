#include "analysis/shortest_path.hpp"

#include <gtest/gtest.h>

#include "test_graph.hpp"

namespace orbel::analysis {
namespace {

}  // namespace

void PrintTo(PathOutcome const& o, std::ostream* os) {
  if (auto* f = std::get_if<PathOutcome::Found>(&o.value)) {
    *os << "Found nodes" << ::testing::PrintToString(f->nodes) << " edges" << ::testing::PrintToString(f->edges);
  } else if (auto* b = std::get_if<PathOutcome::BudgetExceeded>(&o.value)) {
    *os << "BudgetExceeded " << b->visited;
  } else {
    *os << "NoPath";
  }
}

namespace {

using testing::make_graph;
using Found = PathOutcome::Found;
using Ids = std::vector<std::uint32_t>;

PathOutcome path(testing::TestGraph const& g, std::uint32_t s, std::uint32_t t, std::uint64_t budget = UINT64_MAX) {
  auto r = shortest_path_bidirectional(g.arrays(), s, t, budget);
  EXPECT_TRUE(r.has_value());
  return r.value_or(PathOutcome{});
}

TEST(ShortestPath, Outcomes) {
  auto reverse_only = make_graph(2, {{1, 0}});
  auto reverse_undirected = make_graph(2, {{1, 0}}, false);
  auto parallel = make_graph(3, {{2, 1}, {0, 1}, {0, 1}});
  auto chain = make_graph(6, {{3, 4}, {0, 1}, {2, 3}, {1, 2}, {0, 5}});
  struct Case {
    testing::TestGraph const* g;
    std::uint32_t s, t;
    std::uint64_t budget;
    PathOutcome expected;
  };
  std::vector<Case> const cases = {
      {&reverse_only, 1, 1, 0, {Found{{1}, {}}}},
      {&parallel, 0, 1, 100, {Found{{0, 1}, {1}}}},  // first parallel edge of the row
      {&reverse_only, 0, 1, 100, {PathOutcome::NoPath{}}},
      {&reverse_undirected, 0, 1, 100, {Found{{0, 1}, {0}}}},
      {&parallel, 1, 0, 100, {PathOutcome::NoPath{}}},  // no out-edges
      {&chain, 0, 4, 1, {PathOutcome::BudgetExceeded{2}}},
      {&chain, 0, 4, 100, {Found{{0, 1, 2, 3, 4}, {1, 3, 2, 0}}}},
  };
  for (auto const& c : cases) EXPECT_EQ(path(*c.g, c.s, c.t, c.budget), c.expected) << c.s << "->" << c.t;
}

TEST(ShortestPath, BudgetIsTestedBetweenLevels) {
  // A star whose last out-edge reaches the target: the one level carries
  // visited far past the budget, but it meets the other side on the way.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (std::uint32_t v = 2; v < 50; ++v) edges.emplace_back(0, v);
  edges.emplace_back(0, 1);
  auto g = make_graph(50, edges);
  EXPECT_EQ(path(g, 0, 1, 3), (PathOutcome{Found{{0, 1}, {48}}}));
  // Forward level {1, 2} (visited 4, not past 4), backward level {4}
  // (visited 5), then the test between levels stops the search.
  auto far = make_graph(6, {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {3, 4}, {4, 5}});
  EXPECT_EQ(path(far, 0, 5, 4), (PathOutcome{PathOutcome::BudgetExceeded{5}}));
}

TEST(ShortestPath, EndsOutOfRangeAreErrors) {
  auto g = make_graph(2, {{0, 1}});
  EXPECT_EQ(shortest_path_bidirectional(g.arrays(), 0, 2, 10).error().display(),
            "validation error: node 2 is out of range (2 nodes)");
  EXPECT_FALSE(shortest_path_bidirectional(g.arrays(), 9, 9, 10));
}

}  // namespace
}  // namespace orbel::analysis
