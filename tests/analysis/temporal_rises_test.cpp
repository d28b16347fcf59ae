// In-degree z-scores and rising nodes, the edge-start histogram, and PELT
// against an exhaustive optimal partitioning in python3-numpy.

#include "analysis/temporal_rises.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

#include "python_peer.hpp"
#include "test_graph.hpp"

namespace orbel::analysis {
namespace {

using testing::make_graph;

TEST(TemporalRises, ZScoresAndRisingNodes) {
  // Slice 0: 0->1, 0->1; slice 1: 0->2, 1->2, 3->2.
  auto g = make_graph(12, {{0, 1}, {0, 1}, {0, 2}, {1, 2}, {3, 2}});
  std::vector<std::vector<std::uint32_t>> const slices = {{0, 1}, {2, 3, 4}, {2, 3, 4}};
  auto const z = in_degree_zscores(g.arrays(), slices[0]);
  double const mean = 2.0 / 12, sd = std::sqrt((std::pow(2 - mean, 2) + 11 * mean * mean) / 12);
  EXPECT_NEAR(z[1], (2 - mean) / sd, 1e-12);
  EXPECT_NEAR(z[0], -mean / sd, 1e-12);
  // An empty slice: every z is 0.
  EXPECT_EQ(in_degree_zscores(g.arrays(), {}), std::vector<double>(12, 0.0));

  auto const rows = rising_nodes(g.arrays(), slices);
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_EQ(rows[0].slice, 1u);
  EXPECT_EQ(rows[0].node, 2u);
  // Nodes other than 1 and 2 keep equal dz and come in index order; node 1 fell, last of the ten is 10.
  std::vector<std::uint32_t> first_step;
  for (std::size_t i = 0; i < 10; ++i) first_step.push_back(rows[i].node);
  EXPECT_EQ(first_step, (std::vector<std::uint32_t>{2, 0, 3, 4, 5, 6, 7, 8, 9, 10}));
  // No change between slices 1 and 2: all dz 0, nodes 0..9 in order.
  for (std::size_t i = 10; i < 20; ++i) {
    EXPECT_EQ(rows[i].slice, 2u);
    EXPECT_EQ(rows[i].node, i - 10);
    EXPECT_EQ(rows[i].dz, 0.0);
  }
  // Fewer than ten nodes: as many rows as nodes per step; one slice: none.
  auto small = make_graph(3, {{0, 1}});
  EXPECT_EQ(rising_nodes(small.arrays(), std::vector<std::vector<std::uint32_t>>{{0}, {}}).size(), 3u);
  EXPECT_TRUE(rising_nodes(small.arrays(), std::vector<std::vector<std::uint32_t>>{{0}}).empty());
}

TEST(TemporalRises, Histogram) {
  TemporalSlicing s;
  s.t_min = -10;
  s.span = 150;  // below 200: buckets one microsecond wide
  std::vector<EdgeTimeSpan> const spans = {{-10, -10, true}, {140, 140, true}, {0, 0, false}, {-9, -9, true}};
  auto h = edge_start_histogram(spans, s);
  EXPECT_EQ(h[0], 1.0);
  EXPECT_EQ(h[1], 1.0);
  EXPECT_EQ(h[150], 1.0);
  // An edge at t_max with span a multiple of the width lands in bucket 199.
  s.span = 2000;
  h = edge_start_histogram(std::vector<EdgeTimeSpan>{{1990, 1990, true}}, s);
  EXPECT_EQ(h[199], 1.0);
}

TEST(TemporalRises, PeltFlatAndShort) {
  EXPECT_TRUE(pelt_change_points(std::vector<double>(200, 4.0), 3, kPeltPenalty).empty());
  EXPECT_TRUE(pelt_change_points(std::vector<double>{1, 50}, 3, kPeltPenalty).empty());
  std::vector<double> step(200, 1.0);
  for (std::size_t i = 120; i < 200; ++i) step[i] = 40.0 + (i % 3);
  for (std::size_t i = 0; i < 120; ++i) step[i] += (i % 2);
  auto const points = pelt_change_points(step, 3, kPeltPenalty);
  ASSERT_FALSE(points.empty());
  EXPECT_NE(std::find(points.begin(), points.end(), 120u), points.end());
}

TEST(TemporalRises, SteadyEdgeRateHasNoChangePoint) {
  // 8850 edges a millisecond apart: the buckets hold 44 or 45 edges, with
  // runs of three equal counts that a variance of 0 would reward.
  TemporalSlicing s;
  s.t_min = 0;
  s.span = 8849 * 1000;
  std::vector<EdgeTimeSpan> spans;
  for (std::int64_t i = 0; i < 8850; ++i) spans.push_back({i * 1000, i * 1000, true});
  auto const h = edge_start_histogram(spans, s);
  EXPECT_EQ(*std::min_element(h.begin(), h.end()), 44.0);
  EXPECT_EQ(*std::max_element(h.begin(), h.end()), 45.0);
  EXPECT_TRUE(temporal_change_points(spans, s).empty());
  // Steady sparse counts (0, 1 or 2 per bucket) neither.
  std::vector<double> sparse(200);
  for (std::size_t i = 0; i < 200; ++i) sparse[i] = static_cast<double>((i * 7 + i / 3) % 3);
  EXPECT_TRUE(pelt_change_points(sparse, 3, kPeltPenalty).empty());
  // A rate that doubles halfway is still found.
  std::vector<double> doubled(200);
  for (std::size_t i = 0; i < 200; ++i) doubled[i] = (i < 100 ? 44.0 : 88.0) + static_cast<double>(i % 2);
  EXPECT_EQ(pelt_change_points(doubled, 3, kPeltPenalty), (std::vector<std::uint64_t>{100}));
}

TEST(TemporalRises, PeltMatchesExhaustiveNumpyPeer) {
  if (!testing::python_module_available("numpy")) GTEST_SKIP() << "python3-numpy is missing";
  // Generated series: piecewise levels with noise, each solved by optimal
  // partitioning over every segmentation (no pruning) with the same cost.
  std::vector<std::vector<double>> series;
  std::uint64_t x = 12345;
  auto next = [&] {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    return static_cast<double>(x % 1000) / 100.0;
  };
  for (int k = 0; k < 5; ++k) {
    std::vector<double> s;
    std::size_t const n = 30 + 10 * k;
    for (std::size_t i = 0; i < n; ++i) s.push_back((i * (k + 2) / n) * 8.0 + next() * (k % 2 ? 1.0 : 3.0));
    series.push_back(s);
  }
  std::ostringstream script;
  script.precision(17);
  script << "import numpy as np\nbeta = " << kPeltPenalty << "\nm = 3\n"
         << "def cost(S1, S2, s, t):\n"
            "    l = t - s\n    mu = (S1[t] - S1[s]) / l\n    var = (S2[t] - S2[s]) / l - mu * mu\n"
            "    var = max(var, 0.0); v = max(var, mu, 1.0)\n"
            "    return l * np.log(2 * np.pi * v) + l * var / v\n"
            "for x in [";
  for (auto const& s : series) {
    script << "[";
    for (double v : s) script << v << ",";
    script << "],";
  }
  script << "]:\n"
            "    x = np.array(x, dtype=np.float64); n = len(x)\n"
            "    S1 = np.concatenate([[0.0], np.cumsum(x)]); S2 = np.concatenate([[0.0], np.cumsum(x * x)])\n"
            "    F = [np.inf] * (n + 1); F[0] = -beta; last = [0] * (n + 1)\n"
            "    for t in range(m, n + 1):\n"
            "        for s in range(0, t - m + 1):\n"
            "            if s != 0 and s < m: continue\n"
            "            c = F[s] + cost(S1, S2, s, t) + beta\n"
            "            if c < F[t]: F[t] = c; last[t] = s\n"
            "    pts = []; k = n\n"
            "    while True:\n"
            "        k = last[k]\n"
            "        if k == 0: break\n"
            "        pts.append(k)\n"
            "    print(' '.join(str(p) for p in reversed(pts)))\n";
  auto const out = testing::run_python_peer(script.str(), make_graph(1, {}), "pelt-peer");
  std::string expected;
  for (auto const& s : series) {
    auto const points = pelt_change_points(s, 3, kPeltPenalty);
    std::string line;
    for (auto p : points) line += (line.empty() ? "" : " ") + std::to_string(p);
    expected += line + "\n";
  }
  EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace orbel::analysis
