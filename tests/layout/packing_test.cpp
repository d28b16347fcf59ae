// Packing of laid-out components at one scale, by their boxes and by their
// shapes.

#include "layout/packing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "core/pool.hpp"

namespace orbel::layout {
namespace {

float dist(Point a, Point b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

using Box = std::array<float, 4>;

struct Mix {
  char const* label;
  std::vector<Box> boxes;
  std::vector<std::uint64_t> nodes;
};

// Boxes of components laid out at one spacing: n nodes take about n square
// units, in a box of a random aspect up to 3:1 either way.
Mix mix(char const* label, std::vector<std::uint64_t> sizes, std::uint64_t seed) {
  Mix m{label, {}, {}};
  std::uint64_t s = seed;
  auto next = [&] {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return double(s >> 11) / double(1ull << 53);
  };
  std::stable_sort(sizes.begin(), sizes.end(), std::greater<>());
  for (auto n : sizes) {
    if (n == 1) {
      m.boxes.push_back({0, 0, 0, 0});
    } else {
      double const aspect = std::pow(3.0, 2 * next() - 1);
      auto const w = float(std::sqrt(double(n) * aspect)), h = float(std::sqrt(double(n) / aspect));
      float const dx = float(next() - 0.5), dy = float(next() - 0.5);  // not centred on the origin
      m.boxes.push_back({-w / 2 + dx, -h / 2 + dy, w / 2 + dx, h / 2 + dy});
    }
    m.nodes.push_back(n);
  }
  return m;
}

std::vector<std::uint64_t> sizes_of(std::initializer_list<std::pair<std::uint64_t, std::uint64_t>> runs) {
  std::vector<std::uint64_t> out;
  for (auto [count, size] : runs) out.insert(out.end(), count, size);
  return out;
}

// Every mix of component sizes packs into the reference frame with the
// legend's corner free, boxes a gap apart, isolated nodes on a lattice of
// the pitch at least a gap from every box, an isolated node's cell no larger
// than a node's share of the largest box, and the frame mostly filled.
TEST(PackComponentsAtOneScale, EveryMixFitsTheFrameAGapApart) {
  std::vector<std::uint64_t> power;
  for (std::uint64_t k = 1; k <= 400; ++k) power.push_back(std::max<std::uint64_t>(1, std::uint64_t(3000.0 / std::pow(double(k), 1.4))));
  Mix const mixes[] = {
      mix("a giant and 3,000 pairs", sizes_of({{1, 5000}, {3000, 2}}), 1),
      mix("ten equal", sizes_of({{10, 600}}), 2),
      mix("no giant: 500 of 20-60", [] {
        std::vector<std::uint64_t> v;
        for (std::uint64_t i = 0; i < 500; ++i) v.push_back(20 + (i * 37) % 41);
        return v;
      }(), 3),
      mix("a giant and 2,000 isolated nodes", sizes_of({{1, 3000}, {2000, 1}}), 4),
      mix("isolated nodes only", sizes_of({{300, 1}}), 5),
      mix("power-law sizes down to isolated nodes", power, 6),
      mix("two equal beside 1,000 small", sizes_of({{2, 3000}, {500, 3}, {500, 6}}), 7),
  };
  ReferenceView const view;
  double const fw = view.fill * view.width_px, fh = view.fill * view.height_px;
  double const cw = view.legend_width_px - (view.width_px - fw) / 2 + view.node_px / 2;
  double const ch = view.legend_height_px - (view.height_px - fh) / 2 + view.node_px / 2;
  for (auto const& m : mixes) {
    SCOPED_TRACE(m.label);
    OneScalePacking const p = pack_components_at_one_scale(m.boxes, m.nodes);
    ASSERT_EQ(p.offsets.size(), m.boxes.size());
    ASSERT_GT(p.unit_px, 0);
    double const z = p.unit_px, W = fw / z, H = fh / z, tol = 1e-3 * std::max(W, H);
    std::vector<Box> placed;
    std::vector<Point> points;
    double filled = 0;
    for (std::size_t c = 0; c < m.boxes.size(); ++c) {
      auto const& b = m.boxes[c];
      Point const o = p.offsets[c];
      Box const q{o[0] + b[0], o[1] + b[1], o[0] + b[2], o[1] + b[3]};
      // In the frame, x from 0 to W, y from -H to 0, and clear of the corner.
      EXPECT_GE(q[0], -tol);
      EXPECT_LE(q[2], W + tol);
      EXPECT_GE(q[1], -H - tol);
      EXPECT_LE(q[3], tol);
      EXPECT_FALSE(q[0] < cw / z && q[3] > -ch / z) << "component " << c << " under the legend's corner";
      if (m.nodes[c] == 1) {
        points.push_back({q[0], q[1]});
        filled += p.isolated_pitch * p.isolated_pitch * std::sqrt(3.0) / 2;
      } else {
        placed.push_back(q);
        filled += (double(b[2]) - b[0] + p.gap) * (double(b[3]) - b[1] + p.gap);
      }
    }
    auto apart = [](Box const& a, Box const& b) {
      double const dx = std::max({0.0, double(b[0]) - a[2], double(a[0]) - b[2]});
      double const dy = std::max({0.0, double(b[1]) - a[3], double(a[1]) - b[3]});
      return std::hypot(dx, dy);
    };
    double closest_boxes = HUGE_VAL, closest_points = HUGE_VAL, point_to_box = HUGE_VAL;
    for (std::size_t i = 0; i < placed.size(); ++i)
      for (std::size_t j = i + 1; j < placed.size(); ++j) closest_boxes = std::min(closest_boxes, apart(placed[i], placed[j]));
    for (std::size_t i = 0; i < points.size(); ++i) {
      for (std::size_t j = i + 1; j < points.size(); ++j) closest_points = std::min(closest_points, double(dist(points[i], points[j])));
      Box const pt{points[i][0], points[i][1], points[i][0], points[i][1]};
      for (auto const& b : placed) point_to_box = std::min(point_to_box, apart(pt, b));
    }
    EXPECT_GE(closest_boxes, p.gap * (1 - 1e-3));
    EXPECT_GE(closest_points, p.isolated_pitch * (1 - 1e-3));
    EXPECT_GE(point_to_box, p.gap * (1 - 1e-3));
    // A largest component (one of the most nodes) sets the spacing: its box
    // grown by the gap holds a gap squared per node, and an isolated node's
    // cell is as large.
    if (m.nodes[0] > 1) {
      double nearest = HUGE_VAL;
      for (std::size_t c = 0; c < m.boxes.size() && m.nodes[c] == m.nodes[0]; ++c) {
        double const share = (double(m.boxes[c][2]) - m.boxes[c][0] + p.gap) *
                             (double(m.boxes[c][3]) - m.boxes[c][1] + p.gap) / double(m.nodes[c]);
        nearest = std::min(nearest, std::abs(share / (p.gap * p.gap) - 1));
      }
      EXPECT_LT(nearest, 1e-6) << "no largest component holds a gap squared per node";
      EXPECT_NEAR(p.isolated_pitch * p.isolated_pitch * std::sqrt(3.0) / 2, p.gap * p.gap, 1e-6 * p.gap * p.gap);
    }
    EXPECT_GE(filled / (W * H - (cw / z) * (ch / z)), 0.6) << "of the frame beside the corner filled";
    EXPECT_EQ(p.shrunk(), z * std::min(p.gap, p.isolated_pitch) < view.node_px * (1 - 1e-3));
    EXPECT_EQ(packing_status_text(p).empty(), !p.shrunk());
  }
}

// Many components cannot all be a node disc apart on the canvas: the
// packing says so, and shrinks none more than another (one gap for all).
TEST(PackComponentsAtOneScale, TooManyToBeADiscApartAreShrunkAlikeAndSaySo) {
  Mix const few = mix("few", sizes_of({{1, 400}, {50, 4}, {50, 1}}), 8);
  Mix const many = mix("many", sizes_of({{1, 20000}, {20000, 3}, {100000, 1}}), 9);
  OneScalePacking const a = pack_components_at_one_scale(few.boxes, few.nodes);
  OneScalePacking const b = pack_components_at_one_scale(many.boxes, many.nodes);
  EXPECT_FALSE(a.shrunk());
  EXPECT_TRUE(packing_status_text(a).empty());
  EXPECT_TRUE(b.shrunk());
  EXPECT_NE(packing_status_text(b).find("shrunk alike"), std::string::npos) << packing_status_text(b);
}

TEST(PackComponentsAtOneScale, DegenerateInputs) {
  float const nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(pack_components_at_one_scale({}, {}).offsets.empty());
  // One component keeps its positions.
  std::vector<Box> one{{-3, -2, 5, 1}};
  std::vector<std::uint64_t> one_n{40};
  auto const single = pack_components_at_one_scale(one, one_n);
  EXPECT_EQ(single.offsets, (std::vector<Point>{{0, 0}}));
  EXPECT_EQ(single.unit_px, 0);
  // A component whose box is not finite stays at the origin; the rest pack.
  std::vector<Box> boxes{{-2, -2, 2, 2}, {nan, 0, 1, 1}, {-1, -1, 1, 1}, {0, 0, 0, 0}};
  std::vector<std::uint64_t> nodes{16, 3, 4, 1};
  auto const p = pack_components_at_one_scale(boxes, nodes);
  ASSERT_EQ(p.offsets.size(), 4u);
  EXPECT_EQ(p.offsets[1], (Point{0, 0}));
  for (auto const& o : p.offsets) EXPECT_TRUE(std::isfinite(o[0]) && std::isfinite(o[1]));
  EXPECT_GT(p.unit_px, 0);
  // Node counts shorter than the boxes: the rest count as shaped.
  auto const q = pack_components_at_one_scale(boxes, std::span<std::uint64_t const>(nodes).first(1));
  EXPECT_EQ(q.offsets.size(), 4u);
}

}  // namespace
}  // namespace orbel::layout

namespace orbel::layout {
namespace {

// Components as the shape packing gets them: positions about the origin at
// an edge length of about one, and edges.
struct Part {
  std::vector<Point> positions;
  std::vector<std::array<std::uint32_t, 2>> edges;
  double edge = 1.0;
};

// A disc of a triangular mesh, `rings` rows from its centre; with `bite`, a
// wedge of it is cut away, so that its border is concave.
Part mesh(int rings, bool bite) {
  Part p;
  std::map<std::pair<int, int>, std::uint32_t> at;
  for (int i = -rings; i <= rings; ++i)
    for (int j = -rings; j <= rings; ++j) {
      double const x = i + 0.5 * j, y = j * std::sqrt(3.0) / 2;
      if (std::hypot(x, y) > rings) continue;
      if (bite && x > 0 && std::abs(y) < 0.6 * x) continue;
      at[{i, j}] = std::uint32_t(p.positions.size());
      p.positions.push_back({float(x), float(y)});
    }
  for (auto const& [ij, v] : at)
    for (auto [di, dj] : {std::pair{1, 0}, {0, 1}, {-1, 1}})
      if (auto it = at.find({ij.first + di, ij.second + dj}); it != at.end()) p.edges.push_back({v, it->second});
  return p;
}

// A random tree of n nodes grown one unit edge at a time.
Part tree(std::uint32_t n, std::uint64_t seed) {
  Part p;
  std::uint64_t s = seed;
  auto next = [&] {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return double(s >> 11) / double(1ull << 53);
  };
  p.positions.push_back({0, 0});
  for (std::uint32_t v = 1; v < n; ++v) {
    auto const u = std::uint32_t(next() * v);
    double const a = 2 * 3.141592653589793 * next();
    p.positions.push_back({p.positions[u][0] + float(std::cos(a)), p.positions[u][1] + float(std::sin(a))});
    p.edges.push_back({u, v});
  }
  return p;
}

Part isolated_node() { return Part{{{0.5f, -0.25f}}, {}, 0.0}; }

struct ShapeMix {
  char const* label;
  std::vector<Part> parts;
};

std::vector<ComponentShape> shapes_of(ShapeMix const& m) {
  std::vector<ComponentShape> out;
  for (auto const& p : m.parts) out.push_back({p.positions, p.edges, {}, p.edge});
  return out;
}

std::vector<ShapeMix> shape_mixes() {
  auto with = [](std::vector<Part> parts, std::size_t count, auto make) {
    for (std::size_t i = 0; i < count; ++i) parts.push_back(make(i));
    return parts;
  };
  return {
      {"a disc beside 1,500 pairs", with({mesh(30, false)}, 1500, [](std::size_t i) { return tree(2, i); })},
      {"a bitten disc beside trees", with({mesh(30, true)}, 400, [](std::size_t i) { return tree(3 + i % 12, i); })},
      {"no giant: 300 trees of 20-60", with({}, 300, [](std::size_t i) { return tree(20 + std::uint32_t(i * 37 % 41), i); })},
      {"two discs and 2,000 isolated nodes", with({mesh(20, false), mesh(20, true)}, 2000, [](std::size_t) { return isolated_node(); })},
      {"isolated nodes only", with({}, 300, [](std::size_t) { return isolated_node(); })},
      {"a disc, long trees and isolated nodes", [&] {
         auto parts = with({mesh(25, false)}, 200, [](std::size_t i) { return tree(5 + i % 40, 100 + i); });
         for (auto& p : parts) if (p.positions.size() > 1 && p.positions.size() < 60) p.edge = 2.5;  // clearance beyond the gap
         return with(std::move(parts), 500, [](std::size_t) { return isolated_node(); });
       }()},
  };
}

double giant_box_share(ShapeMix const& m, std::span<Point const> offsets) {
  std::array<double, 4> all{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL}, first = all;
  for (std::size_t c = 0; c < m.parts.size(); ++c)
    for (auto const& q : m.parts[c].positions) {
      double const x = q[0] + offsets[c][0], y = q[1] + offsets[c][1];
      all = {std::min(all[0], x), std::min(all[1], y), std::max(all[2], x), std::max(all[3], y)};
      if (c == 0) first = {std::min(first[0], x), std::min(first[1], y), std::max(first[2], x), std::max(first[3], y)};
    }
  return (first[2] - first[0]) * (first[3] - first[1]) / ((all[2] - all[0]) * (all[3] - all[1]));
}

// Every mix of shapes packs with nodes of two components at least the
// larger of their clearances apart (the gap, or the edge length where that
// is longer), isolated nodes a pitch apart and a gap from everything, none
// under the legend's corner at the fit the render makes, the whole in about
// the view's shape, the largest component's share of the box at least what
// the box packing gives it, and the same input packed the same.
TEST(PackComponentShapes, EveryMixKeepsEachComponentItsClearance) {
  ReferenceView const view;
  double const fw = view.fill * view.width_px, fh = view.fill * view.height_px;
  for (auto const& m : shape_mixes()) {
    SCOPED_TRACE(m.label);
    auto const shapes = shapes_of(m);
    OneScalePacking const p = pack_component_shapes(shapes, view);
    ASSERT_EQ(p.offsets.size(), m.parts.size());
    ASSERT_GT(p.unit_px, 0);
    // Nodes in cells of the widest clearance, and every pair of two
    // components in neighbouring cells checked.
    double const widest = kMaxClearanceGaps * p.gap;
    std::map<std::pair<long, long>, std::vector<std::pair<std::uint32_t, Point>>> cells;
    std::array<double, 4> box{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (std::size_t c = 0; c < m.parts.size(); ++c)
      for (auto const& q : m.parts[c].positions) {
        Point const at{q[0] + p.offsets[c][0], q[1] + p.offsets[c][1]};
        cells[{std::lround(std::floor(at[0] / widest)), std::lround(std::floor(at[1] / widest))}].push_back({std::uint32_t(c), at});
        box = {std::min(box[0], double(at[0])), std::min(box[1], double(at[1])), std::max(box[2], double(at[0])), std::max(box[3], double(at[1]))};
      }
    auto clearance = [&](std::uint32_t c) {
      auto const& part = m.parts[c];
      if (part.positions.size() == 1) return p.gap;
      return std::clamp(part.edge, p.gap, kMaxClearanceGaps * p.gap);
    };
    std::size_t too_close = 0;
    for (auto const& [key, here] : cells)
      for (long dx = -1; dx <= 1; ++dx)
        for (long dy = -1; dy <= 1; ++dy) {
          auto it = cells.find({key.first + dx, key.second + dy});
          if (it == cells.end()) continue;
          for (auto const& [a, pa] : here)
            for (auto const& [b, pb] : it->second) {
              if (a >= b) continue;
              bool const both_isolated = m.parts[a].positions.size() == 1 && m.parts[b].positions.size() == 1;
              double const need = both_isolated ? p.isolated_pitch : std::max(clearance(a), clearance(b));
              if (dist(pa, pb) < need * (1 - 1e-4)) ++too_close;
            }
        }
    EXPECT_EQ(too_close, 0u);
    // The render's plain fit, and its legend's corner with half a disc.
    double const bw = box[2] - box[0], bh = box[3] - box[1];
    double const z = std::min(fw / bw, fh / bh);
    EXPECT_NEAR(z, p.unit_px, 1e-3 * z);
    double const left = (box[0] + box[2]) / 2 - view.width_px / (2 * z), top = (box[1] + box[3]) / 2 + view.height_px / (2 * z);
    std::size_t under = 0;
    for (auto const& [key, here] : cells)
      for (auto const& [c, at] : here)
        if ((at[0] - left) * z < view.legend_width_px + view.node_px / 2 && (top - at[1]) * z < view.legend_height_px + view.node_px / 2) ++under;
    EXPECT_EQ(under, 0u) << "nodes under the legend";
    EXPECT_GT(bw / bh, 0.8 * fw / fh);
    EXPECT_LT(bw / bh, 1.25 * fw / fh);
    // Against the boxes on a skyline, padded by 1.5 edges.
    if (m.parts.size() > 1 && m.parts[0].positions.size() > 100) {
      std::vector<Box> boxes;
      std::vector<std::uint64_t> nodes;
      std::vector<float> reach;
      for (auto const& part : m.parts) {
        Box b{HUGE_VALF, HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
        for (auto const& q : part.positions) b = {std::min(b[0], q[0]), std::min(b[1], q[1]), std::max(b[2], q[0]), std::max(b[3], q[1])};
        boxes.push_back(b), nodes.push_back(part.positions.size()), reach.push_back(float(part.edge));
      }
      OneScalePacking const by_box = pack_components_at_one_scale(boxes, nodes, view, 1.0f, 0.0, reach);
      double const shaped = giant_box_share(m, p.offsets), boxed = giant_box_share(m, by_box.offsets);
      EXPECT_GE(shaped, boxed) << "the largest component's share of the whole";
      std::printf("%-40s largest's share %.3f by shape, %.3f by box; unit %.2f px against %.2f\n", m.label, shaped, boxed,
                  p.unit_px, by_box.unit_px);
    }
    OneScalePacking const again = pack_component_shapes(shapes, view);
    EXPECT_EQ(again.offsets, p.offsets);
  }
}

// Small shapes go into the concave border of a large one: beside a disc
// with a wedge cut away, trees lie within the disc's box.
TEST(PackComponentShapes, SmallComponentsNestleIntoTheConcaveBorder) {
  ShapeMix m{"bitten disc", {mesh(30, true)}};
  for (std::size_t i = 0; i < 200; ++i) m.parts.push_back(tree(2 + i % 5, i));
  auto const shapes = shapes_of(m);
  OneScalePacking const p = pack_component_shapes(shapes);
  Box b{HUGE_VALF, HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
  for (auto const& q : m.parts[0].positions)
    b = {std::min(b[0], q[0] + p.offsets[0][0]), std::min(b[1], q[1] + p.offsets[0][1]),
         std::max(b[2], q[0] + p.offsets[0][0]), std::max(b[3], q[1] + p.offsets[0][1])};
  std::size_t inside = 0;
  for (std::size_t c = 1; c < m.parts.size(); ++c) {
    Point const at{m.parts[c].positions[0][0] + p.offsets[c][0], m.parts[c].positions[0][1] + p.offsets[c][1]};
    inside += at[0] > b[0] && at[0] < b[2] && at[1] > b[1] && at[1] < b[3];
  }
  EXPECT_GE(inside, 10u) << "small components in the disc's bite";
}

TEST(PackComponentShapes, TooManyToBeADiscApartAreShrunkAlikeAndSaySo) {
  ShapeMix few{"few", {mesh(10, false)}}, many{"many", {mesh(60, false)}};
  for (std::size_t i = 0; i < 50; ++i) few.parts.push_back(tree(4, i)), few.parts.push_back(isolated_node());
  for (std::size_t i = 0; i < 20000; ++i) many.parts.push_back(tree(3, i));
  for (std::size_t i = 0; i < 60000; ++i) many.parts.push_back(isolated_node());
  OneScalePacking const a = pack_component_shapes(shapes_of(few));
  OneScalePacking const b = pack_component_shapes(shapes_of(many));
  EXPECT_FALSE(a.shrunk());
  EXPECT_TRUE(packing_status_text(a).empty());
  EXPECT_TRUE(b.shrunk());
  EXPECT_NE(packing_status_text(b).find("shrunk alike"), std::string::npos) << packing_status_text(b);
}

// The lattice's points and the closest pair are gathered in pieces on the
// pool's threads: one thread and several give the same offsets and the same
// figure, on a mix large enough to be split.
TEST(PackComponentShapes, OneThreadAndSeveralPackAlike) {
  ShapeMix m{"a disc, trees and isolated nodes", {mesh(30, false)}};
  for (std::size_t i = 0; i < 2000; ++i) m.parts.push_back(tree(3 + i % 7, i));
  for (std::size_t i = 0; i < 20000; ++i) m.parts.push_back(isolated_node());
  auto const shapes = shapes_of(m);
  struct Packed {
    OneScalePacking packing;
    double closest = 0;
  };
  auto pack = [&](std::size_t threads) {
    return core::PrivatePool(threads).run([&] {
      Packed out{pack_component_shapes(shapes), 0};
      std::vector<Point> pos;
      std::vector<std::uint32_t> comp;
      for (std::size_t c = 0; c < m.parts.size(); ++c)
        for (auto const& q : m.parts[c].positions)
          pos.push_back({q[0] + out.packing.offsets[c][0], q[1] + out.packing.offsets[c][1]}),
              comp.push_back(std::uint32_t(c));
      out.closest = closest_named_pair(pos, comp, [](std::uint32_t c) { return c != 0; }, 4 * out.packing.gap);
      return out;
    });
  };
  Packed const one = pack(1), several = pack(4);
  EXPECT_EQ(one.packing.offsets, several.packing.offsets);
  EXPECT_EQ(one.packing.unit_px, several.packing.unit_px);
  EXPECT_TRUE(std::isfinite(one.closest));
  EXPECT_EQ(one.closest, several.closest);
}

// The status's closest figure against every pair: nodes of two components,
// or of one component looked within, closer than the reach; a crowd of a
// component not looked within (a giant's nodes on a few spots) changes
// nothing.
TEST(ClosestNamedPair, EqualsTheClosestOfEveryNamedPair) {
  std::uint64_t s = 11;
  auto next = [&] { return (s = s * 6364136223846793005ull + 1442695040888963407ull) >> 11; };
  auto uniform = [&] { return float(double(next() % 1000000) / 1000000.0); };
  struct Case {
    char const* label;
    std::size_t nodes;
    std::uint32_t components;
    float side;
    std::size_t crowd;  // nodes of component 0 on one spot
    double reach;
  };
  Case const cases[] = {{"sparse", 400, 40, 100, 0, 3.0},
                        {"dense", 2000, 300, 30, 0, 0.5},
                        {"a crowd of the largest", 600, 20, 50, 5000, 2.0},
                        {"none within reach", 50, 5, 1000, 0, 0.01}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Point> pos;
    std::vector<std::uint32_t> comp;
    for (std::size_t v = 0; v < c.nodes; ++v) {
      pos.push_back({uniform() * c.side, uniform() * c.side});
      comp.push_back(std::uint32_t(next() % c.components));
    }
    for (std::size_t v = 0; v < c.crowd; ++v) pos.push_back({c.side / 2, c.side / 2}), comp.push_back(0);
    auto within = [](std::uint32_t k) { return k % 3 == 1; };
    double want = HUGE_VAL;
    for (std::size_t u = 0; u < pos.size(); ++u)
      for (std::size_t v = u + 1; v < pos.size(); ++v)
        if (comp[u] != comp[v] || within(comp[u])) {
          double const d = std::hypot(double(pos[u][0]) - pos[v][0], double(pos[u][1]) - pos[v][1]);
          if (d < c.reach) want = std::min(want, d);
        }
    EXPECT_DOUBLE_EQ(closest_named_pair(pos, comp, within, c.reach), want);
  }
  std::vector<Point> const two{{0, 0}, {1, 0}};
  std::vector<std::uint32_t> const labels{0, 1};
  EXPECT_EQ(closest_named_pair(two, labels, [](std::uint32_t) { return false; }, 2.0), 1.0);
  EXPECT_EQ(closest_named_pair(two, labels, [](std::uint32_t) { return false; }, 0.0), HUGE_VAL);
  EXPECT_EQ(closest_named_pair(two, labels, [](std::uint32_t) { return false; }, NAN), HUGE_VAL);
}

TEST(PackComponentShapes, DegenerateInputs) {
  float const nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(pack_component_shapes({}).offsets.empty());
  // One component keeps its positions, with or without edges.
  Part const disc = mesh(5, false);
  std::vector<ComponentShape> one{{disc.positions, disc.edges, {}, 1.0}};
  auto const single = pack_component_shapes(one);
  EXPECT_EQ(single.offsets, (std::vector<Point>{{0, 0}}));
  EXPECT_EQ(single.unit_px, 0);
  // A component with a coordinate that is not finite stays where it is; an
  // empty one too; edges naming no node are passed over; the rest pack.
  std::vector<Point> broken{{0, 0}, {nan, 1}};
  std::vector<std::array<std::uint32_t, 2>> const bad_edges{{0, 7}, {9, 1}};
  Part const t = tree(6, 3), lone = isolated_node();
  std::vector<ComponentShape> mixed{{disc.positions, disc.edges, {}, 1.0},
                                    {broken, {}, {}, 1.0},
                                    {t.positions, bad_edges, {}, 1.0},
                                    {{}, {}, {}, 0.0},
                                    {lone.positions, {}, {}, 0.0}};
  auto const p = pack_component_shapes(mixed);
  ASSERT_EQ(p.offsets.size(), 5u);
  EXPECT_EQ(p.offsets[1], (Point{0, 0}));
  EXPECT_EQ(p.offsets[3], (Point{0, 0}));
  for (auto const& o : p.offsets) EXPECT_TRUE(std::isfinite(o[0]) && std::isfinite(o[1]));
  EXPECT_GT(p.unit_px, 0);
}

}  // namespace
}  // namespace orbel::layout
