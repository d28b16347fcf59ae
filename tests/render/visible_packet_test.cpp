/*
 * Checks build_visible_packet, which picks the nodes, groups, edges and labels to draw for one
 * view of a scene. The fixture turns positions and edges into a scene and supplies a request with
 * generous budgets, which the tests then tighten. A large sweep recomputes the limits and
 * visibility rules from the scene itself and compares packets built on 1 and 8 threads. Smaller
 * tests pin exact results for hub collapse, level of detail, labels and switched-off edges. In the
 * sweep each packet's edge representation feeds the next request, so the order of views matters.
 */
#include "render/visible_packet.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/pool.hpp"
#include "layout/test_bundle.hpp"
#include "packet_fixtures.hpp"
#include "render/edge_aggregate.hpp"

namespace orbel::render {
namespace {

using testing::EdgeList;
using Kind = EdgeRepresentation::Kind;

// The sign matters: label ranking puts NaN of positive sign first and -kNan last.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

class VisiblePacketTest : public layout::testing::TempBundles {
 protected:
  // hub gives, for each node, the node it is a leaf of, or 0xFFFFFFFF for none. Without it no hub
  // groups are added.
  Scene scene(Positions pos, EdgeList const& edges, std::optional<std::vector<std::uint32_t>> hub = {},
              std::uint64_t generation = 1) {
    // Reads pos.size() before the next line moves pos away.
    auto ds = bundle(static_cast<std::uint32_t>(pos.size()), edges);
    auto s = build_scene(ds, testing::share(std::move(pos)), generation);
    // EXPECT, because ASSERT returns without a value and cannot be used in a function that returns
    // one.
    EXPECT_TRUE(s) << s.error().display();
    if (hub) return with_hub_groups(std::move(*s), std::span<const std::uint32_t>(*hub));
    return std::move(*s);
  }
  static PacketRequest request(std::array<double, 2> center, double zoom, std::array<float, 2> viewport) {
    PacketRequest r;
    r.center = center;
    r.zoom = zoom;
    r.viewport = viewport;
    // Far above what the small scenes hold, so a limit takes effect only where a test lowers it.
    r.node_budget = r.edge_budget = r.agg_budget = 1000000;
    r.edge_fill = 60;
    r.group_width = 1;
    return r;
  }
};

// ---- the budget sweep ---------------------------------------------------------

struct SweepGraph {
  Positions positions;
  EdgeList edges;
  std::vector<std::uint32_t> hub;
};

// A random geometric graph whose nodes 100..219 are the leaves of two hubs,
// placed as discs around them.
SweepGraph sweep_graph() {
  auto g = testing::geometric_graph(3000, 2.0f, 77);
  SweepGraph out{std::move(g.positions), std::move(g.edges), std::vector<std::uint32_t>(3000, 0xFFFFFFFFu)};
  core::Xoshiro256 rng(3);
  // Nodes 100 to 189 become leaves of node 5 within 1.5 units of (40, 45), nodes 190 to 219 leaves
  // of node 6 within 0.4 units of (30, 70).
  for (std::uint32_t v = 100; v < 220; ++v) {
    bool const first = v < 190;
    out.hub[v] = first ? 5 : 6;
    float const a = static_cast<float>(rng.unit() * 6.283185307179586);
    // A uniform radius, not its square root, packs the leaves more densely towards the centre of
    // the disc.
    float const r = (first ? 1.5f : 0.4f) * static_cast<float>(rng.unit());
    // Off the root's midlines, so that the dense disc is not owned by the
    // root, whose edges every view counts.
    Point const c = first ? Point{40, 45} : Point{30, 70};
    // Edges the generator gave this node stay, so some may now reach far across the scene.
    out.positions[v] = {c[0] + r * std::cos(a), c[1] + r * std::sin(a)};
    out.edges.push_back({v, first ? 5u : 6u});
  }
  return out;
}

struct SweepView {
  std::array<double, 2> center;
  double zoom;
};

std::vector<SweepView> sweep_views() {
  std::vector<SweepView> out;
  // Zooms in and then out again, so the same zoom is met with different previous edges. An 800 x
  // 600 viewport covers 1600 x 1200 units at zoom 0.5 and 0.8 x 0.6 units at zoom 1000. Twelve
  // zooms by six centres make 72 views.
  for (double zoom : {0.5, 2.0, 6.0, 15.0, 40.0, 120.0, 400.0, 1000.0, 400.0, 120.0, 40.0, 6.0})
    for (std::array<double, 2> center : {std::array<double, 2>{50, 50}, {20, 20}, {40, 45}, {30, 70}, {85, 15}, {-20, 50}})
      out.push_back({center, zoom});
  return out;
}

// Builds the packet of every view in turn, each request carrying the edges of
// the packet before it, and builds a missing aggregate in line as the
// screenshot path does.
std::vector<VisiblePacket> run_sweep(Scene const& scene, StyleMapping const& mapping, PacketRequest base) {
  std::vector<VisiblePacket> out;
  EdgeRepresentation previous{};
  for (SweepView const& v : sweep_views()) {
    PacketRequest r = base;
    r.center = v.center;
    r.zoom = v.zoom;
    r.previous_edges = previous;
    VisiblePacket p = build_visible_packet(scene, mapping, r);
    // Pending means that the aggregate of the wanted depth is not in the scene's cache yet.
    // Building it for the same masks and repeating the same request must then settle the packet.
    if (p.stats.agg_edges_pending) {
      cached_edge_aggregate(scene, p.stats.agg_depth_wanted, r.display_masks.get());
      p = build_visible_packet(scene, mapping, r);
      EXPECT_FALSE(p.stats.agg_edges_pending);
    }
    // Has to come before p is moved into the list.
    previous = p.edges;
    out.push_back(std::move(p));
  }
  return out;
}

TEST_F(VisiblePacketTest, BudgetsHoldOverAZoomAndPanSweepOnAnyThreadCount) {
  SweepGraph const g = sweep_graph();
  auto const edge_count = g.edges.size();
  auto const nodes = testing::random_mask(3000, 0.85, 1);
  auto const selection = testing::random_mask(edge_count, 0.7, 2);
  auto const baseline = testing::random_mask(edge_count, 0.5, 3);
  std::vector<float> rank(3000);
  // 7919 shares no factor with 1000, so each rank from 0 to 999 falls to three nodes, for instance
  // 919 to nodes 1, 1001 and 2001. That gives the label order ties to deal with.
  for (std::uint32_t v = 0; v < 3000; ++v) rank[v] = static_cast<float>((v * 7919u) % 1000u);
  rank[17] = kNan;

  // The centre and zoom here are placeholders that run_sweep replaces for each view.
  PacketRequest base = request({}, 1, {800, 600});
  base.node_budget = 400;
  base.edge_budget = 1000;
  base.agg_budget = 60;
  base.edge_fill = 0.05;
  base.node_px = 4;
  base.hub_collapse_px = 24;
  base.label_limit = 50;
  base.label_rank = std::make_shared<const std::vector<float>>(rank);

  struct Setting {
    char const* what;
    std::shared_ptr<const DisplayMasks> masks;
  };
  Setting const settings[] = {
      {"no masks", nullptr},
      {"node and edge masks", testing::masks_of(nodes, 3, selection)},
      {"comparison", testing::masks_of(nodes, 4, selection, baseline)},
  };
  // Most checks below are upper bounds or loops that an empty packet would also pass. These flags
  // record that each path was really taken, and are tested after the sweep.
  bool saw_groups = false, saw_budget_groups = false, saw_original = false, saw_aggregated = false,
       saw_ink_bound = false, saw_hubs = false, saw_labels = false;
  for (Setting const& setting : settings) {
    SCOPED_TRACE(setting.what);
    PacketRequest r = base;
    r.display_masks = setting.masks;
    DisplayMasks const* masks = setting.masks.get();
    // Two scenes of the same graph, so that each sweep fills its own cache.
    Scene const one_scene = scene(g.positions, g.edges, g.hub);
    Scene const many_scene = scene(g.positions, g.edges, g.hub);
    // hub_groups is dereferenced below, so the test must stop here if it is missing.
    ASSERT_TRUE(one_scene.hub_groups);
    StyleMapping const mapping = testing::cell_mapping(one_scene);
    auto const one = core::PrivatePool(1).run([&] { return run_sweep(one_scene, mapping, r); });
    auto const many = core::PrivatePool(8).run([&] { return run_sweep(many_scene, mapping, r); });
    ASSERT_EQ(one.size(), many.size());

    HubGroups const& hubs = *one_scene.hub_groups;
    Positions const& pos = *one_scene.positions;
    auto src = one_scene.dataset->src(), dst = one_scene.dataset->dst();
    std::vector<SweepView> const views = sweep_views();
    for (std::size_t k = 0; k < one.size(); ++k) {
      SCOPED_TRACE("view " + std::to_string(k));
      VisiblePacket const& p = one[k];
      // Compares the whole packet, so order as well as content must not depend on how the work was
      // split between threads.
      EXPECT_TRUE(p == many[k]) << "the packet differs between 1 and 8 threads";
      auto const zoom = static_cast<float>(views[k].zoom);
      // Works out visibility from the scene, independently of the packet. A masked-out node is
      // hidden, and so is a leaf whose hub disc is narrower on screen than hub_collapse_px. With
      // radius 1 at zoom 10 the disc is 20 px wide, so 24 hides its leaves; a width equal to the
      // limit keeps them.
      auto drawable = [&](std::uint32_t v) {
        if (masks && !analysis::bitset_contains(*masks->node_mask, v)) return false;
        std::uint32_t const h = hubs.group_of_node[v];
        return h == kNoGroup || !(r.hub_collapse_px > hubs.radii[h] * 2.0f * zoom);
      };

      // Single nodes and groups share one budget.
      EXPECT_LE(p.node_ids.size() + p.group_cells.size(), r.node_budget);
      EXPECT_EQ(p.stats.nodes_drawn, p.node_ids.size());
      EXPECT_EQ(p.stats.groups_drawn, p.groups.size());
      for (std::uint32_t v : p.node_ids) ASSERT_TRUE(drawable(v)) << v;
      std::uint64_t represented = 0;
      for (std::size_t i = 0; i < p.groups.size(); ++i) {
        // A cell owns the half-open range node_start to node_end of spatial->order, which holds
        // the node ids.
        Cell const& c = one_scene.spatial->cells[p.group_cells[i]];
        std::uint32_t members = 0;
        for (std::uint32_t j = c.node_start; j < c.node_end; ++j) members += drawable(one_scene.spatial->order[j]);
        // The count covers drawable members only, not the size of the cell, and a group left
        // without any must not be in the packet.
        EXPECT_EQ(p.groups[i].count, static_cast<float>(members));
        EXPECT_GT(members, 0u);
        represented += members;
      }
      // Counts the members standing behind groups; nodes drawn singly are not included.
      EXPECT_EQ(p.stats.nodes_represented, represented);

      // Here 480000 px times 0.05 over 3 allows 8000 px of edge length. The viewport's diagonal is
      // 1000 px.
      double const fill = 800.0 * 600.0 * r.edge_fill / 3.0, diag = 1000.0;
      double ink = 0;
      auto add_ink = [&](float ax, float ay, float bx, float by) {
        double const dx = static_cast<double>(bx) - ax, dy = static_cast<double>(by) - ay;
        // One edge counts for at most the diagonal, however far it runs beyond the screen.
        ink += std::min(std::sqrt(dx * dx + dy * dy) * views[k].zoom, diag);
      };
      if (p.edges.kind == Kind::Original) {
        saw_original = true;
        // In a comparison the original edges arrive as connections in aggs instead of ids in
        // edge_ids.
        std::size_t const drawn = masks && masks->baseline ? p.aggs.size() : p.edge_ids.size();
        // Original edges may exceed their budget by a quarter: 1000 allows 1250.
        EXPECT_LE(drawn, r.edge_budget * 5 / 4);
        EXPECT_EQ(p.stats.edges_drawn, drawn);
        saw_ink_bound = saw_ink_bound || p.stats.edges_omitted_density > 0;
        for (std::uint32_t e : p.edge_ids) {
          // An original edge needs both ends drawable, so the edges of collapsed leaves disappear
          // with them.
          ASSERT_TRUE(drawable(src[e]) && drawable(dst[e])) << e;
          if (masks && masks->edge_selection) {
            ASSERT_TRUE(analysis::bitset_contains(*masks->edge_selection, e));
          }
          add_ink(pos[src[e]][0], pos[src[e]][1], pos[dst[e]][0], pos[dst[e]][1]);
        }
      } else {
        EXPECT_EQ(p.edges.kind, Kind::Aggregated);
        saw_aggregated = true;
        EXPECT_LE(p.aggs.size(), r.agg_budget);
        EXPECT_TRUE(p.edge_ids.empty());
      }
      // Outside the branches on purpose: aggs is filled for aggregated edges and also for original
      // edges in a comparison, and both count towards the same limit.
      for (AggregateConnection const& a : p.aggs) add_ink(a.ax, a.ay, a.bx, a.by);
      // The small factor absorbs rounding, since this sum may add the lengths in another order
      // than the packet did.
      EXPECT_LE(ink, fill * (1 + 1e-9));
      EXPECT_LE(p.stats.edge_px_length, fill * (1 + 1e-9));

      EXPECT_LE(p.label_ids.size(), r.label_limit);
      // r has no real view of its own, so the one of this packet is filled in before asking for
      // its rectangle.
      PacketRequest at = r;
      at.center = views[k].center;
      at.zoom = views[k].zoom;
      Rect const view = packet_view_rect(at);
      for (std::size_t i = 0; i < p.label_ids.size(); ++i) {
        std::uint32_t const v = p.label_ids[i];
        // Labels go to nodes drawn singly and inside the view itself; the packet's nodes also
        // cover a margin around it.
        EXPECT_NE(std::find(p.node_ids.begin(), p.node_ids.end(), v), p.node_ids.end());
        EXPECT_TRUE(point_inside(pos[v], view));
        // Node 17's NaN of positive sign ranks above everything.
        auto rank_of = [&](std::uint32_t u) { return u == 17 ? std::numeric_limits<float>::infinity() : rank[u]; };
        if (i > 0) {
          // Equal ranks are allowed, as ranks repeat.
          EXPECT_GE(rank_of(p.label_ids[i - 1]), rank_of(v));
        }
      }

      saw_groups = saw_groups || p.has_groups;
      saw_budget_groups = saw_budget_groups || p.stats.groups_budget > 0;
      saw_hubs = saw_hubs || !p.hub_ids.empty();
      saw_labels = saw_labels || !p.label_ids.empty();
      EXPECT_EQ(p.masks_generation, masks ? masks->generation : 0u);
    }
  }
  // The sweep reaches every path it is meant to check.
  EXPECT_TRUE(saw_groups);
  EXPECT_TRUE(saw_budget_groups);
  EXPECT_TRUE(saw_original);
  EXPECT_TRUE(saw_aggregated);
  EXPECT_TRUE(saw_ink_bound);
  EXPECT_TRUE(saw_hubs);
  EXPECT_TRUE(saw_labels);
}

// ---- hub collapse, level of detail, labels ----------------------------------

TEST_F(VisiblePacketTest, HubCollapse) {
  // Hub 0 at (50, 50) with 20 leaves within 1 unit; hub 1 at (75, 75) with 16
  // leaves; 40 other nodes on a grid.
  Positions pos{{50, 50}, {75, 75}};
  // The hubs themselves belong to no group, so collapsing hides their leaves but not them.
  std::vector<std::uint32_t> hub{0xFFFFFFFFu, 0xFFFFFFFFu};
  EdgeList edges;
  for (int i = 0; i < 20; ++i) {
    float const a = static_cast<float>(i) * 0.314f;
    pos.push_back({50 + std::cos(a), 50 + std::sin(a)});
    hub.push_back(0);
    edges.push_back({0, static_cast<std::uint32_t>(pos.size() - 1)});
  }
  // These leaves get no edges, so the edges counted below are those of hub 0 alone.
  for (int i = 0; i < 16; ++i) {
    float const a = static_cast<float>(i) * 0.39f;
    pos.push_back({75 + 0.5f * std::cos(a), 75 + 0.5f * std::sin(a)});
    hub.push_back(1);
  }
  for (int i = 0; i < 40; ++i) {
    pos.push_back({static_cast<float>(10 * (i % 8)), static_cast<float>(10 * (i / 8))});
    hub.push_back(0xFFFFFFFFu);
  }
  Scene const s = scene(pos, edges, hub);
  ASSERT_TRUE(s.hub_groups);
  // Fixes the group numbers: group 0 is hub 0 and group 1 is hub 1, which leaves_of relies on.
  ASSERT_EQ(s.hub_groups->hubs, (std::vector<std::uint32_t>{0, 1}));
  StyleMapping const mapping = testing::cell_mapping(s);
  auto leaves_of = [&](std::uint32_t g, VisiblePacket const& p) {
    return std::count_if(p.node_ids.begin(), p.node_ids.end(),
                         [&](std::uint32_t v) { return s.hub_groups->group_of_node[v] == g; });
  };

  // At zoom 10 hub 0 (radius 1) is 20 px across, hub 1 (radius 0.5) 10 px.
  struct Case {
    char const* what;
    std::array<double, 2> center;
    float collapse_px;
    std::vector<std::uint32_t> hub_ids;
    long leaves0, leaves1;
  };
  // The limits bracket the widths of 20 and 10 px: 0 collapses nothing, 15 falls between them and
  // 24 exceeds both. In the last row the view runs from 65 to 105 and the region from 45 to 125,
  // so hub 0 at 50 is in the region but not in the view.
  Case const cases[] = {
      {"collapsing off", {60, 60}, 0, {}, 20, 16},
      {"only the smaller collapses", {60, 60}, 15, {1}, 20, 0},
      {"both collapse", {60, 60}, 24, {0, 1}, 0, 0},
      // Hub 0 lies in the region's margin, beyond the view grown by 10%: not
      // listed, its members hidden all the same.
      {"collapsed out of view", {85, 85}, 24, {1}, 0, 0},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    PacketRequest r = request(c.center, 10, {400, 400});  // view 40 x 40, region 80 x 80
    r.hub_collapse_px = c.collapse_px;
    VisiblePacket const p = build_visible_packet(s, mapping, r);
    EXPECT_EQ(p.hub_ids, c.hub_ids);
    EXPECT_EQ(leaves_of(0, p), c.leaves0);
    EXPECT_EQ(leaves_of(1, p), c.leaves1);
    // Collapsed hubs are not groups, and the large node budget gives no cause for grouping.
    EXPECT_FALSE(p.has_groups);
    // The hub's edges go with its leaves.
    EXPECT_EQ(p.edge_ids.size(), static_cast<std::size_t>(c.leaves0));
  }
}

TEST_F(VisiblePacketTest, LevelOfDetailSwitchesOnAboveHalfTheBudget) {
  // 60 nodes in a 1 x 1 square at zoom 1: the root is about 1 px on screen.
  Positions pos;
  for (int i = 0; i < 60; ++i) pos.push_back({static_cast<float>(i % 8) / 8, static_cast<float>(i / 8) / 8});
  Scene const s = scene(pos, {});
  StyleMapping const mapping = testing::cell_mapping(s);
  struct Case {
    std::uint64_t node_budget;
    bool grouped;
  };
  // The switch needs twice the node count to exceed the budget: 2 x 60 = 120 passes at 120 and 121
  // but not at 119.
  for (Case c : {Case{120, false}, Case{121, false}, Case{119, true}, Case{1000000, false}}) {
    PacketRequest r = request({0.5, 0.5}, 1, {100, 100});
    r.node_budget = c.node_budget;
    r.node_px = 4;
    VisiblePacket const p = build_visible_packet(s, mapping, r);
    SCOPED_TRACE(c.node_budget);
    EXPECT_EQ(p.stats.nodes_in_region, 60u);
    EXPECT_EQ(p.has_groups, c.grouped);
    EXPECT_STREQ(packet_mode_name(p), c.grouped ? "Overview" : "Detail");
    if (c.grouped) {
      ASSERT_EQ(p.groups.size(), 1u);
      EXPECT_EQ(p.group_cells, std::vector<std::uint32_t>{0});
      Cell const& root = s.spatial->cells[0];
      // The instance takes the root's mean position, spread and mapped colour, with its count of
      // visible members.
      EXPECT_EQ(p.groups[0], (GroupInstance{root.mean[0], root.mean[1], root.spread, 60, mapping.cell_colors[0]}));
      EXPECT_EQ(p.stats.nodes_represented, 60u);
      EXPECT_EQ(p.stats.groups_budget, 0u);  // by detail
      EXPECT_TRUE(p.node_ids.empty());
    } else {
      EXPECT_EQ(p.node_ids.size(), 60u);
    }
  }

  // Group cells whose members are all hidden give no instance.
  auto none = analysis::bitset_with_len(60);
  PacketRequest hidden = request({0.5, 0.5}, 1, {100, 100});
  // Below 120, so grouping is switched on and the root is considered; with a larger budget the
  // hidden nodes would be dropped singly and the case missed.
  hidden.node_budget = 100;
  hidden.node_px = 4;
  hidden.display_masks = testing::masks_of(std::make_shared<const analysis::BitSet>(none), 9);
  VisiblePacket const p = build_visible_packet(s, mapping, hidden);
  EXPECT_FALSE(p.has_groups);
  EXPECT_TRUE(p.group_cells.empty() && p.node_ids.empty());
  EXPECT_EQ(p.stats.nodes_represented, 0u);
  // The generation of the masks is recorded even when nothing is drawn.
  EXPECT_EQ(p.masks_generation, 9u);
}

TEST_F(VisiblePacketTest, LabelCandidates) {
  // Nodes 0..5 in view, 6 and 7 in the region's margin.
  Positions pos{{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {11, 5}, {-3, 5}};
  Scene const s = scene(pos, {});
  StyleMapping const mapping = testing::cell_mapping(s);
  PacketRequest base = request({5, 5}, 10, {100, 100});  // view (0, 0)-(10, 10)
  VisiblePacket const plain = build_visible_packet(s, mapping, base);
  // The region is twice the view, (-5, -5) to (15, 15), so nodes 6 and 7 are drawn as well.
  ASSERT_EQ(plain.node_ids.size(), 8u);
  // Keeps the packet's own node order, which need not be ascending, as the expected order for
  // unranked labels and ties.
  std::vector<std::uint32_t> in_view;
  for (std::uint32_t v : plain.node_ids)
    if (v < 6) in_view.push_back(v);
  EXPECT_TRUE(plain.label_ids.empty());  // label_limit 0

  // Nodes 6 and 7 have the highest finite rank but lie outside the view, so they must never be
  // labelled.
  std::vector<float> const rank{3, 7, -kNan, kNan, 7, 1, 100, 100};
  struct Case {
    char const* what;
    std::uint64_t limit;
    bool ranked;
    std::vector<std::uint32_t> want;
  };
  std::vector<Case> const cases{
      {"no rank: node order", 3, false, {in_view[0], in_view[1], in_view[2]}},
      {"no rank, more than in view", 50, false, in_view},
      // NaN of positive sign first, negative NaN last; equal ranks (1 and 4)
      // keep their node order.
      {"ranked, all", 50, true, {}},
      {"ranked, selection of 3", 3, true, {3}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    PacketRequest r = base;
    r.label_limit = c.limit;
    if (c.ranked) r.label_rank = std::make_shared<const std::vector<float>>(rank);
    VisiblePacket const p = build_visible_packet(s, mapping, r);
    if (!c.ranked) {
      EXPECT_EQ(p.label_ids, c.want);
      continue;
    }
    ASSERT_EQ(p.label_ids.size(), std::min<std::size_t>(c.limit, 6));
    EXPECT_EQ(p.label_ids[0], 3u);
    if (c.limit >= 6) {
      std::vector<std::uint32_t> sevens;
      for (std::uint32_t v : in_view)
        if (v == 1 || v == 4) sevens.push_back(v);
      EXPECT_EQ((std::vector<std::uint32_t>{p.label_ids[1], p.label_ids[2]}), sevens);
      // After 3 with NaN and the two sevens come rank 3 (node 0), rank 1 (node 5) and negative NaN
      // (node 2).
      EXPECT_EQ((std::vector<std::uint32_t>(p.label_ids.begin() + 3, p.label_ids.end())),
                (std::vector<std::uint32_t>{0, 5, 2}));
    } else {
      std::vector<std::uint32_t> rest(p.label_ids.begin() + 1, p.label_ids.end());
      // With a limit of 3 the test fixes which nodes are chosen and that node 3 leads, but not the
      // order of the tied nodes 1 and 4.
      std::sort(rest.begin(), rest.end());
      EXPECT_EQ(rest, (std::vector<std::uint32_t>{1, 4}));
    }
  }
}

TEST_F(VisiblePacketTest, RecordsTheViewAndDrawsNoEdgesWhenSwitchedOff) {
  auto g = testing::geometric_graph(300, 8.0f, 5);
  Scene const s = scene(g.positions, g.edges, std::nullopt, 42);
  StyleMapping const mapping = testing::cell_mapping(s, 11);
  PacketRequest r = request({40, 60}, 4, {200, 100});
  VisiblePacket const on = build_visible_packet(s, mapping, r);
  EXPECT_EQ(on.scene_generation, 42u);
  EXPECT_EQ(on.mapping_revision, 11u);
  EXPECT_EQ(on.masks_generation, 0u);
  EXPECT_EQ(on.center, (std::array<double, 2>{40, 60}));
  EXPECT_EQ(on.zoom, 4.0);
  // At zoom 4 the view is 50 x 25 units and the region doubles it to 100 x 50 around (40, 60): x
  // from -10 to 90, y from 35 to 85.
  EXPECT_EQ(on.region, (std::array<float, 4>{-10, 35, 90, 85}));
  EXPECT_EQ(on.edges.kind, Kind::Original);
  EXPECT_FALSE(on.edge_ids.empty());

  r.show_edges = false;
  VisiblePacket const off = build_visible_packet(s, mapping, r);
  EXPECT_EQ(off.edges, EdgeRepresentation{});
  EXPECT_TRUE(off.edge_ids.empty() && off.aggs.empty());
  // Clearing just the edge fields of the first packet's statistics shows that switching edges off
  // leaves the node figures unchanged.
  PacketStats nodes_only = on.stats;
  nodes_only.edges_drawn = nodes_only.edges_represented = nodes_only.agg_edges_omitted = 0;
  nodes_only.internal_edges = nodes_only.edges_omitted_density = 0;
  nodes_only.edge_px_length = 0;
  nodes_only.edge_budget_hit = nodes_only.agg_edges_pending = false;
  nodes_only.agg_depth_wanted = 0;
  EXPECT_EQ(off.stats, nodes_only);
  EXPECT_EQ(off.node_ids, on.node_ids);

  // A region missing the root square: no nodes or groups; edges decided by
  // their own count (none there: original edges, empty).
  VisiblePacket const away = build_visible_packet(s, mapping, request({1000, 1000}, 4, {200, 100}));
  EXPECT_TRUE(away.node_ids.empty() && away.groups.empty());
  EXPECT_EQ(away.stats.groups_budget, 0u);
  EXPECT_EQ(away.edges.kind, Kind::Original);

  // An empty scene.
  Scene const empty = scene({}, {});
  // Neither the mapping nor the packet may assume that a root cell or a node exists.
  VisiblePacket const nothing = build_visible_packet(empty, testing::cell_mapping(empty), r);
  EXPECT_TRUE(nothing.node_ids.empty() && nothing.groups.empty() && nothing.label_ids.empty());
}

}  // namespace
}  // namespace orbel::render
