// The shared routines of community detection: renumbering, the size and flow
// orderings, the module rows, root finding and the connected split.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include <gtest/gtest.h>

#include "analysis/community_helpers.hpp"
#include "core/pool.hpp"

namespace orbel::analysis {
namespace {

constexpr std::uint32_t X = kNoCommunity;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Renumbering, FirstAppearanceKeepsUnassignedAndTakesAnyValue) {
  struct Case {
    std::vector<std::uint32_t> in, out;
    std::uint32_t count;
  };
  Case const cases[] = {
      {{}, {}, 0},
      {{7, 3, 7, X, 0}, {0, 1, 0, X, 2}, 3},
      {{4294967294u, 5, 4294967294u}, {0, 1, 0}, 2},  // large labels use the hash path
      {{X, X}, {X, X}, 0},
  };
  for (auto const& c : cases) {
    auto r = renumber_labels(c.in);
    EXPECT_EQ(r.labels, c.out);
    EXPECT_EQ(r.count, c.count);
  }
  auto wide = renumber_labels_u64(std::vector<std::uint64_t>{1ull << 40, 4294967295ull, 1ull << 40});
  EXPECT_EQ(wide.labels, (std::vector<std::uint32_t>{0, 1, 0}));
}

TEST(Numbering, DecreasingSizeTiesBySmallerLabel) {
  // Sizes 3, 5, 3 for labels 0, 1, 2: 1 -> 0, 0 -> 1, 2 -> 2.
  std::vector<std::uint32_t> labels = {0, 1, 2, 1, 0, 1, 2, 1, 0, 1, 2, X};
  auto r = number_by_decreasing_size(labels);
  EXPECT_EQ(r.sizes, (std::vector<std::uint64_t>{5, 3, 3}));
  EXPECT_EQ(r.labels, (std::vector<std::uint32_t>{1, 0, 2, 0, 1, 0, 2, 0, 1, 0, 2, X}));
  // Labels appearing in another order than their value still tie by value.
  auto s = number_by_decreasing_size(std::vector<std::uint32_t>{9, 4, 4, 9});
  EXPECT_EQ(s.labels, (std::vector<std::uint32_t>{1, 0, 0, 1}));

  std::vector<std::uint64_t> sizes = {3, 5, 3, 0};
  std::vector<std::uint32_t> ids = {0, 1, 2, 3};
  sort_communities_by_size_desc(ids, sizes);
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 0, 2, 3}));
  // Beyond the insertion-sort length the order is the same comparison.
  std::vector<std::uint64_t> many(50);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = i % 7;
  std::vector<std::uint32_t> order(50);
  std::iota(order.begin(), order.end(), 0u);
  sort_communities_by_size_desc(order, many);
  for (std::size_t i = 1; i < order.size(); ++i) {
    auto a = order[i - 1], b = order[i];
    EXPECT_TRUE(many[a] > many[b] || (many[a] == many[b] && a < b));
  }
}

TEST(Orderings, FloatsModulesAndLinks) {
  std::vector<double> f = {1.0, kNaN, 0.5, +0.0, -0.0, -kInf, kInf, 1.0};
  sort_f64_total_order(f);
  EXPECT_TRUE(std::signbit(f[1]) && f[1] == 0.0);
  EXPECT_FALSE(std::signbit(f[2]));
  EXPECT_EQ(f[0], -kInf);
  EXPECT_EQ(f[6], kInf);
  EXPECT_TRUE(std::isnan(f[7]));
  EXPECT_EQ(f[3], 0.5);

  std::vector<double> flows = {0.2, 0.5, 0.2};
  std::vector<std::uint32_t> modules = {0, 1, 2};
  sort_modules_by_flow_desc(modules, flows);
  EXPECT_EQ(modules, (std::vector<std::uint32_t>{1, 0, 2}));

  std::vector<ModuleLink> links = {{7, 1.0}, {3, 2.0}, {4294967294u, 3.0}};
  sort_entries_by_key(links);
  EXPECT_EQ(links, (std::vector<ModuleLink>{{3, 2.0}, {7, 1.0}, {4294967294u, 3.0}}));
}

