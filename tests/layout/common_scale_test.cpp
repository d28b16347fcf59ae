// Bringing components to one spacing: only a similarity of each drawing,
// and a drawn area per node by one rule whatever the shape.

#include "layout/common_scale.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orbel::layout {
namespace {

float dist(Point a, Point b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

// Shapes a layout draws (a path, a mesh, a star, a random tree), each
// with its edges, at a scale of its own and turned by an angle of its own.
struct Shape {
  std::string label;
  std::vector<Point> nodes;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
};

std::vector<Shape> drawn_shapes() {
  std::vector<Shape> out;
  auto turned = [](Shape s, float scale, float angle) {
    for (auto& p : s.nodes)
      p = {scale * (p[0] * std::cos(angle) - p[1] * std::sin(angle)) + 3.0f,
           scale * (p[0] * std::sin(angle) + p[1] * std::cos(angle)) - 2.0f};
    return s;
  };
  Shape path{"path of 40", {}, {}};
  for (std::uint32_t i = 0; i < 40; ++i) path.nodes.push_back({float(i), 0.3f * float(i % 2)});
  for (std::uint32_t i = 0; i + 1 < 40; ++i) path.edges.push_back({i, i + 1});
  Shape mesh{"mesh 12 x 5", {}, {}};
  for (std::uint32_t i = 0; i < 60; ++i) {
    mesh.nodes.push_back({float(i % 12), float(i / 12)});
    if (i % 12 != 11) mesh.edges.push_back({i, i + 1});
    if (i + 12 < 60) mesh.edges.push_back({i, i + 12});
  }
  Shape star{"star of 24", {{0, 0}}, {}};
  for (std::uint32_t i = 1; i <= 24; ++i) {
    float const a = 0.2618f * float(i);
    star.nodes.push_back({(1.0f + 0.1f * float(i % 3)) * std::cos(a), (1.0f + 0.1f * float(i % 3)) * std::sin(a)});
    star.edges.push_back({0, i});
  }
  Shape tree{"random tree of 80", {{0, 0}}, {}};
  std::uint64_t s = 11;
  for (std::uint32_t i = 1; i < 80; ++i) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    std::uint32_t const parent = std::uint32_t((s >> 33) % i);
    float const a = float((s >> 11) % 6283) / 1000.0f;
    tree.nodes.push_back({tree.nodes[parent][0] + std::cos(a), tree.nodes[parent][1] + std::sin(a)});
    tree.edges.push_back({parent, i});
  }
  float k = 0.05f, angle = 0.3f;
  for (auto const& base : {path, mesh, star, tree}) {
    out.push_back(turned(base, k, angle));
    k *= 7.0f, angle += 0.9f;
  }
  return out;
}

// The convex hull's area by brute force: for each node pair (i, j), a hull
// edge where every node lies on its left, the shoelace term of it.
double hull_area_oracle(std::vector<Point> const& p) {
  double twice = 0;
  for (std::size_t i = 0; i < p.size(); ++i)
    for (std::size_t j = 0; j < p.size(); ++j) {
      if (p[i] == p[j]) continue;
      bool edge = true;
      for (auto const& q : p) {
        double const c = (double(p[j][0]) - p[i][0]) * (double(q[1]) - p[i][1]) -
                         (double(p[j][1]) - p[i][1]) * (double(q[0]) - p[i][0]);
        if (c < 0 || (c == 0 && (std::min(p[i][0], p[j][0]) > q[0] || std::max(p[i][0], p[j][0]) < q[0] ||
                                 std::min(p[i][1], p[j][1]) > q[1] || std::max(p[i][1], p[j][1]) < q[1]))) {
          edge = false;
          break;
        }
      }
      if (edge) twice += double(p[i][0]) * p[j][1] - double(p[j][0]) * p[i][1];
    }
  return twice / 2;
}

// The spacing a hull of area A and perimeter P gives n nodes.
double spacing_of(double area, double perimeter, std::size_t n) {
  double const m = double(n) - std::numbers::pi / 4;
  return (perimeter / 2 + std::sqrt(perimeter * perimeter / 4 + 4 * m * area)) / (2 * m);
}

// The spacing follows the hull: a square of side L (hull area L², perimeter
// 4L) and a straight path (area 0, perimeter twice its length) give the
// root of the grown-hull equation, and so does every drawn shape against
// the brute-force hull (its perimeter found from the spacing). Scaling by k
// scales the spacing by k; turning leaves it.
TEST(HullSpacing, FollowsTheGrownHullOfTheDrawing) {
  std::vector<Point> square;
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 11; ++x) square.push_back({float(x), float(y)});
  EXPECT_NEAR(hull_spacing(square), spacing_of(100, 40, 121), 1e-9);
  std::vector<Point> path;
  for (int i = 0; i < 30; ++i) path.push_back({float(i), 0});
  EXPECT_NEAR(hull_spacing(path), spacing_of(0, 58, 30), 1e-9);
  for (auto const& shape : drawn_shapes()) {
    SCOPED_TRACE(shape.label);
    double const s = hull_spacing(shape.nodes);
    ASSERT_GT(s, 0);
    // With the oracle's area, s implies a perimeter between twice the
    // longer side of the box (a convex shape's least) and the box's own.
    double const area = hull_area_oracle(shape.nodes);
    double const m = double(shape.nodes.size()) - std::numbers::pi / 4;
    double const perimeter = 2 * (m * s * s - area) / s;
    auto const b = point_bounds(shape.nodes);
    double const w = double(b[2]) - b[0], h = double(b[3]) - b[1];
    EXPECT_GE(perimeter, 2 * std::max(w, h) * (1 - 1e-4));
    EXPECT_LE(perimeter, 2 * (w + h) * (1 + 1e-4));
    std::vector<Point> scaled = shape.nodes;
    for (auto& q : scaled) q = {3 * q[0] - 7, 3 * q[1] + 1};
    EXPECT_NEAR(hull_spacing(scaled), 3 * s, 1e-4 * s);
    std::vector<Point> turned = shape.nodes;
    EXPECT_TRUE(lay_flat(turned));
    EXPECT_NEAR(hull_spacing(turned), s, 1e-4 * s);
  }
}

