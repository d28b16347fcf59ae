// Offline edge and node instance records: hashing, sampling, lane fan-out,
// self-loops, culling, colours, weights, pulses and the batch order.

#include "compose/instances.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <algorithm>
#include <set>
#include <sstream>

#include "core/pool.hpp"
#include "peer_script.hpp"
#include "scene_fixture.hpp"

namespace orbel::compose {
namespace {

using testing::GraphSpec;
using testing::mark_of_nodes;
using testing::prepare_ok;
using testing::SceneBundle;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Layout units are pixels; layout y grows upward, so Y = 500 - y.
FrameInputs frame() {
  FrameInputs f;
  f.ay = 500;
  f.iw = 1000;
  f.ih = 1000;
  f.half_width = 0.5f;
  return f;
}

GraphSpec with_positions(std::uint32_t n, std::vector<std::pair<std::uint32_t, std::uint32_t>> edges,
                         std::vector<std::array<float, 2>> positions) {
  GraphSpec g{n, std::move(edges)};
  g.positions = std::move(positions);
  return g;
}

// An undirected graph of n nodes on a grid `columns` wide, dx and dy apart.
GraphSpec undirected_grid(std::uint32_t n, std::vector<std::pair<std::uint32_t, std::uint32_t>> edges, std::uint32_t columns,
                          float dx, float dy) {
  std::vector<std::array<float, 2>> positions;
  for (std::uint32_t v = 0; v < n; ++v)
    positions.push_back({dx * static_cast<float>(v % columns), dy * static_cast<float>(v / columns)});
  GraphSpec g = with_positions(n, std::move(edges), std::move(positions));
  g.directed = false;
  return g;
}

// The bow c of an edge's curve, read back from its controls: the quadratic
// control point M = P0 + 3/2 (C1 - P0) lies c chord lengths off the middle.
double bow(Edge const& e) {
  const double dx = e.p1[0] - e.p0[0], dy = e.p1[1] - e.p0[1];
  const double mx = e.p0[0] + 1.5 * (e.c1[0] - e.p0[0]), my = e.p0[1] + 1.5 * (e.c1[1] - e.p0[1]);
  const double ox = mx - (e.p0[0] + e.p1[0]) / 2, oy = my - (e.p0[1] + e.p1[1]) / 2;
  return (ox * -dy + oy * dx) / (dx * dx + dy * dy);
}

TEST(FrameHash, MatchesAPython3ReferenceOfTheSplitMixConstants) {
  if (!std::filesystem::exists(orbel::test::kPython)) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  const std::vector<std::uint64_t> inputs{0,           1,          2,          0x7d4c3,           0x5eed,
                                          123456789,   0xFFFFFFFF, 1ull << 32, 0xdeadbeefcafef00dull,
                                          ~0ull - 1,   ~0ull};
  std::string text;
  for (auto v : inputs) text += std::to_string(v) + "\n";
  auto out = orbel::test::run_peer(orbel::test::kPython, "compose", "frame_hash.py", text);
  ASSERT_TRUE(out) << "the python3 reference failed";
  std::istringstream lines(*out);
  for (auto v : inputs) {
    std::uint64_t want = 0;
    ASSERT_TRUE(lines >> want);
    EXPECT_EQ(frame_hash(v), want) << v;
  }
  static_assert(frame_hash(0) == core::item_seed(0x7d4c3, 0));
}

// Edges 0, 1: 0->1 twice; 2: 2->3, 3: 3->2; 4-8: 4->5 five times; 9: 0->4 alone.
GraphSpec fans() {
  return with_positions(6,
                        {{0, 1}, {0, 1}, {2, 3}, {3, 2}, {4, 5}, {4, 5}, {4, 5}, {4, 5}, {4, 5}, {0, 4}},
                        {{0, 0}, {100, 0}, {0, 100}, {100, 100}, {200, 0}, {300, 0}});
}

TEST(EdgeInstances, ParallelEdgesFanOutByTheirLanes) {
  SceneBundle b(fans());
  auto s = prepare_ok(b, b.composition());
  ASSERT_TRUE(s);
  struct Case {
    const char* what;
    double curvature;
    std::vector<std::uint32_t> edges;
    std::vector<double> bows;
  };
  const Case cases[] = {
      {"same direction, straight", 0.0, {0, 1}, {-0.08, 0.08}},
      {"both directions, straight: the backward one negated", 0.0, {3, 2}, {0.08, 0.08}},
      {"five, straight: spread over the group", 0.0, {4, 5, 6, 7, 8}, {-0.3, -0.15, 0, 0.15, 0.3}},
      {"five, curved: spread by lane", 0.15, {4, 5, 6, 7, 8}, {-0.15, 0, 0.15, 0.3, 0.45}},
      {"same direction, curved", 0.15, {0, 1}, {0.07, 0.23}},
      {"both directions, curved: one lane each", 0.15, {3, 2}, {0.15, 0.15}},
      {"an edge without lanes keeps the curvature", -0.3, {9}, {-0.3}},
  };
  for (auto const& c : cases) {
    FrameInputs f = frame();
    f.curvature = c.curvature;
    for (std::size_t i = 0; i < c.edges.size(); ++i) {
      auto e = build_edge_instance(*s, f, c.edges[i]);
      ASSERT_TRUE(e) << c.what;
      EXPECT_NEAR(bow(*e), c.bows[i], 1e-5) << c.what << ", edge " << c.edges[i];
    }
  }
  // 2->3 and 3->2 with the same bow curve to opposite sides of the chord.
  FrameInputs f = frame();
  auto e2 = build_edge_instance(*s, f, 2), e3 = build_edge_instance(*s, f, 3);
  ASSERT_TRUE(e2 && e3);
  const float mid_y = e2->p0[1];  // both chords run along Y = 400
  EXPECT_GT(e2->c1[1], mid_y);
  EXPECT_LT(e3->c1[1], mid_y);
}

// One undirected graph written with its columns in either order draws each
// edge alike, curved or straight, laned or not: from the end whose ID sorts
// first, so the bend side, the colour gradient and the pulses do not follow
// the file. (n10 sorts before n2.)
TEST(EdgeInstances, UndirectedCurvesDoNotFollowTheColumns) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> const edges{{0, 1}, {1, 0}, {2, 10}, {3, 2}, {4, 5},
                                                                    {5, 4}, {4, 5}, {0, 4}, {10, 3}};
  auto swapped = edges;
  for (auto& [a, b] : swapped) std::swap(a, b);
  SceneBundle b1(undirected_grid(11, edges, 4, 100, 90)), b2(undirected_grid(11, swapped, 4, 100, 90));
  auto s1 = prepare_ok(b1, b1.composition()), s2 = prepare_ok(b2, b2.composition());
  ASSERT_TRUE(s1 && s2);
  for (double curvature : {0.0, 0.3, -0.2}) {
    FrameInputs f = frame();
    f.curvature = curvature;
    f.pulses = true;
    for (std::uint32_t e = 0; e < edges.size(); ++e) {
      auto const x = build_edge_instance(*s1, f, e), y = build_edge_instance(*s2, f, e);
      ASSERT_TRUE(x && y) << e;
      EXPECT_EQ(std::memcmp(&*x, &*y, sizeof(Edge)), 0) << "curvature " << curvature << ", edge " << e;
    }
  }
  auto const e2 = build_edge_instance(*s1, frame(), 2);  // n2 - n10: drawn from n10
  ASSERT_TRUE(e2);
  EXPECT_EQ(e2->p0, (std::array<float, 2>{200, 500 - 180}));
}

// Undirected, a sample and the pulses pick edges by their ends' IDs and their
// place among parallel edges, not by the file's line order: the same graph
// listed in another order, its columns swapped, keeps and lights the same
// edges by their ends (counted with their multiplicity) in every frame.
TEST(EdgeInstances, UndirectedSamplesAndPulsesDoNotFollowTheLineOrder) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (std::uint32_t i = 0; i < 120; ++i) edges.push_back({i % 30, (i * 7 + 3) % 30});
  edges.push_back({4, 9});  // pairs with two and three parallel edges
  edges.push_back({9, 4});
  edges.push_back({9, 4});
  auto reordered = edges;
  std::reverse(reordered.begin(), reordered.end());
  for (auto& [a, b] : reordered) std::swap(a, b);
  SceneBundle b1(undirected_grid(30, edges, 6, 50, 40)), b2(undirected_grid(30, reordered, 6, 50, 40));
  auto s1 = prepare_ok(b1, b1.composition()), s2 = prepare_ok(b2, b2.composition());
  ASSERT_TRUE(s1 && s2);
  using Pair = std::pair<std::uint32_t, std::uint32_t>;
  auto picked = [](SceneBundle const& b, PreparedScene const& s, FrameInputs const& f) {
    std::multiset<Pair> kept, lit;
    for (std::uint32_t e = 0; e < b.dataset->edge_count(); ++e) {
      auto const inst = build_edge_instance(s, f, e);
      if (!inst) continue;
      Pair const ends = std::minmax(b.dataset->src()[e], b.dataset->dst()[e]);
      kept.insert(ends);
      if (inst->flags & kEdgePulses) lit.insert(ends);
    }
    return std::pair(kept, lit);
  };
  for (std::uint64_t seed : {1ull, 42ull}) {
    FrameInputs f = frame();
    f.k = 2;
    f.edge_stride = 3;
    f.weight_base = 3;
    f.pulses = true;
    f.pulse_threshold = 1ull << 31;  // about half the edges
    f.frame_seed = frame_hash(seed);
    auto const [kept1, lit1] = picked(b1, *s1, f);
    auto const [kept2, lit2] = picked(b2, *s2, f);
    EXPECT_EQ(kept1, kept2) << "seed " << seed;
    EXPECT_EQ(lit1, lit2) << "seed " << seed;
    EXPECT_LT(kept1.size(), edges.size() / 2) << "the stride samples";
    EXPECT_FALSE(lit1.empty());
  }
}

