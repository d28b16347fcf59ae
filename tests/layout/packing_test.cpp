// Packing of component discs: rings around the largest, rows for the small.

#include "layout/packing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <span>

#include <gtest/gtest.h>

namespace orbel::layout {
namespace {

float dist(Point a, Point b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

TEST(PackComponents, WorkedCases) {
  EXPECT_EQ(pack_components(std::vector<float>{3.0f}, 1.0f, 2.5f), (std::vector<Point>{{0, 0}}));
  EXPECT_TRUE(pack_components(std::vector<float>{}, 1.0f, 2.5f).empty());

  // A second component of radius 1 goes to the rows: x = 4 + 1 + 1.5, y centred.
  auto two = pack_components(std::vector<float>{1.0f, 1.0f}, 1.0f, 2.5f);
  EXPECT_EQ(two[0], (Point{0, 0}));
  EXPECT_FLOAT_EQ(two[1][0], 6.5f);
  EXPECT_FLOAT_EQ(two[1][1], 0.0f);
}

TEST(PackComponents, ThresholdDecidesRingOrRow) {
  // 2.5 exactly is a row member (placed right of the block), just above is on a ring.
  auto row = pack_components(std::vector<float>{10.0f, 2.5f}, 1.0f, 2.5f);
  EXPECT_FLOAT_EQ(row[1][0], 4.0f + 10.0f + 3.0f);
  auto ring = pack_components(std::vector<float>{10.0f, 2.5001f}, 1.0f, 2.5f);
  EXPECT_NEAR(dist(ring[1], {0, 0}), 10.0f + 1.0f + 2.5001f, 1e-4);
  // Component 0 rings (at the origin) whatever its radius.
  auto small = pack_components(std::vector<float>{0.5f, 0.5f}, 1.0f, 2.5f);
  EXPECT_EQ(small[0], (Point{0, 0}));
}

TEST(RingLayout, FirstRingTakesWhatFitsItsCircumference) {
  // Radius 10 and ring members of radius 3: ring radius 14, circumference
  // 87.96 fits 12 members of width 7; the 13th starts the next ring.
  std::vector<float> radii(15, 3.0f);
  radii[0] = 10.0f;
  auto r = ring_layout(radii, 1.0f);
  for (int i = 1; i <= 12; ++i) EXPECT_NEAR(dist(r.centres[i], {0, 0}), 14.0f, 1e-4) << i;
  float const second = 14.0f + 3.0f + 1.0f + 3.0f;
  for (int i = 13; i < 15; ++i) EXPECT_NEAR(dist(r.centres[i], {0, 0}), second, 1e-4) << i;
  // Neighbours on a ring do not overlap.
  for (int i = 1; i < 12; ++i) EXPECT_GE(dist(r.centres[i], r.centres[i + 1]), 6.0f);
}

TEST(PackComponents, RowsWrapAndNoDiscsOverlap) {
  std::vector<float> radii{6.0f, 4.0f, 3.0f};
  for (int i = 0; i < 40; ++i) radii.push_back(0.5f + 0.05f * static_cast<float>(i % 7));
  radii.push_back(2.5f);  // a wide row member after narrow ones
  auto p = pack_components(radii, 1.0f, 2.5f);
  for (std::size_t a = 0; a < radii.size(); ++a)
    for (std::size_t b = a + 1; b < radii.size(); ++b)
      EXPECT_GE(dist(p[a], p[b]) + 1e-4f, radii[a] + radii[b]) << a << " " << b;
  // Several rows were used, centred on y = 0.
  float lo = 1e9f, hi = -1e9f;
  for (std::size_t i = 3; i < radii.size(); ++i) {
    lo = std::min(lo, p[i][1] - radii[i] - 0.5f);
    hi = std::max(hi, p[i][1] + radii[i] + 0.5f);
  }
  EXPECT_GT(hi - lo, 6.0f);
  EXPECT_NEAR(lo + hi, 0.0f, 1e-3);
}

TEST(PackComponents, NanRadiusStaysAtTheOrigin) {
  float const nan = std::numeric_limits<float>::quiet_NaN();
  auto p = pack_components(std::vector<float>{2.0f, nan, 1.0f}, 1.0f, 2.5f);
  EXPECT_EQ(p[1], (Point{0, 0}));
  EXPECT_FLOAT_EQ(p[2][0], 4.0f + 2.0f + 1.5f);
}

TEST(PackComponents, RowLengthSetsTheBlockShape) {
  // 36 unit discs (width 3 with the gap): a square block is 6 wide; rows of
  // length 9 hold 3 each, so the block is 12 rows tall.
  std::vector<float> radii(37, 1.0f);
  radii[0] = 0.5f;
  auto width_height = [&](std::vector<Point> const& p) {
    float lo = HUGE_VALF, hi = -HUGE_VALF, left = HUGE_VALF, right = -HUGE_VALF;
    for (std::size_t i = 1; i < p.size(); ++i) {
      lo = std::min(lo, p[i][1]), hi = std::max(hi, p[i][1]);
      left = std::min(left, p[i][0]), right = std::max(right, p[i][0]);
    }
    return std::pair{(right - left) / 3.0f + 1.0f, (hi - lo) / 3.0f + 1.0f};
  };
  EXPECT_EQ(width_height(pack_components(radii, 1.0f, 2.5f)), (std::pair{6.0f, 6.0f}));
  EXPECT_EQ(width_height(pack_components(radii, 1.0f, 2.5f, 9.0f)), (std::pair{3.0f, 12.0f}));
}

float closest_pair(std::span<Point const> p) {
  float closest = HUGE_VALF;
  for (std::size_t i = 0; i < p.size(); ++i)
    for (std::size_t j = i + 1; j < p.size(); ++j) closest = std::min(closest, dist(p[i], p[j]));
  return closest;
}

// Close nodes are moved apart, never the component scaled: nodes with no
// neighbour within a unit keep their place, and the component grows by no
// more than its crowd needs, however close its closest pair was.
TEST(SeparateCloseNodes, CloseNodesEndOneUnitApartWithoutScaling) {
  auto at_one_spot = [](std::size_t n, Point p) { return std::vector<Point>(n, p); };
  std::vector<Point> near_clique{{3, 0}, {0, 3}, {-3, 0}, {0, -3}};  // a hub, a triangle, a leaf ...
  for (int k = 0; k < 5; ++k) near_clique.push_back({1e-4f * float(k), -2e-4f * float(k)});  // ... and five twins
  std::vector<Point> grid;  // 5 × 5 nodes 0.1 apart
  for (int i = 0; i < 25; ++i) grid.push_back({0.1f * float(i % 5), 0.1f * float(i / 5)});
  // A component of 600 nodes two units apart, with a twin on every 37th:
  // too large to grow, its twins are parted where they are.
  std::vector<Point> spread;
  std::vector<std::size_t> untouched;
  for (int i = 0; i < 600; ++i) spread.push_back({2.0f * float(i % 30), 2.0f * float(i / 30)});
  for (std::size_t i = 0; i < 600; ++i)
    if (i % 37 == 0) spread.push_back(spread[i]);
    else untouched.push_back(i);
  struct Case {
    char const* label;
    std::vector<Point> nodes;
    bool moved;
    std::vector<std::size_t> kept;  // nodes that must not move
    bool apart = true;              // whether the nodes end a unit apart (else a twentieth)
  };
  // 5,000 nodes half a unit apart: too large to be drawn a disc apart
  // beside a giant; they stay as laid out, but for twins on one spot, which
  // are parted a little.
  std::vector<Point> crowd, crowd_twins;
  std::vector<std::size_t> all_of_crowd, crowd_untouched;
  for (int i = 0; i < 5000; ++i) crowd.push_back({0.5f * float(i % 71), 0.5f * float(i / 71)});
  for (std::size_t i = 0; i < crowd.size(); ++i) all_of_crowd.push_back(i);
  crowd_twins = crowd;
  for (std::size_t i = 0; i < crowd.size(); ++i)
    if (i % 101 == 0) crowd_twins.push_back(crowd[i]);
    else crowd_untouched.push_back(i);
  Case const cases[] = {
      {"pair 0.25 apart beside a far node", {{-0.125f, 0}, {0.125f, 0}, {10, 0}}, true, {2}},
      {"pair 1e-6 apart", {{0, 0}, {1e-6f, 0}, {0, 5}}, true, {2}},
      {"already apart", {{-1, 0}, {1, 0}, {0, 3}}, false, {0, 1, 2}},
      {"one node", {{0, 0}}, false, {0}},
      {"coincident pair and a close third", {{0, 0}, {0, 0}, {0.5f, 0}}, true, {}},
      {"five near-coincident twins among spread nodes", near_clique, true, {0, 1, 2, 3}},
      {"25 nodes 0.1 apart", grid, true, {}},
      {"12 nodes at one spot", at_one_spot(12, {1, 1}), true, {}},
      {"400 nodes at one spot (the lattice)", at_one_spot(400, {-2, 3}), true, {}},
      {"600 nodes two apart with 17 twins", spread, true, untouched},
      {"5,000 nodes half a unit apart", crowd, false, all_of_crowd, false},
      {"5,000 nodes half a unit apart with 50 twins", crowd_twins, true, crowd_untouched, false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Point> p = c.nodes;
    EXPECT_EQ(separate_close_nodes(p), c.moved);
    if (p.size() > 1) {
      EXPECT_GE(closest_pair(p), c.apart ? 1.0f : 0.049f);
    }
    for (auto i : c.kept) EXPECT_EQ(p[i], c.nodes[i]) << i;
    // Bounded by the node count: grown to a reach of at most √n, and n
    // unit discs fit in a disc of radius √n around that.
    Point centre{0, 0};
    float reach = 0;
    for (auto const& q : c.nodes) centre = {centre[0] + q[0] / float(c.nodes.size()), centre[1] + q[1] / float(c.nodes.size())};
    for (auto const& q : c.nodes) reach = std::max(reach, dist(q, centre));
    float const root = std::sqrt(float(c.nodes.size()));
    for (auto const& q : p) EXPECT_LE(dist(q, centre), std::max(reach, root) + root + 1.0f);
    // The same input gives the same output.
    std::vector<Point> again = c.nodes;
    separate_close_nodes(again);
    EXPECT_EQ(again, p);
  }
}

TEST(GiantAreaShare, TheGiantsNodeShareUpToThreeQuarters) {
  EXPECT_DOUBLE_EQ(giant_area_share(0.26), 0.26);
  EXPECT_DOUBLE_EQ(giant_area_share(0.989), 0.75);
  EXPECT_DOUBLE_EQ(giant_area_share(0.0), 0.0);
  EXPECT_DOUBLE_EQ(giant_area_share(std::nan("")), 0.0);
}

using Box = std::array<float, 4>;

Box packed_bounds(ReadablePacking const& p, std::span<Box const> boxes) {
  Box b{HUGE_VALF, HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
  for (std::size_t c = 0; c < boxes.size(); ++c) {
    float const g = p.magnification[c];
    b = {std::min(b[0], p.offsets[c][0] + g * boxes[c][0]), std::min(b[1], p.offsets[c][1] + g * boxes[c][1]),
         std::max(b[2], p.offsets[c][0] + g * boxes[c][2]), std::max(b[3], p.offsets[c][1] + g * boxes[c][3])};
  }
  return b;
}

// Pixels per unit of component c in the reference view of a packing.
double unit_px(ReadablePacking const& p, std::span<Box const> boxes, std::size_t c) {
  return reference_zoom(packed_bounds(p, boxes), ReferenceView{}) * p.magnification[c];
}

TEST(PackComponentsReadable, MagnifiesSmallComponentsBesideAWideGiant) {
  struct Case {
    char const* label;
    float giant;          // radius of component 0 (its box is the square around its disc)
    std::size_t pairs;    // two-node components: radius 1, nodes at (±0.5, 0)
    bool magnified;
  };
  // Beside the narrow giant the pairs already take more than its share
  // leaves, so they are not magnified (they shrink a little instead).
  for (auto c : {Case{"narrow giant", 20.0f, 69, false},
                 Case{"wide giant", 600.0f, 69, true},
                 Case{"very wide giant", 5000.0f, 300, true},
                 // The pairs themselves fill the view: magnifying gains nothing.
                 Case{"pairs only", 1.0f, 200000, false}}) {
    SCOPED_TRACE(c.label);
    std::vector<float> radii{c.giant};
    std::vector<Box> boxes{Box{-c.giant + 0.5f, -c.giant + 0.5f, c.giant - 0.5f, c.giant - 0.5f}};
    // The giant holds about one node per unit of area.
    std::vector<std::uint64_t> nodes{static_cast<std::uint64_t>(3.14f * c.giant * c.giant)};
    radii.resize(c.pairs + 1, 1.0f);
    boxes.resize(c.pairs + 1, Box{-0.5f, 0.0f, 0.5f, 0.0f});
    nodes.resize(c.pairs + 1, 2);
    auto p = pack_components_readable(radii, boxes, nodes, 1.0f, 2.5f);
    ASSERT_EQ(p.offsets.size(), radii.size());
    ASSERT_EQ(p.magnification.size(), radii.size());
    EXPECT_EQ(p.magnification[0], 1.0f);
    EXPECT_EQ(p.offsets[0], (Point{0, 0}));
    float const g = p.magnification[1];
    EXPECT_EQ(std::count(p.magnification.begin() + 1, p.magnification.end(), g), std::ptrdiff_t(c.pairs));
    EXPECT_EQ(g > 1.0f, c.magnified) << g;
    if (c.magnified) {
      // One unit of a pair is at least a node disc wide, and no more than needed.
      EXPECT_GE(unit_px(p, boxes, 1), ReferenceView{}.node_px);
      EXPECT_LT(unit_px(p, boxes, 1), ReferenceView{}.node_px * 1.2);
    }
    // The giant keeps its own scale, clear of every magnified pair, and the pairs' discs do not overlap.
    for (std::size_t i = 1; i < radii.size(); ++i) {
      EXPECT_GE(dist(p.offsets[i], p.offsets[0]) + 1e-3f, c.giant + g * radii[i]) << i;
      for (std::size_t j = i + 1; j < std::min<std::size_t>(radii.size(), 80); ++j)
        EXPECT_GE(dist(p.offsets[i], p.offsets[j]) * (1 + 1e-5f), g * (radii[i] + radii[j])) << i << " " << j;
    }
  }
}

// Components too large for the rows, on rings around the giant, can take
// most of the box; the giant still keeps its share, and no two components'
// discs overlap at the size they are drawn.
TEST(PackComponentsReadable, GiantKeepsItsShareAmongLargeComponents) {
  struct Case {
    char const* label;
    float giant;           // radius of component 0
    float box_height;      // of component 0's box (a thin giant: far less than its width)
    std::size_t count;     // other components
    float radius;          // theirs, above the row threshold
  };
  for (auto const& c : {Case{"forty medium components around a round giant", 30.0f, 59.0f, 40, 6.0f},
                        Case{"medium components around a thin giant", 50.0f, 6.0f, 25, 4.0f},
                        Case{"a few large and many small ones", 40.0f, 79.0f, 300, 0.0f}}) {
    SCOPED_TRACE(c.label);
    std::vector<float> radii{c.giant};
    float const half_w = c.giant - 0.5f, half_h = c.box_height / 2.0f;
    std::vector<Box> boxes{Box{-half_w, -half_h, half_w, half_h}};
    std::vector<std::uint64_t> nodes{static_cast<std::uint64_t>(4.0f * half_w * half_h)};
    for (std::size_t i = 0; i < c.count; ++i) {
      // The third case: ten components of radius 8, the rest pairs.
      float const r = c.radius > 0 ? c.radius : (i < 10 ? 8.0f : 1.0f);
      radii.push_back(r);
      boxes.push_back(Box{-(r - 0.5f), -(r - 0.5f), r - 0.5f, r - 0.5f});
      nodes.push_back(static_cast<std::uint64_t>(3.0f * r * r));
    }
    std::uint64_t total = 0;
    for (auto n : nodes) total += n;
    auto p = pack_components_readable(radii, boxes, nodes, 1.0f, 2.5f);
    Box const all = packed_bounds(p, boxes);
    double const area = (double(all[2]) - all[0]) * (double(all[3]) - all[1]);
    double const giant = (2.0 * half_w + 3.0) * (2.0 * half_h + 3.0);  // with the margin of a row cell
    EXPECT_GE(giant / area, giant_area_share(double(nodes[0]) / double(total)) * (1 - 1e-6));
    EXPECT_EQ(p.magnification[0], 1.0f);
    for (std::size_t i = 1; i < radii.size(); ++i) {
      EXPECT_GE(dist(p.offsets[i], p.offsets[0]) * (1 + 1e-5f), c.giant + p.magnification[i] * radii[i])
          << i;
      for (std::size_t j = i + 1; j < radii.size(); ++j)
        EXPECT_GE(dist(p.offsets[i], p.offsets[j]) * (1 + 1e-5f),
                  p.magnification[i] * radii[i] + p.magnification[j] * radii[j])
            << i << " " << j;
    }
  }
}

// A giant of 100,000 nodes (a disc of one unit of area per node) beside
// small components of two to four nodes and isolated nodes, fitted into the
// reference view. The giant's box (with the margin of a row cell) keeps at
// least its share; nodes of different components and of one small
// component are at least u = (row magnification) × (pixels per unit) apart,
// and u is a node disc wherever the share leaves the room. Where it does
// not, the rows shrank no further than the share asks.
TEST(PackComponentsReadable, GiantKeepsItsShareBesideThousandsOfSmallComponents) {
  struct Case {
    char const* label;
    std::size_t small, isolated;
    bool room;  // the small ones fit at a readable size
    std::uint64_t giant = 100000;
    bool clear_of_disc = true;  // kept out of the giant's disc, not only its box, where there is room
  };
  // A giant whose share binds beside as many small ones as fit only with
  // the room above and below it too.
  for (auto const& c : {Case{"a hundred beside the giant", 100, 400, true},
                        Case{"5,000 small ones and 20,000 isolated nodes", 5000, 20000, false},
                        Case{"a giant of 70 % beside 500 small ones and 700 isolated nodes", 500, 700, true, 5000, false}}) {
    SCOPED_TRACE(c.label);
    std::uint64_t const kGiant = c.giant;
    float const rho = std::sqrt(float(kGiant) / 3.14159265f) + 0.5f;
    float const half = (rho - 0.5f) / std::sqrt(2.0f);  // a square inside the giant's disc
    std::vector<std::vector<Point>> shapes;  // node positions of each small component, centred
    std::vector<float> radii{rho};
    std::vector<Box> boxes{Box{-half, -half, half, half}};
    std::vector<std::uint64_t> nodes{kGiant};
    std::uint64_t total = kGiant;
    for (std::size_t i = 0; i < c.small + c.isolated; ++i) {
      std::vector<Point> s;
      if (i >= c.small) s = {{0, 0}};
      else if (i % 3 == 0) s = {{-0.35f, 0}, {0.35f, 0}};                          // a pair closer than a unit
      else if (i % 3 == 1) s = {{0, 0}, {0.6f, 0}, {0.3f, 0.52f}};                 // a small triangle
      else s = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};                               // a square of side 2
      separate_close_nodes(s);
      float r = 0;
      for (auto const& q : s) r = std::max(r, std::hypot(q[0], q[1]));
      radii.push_back(r + 0.5f);
      boxes.push_back(point_bounds(s));
      nodes.push_back(s.size());
      total += s.size();
      shapes.push_back(std::move(s));
    }
    auto p = pack_components_readable(radii, boxes, nodes, 1.0f, 2.5f);
    ASSERT_EQ(p.offsets.size(), radii.size());
    Box const all = packed_bounds(p, boxes);
    double const zoom = reference_zoom(all, ReferenceView{});
    double const u = zoom * p.magnification[1];

    double const wanted = giant_area_share(double(kGiant) / double(total));
    auto share = [&](float margin) {
      return (2.0 * half + 2.0 * margin) * (2.0 * half + 2.0 * margin) /
             ((double(all[2]) - all[0]) * (double(all[3]) - all[1]));
    };
    EXPECT_GE(share(1.0f), wanted);
    EXPECT_GE(share(0.0f), wanted - 0.02) << "the margin is a small part of a large giant";
    if (c.room) {
      EXPECT_GE(u, ReferenceView{}.node_px);
    } else {
      EXPECT_LT(u, ReferenceView{}.node_px);
      EXPECT_LT(share(1.0f), wanted + 0.03) << "the rows shrank no more than the share asks";
    }

    // Every small component's nodes in pixels; the closest pair through a grid of cells u wide.
    std::vector<std::pair<Point, std::size_t>> pts;
    for (std::size_t k = 0; k < shapes.size(); ++k) {
      float const g = p.magnification[k + 1];
      for (auto const& q : shapes[k])
        pts.push_back({Point{float((p.offsets[k + 1][0] + g * q[0]) * zoom), float((p.offsets[k + 1][1] + g * q[1]) * zoom)},
                       k});
    }
    double const cell = u;
    std::map<std::pair<long, long>, std::vector<std::size_t>> grid;
    for (std::size_t i = 0; i < pts.size(); ++i)
      grid[{long(std::floor(pts[i].first[0] / cell)), long(std::floor(pts[i].first[1] / cell))}].push_back(i);
    double closest = HUGE_VAL;
    for (auto const& [key, members] : grid)
      for (long dx = -1; dx <= 1; ++dx)
        for (long dy = -1; dy <= 1; ++dy) {
          auto it = grid.find({key.first + dx, key.second + dy});
          if (it == grid.end()) continue;
          for (auto i : members)
            for (auto j : it->second)
              if (i < j) closest = std::min(closest, double(dist(pts[i].first, pts[j].first)));
        }
    EXPECT_GE(closest, u * (1 - 1e-3)) << "closest small-component nodes, in pixels";
    // Clear of the giant's nodes (its box) by the pitch of the small ones;
    // where they have room they stay out of its disc too, while isolated
    // nodes short of room may fill the corners the disc leaves beside its box.
    double nearest = HUGE_VAL, box_gap = HUGE_VAL;
    for (auto const& [q, k] : pts) {
      nearest = std::min(nearest, std::hypot(q[0], q[1]) / zoom);
      double const ox = std::max(0.0, std::abs(q[0] / zoom) - half), oy = std::max(0.0, std::abs(q[1] / zoom) - half);
      box_gap = std::min(box_gap, std::hypot(ox, oy) * zoom);
    }
    if (c.room && c.clear_of_disc) {
      EXPECT_GE(nearest, rho - 0.5 + p.magnification[1]);
    }
    EXPECT_GE(box_gap, u * (1 - 1e-3)) << "px between the giant's box and the nearest small node";
  }
}

// A walk over giants, small components and isolated nodes of every
// proportion: whichever search the packing ends in, it returns one finite
// centre and one magnification per component.
TEST(PackComponentsReadable, EveryMixGivesOneFiniteCentrePerComponent) {
  for (std::uint64_t giant : {2000u, 30000u, 300000u})
    for (std::size_t pairs : {0u, 40u, 2000u, 15000u})
      for (std::size_t isolated : {0u, 30u, 700u, 6000u}) {
        SCOPED_TRACE(::testing::Message() << giant << " + " << pairs << " pairs + " << isolated << " isolated");
        float const rho = std::sqrt(float(giant) / 3.14159265f) + 0.5f;
        float const half = (rho - 0.5f) / std::sqrt(2.0f);
        std::vector<float> radii{rho};
        std::vector<Box> boxes{Box{-half, -half, half, half}};
        std::vector<std::uint64_t> nodes{giant};
        radii.resize(1 + pairs, 1.0f);
        boxes.resize(1 + pairs, Box{-0.5f, 0.0f, 0.5f, 0.0f});
        nodes.resize(1 + pairs, 2);
        radii.resize(1 + pairs + isolated, 0.5f);
        boxes.resize(1 + pairs + isolated, Box{0, 0, 0, 0});
        nodes.resize(1 + pairs + isolated, 1);
        auto p = pack_components_readable(radii, boxes, nodes, 1.0f, 2.5f);
        ASSERT_EQ(p.offsets.size(), radii.size());
        ASSERT_EQ(p.magnification.size(), radii.size());
        for (std::size_t c = 0; c < radii.size(); ++c)
          ASSERT_TRUE(std::isfinite(p.offsets[c][0]) && std::isfinite(p.offsets[c][1]) &&
                      std::isfinite(p.magnification[c]))
              << c;
      }
}

TEST(PackComponentsReadable, DegenerateInputs) {
  EXPECT_TRUE(pack_components_readable({}, {}, {}, 1.0f, 2.5f).offsets.empty());
  std::vector<float> one{3.0f};
  std::vector<Box> box{Box{-2.5f, -2.5f, 2.5f, 2.5f}};
  std::vector<std::uint64_t> n1{30};
  auto lone = pack_components_readable(one, box, n1, 1.0f, 2.5f);
  EXPECT_EQ(lone.offsets, (std::vector<Point>{{0, 0}}));
  EXPECT_EQ(lone.magnification, (std::vector<float>{1.0f}));
  // Components whose boxes are unknown (no finite position) do not widen the view.
  float const nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> radii{nan, 1.0f, 1.0f};
  std::vector<Box> boxes(3, Box{nan, nan, nan, nan});
  std::vector<std::uint64_t> nodes{5, 2, 2};
  auto p = pack_components_readable(radii, boxes, nodes, 1.0f, 2.5f);
  EXPECT_EQ(p.magnification, (std::vector<float>(3, 1.0f)));
  EXPECT_EQ(p.offsets, pack_components(radii, 1.0f, 2.5f));
  // Node counts that are all zero ask no share.
  std::vector<float> pair{10.0f, 1.0f};
  std::vector<Box> pair_boxes{Box{-9.5f, -9.5f, 9.5f, 9.5f}, Box{-0.5f, 0, 0.5f, 0}};
  std::vector<std::uint64_t> zeros{0, 0};
  auto z = pack_components_readable(pair, pair_boxes, zeros, 1.0f, 2.5f);
  EXPECT_EQ(z.magnification[1], 1.0f);
}

}  // namespace
}  // namespace orbel::layout