// Every drawn shape, at whatever scale and turn it came, ends at the common
// spacing with its drawing kept: every distance scaled by one factor, laid
// along x when asked. A few nodes flung far out stay where the scaling puts
// them, as the rest do.
TEST(FitToSpacing, EveryShapeEndsAtTheSpacingAsASimilarity) {
  double const target = 2.5;
  for (auto const& base : drawn_shapes()) {
    for (bool flung : {false, true}) {
      Shape shape = base;
      if (flung)
        for (std::size_t i = 2; i < shape.nodes.size(); i += 23)
          shape.nodes[i] = {50.0f * shape.nodes[i][0] + 1e-3f * float(i), 50.0f * shape.nodes[i][1]};
      for (bool flat : {false, true}) {
        SCOPED_TRACE(shape.label + (flung ? ", with flung nodes" : "") + (flat ? ", laid flat" : ""));
        std::vector<Point> p = shape.nodes;
        double const k = target / hull_spacing(p);
        EXPECT_TRUE(fit_to_spacing(p, target, flat));
        EXPECT_NEAR(hull_spacing(p), target, 1e-4 * target);
        double reach = 0;
        for (auto const& q : shape.nodes) reach = std::max(reach, double(dist(q, shape.nodes[0])));
        for (std::size_t i = 0; i < p.size(); ++i)
          for (std::size_t j = i + 1; j < p.size(); ++j)
            ASSERT_NEAR(dist(p[i], p[j]), k * dist(shape.nodes[i], shape.nodes[j]), 1e-5 * k * reach) << i << " " << j;
        if (flat) {
          double sxx = 0, syy = 0, mx = 0, my = 0;
          for (auto const& q : p) mx += q[0] / double(p.size()), my += q[1] / double(p.size());
          for (auto const& q : p) sxx += (q[0] - mx) * (q[0] - mx), syy += (q[1] - my) * (q[1] - my);
          EXPECT_GE(sxx, syy);
        }
        // At the spacing already, with no turn asked: not a bit moves.
        std::vector<Point> again = p;
        EXPECT_FALSE(fit_to_spacing(again, hull_spacing(again), false));
        EXPECT_EQ(again, p);
      }
    }
  }
}

TEST(FitToSpacing, DegenerateInputsKeepTheirPlaces) {
  float const nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(median_edge_length({}), 0.0);
  EXPECT_EQ(median_edge_length({nan, 3.0f, HUGE_VALF, 1.0f, 2.0f}), 2.0);
  std::vector<Point> const three{{0, 0}, {1, 0}, {0, 1}};
  for (double spacing : {0.0, -1.0, double(nan), HUGE_VAL}) {
    std::vector<Point> p = three;
    EXPECT_FALSE(fit_to_spacing(p, spacing, false)) << spacing;
    EXPECT_EQ(p, three);
  }
  struct Case {
    char const* label;
    std::vector<Point> nodes;
  };
  Case const cases[] = {{"none", {}},
                        {"one node", {{4, 5}}},
                        {"all on one spot", {{1, 1}, {1, 1}, {1, 1}}},
                        {"a coordinate not finite", {{0, 0}, {1, nan}, {2, 2}}}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(hull_spacing(c.nodes), 0.0);
    std::vector<Point> p = c.nodes;
    EXPECT_FALSE(fit_to_spacing(p, 2.0, false));
    ASSERT_EQ(p.size(), c.nodes.size());
    for (std::size_t i = 0; i < p.size(); ++i) EXPECT_EQ(std::memcmp(&p[i], &c.nodes[i], sizeof(Point)), 0);
  }
}

}  // namespace
}  // namespace orbel::layout