TEST(EdgeInstances, TheCubicHoldsTheQuadraticControlPoint) {
  SceneBundle b(fans());
  auto s = prepare_ok(b, b.composition());
  ASSERT_TRUE(s);
  FrameInputs f = frame();
  f.curvature = 0.25;
  auto e = build_edge_instance(*s, f, 9);  // (0, 500) -> (200, 500)
  ASSERT_TRUE(e);
  // M = (100, 500) + 0.25 (0, 200) = (100, 550); controls 2/3 of the way.
  EXPECT_EQ(e->p0, (std::array<float, 2>{0, 500}));
  EXPECT_EQ(e->p1, (std::array<float, 2>{200, 500}));
  EXPECT_NEAR(e->c1[0], 200.0 / 3, 1e-4);
  EXPECT_NEAR(e->c1[1], 500 + 100.0 / 3, 1e-4);
  EXPECT_NEAR(e->c2[0], 400.0 / 3, 1e-4);
  EXPECT_NEAR(e->c2[1], 500 + 100.0 / 3, 1e-4);
}

TEST(EdgeInstances, ShortEdgesAreNotDrawnAndSelfLoopsAreTeardrops) {
  // Edge 0: 0 -> 1 one layout unit apart; edge 1: a loop on node 2.
  SceneBundle b(with_positions(3, {{0, 1}, {2, 2}}, {{0, 0}, {1, 0}, {50, 50}}));
  auto s = prepare_ok(b, b.composition());
  ASSERT_TRUE(s);
  for (auto [k, drawn] : {std::pair{0.2, false}, {0.24, false}, {0.26, true}, {1.0, true}}) {
    FrameInputs f = frame();
    f.k = k;
    EXPECT_EQ(build_edge_instance(*s, f, 0).has_value(), drawn) << k << " px";
  }

  const float size = s->node_sizes[2];
  for (double loop_min : {1.0, 30.0}) {
    FrameInputs f = frame();
    f.radius_scale = 0.5;
    f.loop_min = loop_min;
    auto e = build_edge_instance(*s, f, 1);
    ASSERT_TRUE(e) << loop_min;
    const double r = std::max(2.4 * size * 0.5, loop_min), reach = 1.4 * r;
    const std::array<float, 2> p{50, 450};
    EXPECT_EQ(e->p0, p);
    EXPECT_EQ(e->p1, p);
    // Half a radian either side of straight up (smaller Y).
    EXPECT_NEAR(e->c1[0], 50 - reach * std::sin(0.5), 1e-4) << loop_min;
    EXPECT_NEAR(e->c1[1], 450 - reach * std::cos(0.5), 1e-4) << loop_min;
    EXPECT_NEAR(e->c2[0], 50 + reach * std::sin(0.5), 1e-4) << loop_min;
    EXPECT_NEAR(e->c2[1], 450 - reach * std::cos(0.5), 1e-4) << loop_min;
  }
}

