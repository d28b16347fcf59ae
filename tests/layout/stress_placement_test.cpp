// Placing community discs of one piece of the community graph.

#include "layout/stress_placement.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace orbel::layout {
namespace {

// Builds the compressed row form: the neighbours of node v lie between offsets[v] and offsets[v +
// 1], with link weights at the same indices. Edges are entered from both ends and not merged, so a
// pair should be listed once. Without given weights, nodes weigh 1.
analysis::CommunityGraph from_edges(std::uint32_t n, std::vector<std::pair<std::uint32_t, std::uint32_t>> const& e,
                                    std::vector<double> weights = {}) {
  std::vector<std::vector<std::uint32_t>> rows(n);
  for (auto [a, b] : e) rows[a].push_back(b), rows[b].push_back(a);
  analysis::CommunityGraph g;
  g.offsets.push_back(0);
  for (auto& r : rows) {
    std::sort(r.begin(), r.end());
    for (auto v : r) g.neighbours.push_back(v), g.weights.push_back(1.0f);
    g.offsets.push_back(g.neighbours.size());
  }
  g.loops.assign(n, 0);
  g.node_weights = weights.empty() ? std::vector<double>(n, 1.0) : weights;
  return g;
}

float dist(Point a, Point b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

TEST(PlaceCommunityPiece, SingleAndLinkedPair) {
  auto g = from_edges(3, {{0, 1}});
  std::vector<float> radii{2.0f, 1.0f, 5.0f};
  // The piece names community 2 alone. It lands on the origin, and the returned radii follow the
  // order of the piece, not the community numbers.
  auto one = place_community_piece(0, std::vector<std::uint32_t>{2}, g, radii, 1, 60);
  EXPECT_EQ(one.positions, (std::vector<Point>{{0, 0}}));
  EXPECT_EQ(one.radii, (std::vector<float>{5.0f}));

  auto pair = place_community_piece(0, std::vector<std::uint32_t>{0, 1}, g, radii, 1, 60);
  EXPECT_NEAR(dist(pair.positions[0], pair.positions[1]), 3.0f, 0.05f) << "linked discs touch";
}

TEST(PlaceCommunityPiece, NoOverlapsAndRepeatable) {
  // A ring of 30 communities with chords and unequal radii.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> e;
  // The ring step 1 and the chord step 11 never produce the same pair twice among 30 nodes, so
  // communities have four distinct neighbours.
  for (std::uint32_t i = 0; i < 30; ++i) e.push_back({i, (i + 1) % 30}), e.push_back({i, (i + 11) % 30});
  std::vector<double> w;
  std::vector<float> radii;
  for (std::uint32_t i = 0; i < 30; ++i) {
    w.push_back(1 + i % 5);
    radii.push_back(0.5f + 0.3f * static_cast<float>(i % 4));
  }
  radii[3] = 6.0f;  // one big disc
  auto g = from_edges(30, e, w);
  std::vector<std::uint32_t> piece(30);
  // With the identity as the piece, position a belongs to community a, so the checks below can
  // index the radii directly.
  for (std::uint32_t i = 0; i < 30; ++i) piece[i] = i;
  // Zero epochs leave the separation of the discs to do the work without any stress epochs before
  // it. The big disc and its neighbour 4 (radius 0.5) must end at least 6.5 × 0.98 = 6.37 apart.
  for (std::uint32_t epochs : {0u, 60u}) {
    auto p = place_community_piece(2, piece, g, radii, 7, epochs);
    for (std::size_t a = 0; a < 30; ++a) {
      ASSERT_TRUE(std::isfinite(p.positions[a][0]) && std::isfinite(p.positions[a][1]));
      for (std::size_t b = a + 1; b < 30; ++b)
        EXPECT_GE(dist(p.positions[a], p.positions[b]), (radii[a] + radii[b]) * 0.98f) << a << " " << b;
    }
    EXPECT_EQ(p.positions, place_community_piece(2, piece, g, radii, 7, epochs).positions);
  }
}

TEST(PlaceCommunityPiece, CoincidentDiscsAreSeparated) {
  // Two unlinked communities in one piece cannot happen; link them with
  // epochs 0 and radii large against the jitter so they start overlapping.
  auto g = from_edges(2, {{0, 1}});
  std::vector<float> radii{10.0f, 10.0f};
  auto p = place_community_piece(0, std::vector<std::uint32_t>{0, 1}, g, radii, 3, 0);
  // The radii add up to 20; the small slack allows for float rounding.
  EXPECT_GE(dist(p.positions[0], p.positions[1]), 19.99f);
}

TEST(PieceDistances, LinkLengthIsTheSumOfRadii) {
  auto g = from_edges(4, {{0, 1}, {1, 2}});
  std::vector<float> radii{1, 2, 3, 4};
  // Maps a community to its place in the piece; -1 marks community 3 as outside it.
  std::vector<std::int32_t> local{0, 1, 2, -1};
  auto d = piece_distances(g, radii, 0, 3, local);
  // Lengths add up along the path: 1 + 2 = 3 to community 1, then 2 + 3 = 5 more to community 2,
  // which makes 8.
  EXPECT_EQ(d, (std::vector<float>{0, 3, 8}));
}

}  // namespace
}  // namespace orbel::layout
