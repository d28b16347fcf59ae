// Lasso selection checked against shapely's point-in-polygon test, for random
// points that keep clear of the polygon's edges (where the even-odd rule and
// shapely's boundary rule may legitimately differ).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

#include <fmt/format.h>

#include "core/random.hpp"
#include "peer_run.hpp"
#include "render/spatial.hpp"

namespace orbel::render {
namespace {

// Projects p on the line through a and b and clamps the parameter t to the segment. For p (5, 4),
// a (0, 0), b (2, 0), t is 10 / 4 = 2.5, clamped to 1, so the nearest point is (2, 0) and the
// distance hypot(-3, -4) = 5.
double distance_to_segment(Point p, Point a, Point b) {
  double const dx = double(b[0]) - a[0], dy = double(b[1]) - a[1];
  double const len2 = dx * dx + dy * dy;
  // A segment of zero length would divide by zero; t = 0 measures the distance to a instead.
  double t = len2 > 0 ? ((double(p[0]) - a[0]) * dx + (double(p[1]) - a[1]) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(a[0] + t * dx - p[0], a[1] + t * dy - p[1]);
}

TEST(NodesInPolygonShapelyPeer, MatchesShapelyContains) {
  if (auto why = testing::python_module_missing("shapely"); !why.empty()) GTEST_SKIP() << why;
  core::Xoshiro256 rng(2024);
  for (int round = 0; round < 3; ++round) {
    // A star-shaped polygon (simple, concave) around (50, 50).
    std::vector<Point> polygon;
    int const corners = 7 + 4 * round;
    for (int k = 0; k < corners; ++k) {
      // The angle rises by less than half a turn per corner, so edges cannot cross whatever the
      // radii are.
      double const angle = 2 * std::numbers::pi * k / corners;
      double const radius = 15 + 30 * rng.unit();
      polygon.push_back({static_cast<float>(50 + radius * std::cos(angle)),
                         static_cast<float>(50 + radius * std::sin(angle))});
    }
    std::vector<Point> points;
    while (points.size() < 4000) {
      Point const p{static_cast<float>(100 * rng.unit()), static_cast<float>(100 * rng.unit())};
      // Starts above every distance possible here, so the first edge replaces it.
      double nearest = 1e9;
      for (std::size_t i = 0; i < polygon.size(); ++i)
        nearest = std::min(nearest, distance_to_segment(p, polygon[i], polygon[(i + 1) % polygon.size()]));
      if (nearest > 1e-3) points.push_back(p);
    }
    std::ostringstream input;
    // Input for the peer: one line with the polygon's corners, then one line per point. Its answer
    // is read by line number, so the points must go out in id order.
    input << "polygon";
    for (Point const& v : polygon) input << fmt::format(" {} {}", v[0], v[1]);
    input << "\n";
    for (Point const& p : points) input << fmt::format("{} {}\n", p[0], p[1]);
    auto out = testing::run_peer("/usr/bin/python3", "polygon_shapely.py", input.str());
    ASSERT_TRUE(out) << "the shapely peer failed";

    std::vector<std::uint32_t> want;
    std::istringstream lines(*out);
    std::string line;
    // `want` comes out ascending by id and is compared unsorted, so nodes_in_polygon must return
    // ascending ids too.
    for (std::uint32_t v = 0; std::getline(lines, line); ++v)
      if (line == "1") want.push_back(v);

    SpatialIndex const index = build_spatial_index(points, {}, {});
    auto const got = nodes_in_polygon(index, polygon, points);
    EXPECT_EQ(got, want) << "round " << round;
    // Keeps the comparison from passing on two empty or nearly empty lists.
    EXPECT_GT(want.size(), 200u);
  }
}

}  // namespace
}  // namespace orbel::render