TEST(EdgeInstances, AStrideKeepsTheSameEdgesInEveryFrameAndTile) {
  GraphSpec g{40, {}};
  for (std::uint32_t i = 0; i < 90; ++i) g.edges.push_back({i % 40, (i * 7 + 1) % 40});
  SceneBundle b(g);
  auto s = prepare_ok(b, b.composition());
  ASSERT_TRUE(s);
  std::set<std::uint32_t> want;
  for (std::uint32_t e = 0; e < 90; ++e)
    if (frame_hash(e) % 3 == 0) want.insert(e);
  ASSERT_FALSE(want.empty());
  for (std::uint64_t seed : {0ull, 1ull, 987654321ull}) {
    for (double ax : {0.0, 20.0}) {
      FrameInputs f = frame();
      f.k = 10;
      f.ax = ax;
      f.edge_stride = 3;
      f.weight_base = 3;
      f.frame_seed = frame_hash(seed);
      std::set<std::uint32_t> got;
      for (std::uint32_t e = 0; e < 90; ++e) {
        auto inst = build_edge_instance(*s, f, e);
        if (!inst) continue;
        got.insert(e);
        EXPECT_EQ(inst->weight, 3.0f);
      }
      EXPECT_EQ(got, want) << seed << " " << ax;
    }
  }
}

