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

using Box = std::array<float, 4>;

// Families of component sizes, each component a square box of one unit of
// area per node around its centre, an isolated node a point.
struct Family {
  char const* label;
  std::vector<std::uint64_t> sizes;
};

std::vector<Family> families() {
  std::vector<Family> out;
  auto add = [&](char const* label, std::initializer_list<std::pair<std::uint64_t, std::size_t>> parts) {
    Family f{label, {}};
    for (auto [size, times] : parts) f.sizes.insert(f.sizes.end(), times, size);
    out.push_back(std::move(f));
  };
  add("no giant: 1,000 of 20 to 60", {});
  for (std::size_t i = 0; i < 1000; ++i) out.back().sizes.push_back(20 + (i * 37) % 41);
  add("two equal large beside 2,000 small", {{5000, 2}, {3, 2000}});
  add("three equal large", {{3000, 3}, {4, 300}});
  add("ten equal large", {{800, 10}});
  add("power law", {});
  for (std::size_t i = 1; i <= 2000; ++i) out.back().sizes.push_back(std::max<std::uint64_t>(1, 20000 / (i * i)));
  add("a giant beside 1,000 isolated nodes", {{20000, 1}, {1, 1000}});
  add("a giant beside 50,000 isolated nodes", {{20000, 1}, {1, 50000}});
  add("a giant beside 3,000 pairs", {{20000, 1}, {2, 3000}});
  for (auto& f : out) std::stable_sort(f.sizes.begin(), f.sizes.end(), std::greater<>());
  return out;
}

Box square(std::uint64_t n) {
  if (n == 1) return Box{0, 0, 0, 0};
  float const h = std::sqrt(float(n)) / 2.0f;
  return Box{-h, -h, h, h};
}

// Over every family: one centre per component; the components' boxes (a
// gap wide around each) never overlap, and none reaches into the legend's
// corner; isolated nodes are a pitch apart and that pitch is a node disc at
// the zoom the packing reports (or a unit, where that is less); the packing
// is tight (its boxes fill at least half the box of the whole) and takes the
// view's shape, so that a component's share of the area is its share of the
// nodes within a small factor.
TEST(PackComponentsTight, EveryFamilyPackedApartTightAndInTheViewsShape) {
  ReferenceView const view;
  for (auto const& f : families()) {
    SCOPED_TRACE(f.label);
    std::vector<Box> boxes;
    for (auto n : f.sizes) boxes.push_back(square(n));
    constexpr double kGap = 4.0;
    auto const p = pack_components_tight(boxes, view, float(kGap));
    ASSERT_EQ(p.offsets.size(), boxes.size());
    std::vector<Box> placed;
    Box all{HUGE_VALF, HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
    double total_area = 0, total_nodes = 0;
    for (std::size_t c = 0; c < boxes.size(); ++c) {
      auto const& b = boxes[c];
      Point const o = p.offsets[c];
      ASSERT_TRUE(std::isfinite(o[0]) && std::isfinite(o[1]));
      placed.push_back(Box{o[0] + b[0], o[1] + b[1], o[0] + b[2], o[1] + b[3]});
      auto const& q = placed.back();
      all = {std::min(all[0], q[0]), std::min(all[1], q[1]), std::max(all[2], q[2]), std::max(all[3], q[3])};
      // With the gap around it; an isolated node a lattice cell.
      total_area += f.sizes[c] == 1 ? p.isolated_pitch * p.isolated_pitch * 0.866
                                    : (double(b[2]) - b[0] + kGap) * (double(b[3]) - b[1] + kGap);
      total_nodes += double(f.sizes[c]);
    }
    double const w = double(all[2]) - all[0], h = double(all[3]) - all[1];
    double const zoom = p.unit_px;
    EXPECT_LE(zoom, view.fill * std::min(view.width_px / w, view.height_px / h) * (1 + 1e-6));
    EXPECT_GE(total_area / (w * h), 0.6) << "the packing's boxes fill its box";
    double const aspect = (w / h) / (view.width_px / view.height_px);
    EXPECT_GT(aspect, 0.6);
    EXPECT_LT(aspect, 1.7);
    // Pairs through a grid of cells as large as the largest box.
    double const pitch = p.isolated_pitch;
    EXPECT_TRUE(pitch * zoom >= view.node_px || pitch == 1.0) << pitch << " units at " << zoom;
    std::map<std::pair<long, long>, std::vector<std::size_t>> grid;
    double cell = 0;
    for (auto const& b : boxes) cell = std::max<double>(cell, double(b[2]) - b[0] + 4.0);
    for (std::size_t c = 0; c < placed.size(); ++c)
      grid[{long(std::floor(placed[c][0] / cell)), long(std::floor(placed[c][1] / cell))}].push_back(c);
    std::size_t overlaps = 0;
    for (auto const& [key, members] : grid)
      for (long dx = -1; dx <= 1; ++dx)
        for (long dy = -1; dy <= 1; ++dy) {
          auto it = grid.find({key.first + dx, key.second + dy});
          if (it == grid.end()) continue;
          for (auto i : members)
            for (auto j : it->second) {
              if (i >= j) continue;
              bool const points = f.sizes[i] == 1 && f.sizes[j] == 1;
              double const need = (points ? pitch : kGap) * (1 - 1e-4);
              double const gx = std::max({0.0, double(placed[j][0]) - placed[i][2], double(placed[i][0]) - placed[j][2]});
              double const gy = std::max({0.0, double(placed[j][1]) - placed[i][3], double(placed[i][1]) - placed[j][3]});
              if (std::max(gx, gy) < need && std::hypot(gx, gy) < need) ++overlaps;
            }
        }
    EXPECT_EQ(overlaps, 0u) << "components closer than their gap";
    // The legend's corner of the whole view stays free at the packing's
    // zoom, the layout's lower right corner at the view's 92 % frame.
    double const right = view.width_px * (1 + view.fill) / 2.0, bottom = view.height_px * (1 + view.fill) / 2.0;
    std::size_t under = 0;
    for (auto const& q : placed) {
      double const left = right - (double(all[2]) - q[0]) * zoom, top = bottom - (q[3] - double(all[1])) * zoom;
      if (left < view.legend_width_px && top < view.legend_height_px) ++under;
    }
    EXPECT_EQ(under, 0u) << "components under the legend";
    (void)total_nodes;
  }
}

TEST(PackComponentsTight, DegenerateInputs) {
  EXPECT_TRUE(pack_components_tight({}).offsets.empty());
  std::vector<Box> one{Box{-2.5f, -1.0f, 2.5f, 1.0f}};
  auto lone = pack_components_tight(one);
  ASSERT_EQ(lone.offsets.size(), 1u);
  EXPECT_TRUE(std::isfinite(lone.offsets[0][0]) && std::isfinite(lone.offsets[0][1]));
  // Components whose boxes are unknown (no finite position) stay at the origin.
  float const nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<Box> boxes{Box{-1, -1, 1, 1}, Box{nan, nan, nan, nan}, Box{0, 0, 0, 0}};
  auto p = pack_components_tight(boxes);
  ASSERT_EQ(p.offsets.size(), 3u);
  EXPECT_EQ(p.offsets[1], (Point{0, 0}));
}

}  // namespace
}  // namespace orbel::layout
