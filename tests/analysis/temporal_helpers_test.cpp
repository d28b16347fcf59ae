// The small orderings and counts shared by the temporal run and the version
// comparison.

#include "analysis/temporal_helpers.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "analysis/label_counts.hpp"
#include "test_graph.hpp"

namespace orbel::analysis {
namespace {

TEST(TemporalHelpers, OrderedTwoPathsOfOneNode) {
  // `undirected`: the same edges on an undirected graph, where every edge
  // end at node 0 pairs with every other in both orders, whichever column
  // the edge was written in.
  struct Case {
    std::vector<std::int64_t> in, out;
    TwoPathCount count, undirected;
  };
  Case const cases[] = {
      {{1, 5}, {0, 5, 7}, {4, 6}, {11, 20}},
      {{8}, {1, 2}, {0, 2}, {3, 6}},
      {{5, 1}, {7, 3, 5}, {5, 6}, {11, 20}},
      {{3}, {kNoTime, kNoTime}, {0, 0}, {0, 0}},
      {{}, {1}, {0, 0}, {0, 0}},
  };
  for (auto const& c : cases) {
    // Node 0 with one in-edge per in-time and one out-edge per out-time.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges, flipped;
    std::vector<std::int64_t> times;
    for (auto t : c.in) edges.emplace_back(1, 0), times.push_back(t);
    for (auto t : c.out) edges.emplace_back(0, 2), times.push_back(t);
    for (auto [s, d] : edges) flipped.emplace_back(d, s);
    TwoPathScratch scratch;
    EXPECT_EQ(ordered_two_path_counts(testing::make_graph(3, edges).arrays(), times, 0, scratch), c.count);
    for (auto const* list : {&edges, &flipped})
      EXPECT_EQ(ordered_two_path_counts(testing::make_graph(3, *list, false).arrays(), times, 0, scratch),
                c.undirected);
  }
  // A timed loop pairs with itself; undirected, each of its two ends with the other.
  TwoPathScratch scratch;
  std::vector<std::int64_t> const four{4};
  EXPECT_EQ(ordered_two_path_counts(testing::make_graph(1, {{0, 0}}).arrays(), four, 0, scratch), (TwoPathCount{1, 1}));
  EXPECT_EQ(ordered_two_path_counts(testing::make_graph(1, {{0, 0}}, false).arrays(), four, 0, scratch),
            (TwoPathCount{2, 2}));
}

TEST(TemporalHelpers, Orders) {
  std::vector<double> const rises = {0.5, 2.0, 0.5, -1.0};
  std::vector<double> const zero(4, 0.0);
  EXPECT_EQ(order_by_rise(rises, zero, 10), (std::vector<std::uint32_t>{1, 0, 2, 3}));
  EXPECT_EQ(order_by_rise(rises, zero, 2), (std::vector<std::uint32_t>{1, 0}));
  double const nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(order_by_rise(std::vector<double>{1.0, nan, -0.0, 0.0}, zero, 4),
            (std::vector<std::uint32_t>{1, 0, 3, 2}));

  EXPECT_EQ(top_labels_by_count(std::vector<std::uint32_t>{7, 7, 3, 3, 9}), (std::vector<std::uint32_t>{3, 7, 9}));
  std::vector<std::uint32_t> twelve = {30, 2, 11, 5, 8, 1, 40, 9, 0, 7, 3, 6};
  EXPECT_EQ(top_labels_by_count(twelve), (std::vector<std::uint32_t>{0, 1, 2, 3, 5, 6, 7, 8, 9, 11}));
  EXPECT_TRUE(top_labels_by_count({}).empty());
  EXPECT_EQ(top_labels_by_count(std::vector<std::uint32_t>{4294967295u, 4294967295u, 1}),
            (std::vector<std::uint32_t>{4294967295u, 1}));

  std::vector<NodeChange> records;
  for (std::uint32_t i = 0; i < 30; ++i) records.push_back({static_cast<double>(i % 7) - 3.0, 0, 0, i});
  sort_change_records(records);
  for (std::size_t i = 1; i < records.size(); ++i) {
    auto const &a = records[i - 1], &b = records[i];
    EXPECT_TRUE(a.dz > b.dz || (a.dz == b.dz && a.node < b.node));
  }

  std::vector<std::uint64_t> const counts = {2, 0, 0, 0};
  std::vector<double> z;
  standardise_whole_counts(counts, z);
  EXPECT_NEAR(z[0], std::sqrt(3.0), 1e-12);
  std::vector<std::uint64_t> const flat = {5, 5};
  standardise_whole_counts(flat, z);
  EXPECT_EQ(z, (std::vector<double>{0, 0}));
}

}  // namespace
}  // namespace orbel::analysis