TEST(EdgeInstances, ColoursWeightsSeedsAndPulses) {
  // Node 0 marked; edges 0: 0->1, 1: 1->2, 2: 2->0.
  SceneBundle b(with_positions(3, {{0, 1}, {1, 2}, {2, 0}}, {{0, 0}, {100, 0}, {100, 100}}));
  Composition c = b.composition();
  c.style.marks = {mark_of_nodes("m", {0})};
  c.style.dim_unmarked = 1;
  auto s = prepare_ok(b, c);
  ASSERT_TRUE(s);
  FrameInputs f = frame();
  f.weight_base = 2;
  f.frame_seed = 77;
  const float weights[] = {2, 2 * 0.15f, 2};
  for (std::uint32_t e = 0; e < 3; ++e) {
    auto inst = build_edge_instance(*s, f, e);
    ASSERT_TRUE(inst) << e;
    EXPECT_FLOAT_EQ(inst->weight, weights[e]) << e;
    EXPECT_EQ(inst->col0, s->node_colors[b.dataset->src()[e]]) << e;
    EXPECT_EQ(inst->col1, s->node_colors[b.dataset->dst()[e]]) << e;
    EXPECT_EQ(inst->half_w, 0.5f);
    EXPECT_EQ(inst->seed, static_cast<std::uint32_t>(frame_hash(e ^ 77)));
    EXPECT_EQ(inst->flags, 0u);
  }
  EXPECT_NE(s->node_colors[0], s->node_colors[1]) << "the fixture's colours must differ";

  c.style.edge_color = render::Rgb{1, 0, 0};
  auto fixed = prepare_ok(b, c);
  auto inst = build_edge_instance(*fixed, f, 1);
  ASSERT_TRUE(inst);
  EXPECT_EQ(inst->col0, 0xFF0000FFu);
  EXPECT_EQ(inst->col1, 0xFF0000FFu);

  // Pulses: the hash's high half below the threshold.
  struct Case {
    bool on;
    std::uint64_t threshold;
  };
  for (auto [on, threshold] : {Case{true, 1ull << 32}, Case{true, 0}, Case{false, 1ull << 32}}) {
    f.pulses = on;
    f.pulse_threshold = threshold;
    for (std::uint32_t e = 0; e < 3; ++e) {
      auto p = build_edge_instance(*s, f, e);
      ASSERT_TRUE(p);
      EXPECT_EQ(p->flags, on && threshold > 0 ? kEdgePulses : 0u) << on << " " << threshold;
    }
  }
  f.pulse_threshold = (frame_hash(0 ^ 77) >> 32) + 1;
  f.pulses = true;
  EXPECT_EQ(build_edge_instance(*s, f, 0)->flags, kEdgePulses);
  f.pulse_threshold = frame_hash(0 ^ 77) >> 32;
  EXPECT_EQ(build_edge_instance(*s, f, 0)->flags, 0u);
}