TEST(ModuleRows, FlowsCountsAndLimit) {
  auto rows = infomap_module_rows(std::vector<double>{0.5, kNaN, 0.2}, 0, 50, std::vector<std::uint32_t>{0, 0, 2, X});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::vector<json::Value>{json::Value(std::uint64_t{0}), json::Value(std::uint64_t{2}),
                                               json::Value(0.5)}));
  EXPECT_TRUE(rows[1][2].is_null());
  EXPECT_EQ(rows[1][1], json::Value(std::uint64_t{0}));  // no node in module 1
  EXPECT_EQ(rows[2][1], json::Value(std::uint64_t{1}));
  EXPECT_EQ(infomap_module_rows(std::vector<double>(60, 0.1), 0, 50, {}).size(), 50u);
}

TEST(RootFinding, PathHalvingGivesTheSmallestNode) {
  // 0 <- 1 <- 3 <- 5, 2 and 4 their own roots.
  std::vector<std::uint32_t> forest = {0, 0, 2, 1, 4, 3};
  auto roots = find_roots_path_halving(forest, 0, 6);
  EXPECT_EQ(roots, (std::vector<std::uint32_t>{0, 0, 2, 0, 4, 0}));
  EXPECT_TRUE(forest[5] == 1 || forest[5] == 0);
  EXPECT_TRUE(find_roots_path_halving(forest, 3, 3).empty());
  EXPECT_EQ(find_roots_path_halving(forest, 4, 5), (std::vector<std::uint32_t>{4}));
}

// Threads uniting the links of a star whose hub is its last node, in a
// shuffled order, contend for the same roots, so unions retry after losing
// a race, the smaller root named second or first; none may be lost (each
// leaf has only its one link): every node ends under node 0. (On one core
// nothing contends and the test shows nothing; it never fails where the
// unions are right.)
TEST(RootFinding, ConcurrentUnionsLoseNoLink) {
  constexpr std::uint32_t n = 1u << 17;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> links;
  for (std::uint32_t v = 0; v + 1 < n; ++v) links.push_back(v % 2 ? std::pair{n - 1, v} : std::pair{v, n - 1});
  std::uint64_t state = 168;
  for (std::size_t i = links.size() - 1; i > 0; --i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    std::swap(links[i], links[(state >> 33) % (i + 1)]);
  }
  for (int round = 0; round < 16; ++round) {
    std::vector<std::uint32_t> forest(n);
    std::iota(forest.begin(), forest.end(), 0u);
    core::PrivatePool(8).run([&] {
      core::parallel_for(0, links.size(), 64, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t i = lo; i < hi; ++i) union_find_unite(forest, links[i].first, links[i].second);
      });
      return 0;
    });
    auto const roots = find_roots_path_halving(forest, 0, n);
    EXPECT_EQ(std::count(roots.begin(), roots.end(), 0u), std::ptrdiff_t{n}) << "round " << round;
  }
}

TEST(ConnectedSplit, PiecesNumberedByTheirSmallestNode) {
  // Path 0-1-2-3-4-5; community 0 = {0, 1, 4, 5} has two pieces.
  CommunityGraph g;
  g.offsets = {0, 1, 3, 5, 7, 9, 10};
  g.neighbours = {1, 0, 2, 1, 3, 2, 4, 3, 5, 4};
  g.weights.assign(10, 1.0f);
  g.loops.assign(6, 0.0);
  g.node_weights.assign(6, 1.0);
  std::vector<std::uint32_t> labels = {0, 0, 1, 1, 0, 0};
  EXPECT_EQ(split_disconnected_communities(g, labels), (std::vector<std::uint32_t>{0, 0, 1, 1, 2, 2}));
  labels = {0, 0, X, 1, 0, 0};
  EXPECT_EQ(split_disconnected_communities(g, labels), (std::vector<std::uint32_t>{0, 0, X, 1, 2, 2}));
}

}  // namespace
}  // namespace orbel::analysis
