/*
 * Checks the rules that put pieces, communities and categories in a fixed order, and the jittered
 * starting positions built from rows of landmark distances. The sorts work in place, and ties are
 * broken so that the result is unique.
 */
#include "layout/order.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace orbel::layout {
namespace {

TEST(OrderingRules, PiecesCommunitiesAndCategories) {
  std::vector<double> weight{1, 2, 3, 3, 0.5};
  std::vector<std::vector<std::uint32_t>> pieces{{4}, {3}, {0, 1}, {2}};
  sort_pieces(pieces, weight);
  // Sums 0.5, 3, 3, 3: equal sums by smaller first community.
  EXPECT_EQ(pieces, (std::vector<std::vector<std::uint32_t>>{{0, 1}, {2}, {3}, {4}}));

  std::vector<std::uint64_t> communities{0, 1, 2, 3};
  std::vector<std::uint64_t> members{2, 5, 2, 7};
  sort_communities_by_size(communities, members);
  // Larger communities come first: sizes 7, 5, 2, 2. The tie between 0 and 2 goes to the smaller
  // number.
  EXPECT_EQ(communities, (std::vector<std::uint64_t>{3, 1, 0, 2}));

  // Centroids at angles π/2, 0, π, −π/2 around the origin.
  std::vector<CategorySums> sums{{0, 2, 2}, {3, 0, 1}, {-1, 0, 1}, {0, -4, 2}};
  std::vector<std::uint32_t> cats{0, 1, 2, 3};
  sort_categories_by_angle(cats, sums, {0, 0});
  EXPECT_EQ(cats, (std::vector<std::uint32_t>{3, 1, 0, 2}));
}

TEST(PieceStartPositions, JitterAroundLandmarkDistances) {
  std::vector<std::vector<float>> one_row{{0, 10, 20}};
  core::Xoshiro256 g(core::item_seed(42, 3));
  auto pos = piece_start_positions(one_row, 3, g);
  ASSERT_EQ(pos.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // The only row supplies x; y is jitter around zero, at most 0.5 either way.
    EXPECT_LE(std::abs(pos[i][0] - one_row[0][i]), 0.5f);
    EXPECT_LE(std::abs(pos[i][1]), 0.5f);
  }
  core::Xoshiro256 again(core::item_seed(42, 3));
  EXPECT_EQ(piece_start_positions(one_row, 3, again), pos);
  // Two draws per community: the generators agree afterwards.
  EXPECT_EQ(g.next(), again.next());
  std::vector<std::vector<float>> two_rows{{0, 10}, {5, 6}};
  auto p2 = piece_start_positions(two_rows, 2, g);
  // A second row supplies y, so community 1 lies near (10, 6).
  EXPECT_LE(std::abs(p2[1][1] - 6.0f), 0.5f);
  // The rows hold two distances, too few for three communities, so nothing is placed.
  EXPECT_TRUE(piece_start_positions(two_rows, 3, g).empty());
}

}  // namespace
}  // namespace orbel::layout