// The view's ink rule reaches every edge a composition draws, as the canvas
// draws it: by out-degree the source's share (undirected: the smaller share
// of the two ends, in either column order), by length 24 output pixels over
// the drawn length, supersampling left out.
TEST(EdgeInstances, TheViewsInkRuleWeighsEveryEdgeAsTheCanvasDoes) {
  // A hub (node 0) with four spokes and one edge between two spokes.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> const edges{{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2}};
  std::vector<std::array<float, 2>> const positions{{0, 0}, {120, 0}, {0, 120}, {-120, 0}, {0, -120}};
  for (bool directed : {true, false}) {
    for (bool swapped : {false, true}) {
      auto listed = edges;
      if (swapped)
        for (auto& [a, b] : listed) std::swap(a, b);
      GraphSpec g = with_positions(5, listed, positions);
      g.directed = directed;
      SceneBundle b(g);
      Composition c = b.composition();
      auto plain = prepare_ok(b, c);
      c.style.edge_norm = render::EdgeNorm::OutDegree;
      auto by_degree = prepare_ok(b, c);
      c.style.edge_norm = render::EdgeNorm::Length;
      auto by_length = prepare_ok(b, c);
      ASSERT_TRUE(plain && by_degree && by_length);
      for (double ss : {1.0, 3.0}) {
        FrameInputs f = frame();
        f.k = ss;
        f.output_px = ss;
        for (std::uint32_t e = 0; e < edges.size(); ++e) {
          SCOPED_TRACE(fmt::format("directed {} swapped {} supersampled {} edge {}", directed, swapped, ss, e));
          auto const x = build_edge_instance(*plain, f, e), y = build_edge_instance(*by_degree, f, e),
                     z = build_edge_instance(*by_length, f, e);
          ASSERT_TRUE(x && y && z);
          EXPECT_FLOAT_EQ(x->weight, 1.0f);
          // Directed: 1 / the source's out-degree; undirected: 1 / the larger degree of the two ends.
          auto const [src, dst] = listed[e];
          auto degree = [&](std::uint32_t v, bool out_only) {
            int d = 0;
            for (auto const& [a, b2] : listed) d += (a == v) + (!out_only && b2 == v);
            return static_cast<float>(std::max(d, 1));
          };
          float const want = directed ? 1.0f / degree(src, true)
                                      : 1.0f / std::max(degree(src, false), degree(dst, false));
          EXPECT_FLOAT_EQ(y->weight, want);
          double const length = e == 4 ? std::hypot(120.0, 120.0) : 120.0;
          EXPECT_FLOAT_EQ(z->weight, std::min(1.0f, render::kEdgeInkLengthPx / static_cast<float>(length)));
        }
      }
    }
  }
}

TEST(EdgeInstances, CullingUsesTheControlBoxAndThePulseMargin) {
  // Edge 0: a vertical edge 5 px left of the tile; edge 1: a horizontal edge
  // 10 px below the tile whose bow reaches into it.
  SceneBundle b(with_positions(4, {{0, 1}, {2, 3}}, {{-5, 0}, {-5, 100}, {0, -510}, {100, -510}}));
  auto s = prepare_ok(b, b.composition());
  ASSERT_TRUE(s);
  FrameInputs f = frame();
  f.pulse_width = 3;
  EXPECT_FALSE(build_edge_instance(*s, f, 0)) << "margin 2.5 < 5";
  f.pulses = true;
  f.pulse_threshold = 1ull << 32;
  EXPECT_TRUE(build_edge_instance(*s, f, 0)) << "margin 2.5 + 6 >= 5";

  f = frame();
  EXPECT_FALSE(build_edge_instance(*s, f, 1)) << "straight, 10 px below";
  f.curvature = -0.2;  // bows toward smaller Y, into the tile
  EXPECT_TRUE(build_edge_instance(*s, f, 1));
}

TEST(NodeInstances, CullingWithAndWithoutGlow) {
  // Sizes are the style's base 4; a radius scale of 0.5 gives r = 2.
  SceneBundle b(with_positions(4, {}, {{-4, 0}, {1004, 0}, {500, 504}, {500, -504 + 0.5f}}));
  auto s = prepare_ok(b, b.composition());
  ASSERT_TRUE(s);
  struct Case {
    std::uint32_t node;
    bool glow, drawn;
  };
  const Case cases[] = {{0, true, true},  {0, false, false}, {1, true, true}, {1, false, false},
                        {2, true, true},  {2, false, false}, {3, false, false}};
  for (auto const& c : cases) {
    FrameInputs f = frame();
    f.radius_scale = 0.5;
    f.node_glow = c.glow;
    auto n = build_node_instance(*s, f, c.node);
    EXPECT_EQ(n.has_value(), c.drawn) << c.node << " glow " << c.glow;
    if (!n) continue;
    EXPECT_EQ(n->r, 2.0f);
    EXPECT_EQ(n->color, s->node_colors[c.node]);
    EXPECT_EQ(n->seed, static_cast<std::uint32_t>(frame_hash(c.node ^ 0x5eed)));
    EXPECT_EQ(n->pad, 0u);
  }
}

