/*
 * Builds small scenes with known coordinates and checks which edges or aggregated links end up in
 * a visible packet. A scene and a request go through edges_of, which fills an empty packet with
 * choose_packet_edges, and the tests then compare the representation kind, the edge ids, the
 * connections and the statistics. The first group of tests is about original edges: the budget
 * that permits them, the ink bound and the comparison colours. The later group puts handmade
 * aggregates into the scene's cache before asking for a packet, so its results depend on what was
 * cached first.
 */
#include "render/packet_edges.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "layout/test_bundle.hpp"
#include "packet_fixtures.hpp"
#include "render/edge_aggregate.hpp"
#include "render/palette.hpp"
#include "render/visible_packet.hpp"

namespace orbel::render {
namespace {

using testing::EdgeList;
using Kind = EdgeRepresentation::Kind;

class PacketEdges : public layout::testing::TempBundles {
 protected:
  // The bundle is written from pos.size() before pos is moved into the shared handle; the other
  // order would count the nodes of a moved-from vector.
  Scene scene(Positions pos, EdgeList const& edges) {
    auto ds = bundle(static_cast<std::uint32_t>(pos.size()), edges);
    auto s = build_scene(ds, testing::share(std::move(pos)), 1);
    EXPECT_TRUE(s) << s.error().display();
    return std::move(*s);
  }
  // A 100 x 100 px canvas at zoom 10 on (95, 5): the view is (90, 0)-(100, 10)
  // and the region (85, -5)-(105, 15).
  static PacketRequest request(std::uint64_t edge_budget, Kind previous = Kind::None) {
    PacketRequest r;
    r.center = {95, 5};
    r.zoom = 10;
    r.viewport = {100, 100};
    // Node and connection budgets are far above what these scenes need, so the edge budget
    // decides. The fill of 60 allows 100 * 100 * 60 / 3 = 200000 px of edges, which a handful of
    // edges cannot reach; InkBound lowers it on purpose.
    r.node_budget = r.agg_budget = 1000;
    r.edge_budget = edge_budget;
    r.edge_fill = 60;
    r.previous_edges = {previous, 0};
    return r;
  }
  // The region is derived from the same request, so changing centre, zoom or viewport moves both
  // together. The cell mapping colours each cell with its own index, which lets a test read from a
  // connection's colours which cells it joins. DrawableNodes holds plain pointers, so a mask
  // passed here must outlive the call.
  static VisiblePacket edges_of(Scene const& scene, PacketRequest const& r, DrawableNodes const& drawable = {}) {
    VisiblePacket p;
    choose_packet_edges(scene, testing::cell_mapping(scene), r, packet_region(packet_view_rect(r)), drawable, p);
    return p;
  }
};

// Nodes: 0 = (0, 0) and 1 = (100, 100) far from the view, whose diagonal
// edges the root (a leaf of five nodes) owns and counts but never gathers;
// 2 = (92, 3), 3 = (97, 6) and 4 = (93, 8) in view.
Positions const kFive{{0, 0}, {100, 100}, {92, 3}, {97, 6}, {93, 8}};

// Far edges take the ids 0 to far - 1 and near edges follow, so an id below far in a packet
// betrays a far edge. Near edges alternate, starting with 3 -> 4 and then 2 -> 3.
EdgeList far_and_near(std::uint32_t far, std::uint32_t near) {
  EdgeList e(far, {0, 1});
  for (std::uint32_t k = 0; k < near; ++k) e.push_back(k % 2 ? std::pair{2u, 3u} : std::pair{3u, 4u});
  return e;
}

// The root's total is weighed against the limit first: up to the limit, original edges are
// certain; up to 8 times the limit the edges near the region are gathered and counted; above that
// gathering is not tried. With limit 2, a total of 14 + 2 = 16 is still gathered and its two near
// edges fit, while 15 + 2 = 17 is not, though the same two would fit.
TEST_F(PacketEdges, OriginalOrAggregatedByTheRegionCount) {
  struct Case {
    char const* what;
    std::uint32_t far, near;
    std::uint64_t edge_budget;
    Kind previous;
    Kind kind;  // aggregated with nothing cached: kind None, pending
    std::size_t drawn;
  };
  // A previous kind of Original raises the limit by a quarter, rounded down: 4 becomes 5, which
  // admits five edges, but 2 becomes 2.5 and then 2, which rejects three. The last case shows that
  // a total of 0 fits even a budget of 0.
  Case const cases[] = {
      {"total equal to the limit", 14, 2, 16, Kind::None, Kind::Original, 2},
      {"total 8 x limit: gathered", 14, 2, 2, Kind::None, Kind::Original, 2},
      {"total 8 x limit + 1: not gathered", 15, 2, 2, Kind::None, Kind::None, 0},
      {"gathering cut short", 0, 5, 4, Kind::None, Kind::None, 0},
      {"x 1.25 while original edges are shown", 0, 5, 4, Kind::Original, Kind::Original, 5},
      {"x 1.25 truncated", 0, 3, 2, Kind::Original, Kind::None, 0},
      {"edge budget 0", 0, 1, 0, Kind::None, Kind::None, 0},
      {"no edge owned near the region", 0, 0, 0, Kind::None, Kind::Original, 0},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Scene const s = scene(kFive, far_and_near(c.far, c.near));
    VisiblePacket const p = edges_of(s, request(c.edge_budget, c.previous));
    EXPECT_EQ(p.edges.kind, c.kind);
    EXPECT_EQ(p.edge_ids.size(), c.drawn);
    EXPECT_EQ(p.stats.edges_drawn, c.drawn);
    // Nothing is cached in these fresh scenes, so choosing aggregation shows up as kind None
    // together with the pending and budget flags; the kind alone would not say why nothing is
    // drawn.
    bool const aggregated = c.kind == Kind::None;
    EXPECT_EQ(p.stats.agg_edges_pending, aggregated);
    EXPECT_EQ(p.stats.edge_budget_hit, aggregated);
    for (std::uint32_t e : p.edge_ids) EXPECT_GE(e, c.far);  // never a far edge
  }
}

// Pins down that the limit applies to gathered edges, before hidden nodes are filtered out.
// Counting after the filter would give one edge and keep the original representation.
TEST_F(PacketEdges, CutShortSwitchesEvenWhenMostEdgesAreHidden) {
  // Four edges 2 -> 3 and one 2 -> 4; node 3 is hidden, so one edge would be
  // drawn, but gathering stops at the limit first.
  Scene const s = scene(kFive, {{2, 3}, {2, 3}, {2, 3}, {2, 3}, {2, 4}});
  auto mask = analysis::bitset_with_len(5);
  for (std::uint32_t v : {0u, 1u, 2u, 4u}) analysis::bitset_insert(mask, v);
  PacketRequest r = request(4);
  r.display_masks = testing::masks_of(std::make_shared<const analysis::BitSet>(mask), 2);
  VisiblePacket const p = edges_of(s, r, DrawableNodes{&mask, {}, {}});
  EXPECT_TRUE(p.stats.agg_edges_pending);
  EXPECT_TRUE(p.edge_ids.empty());

  // Now the total of 5 equals the limit, so gathering completes; the four edges to hidden node 3
  // are dropped and only id 4 remains.
  r.edge_budget = 5;
  VisiblePacket const fits = edges_of(s, r, DrawableNodes{&mask, {}, {}});
  EXPECT_EQ(fits.edge_ids, std::vector<std::uint32_t>{4});
}

// When the edges exceed the ink bound they are taken by length instead of gathering order, and the
// rest is counted as omitted by density. Within the bound the order stays as gathered.
TEST_F(PacketEdges, InkBound) {
  // Edges of 30, 10 and 20 px from node 0 = (92, 3), and one of 920 px
  // (longer than the 141.4 px diagonal) to (0, 3).
  Positions const pos{{92, 3}, {95, 3}, {93, 3}, {94, 3}, {0, 3}, {100, 100}};
  Scene const s = scene(pos, {{0, 1}, {0, 2}, {0, 3}, {0, 4}});
  // The canvas diagonal, sqrt(100^2 + 100^2) = 141.4 px, caps what one edge adds to the length, so
  // the 920 px edge counts as 141.4 and the first case expects 30 + 10 + 20 + 141.4.
  double const diag = std::sqrt(20000.0);
  struct Case {
    char const* what;
    double edge_fill;
    std::vector<std::uint32_t> edges;
    double px_length;
    std::uint64_t omitted;
  };
  // Chosen so that the bound is 100 * 100 * 0.0105 / 3 = 35 px. The edges of 10 and 20 px fit, and
  // the one of 30 px would bring the sum to 60. The reported length is then the bound itself, 35,
  // not the 30 px drawn.
  double const bound35 = 35 * 3 / 10000.0;
  Case const cases[] = {
      {"within the bound: gathering order", 60, {0, 1, 2, 3}, 60 + diag, 0},
      {"shortest first up to the bound", bound35, {1, 2}, 100 * 100 * bound35 / 3, 2},
      {"bound below the shortest edge", 1e-6, {}, 100 * 100 * 1e-6 / 3, 4},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    PacketRequest r = request(100);
    r.edge_fill = c.edge_fill;
    VisiblePacket const p = edges_of(s, r);
    EXPECT_EQ(p.edges.kind, Kind::Original);
    EXPECT_EQ(p.edge_ids, c.edges);
    EXPECT_NEAR(p.stats.edge_px_length, c.px_length, 1e-3);
    EXPECT_EQ(p.stats.edges_omitted_density, c.omitted);
    EXPECT_EQ(p.stats.edges_drawn, c.edges.size());
  }
}

// In a comparison, original edges are delivered as connections of count 1 with a colour, and
// edge_ids stays empty. The kind is still Original, and edges_drawn counts the connections.
TEST_F(PacketEdges, ComparisonColoursOfOriginalEdges) {
  // Edge 0 in both selections, 1 only current, 2 only baseline, 3 in neither.
  Scene const s = scene(kFive, {{2, 3}, {3, 4}, {2, 4}, {4, 2}});
  auto edges = [](std::initializer_list<std::uint32_t> ids) {
    auto set = analysis::bitset_with_len(4);
    for (std::uint32_t e : ids) analysis::bitset_insert(set, e);
    return std::make_shared<const analysis::BitSet>(std::move(set));
  };
  // Nodes 2, 3 and 4 must be set for the expected connections to appear; only the edge selections
  // should decide what is left out. The shared pointer also keeps the mask alive for the raw
  // pointer in DrawableNodes.
  auto const nodes = testing::random_mask(5, 1.0, 1);
  PacketRequest r = request(100);
  r.display_masks = testing::masks_of(nodes, 2, edges({0, 1}), edges({0, 2}));
  VisiblePacket const p = edges_of(s, r, DrawableNodes{nodes.get(), {}, {}});
  EXPECT_EQ(p.edges.kind, Kind::Original);
  EXPECT_TRUE(p.edge_ids.empty());
  ASSERT_EQ(p.aggs.size(), 3u);
  EXPECT_EQ(p.stats.edges_drawn, 3u);
  // Gathering keeps each cell's stored order: ascending edge ids here.
  std::uint32_t const grey = diverging_color(0), orange = diverging_color(1), blue = diverging_color(-1);
  EXPECT_EQ(p.aggs[0], (AggregateConnection{92, 3, 97, 6, 1, grey, grey}));
  EXPECT_EQ(p.aggs[1], (AggregateConnection{97, 6, 93, 8, 1, orange, orange}));
  EXPECT_EQ(p.aggs[2], (AggregateConnection{92, 3, 93, 8, 1, blue, blue}));

  // Without an edge selection every edge is current: grey in the baseline,
  // orange outside it.
  r.display_masks = testing::masks_of(nodes, 2, nullptr, edges({0, 2}));
  VisiblePacket const all = edges_of(s, r, DrawableNodes{nodes.get(), {}, {}});
  ASSERT_EQ(all.aggs.size(), 4u);
  EXPECT_EQ(all.aggs[0].color_a, grey);
  EXPECT_EQ(all.aggs[1].color_a, orange);
  EXPECT_EQ(all.aggs[2].color_b, grey);
  EXPECT_EQ(all.aggs[3].color_b, orange);
}

// Without an aggregated predecessor the depth is round(log2(root_px / 12)), clamped to 1 to 16. A
// previous depth d is kept while root_px / 2^d stays between about 7.06 and 20.4, that is 12
// divided and multiplied by 1.7, so small zoom steps do not flip the depth back and forth.
TEST(AggregateDepth, WantedDepthAndItsBand) {
  EdgeRepresentation const none{}, at3{Kind::Aggregated, 3}, original{Kind::Original, 0};
  struct Case {
    float root_px;
    EdgeRepresentation previous;
    std::uint8_t depth;
  };
  for (Case c : {Case{150, at3, 3},                 // 150 / 8 = 18.75 lies in the band
                 Case{200, at3, 4},                 // 25 leaves it; log2(200 / 12) = 4.06
                 Case{150, none, 4},                // log2(12.5) = 3.64
                 Case{150, original, 4},
                 Case{8 * 7.0588231f, at3, 3},      // both ends of the band are in it
                 Case{8 * 20.400002f, at3, 3},
                 Case{8 * 20.41f, at3, 4},
                 Case{8 * 7.05f, at3, 2},           // log2(4.7) = 2.23
                 Case{1, none, 1},                  // clamped below
                 Case{0, none, 1},
                 Case{1e9f, none, 16}}) {           // and above
    EXPECT_EQ(wanted_aggregate_depth(c.root_px, c.previous), c.depth) << c.root_px;
  }
  // Only a previous kind of Original raises the limit: 4 gives 5, and 3 gives 3.75, cut to 3. At
  // the largest 64-bit value the result saturates, since a wrapped sum would turn an unlimited
  // budget into a small one.
  EXPECT_EQ(original_edge_limit(4, original), 5u);
  EXPECT_EQ(original_edge_limit(3, original), 3u);
  EXPECT_EQ(original_edge_limit(3, at3), 3u);
  EXPECT_EQ(original_edge_limit(~std::uint64_t{0}, original), ~std::uint64_t{0});
}

// Four clusters, one per quadrant, so that depth 1 has four cells with known
// means; a 200 x 200 px canvas at zoom 1 over the whole square.
class AggregatedConnections : public PacketEdges {
 protected:
  // The base SetUp runs first because scene() needs the bundle helpers it prepares. Cluster q
  // holds nodes 20q to 20q + 19; bit 0 of q picks the x side and bit 1 the y side, the same order
  // as the root's children, so quadrant_[q] is the cell of cluster q.
  void SetUp() override {
    PacketEdges::SetUp();
    Positions pos;
    for (int q = 0; q < 4; ++q)
      for (int i = 0; i < 20; ++i)
        pos.push_back({10.0f + 80.0f * static_cast<float>(q & 1) + static_cast<float>(i % 2),
                       10.0f + 80.0f * static_cast<float>(q >> 1) + static_cast<float>(i / 10)});
    scene_ = std::make_unique<Scene>(scene(pos, {{0, 20}, {0, 40}}));
    for (int q = 0; q < 4; ++q) quadrant_[q] = scene_->spatial->cells[0].children[q];
  }
  // An edge budget of 0 against the scene's two edges rules out the original representation, so
  // these tests reach the aggregated path whatever is cached.
  PacketRequest wide() const {
    PacketRequest r;
    r.center = {50, 50};
    r.zoom = 1;
    r.viewport = {200, 200};
    r.edge_budget = 0;
    r.agg_budget = 100;
    r.edge_fill = 60;
    return r;
  }
  // Stands in for a real build by placing links directly under the given depth. Callers list links
  // by falling count, the order in which they are expected in the packet, and pairs, when given,
  // run parallel to links. The 17 internal edges are an arbitrary count to recognise in the
  // statistics.
  void cache(std::uint8_t depth, std::vector<GroupLink> links, std::optional<std::vector<LinkPair>> pairs = {}) {
    auto agg = std::make_shared<EdgeAggregate>();
    agg->depth = depth;
    agg->links = std::move(links);
    agg->pairs = std::move(pairs);
    agg->internal_total = 17;
    scene_->edge_aggregates->map[{depth, 0}] = agg;
  }
  std::unique_ptr<Scene> scene_;
  std::array<std::uint32_t, 4> quadrant_{};
};

TEST_F(AggregatedConnections, HeaviestLinksWithinBudgetAndInk) {
  auto [q0, q1, q2, q3] = quadrant_;
  // Root 80 px: wanted depth round(log2(80 / 12)) = 3.
  // Diagonal links are 113.1 px long, the others 80 px (zoom 1).
  cache(3, {{q0, q3, 9}, {q0, q1, 5}, {q1, q2, 4}, {q2, q3, 1}});
  double const diagonal = std::hypot(80.0, 80.0);
  struct Case {
    char const* what;
    std::uint64_t agg_budget;
    double edge_fill;
    std::size_t appended;
  };
  // The ink case allows 113.1 + 161 = 274.1 px on the 200 x 200 canvas. The first two links use
  // 193.1, the third would reach 306.3 and ends the walk; skipping it for the last link would give
  // 273.1. Unlike original edges, links are not reordered by length.
  Case const cases[] = {
      {"all", 100, 60, 4},
      {"connection budget", 2, 60, 2},
      {"budget 0", 0, 60, 0},
      // Ink for 113 + 80 + 80 px and a little: the walk stops at the second
      // diagonal, although the last link would still fit.
      {"ink", 100, (diagonal + 161) * 3 / 40000.0, 2},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    PacketRequest r = wide();
    r.agg_budget = c.agg_budget;
    r.edge_fill = c.edge_fill;
    VisiblePacket const p = edges_of(*scene_, r);
    EXPECT_EQ(p.edges, (EdgeRepresentation{Kind::Aggregated, 3}));
    EXPECT_FALSE(p.stats.agg_edges_pending);
    EXPECT_EQ(p.stats.agg_depth_wanted, 3);
    ASSERT_EQ(p.aggs.size(), c.appended);
    EXPECT_EQ(p.stats.agg_edges_omitted, 4 - c.appended);
    // The sum 9 + 5 + 4 + 1 covers all links in the region, including those cut by a budget, so it
    // is the same in each case. Internal edges are reported separately.
    EXPECT_EQ(p.stats.edges_represented, 19u);
    EXPECT_EQ(p.stats.internal_edges, 17u);
    EXPECT_EQ(p.stats.edges_drawn, 0u);
    EXPECT_TRUE(p.edge_ids.empty());
    // The reported length here is that of the links appended, so the ink case gives 193.1 px and
    // not its bound.
    double length = 0;
    for (std::size_t k = 0; k < p.aggs.size(); ++k)
      length += std::hypot(p.aggs[k].bx - p.aggs[k].ax, p.aggs[k].by - p.aggs[k].ay);
    EXPECT_NEAR(p.stats.edge_px_length, length, 1e-3);
  }
  VisiblePacket const p = edges_of(*scene_, wide());
  Cell const& a = scene_->spatial->cells[q0];
  Cell const& b = scene_->spatial->cells[q3];
  EXPECT_EQ(p.aggs[0], (AggregateConnection{a.mean[0], a.mean[1], b.mean[0], b.mean[1], 9, 0xFF000000u | q0,
                                            0xFF000000u | q3}));
  EXPECT_EQ(p.aggs[3].count, 1.0f);
}

TEST_F(AggregatedConnections, LinksOutsideTheRegionAreNotCounted) {
  auto [q0, q1, q2, q3] = quadrant_;
  // Depth 5 is cached although a root of about 80 px wants depth 3, so this also covers the
  // fallback to another depth. The link between the upper clusters, near y = 90, must vanish from
  // the represented count as well as from the drawing.
  cache(5, {{q0, q1, 9}, {q2, q3, 5}});
  PacketRequest r = wide();
  r.center = {50, 10};
  r.viewport = {40, 10};  // region y from 0 to 20: only the lower link
  VisiblePacket const p = edges_of(*scene_, r);
  ASSERT_EQ(p.aggs.size(), 1u);
  EXPECT_EQ(p.aggs[0].count, 9.0f);
  EXPECT_EQ(p.stats.edges_represented, 9u);
  EXPECT_EQ(p.stats.agg_edges_omitted, 0u);
  // Another depth than wanted is drawn at once and the wanted one asked for.
  EXPECT_EQ(p.edges, (EdgeRepresentation{Kind::Aggregated, 5}));
  EXPECT_TRUE(p.stats.agg_edges_pending);
  EXPECT_EQ(p.stats.agg_depth_wanted, 3);
}

TEST_F(AggregatedConnections, ComparisonColoursOfLinks) {
  auto [q0, q1, q2, q3] = quadrant_;
  // Each pair holds the baseline count and then the current one, and the colour value is their
  // difference over their sum: {1, 3} gives 2 / 4 = 0.5 and {1, 0} gives -1. {0, 0} would divide
  // zero by zero and must come out as the neutral grey.
  cache(3, {{q0, q1, 4}, {q2, q3, 2}, {q0, q3, 1}}, std::vector<LinkPair>{{1, 3}, {0, 0}, {1, 0}});
  VisiblePacket const p = edges_of(*scene_, wide());
  ASSERT_EQ(p.aggs.size(), 3u);
  EXPECT_EQ(p.aggs[0].color_a, diverging_color(0.5f));
  EXPECT_EQ(p.aggs[1].color_a, diverging_color(0.0f));  // both counts 0
  EXPECT_EQ(p.aggs[2].color_b, diverging_color(-1.0f));
}

// Follows the round trip a caller makes: the first packet names the missing depth, the aggregate
// is built into the scene's cache, and the same request then finds it. Building any other depth
// would leave the second packet pending.
TEST_F(AggregatedConnections, BuildMissingInLineThenBuildAgain) {
  PacketRequest const r = wide();
  VisiblePacket first = edges_of(*scene_, r);
  EXPECT_EQ(first.edges.kind, Kind::None);
  ASSERT_TRUE(first.stats.agg_edges_pending);
  cached_edge_aggregate(*scene_, first.stats.agg_depth_wanted, nullptr);
  VisiblePacket const again = edges_of(*scene_, r);
  EXPECT_EQ(again.edges, (EdgeRepresentation{Kind::Aggregated, first.stats.agg_depth_wanted}));
  EXPECT_FALSE(again.stats.agg_edges_pending);
  EXPECT_EQ(again.aggs.size(), 2u);  // 0 -> 20 and 0 -> 40 between quadrants
  EXPECT_EQ(again.stats.edges_represented, 2u);
}

}  // namespace
}  // namespace orbel::render