// A scene assembled by hand, for positions a layout slot cannot hold.
struct HandScene {
  SceneBundle bundle;
  PreparedScene scene;
  HandScene(GraphSpec g, render::Positions positions) : bundle(std::move(g)) {
    scene.dataset = bundle.dataset;
    scene.drawing = render::ViewDrawing(bundle.dataset, render::EdgeNorm::None);
    const std::size_t n = positions.size();
    scene.positions = std::make_shared<const render::Positions>(std::move(positions));
    scene.node_sizes.assign(n, 4.0f);
    for (std::uint32_t v = 0; v < n; ++v) scene.node_colors.push_back(0xFF000000u | v);
  }
};

TEST(Instances, PositionsThatAreNotNumbersAreNeverDrawn) {
  // Node 0 has no x, node 3 no y. Edges 0: 0->1, 1: 1->2, 2: 0->0, 3: 2->3, 4: 3->3.
  GraphSpec g{4, {{0, 1}, {1, 2}, {0, 0}, {2, 3}, {3, 3}}, {}, {}, std::nullopt};
  HandScene h(g, {{kNaN, 10}, {10, 10}, {20, 20}, {30, kNaN}});
  for (double curvature : {0.0, 0.3}) {
    FrameInputs f = frame();
    f.curvature = curvature;
    std::vector<std::uint32_t> edges, nodes;
    for (std::uint32_t e = 0; e < 5; ++e)
      if (build_edge_instance(h.scene, f, e)) edges.push_back(e);
    for (std::uint32_t v = 0; v < 4; ++v)
      if (build_node_instance(h.scene, f, v)) nodes.push_back(v);
    EXPECT_EQ(edges, (std::vector<std::uint32_t>{1})) << curvature;
    EXPECT_EQ(nodes, (std::vector<std::uint32_t>{1, 2})) << curvature;
  }
  // Ids that index nothing.
  FrameInputs f = frame();
  EXPECT_FALSE(build_edge_instance(h.scene, f, 5));
  EXPECT_FALSE(build_node_instance(h.scene, f, 4));
}

TEST(Instances, BatchesKeepIdOrderForAnyThreadCount) {
  const std::uint32_t n = 300;
  GraphSpec g{n, {}};
  std::vector<std::array<float, 2>> positions;
  std::mt19937_64 rng(9);
  for (std::uint32_t v = 0; v < n; ++v)
    positions.push_back({static_cast<float>(rng() % 2000), static_cast<float>(rng() % 1000)});
  for (std::uint32_t i = 0; i < 700; ++i)
    g.edges.push_back({static_cast<std::uint32_t>(rng() % n), static_cast<std::uint32_t>(rng() % n)});
  g.positions = positions;
  SceneBundle b(g);
  auto s = prepare_ok(b, b.composition());
  ASSERT_TRUE(s);
  // The tile holds about half the layout; ids repeat and come in any order.
  std::vector<std::uint32_t> edge_ids(120'000), node_ids(90'000);
  for (auto& e : edge_ids) e = static_cast<std::uint32_t>(rng() % 700);
  for (auto& v : node_ids) v = static_cast<std::uint32_t>(rng() % n);
  FrameInputs f = frame();
  f.curvature = 0.15;
  f.pulses = true;
  f.pulse_threshold = 1ull << 31;
  f.node_glow = true;

  std::vector<Edge> want_edges;
  std::vector<Node> want_nodes;
  for (auto e : edge_ids)
    if (auto x = build_edge_instance(*s, f, e)) want_edges.push_back(*x);
  for (auto v : node_ids)
    if (auto x = build_node_instance(*s, f, v)) want_nodes.push_back(*x);
  ASSERT_GT(want_edges.size(), 1000u);
  ASSERT_LT(want_edges.size(), edge_ids.size());
  ASSERT_LT(want_nodes.size(), node_ids.size());
  auto same = [](auto const& a, auto const& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0;
  };
  for (std::size_t threads : {1, 8}) {
    std::vector<Edge> edges(5);  // old contents are replaced
    std::vector<Node> nodes;
    core::PrivatePool(threads).run([&] {
      build_edge_batch(*s, f, edge_ids, edges);
      build_node_batch(*s, f, node_ids, nodes);
    });
    EXPECT_TRUE(same(edges, want_edges)) << threads;
    EXPECT_TRUE(same(nodes, want_nodes)) << threads;
  }
}

}  // namespace
}  // namespace orbel::compose
