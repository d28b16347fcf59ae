// The canvas renderer on the headless GPU: node, mark, edge, arrow, group and
// composite pixels against the CPU rules; uploads, cross-fades, viewports and
// the tiled offscreen image.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "gpu/texture.hpp"
#include "render/canvas_fixtures.hpp"

namespace orbel::render {
namespace {

using testing::CanvasTest;
using testing::Image;
using testing::kNaN;
using testing::make_mapping;
using testing::make_packet;
using testing::near;
using testing::Pixel;
using testing::premultiplied;

// The composite alpha of `weight` units of edge ink at opacity `edge_alpha`.
int composite_alpha(float edge_alpha, float weight) {
  // The exponent is the number of layers, log2(1 + weight), so ink adds up slowly instead of
  // linearly. At opacity 0.4, weight 1 is one layer and gives 0.4 × 255 = 102; weight 3 is two
  // layers, 1 - 0.6² = 0.64, and gives 163. Weight 0 gives 0.
  return static_cast<int>(std::lround((1.0 - std::pow(1.0 - edge_alpha, std::log2(1.0 + weight))) * 255.0));
}

// True when the pixel is the premultiplied colour of a palette entry next to
// the one the CPU picks for position t.
bool within_one_entry(Pixel px, StyleMapping const& mapping, float t) {
  // Positions outside 0 to 1 take the end entries: -3 gives 0 and 7 gives 255. A t of 0.5 is
  // 127.5, which lround takes to 128, so entries 127 to 129 are accepted. NaN has no entry, so
  // callers must sort it out first.
  auto const i = static_cast<int>(std::lround(std::clamp(t, 0.0f, 1.0f) * 255.0f));
  // The window is cut at both ends so that the index stays inside the 256 palette entries.
  for (int j = std::max(i - 1, 0); j <= std::min(i + 1, 255); ++j)
    if (near(px, premultiplied(mapping.palette[static_cast<std::size_t>(j)]), 1)) return true;
  return false;
}

// Each node is held against two expectations: the palette entry worked out here from its t, and
// the colour node_color_at gives. A mistake shared by the shader and the CPU rule would still fail
// the first one.
TEST_F(CanvasTest, NodeCentresShowTheirPaletteColourOrTheNullColour) {
  std::vector<float> const colors{0.0f, 0.5f, 1.0f, -3.0f, 7.0f, 0.25f, kNaN};
  std::vector<std::array<float, 2>> positions;
  // Four nodes to a row, 16 px apart, rows 24 px apart; i / 4 is an integer division, so nodes 4
  // to 6 land on row 32. With a diameter of 10 no two discs touch, and pixel (16, 20) lies about
  // 14 px from its nearest centres.
  for (std::size_t i = 0; i < colors.size(); ++i) positions.push_back(world(8.0 + 16.0 * (i % 4), 8.0 + 24.0 * (i / 4)));
  StyleMapping const mapping = make_mapping(colors);
  load(positions, mapping, make_packet({0, 1, 2, 3, 4, 5, 6}));
  CanvasLook look;
  look.node_px = 10;
  Image const img = draw(look);
  for (std::size_t i = 0; i < colors.size(); ++i) {
    auto const x = static_cast<std::uint32_t>(8 + 16 * (i % 4));
    auto const y = static_cast<std::uint32_t>(8 + 24 * (i / 4));
    Pixel const px = img.at(x, y);
    if (std::isnan(colors[i]))
      EXPECT_TRUE(near(px, premultiplied({0.55f, 0.55f, 0.58f, 0.8f}), 1)) << "NaN node";
    else
      EXPECT_TRUE(within_one_entry(px, mapping, colors[i])) << "node " << i << " with t = " << colors[i];
    EXPECT_TRUE(near(px, premultiplied(node_color_at(mapping, static_cast<std::uint32_t>(i))), 3)) << "node " << i;
  }
  // Between the nodes nothing is drawn.
  EXPECT_EQ(img.alpha(16, 20), 0);
}

// Node 0 is drawn over node 1 although the packet lists node 1 later, so the result shows that
// marks are a layer of their own and not a matter of packet order.
TEST_F(CanvasTest, MarkedNodesKeepTheirColourAndSizeOnTopAndUnfaded) {
  MarkSlot red;
  red.has_color = true;
  red.color = {1, 0, 0, 1};
  red.size_factor = 2;
  MarkSlot plain;  // no colour of its own: the mapped colour, bigger
  plain.size_factor = 1.5f;
  // Node 0 marked red, node 1 unmarked and overlapping it, node 2 in a mark
  // without colour.
  StyleMapping const mapping = make_mapping({0.2f, 0.2f, 0.8f}, {}, {1, 0, 2}, {red, plain}, 0.6f);
  // In the mark column 0 means unmarked and k means slot k - 1, so {1, 0, 2} puts node 0 in the
  // red slot and node 2 in the plain one.
  load({world(20, 32), world(32, 32), world(50, 32)}, mapping, make_packet({0, 1, 2}));
  // The marked nodes are a separate list on the renderer, which load does not fill in for this
  // test; the marks on top come from this upload.
  ASSERT_TRUE(renderer_->upload_marked_nodes(*mapping.marked_nodes).has_value());
  CanvasLook look;
  look.node_px = 10;
  // The CPU rule reads the dimming from the mapping while the renderer takes it from the look, so
  // the value has to be carried over for the two to agree.
  look.unmarked_dim = mapping.unmarked_dim.load();
  Image const img = draw(look);

  // Red has diameter 10 × 2 = 20 and reaches 10 px from x = 20. Pixel 28 is 8 px from its centre
  // and 4 px from that of node 1, hence inside both discs.
  EXPECT_TRUE(near(img.at(20, 32), {255, 0, 0, 255}, 1));
  // Where the unmarked node overlaps the marked one, the mark is on top.
  EXPECT_TRUE(near(img.at(28, 32), {255, 0, 0, 255}, 1));
  // The unmarked node fades as the CPU twin says; the marked ones do not.
  EXPECT_TRUE(near(img.at(32, 32), premultiplied(node_color_at(mapping, 1)), 2));
  EXPECT_LT(img.alpha(32, 32), 255);
  EXPECT_TRUE(within_one_entry(img.at(50, 32), mapping, 0.8f));
  EXPECT_EQ(img.alpha(50, 32), 255);

  // Drawn radii follow the diameter of the CPU twin, mark factor included.
  for (auto [v, cx] : {std::pair{0u, 20}, std::pair{2u, 50}}) {
    // The probes sit about one pixel to either side of the expected rim, which leaves room for the
    // smoothed edge. With r = 7.5 around x = 50 they are at 44 and 41. They go left because node 1
    // covers the right-hand rim of node 0.
    float const r = 0.5f * node_diameter_at(mapping, v, look.node_px, look.size_min, look.size_max);
    int const inside = cx - static_cast<int>(std::floor(r - 1.0f));
    int const outside = cx - static_cast<int>(std::ceil(r + 1.0f));
    EXPECT_GT(img.alpha(static_cast<std::uint32_t>(inside), 32), 200) << "node " << v << " radius " << r;
    EXPECT_EQ(img.alpha(static_cast<std::uint32_t>(outside), 32), 0) << "node " << v << " radius " << r;
  }
}

TEST(CanvasFilter, VisibleIdsKeepOrderAndDropUnsetOrOutsideIds) {
  // The set has length 10, so id 9 is the last one it can hold and id 10 the first one outside.
  // The large id checks that a value far past the end is dropped rather than looked up.
  analysis::BitSet bits = analysis::bitset_with_len(10);
  for (std::uint64_t i : {1u, 4u, 9u}) analysis::bitset_insert(bits, i);
  struct Case {
    std::vector<std::uint32_t> ids;
    std::vector<std::uint32_t> want;
  };
  for (Case const& c : std::vector<Case>{{{}, {}},
                                         {{9, 1, 4}, {9, 1, 4}},
                                         {{0, 1, 2, 3, 4}, {1, 4}},
                                         {{10, 4, 1000000}, {4}}})
    EXPECT_EQ(filter_visible_ids(c.ids, bits), c.want);
}

TEST_F(CanvasTest, MarkedNodeFilteredOutOfTheViewIsNotDrawn) {
  // Both nodes are in a mark with default settings and the packet lists no nodes at all, so
  // whatever appears comes from the marked list alone.
  StyleMapping const mapping = make_mapping({0.9f, 0.9f}, {}, {1, 1}, {MarkSlot{}});
  load({world(16, 32), world(48, 32)}, mapping, make_packet({}));
  analysis::BitSet shown = analysis::bitset_with_len(2);
  analysis::bitset_insert(shown, 0);
  // The marked list is not cut down by the packet; the caller filters it before the upload. Here
  // only node 0 is in the set, so node 1 stays out of the image.
  ASSERT_TRUE(renderer_->upload_marked_nodes(filter_visible_ids(*mapping.marked_nodes, shown)).has_value());
  CanvasLook look;
  look.node_px = 8;
  Image const img = draw(look);
  EXPECT_EQ(img.alpha(16, 32), 255);
  EXPECT_EQ(img.alpha(48, 32), 0);
}

TEST_F(CanvasTest, DrawnDiameterMatchesTheCpuDiameter) {
  std::vector<float> const sizes{kNaN, 0.0f, 0.3f, 1.0f};
  std::vector<std::array<float, 2>> positions;
  // Each node gets a cell 40 px wide with its centre in the middle, at 20, 60, 100 and 140. The
  // largest diameter, 30, leaves 5 px free on both sides, so a count along one cell never picks up
  // a neighbour.
  for (std::size_t i = 0; i < sizes.size(); ++i) positions.push_back(world(20.0 + 40.0 * i, 24, 160, 48));
  StyleMapping const mapping = make_mapping(std::vector<float>(sizes.size(), 0.5f), sizes);
  load(positions, mapping, make_packet({0, 1, 2, 3}));
  CanvasLook look;
  look.node_px = 9;
  look.size_min = 4;
  look.size_max = 30;
  Image const img = draw(look, 160, 48);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    float const want = node_diameter_at(mapping, static_cast<std::uint32_t>(i), look.node_px, look.size_min,
                                        look.size_max);
    int run = 0;  // pixels at least half covered along the row through the centre
    // Counting the pixels with at least half coverage gives the diameter to within one pixel,
    // wherever the rim falls between pixel centres. That is what the tolerance of 1.01 allows for.
    for (std::uint32_t x = static_cast<std::uint32_t>(40 * i); x < 40 * (i + 1); ++x) run += img.alpha(x, 24) >= 128;
    EXPECT_NEAR(run, want, 1.01) << "size " << sizes[i];
  }
}

// A horizontal edge across the image at row 32, its nodes not drawn.
class CanvasEdgeTest : public CanvasTest {
 protected:
  // Loads `copies` identical edges from node 0 to node 1, 48 px long and centred on pixel (32,
  // 32). The node list is empty so that no disc hides the ink. An empty inv_out skips the upload
  // of the degrees.
  void load_edges(std::uint32_t copies, std::vector<float> inv_out = {}) {
    StyleMapping const mapping = make_mapping({0.5f, 0.5f});
    std::vector<std::uint32_t> ids(copies);
    for (std::uint32_t i = 0; i < copies; ++i) ids[i] = i;
    std::vector<std::uint32_t> const src(copies, 0), dst(copies, 1);
    load({world(8, 32), world(56, 32)}, mapping, make_packet({}, ids), src, dst);
    if (!inv_out.empty()) {
      ASSERT_TRUE(renderer_->upload_inverse_out_degree(inv_out).has_value());
    }
  }
};

// The four weights give alphas of about 102, 80, 66 and 39 at opacity 0.4. They lie much further
// apart than the tolerance of 2, so one mode cannot pass for another.
TEST_F(CanvasEdgeTest, EdgeModesChangeTheCompositedInk) {
  struct Case {
    char const* name;
    bool taper;
    EdgeNorm norm;
    float weight;  // ink at the middle of the 48 px edge
  };
  for (Case const& c : {Case{"plain", false, EdgeNorm::None, 1.0f},
                        Case{"taper", true, EdgeNorm::None, 2.0f / 3.0f},
                        Case{"by length", false, EdgeNorm::Length, 24.0f / 48.0f},
                        Case{"by out-degree", false, EdgeNorm::OutDegree, 0.25f}}) {
    // The inverse degrees are uploaded in every case, also where the mode has no use for them, so
    // the plain, taper and length cases also show that the degrees leave their ink alone.
    load_edges(1, {0.25f, 1.0f});
    CanvasLook look;
    look.edge_px = 2;
    look.edge_alpha = 0.4f;
    look.taper = c.taper;
    look.edge_norm = c.norm;
    Image const img = draw(look);
    EXPECT_NEAR(img.alpha(32, 32), composite_alpha(0.4f, c.weight), 2) << c.name;
    // Counts the inked rows of one column. Columns 12 and 52 are both 4 px from their end of the
    // edge, so without taper they must match exactly and with it only the width can differ.
    auto thickness = [&](std::uint32_t x) {
      int rows = 0;
      for (std::uint32_t y = 20; y < 44; ++y) rows += img.alpha(x, y) > 0;
      return rows;
    };
    if (c.taper)
      EXPECT_GT(thickness(12), thickness(52) + 2) << "the wedge narrows towards the target";
    else
      EXPECT_EQ(thickness(12), thickness(52)) << c.name;
  }
}

TEST_F(CanvasEdgeTest, InkByDegreeOfAnUndirectedEdgeDoesNotDependOnItsStoredOrientation) {
  // Node 0 has 1 / 0.25 = 4 edges, node 1 one. A directed edge takes its
  // source's share; an undirected one the share of its busier end, stored
  // either way round.
  struct Case {
    char const* name;
    bool undirected, reversed;
    float weight;
  };
  StyleMapping const mapping = make_mapping({0.5f, 0.5f});
  for (Case const& c : {Case{"directed 0 -> 1", false, false, 0.25f}, Case{"directed 1 -> 0", false, true, 1.0f},
                        Case{"undirected stored 0, 1", true, false, 0.25f},
                        Case{"undirected stored 1, 0", true, true, 0.25f}}) {
    // Reversing swaps the stored ends but leaves the node positions alone, so the line covers the
    // same pixels and only the source changes. For the directed edge that moves the weight from
    // 0.25 to 1.
    std::vector<std::uint32_t> const src{c.reversed ? 1u : 0u}, dst{c.reversed ? 0u : 1u};
    load({world(8, 32), world(56, 32)}, mapping, make_packet({}, {0}), src, dst);
    ASSERT_TRUE(renderer_->upload_inverse_out_degree(std::vector<float>{0.25f, 1.0f}).has_value());
    CanvasLook look;
    look.edge_px = 2;
    look.edge_alpha = 0.4f;
    look.edge_norm = EdgeNorm::OutDegree;
    look.undirected = c.undirected;
    Image const img = draw(look);
    EXPECT_NEAR(img.alpha(32, 32), composite_alpha(0.4f, c.weight), 2) << c.name;
  }
}

// The shader's ink and the CPU rule every other drawer reads
// (edge_ink_share) over the whole space: each rule, directed or undirected,
// stored either way round, short and long, for two pairs of end degrees.
TEST_F(CanvasEdgeTest, ShaderInkEqualsTheSharedRuleInEveryCase) {
  StyleMapping const mapping = make_mapping({0.5f, 0.5f});
  // In the first pair node 0 is the busier end, in the second node 1 is (1 / 0.2 = 5 edges against
  // 2). A shader that took node 0 for undirected edges would pass the first pair and fail the
  // second.
  std::vector<float> const degrees[] = {{0.25f, 1.0f}, {0.5f, 0.2f}};
  for (EdgeNorm norm : {EdgeNorm::None, EdgeNorm::Length, EdgeNorm::OutDegree})
    for (bool undirected : {false, true})
      for (bool reversed : {false, true})
        for (double length : {16.0, 48.0})
          for (auto const& inv : degrees) {
            std::uint32_t const a = reversed ? 1 : 0, b = reversed ? 0 : 1;
            double const half = length / 2;
            // Both lengths are centred on x = 32, from 24 to 40 or from 8 to 56, so the same pixel
            // is the middle of the edge in all 48 combinations.
            load({world(32 - half, 32), world(32 + half, 32)}, mapping, make_packet({}, {0}), {a}, {b});
            ASSERT_TRUE(renderer_->upload_inverse_out_degree(inv).has_value());
            CanvasLook look;
            look.edge_px = 2;
            look.edge_alpha = 0.4f;
            look.edge_norm = norm;
            look.undirected = undirected;
            // The source's share goes in before the target's, following the stored direction; for
            // a directed edge by out-degree the order decides the result.
            float const share = edge_ink_share(norm, undirected, inv[a], inv[b], length);
            EXPECT_NEAR(draw(look).alpha(32, 32), composite_alpha(0.4f, share), 2)
                << "rule " << static_cast<int>(norm) << (undirected ? " undirected" : " directed")
                << (reversed ? " stored 1, 0" : " stored 0, 1") << " length " << length << " degrees " << inv[0]
                << ", " << inv[1];
          }
}

TEST_F(CanvasEdgeTest, OverlappingEdgesAddLayersOfTheUsersOpacity) {
  // The counts 1, 3 and 7 make exactly 1, 2 and 3 layers, since log2(1 + n) is whole there: 89,
  // 147 and 185 at opacity 0.35. Two edges check a value between the whole layers, about 126.
  for (std::uint32_t copies : {1u, 2u, 3u, 7u}) {
    load_edges(copies);
    CanvasLook look;
    look.edge_px = 2;
    look.edge_alpha = 0.35f;
    Image const img = draw(look);
    // One edge is the user's opacity within 1/255; each doubling one more layer.
    EXPECT_NEAR(img.alpha(32, 32), composite_alpha(0.35f, static_cast<float>(copies)), 1) << copies << " edges";
  }
}

TEST_F(CanvasEdgeTest, SolidEdgeColourReplacesTheNodeColours) {
  load_edges(1);
  CanvasLook look;
  look.edge_px = 2;
  look.edge_alpha = 0.5f;
  look.edge_solid = Rgb{1.0f, 0.0f, 0.0f};
  Pixel const px = draw(look).at(32, 32);
  // The image is premultiplied, so pure red at half opacity has a red channel equal to its alpha,
  // near 128, and no green or blue. Any trace of the node colours would show in the other two
  // channels.
  EXPECT_NEAR(px[0], px[3], 1);
  EXPECT_LE(px[1], 1);
  EXPECT_LE(px[2], 1);
  EXPECT_NEAR(px[3], 128, 2);
}

TEST_F(CanvasTest, ArrowheadsOnlyOnEdgesOfEighteenPixelsOrMore) {
  // A 40 px edge on row 16 and a 12 px one on row 48; nodes of no size, so
  // the edges end at their targets' centres either way.
  StyleMapping const mapping = make_mapping({0.3f, 0.3f, 0.3f, 0.3f});
  load({world(8, 16), world(48, 16), world(8, 48), world(20, 48)}, mapping, make_packet({}, {0, 1}), {0, 2},
       {1, 3});
  CanvasLook look;
  look.node_px = 0;
  look.edge_alpha = 0.5f;
  // The two images differ in the arrows flag alone, so a pixel that changes between them belongs
  // to an arrowhead.
  Image const plain = draw(look);
  look.arrows = true;
  Image const arrows = draw(look);
  // Five pixels behind the long edge's tip, two above its line: inside the
  // 7 px arrowhead, outside the 1 px stroke.
  EXPECT_EQ(plain.alpha(43, 14), 0);
  // The tip is at (48, 16), the centre of the target, because a node of size 0 does not shorten
  // the edge.
  EXPECT_GT(arrows.alpha(43, 14), 100);
  // The block covers the whole short edge and stays clear of row 16. Exact equality is asked for,
  // so even a faint arrowhead on the 12 px edge would fail.
  for (std::uint32_t y = 36; y < 60; ++y)
    for (std::uint32_t x = 0; x < 32; ++x) ASSERT_EQ(plain.at(x, y), arrows.at(x, y)) << x << "," << y;
}

TEST_F(CanvasTest, SelfLoopIsARingAboveItsNodeWithoutArrowhead) {
  StyleMapping const mapping = make_mapping({0.6f});
  // Source and target are the same node, which is what makes edge 0 a loop. The node is left out
  // of the packet so that its disc cannot cover the ring or the pixel at its centre.
  load({world(32, 40)}, mapping, make_packet({}, {0}), {0}, {0});
  CanvasLook look;
  look.node_px = 20;  // ring radius max(3, 0.35 × 20) = 7, centred 14.2 px above the node
  look.edge_px = 2;
  look.edge_alpha = 0.6f;
  Image const plain = draw(look);
  // The ring's centre is at y = 40 - 14.2 = 25.8, so radius 7 puts its top near row 19 and its
  // right side at column 39. Pixel (32, 26) is the middle of the hole.
  EXPECT_GT(plain.alpha(32, 19), 100) << "top of the ring";
  EXPECT_GT(plain.alpha(39, 26), 100) << "side of the ring";
  EXPECT_EQ(plain.alpha(32, 26), 0) << "inside the ring";
  EXPECT_EQ(plain.alpha(32, 40), 0) << "the node itself is not in the packet";
  look.arrows = true;
  // The whole images are compared, so a head drawn anywhere around the loop would be noticed.
  EXPECT_EQ(draw(look).bytes, plain.bytes);
}

TEST_F(CanvasTest, FocusOverlayCrossesContextEdgesAndHalosRingTheSelection) {
  // Context edge 0 → 1 along row 32, focus edge 2 → 3 down column 32.
  StyleMapping const mapping = make_mapping({0.5f, 0.5f, 0.9f, 0.9f});
  load({world(8, 32), world(56, 32), world(32, 8), world(32, 56)}, mapping, make_packet({}, {0}), {0}, {1});
  CanvasLook context;
  context.edge_px = 2;
  context.edge_alpha = 0.4f;
  context.node_px = 10;
  // The overlay shares the widths of the context and differs in opacity alone: 0.8 × 255 = 204,
  // twice the context's 102, so the alpha tells which of the two drew a pixel.
  CanvasLook overlay = context;
  overlay.edge_alpha = 0.8f;
  // The context look is a parameter because it changes between draws; the overlay look is the
  // captured one. A failed draw is reported and replaced by a zeroed image of the full size, so
  // the pixel reads that follow stay in range.
  auto draw_both = [&](CanvasLook const& look) {
    auto bytes = render_offscreen_image(*renderer_, Camera{}, kW, kH, look, overlay, kClear);
    EXPECT_TRUE(bytes.has_value());
    return Image{kW, kH, bytes.value_or(std::vector<std::uint8_t>(kW * kH * 4))};
  };
  // Drawn before the overlay packet is uploaded, so it gives the context edge at the later
  // crossing without anything on top.
  Image const alone = draw_both(context);
  int const context_alpha = composite_alpha(0.4f, 1.0f);
  EXPECT_NEAR(alone.alpha(32, 32), context_alpha, 1);

  // Focus edges are given as pairs of nodes, not as edge ids. The edge 2 → 3 does not occur in the
  // loaded endpoint arrays, which hold 0 → 1 alone.
  std::vector<std::array<std::uint32_t, 2>> const focus_edges{{2, 3}};
  std::vector<std::uint32_t> const focus_nodes{3}, selected{0};
  ASSERT_TRUE(renderer_->upload_overlay_packet(focus_nodes, focus_edges, selected).has_value());
  for (float cross_dim : {0.0f, 1.0f}) {
    context.cross_dim = cross_dim;
    Image const img = draw_both(context);
    EXPECT_NEAR(img.alpha(20, 32), context_alpha, 1) << "context away from the crossing";
    EXPECT_NEAR(img.alpha(32, 20), 204, 1) << "focus edge drawn directly at the overlay's opacity";
    // Where the focus edge crosses, the context edge is gone with full dimming.
    int const under = cross_dim > 0 ? 0 : context_alpha;
    // This is the usual blend of one layer over another: the focus edge at 204 lets 51 / 255 of
    // what lies below through. Undimmed, 102 adds 20 and gives 224; with cross_dim 1 nothing is
    // left below and the result is 204.
    EXPECT_NEAR(img.alpha(32, 32), 204 + under * (255 - 204) / 255, 2) << "cross_dim " << cross_dim;
    EXPECT_TRUE(within_one_entry(img.at(32, 56), mapping, 0.9f)) << "focus node";
    // The halo's ring peaks 1.6 px inside its radius of diameter / 2 + 5.
    EXPECT_TRUE(near(img.at(8, 24), premultiplied({0.93f, 0.93f, 0.93f, 1.0f}), 1)) << "halo ring";
    // Node 0 is selected but is in neither the packet nor the focus nodes, so it has a halo and no
    // disc. Four pixels above its centre is well within the ring and clear of the thin context
    // edge.
    EXPECT_EQ(img.alpha(8, 28), 0) << "inside the halo";
  }
}

TEST_F(CanvasTest, GroupShadingGrowsWithCoverageAndKeepsItsHue) {
  StyleMapping const mapping = make_mapping({0.5f});
  VisiblePacket packet = make_packet({});
  std::uint32_t const orange = pack_color_rgba8({0.9f, 0.5f, 0.1f, 1.0f});
  // The three groups differ in their count alone; place in the row aside, spread and colour are
  // the same. A difference in alpha therefore comes from the coverage.
  for (auto [x, count] : {std::pair{12.0, 0.2f}, std::pair{32.0, 0.6f}, std::pair{52.0, 2.0f}}) {
    auto const p = world(x, 32);
    packet.groups.push_back({p[0], p[1], 2.0f, count, orange});
  }
  // The flag is set by hand along with the list, as the groups are added to the packet after
  // make_packet has built it.
  packet.has_groups = true;
  load({world(0, 0)}, mapping, packet);
  CanvasLook look;
  look.node_px = 4;
  Image const img = draw(look);
  EXPECT_GT(img.alpha(12, 32), 0);
  EXPECT_LT(img.alpha(12, 32), img.alpha(32, 32));
  EXPECT_LT(img.alpha(32, 32), img.alpha(52, 32));
  // Orange has more red than green and more green than blue. Premultiplying scales all three
  // alike, so the order must survive at the faintest and at the densest group.
  for (std::uint32_t x : {12u, 32u, 52u}) {
    Pixel const px = img.at(x, 32);
    EXPECT_GT(px[0], px[1]) << x;
    EXPECT_GT(px[1], px[2]) << x;
  }
  // The frame statistics confirm that the shading went through the group density pass, and that
  // the edge pass was left out for a packet without edges.
  EXPECT_TRUE(renderer_->last_frame().group_density);
  EXPECT_FALSE(renderer_->last_frame().edge_density);
}

// Frames drawn with draw_frame into a target of the caller's size.
class CanvasFrameTest : public CanvasTest {
 protected:
  // `more` is what draw_frame returns: true while a fade is running and a further frame is needed.
  struct Frame {
    bool more = false;
    Image img;
  };
  // Makes a fresh target of tw × th for each call, draws into the viewport on a transparent
  // background and reads back the whole target, including what lies outside the viewport. The same
  // look serves the context and the overlay.
  Frame frame(CanvasLook const& look, std::uint32_t tw, std::uint32_t th, gpu::PixelRect viewport) {
    std::array<gpu::TextureFormat, 1> const format{gpu::TextureFormat::Rgba8};
    auto target = gpu::OffscreenTarget::create(*tc_, tw, th, format, "test frame");
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a Frame. The check on the next line leaves by hand.
    EXPECT_TRUE(target.has_value());
    if (!target) return {};
    auto more = renderer_->draw_frame(*target, viewport, std::array<double, 4>{0, 0, 0, 0}, Camera{}, look, look);
    EXPECT_TRUE(more.has_value()) << more.error().display();
    auto pixels = gpu::read_back_texture(*tc_, *target);
    EXPECT_TRUE(pixels.has_value());
    return {more.value_or(false), Image{tw, th, pixels.value_or(std::vector<std::uint8_t>{})}};
  }
};

TEST_F(CanvasFrameTest, RepresentationChangeCrossFadesForAThirdOfASecond) {
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::seconds(100);
  // The clock captures `now` by reference, so each later assignment moves the renderer's time. The
  // fades then depend on the times written here and not on how fast the test runs.
  renderer_->set_clock([&] { return now; });
  // Original edge 0 → 1 on row 16; the aggregate connection on row 48.
  StyleMapping const mapping = make_mapping({0.5f, 0.5f});
  VisiblePacket original = make_packet({}, {0});
  load({world(8, 16), world(56, 16)}, mapping, original, {0}, {1});
  VisiblePacket aggregated = make_packet({});
  auto const a = world(8, 48), b = world(56, 48);
  std::uint32_t const grey = pack_color_rgba8({0.5f, 0.5f, 0.5f, 1.0f});
  aggregated.aggs.push_back({a[0], a[1], b[0], b[1], 1.0f, grey, grey});
  aggregated.edges = {EdgeRepresentation::Kind::Aggregated, 2};

  CanvasLook look;
  look.edge_px = 2;
  look.edge_alpha = 0.4f;
  std::vector<std::uint32_t> const src{0}, dst{1};
  // The last argument asks for a fade. It begins at the clock's time during this upload, 100 s,
  // and the frames below are timed from there.
  ASSERT_TRUE(renderer_->upload_visible_packet(aggregated, src, dst, true).has_value());
  // Starts below any alpha so that the first frame, where the new connections may still be fully
  // transparent, passes the strict comparison.
  int previous_new = -1;
  for (double s : {0.0, 0.1, 0.2, 0.3}) {
    now = std::chrono::steady_clock::time_point{} + std::chrono::seconds(100) +
          std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
    Frame const f = frame(look, 64, 64, {0, 0, 64, 64});
    EXPECT_TRUE(f.more) << s;
    EXPECT_EQ(renderer_->last_frame().edge_layers, 2u) << s;
    // The fade scales the weight of the old ink and not its final alpha. At 0.1 s it is 0.286,
    // leaving weight 0.714 and an alpha of about 84; scaling the alpha of 102 itself would give
    // 73.
    float const fade = static_cast<float>(s / 0.35);
    EXPECT_NEAR(f.img.alpha(32, 32 - 16), composite_alpha(0.4f, 1.0f - fade), 2) << "old edges at " << s;
    EXPECT_GT(f.img.alpha(32, 48), previous_new) << "new connections at " << s;
    previous_new = f.img.alpha(32, 48);
  }
  // The last frame was at 0.3 s, so this is 0.36 s after the upload. The old layer is gone, no
  // further frame is asked for, and the new connections are stronger than at any step before.
  now += std::chrono::milliseconds(60);  // past 0.35 s
  Frame const done = frame(look, 64, 64, {0, 0, 64, 64});
  EXPECT_FALSE(done.more);
  EXPECT_EQ(renderer_->last_frame().edge_layers, 1u);
  EXPECT_EQ(done.img.alpha(32, 16), 0);
  EXPECT_GT(done.img.alpha(32, 48), previous_new);

  // Without fade the change is immediate.
  ASSERT_TRUE(renderer_->upload_visible_packet(original, src, dst, false).has_value());
  // The clock has not moved since the upload, so a fade would still be at its very start here and
  // would show the aggregate at full strength.
  Frame const at_once = frame(look, 64, 64, {0, 0, 64, 64});
  EXPECT_FALSE(at_once.more);
  EXPECT_EQ(at_once.img.alpha(32, 48), 0);
  EXPECT_NEAR(at_once.img.alpha(32, 16), composite_alpha(0.4f, 1.0f), 1);
}

TEST_F(CanvasFrameTest, FadeStartsRestartsAndStopsWithTheRepresentation) {
  using Kind = EdgeRepresentation::Kind;
  auto const t0 = std::chrono::steady_clock::time_point{} + std::chrono::seconds(100);
  auto at = [&](double s) {
    return t0 + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
  };
  auto now = t0;
  renderer_->set_clock([&] { return now; });
  load({world(8, 16), world(56, 16)}, make_mapping({0.5f, 0.5f}), make_packet({}), {0}, {1});
  std::vector<std::uint32_t> const src{0}, dst{1};
  auto const a = world(8, 48), b = world(56, 48);
  // Builds a packet whose representation and content are chosen separately. With `drawn` false it
  // names a kind but holds no edges, which the last rows need to tell a change of representation
  // from a change in what is shown.
  auto packet = [&](Kind kind, std::uint8_t depth, bool drawn) {
    VisiblePacket p;
    if (drawn && kind == Kind::Original) p.edge_ids = {0};
    if (drawn && kind == Kind::Aggregated) p.aggs.push_back({a[0], a[1], b[0], b[1], 1.0f, 0xFF808080u, 0xFF808080u});
    p.edges = {kind, depth};
    return p;
  };
  // One step uploads at upload_s and draws at draw_s, in seconds after t0. `more` and `layers` are
  // the expected results of that frame.
  struct Step {
    char const* what;
    double upload_s;
    Kind kind;
    std::uint8_t depth;
    bool drawn;  // the packet holds edges or connections
    bool fade;
    double draw_s;
    bool more;
    std::uint32_t layers;
  };
  // The steps run on one renderer and each starts from the state the last one left, so their order
  // matters. The upload at 1.2 must not restart the fade begun at 1.0, or the frame at 1.36 would
  // still be fading. The upload at 2.2 must restart the one begun at 2.0, or the frame at 2.5
  // would be past its end at 2.35.
  for (Step const& s : {
           Step{"first edges, without fade", 0.0, Kind::Original, 0, true, false, 0.0, false, 1},
           Step{"same representation: no fade", 0.5, Kind::Original, 0, true, true, 0.5, false, 1},
           Step{"to aggregates", 1.0, Kind::Aggregated, 3, true, true, 1.1, true, 2},
           Step{"same depth during the fade goes on", 1.2, Kind::Aggregated, 3, true, true, 1.2, true, 2},
           Step{"... and ends 0.35 s after it began", 1.2, Kind::Aggregated, 3, true, true, 1.36, false, 1},
           Step{"another depth is another representation", 2.0, Kind::Aggregated, 4, true, true, 2.1, true, 2},
           Step{"a change during a fade restarts it", 2.2, Kind::Original, 0, true, true, 2.5, true, 2},
           Step{"edges off fade the shown edges out", 3.0, Kind::None, 0, false, true, 3.1, true, 1},
           Step{"... until none are left", 3.0, Kind::None, 0, false, true, 3.4, false, 0},
           Step{"a representation without edges", 4.0, Kind::Original, 0, false, true, 4.1, true, 0},
           Step{"edges off with nothing shown starts no fade", 5.0, Kind::None, 0, false, true, 5.0, false, 0},
       }) {
    // The clock is set apart for the upload and for the draw, as a fade is measured from the first
    // to the second. In the repeated rows it steps back to the earlier upload time.
    now = at(s.upload_s);
    ASSERT_TRUE(renderer_->upload_visible_packet(packet(s.kind, s.depth, s.drawn), src, dst, s.fade).has_value());
    now = at(s.draw_s);
    Frame const f = frame(CanvasLook{}, 64, 64, {0, 0, 64, 64});
    EXPECT_EQ(f.more, s.more) << s.what;
    // Layers count what is really drawn: fading to a packet without edges leaves the old layer
    // alone, and a fade between two empty representations still asks for frames but has 0 layers.
    EXPECT_EQ(renderer_->last_frame().edge_layers, s.layers) << s.what;
  }
}

TEST_F(CanvasFrameTest, EmptyPacketOnlyClears) {
  load({world(10, 10)}, make_mapping({0.5f}), make_packet({}));
  // The clear colour is chosen to fall on whole bytes: 0.2, 0.4 and 0.6 times 255 are 51, 102 and
  // 153. Each pixel of the image must hold exactly these.
  auto bytes = render_offscreen_image(*renderer_, Camera{}, 16, 8, CanvasLook{}, CanvasLook{}, {0.2, 0.4, 0.6, 1.0});
  ASSERT_TRUE(bytes.has_value()) << bytes.error().display();
  for (std::size_t i = 0; i < bytes->size(); i += 4)
    ASSERT_EQ((Pixel{(*bytes)[i], (*bytes)[i + 1], (*bytes)[i + 2], (*bytes)[i + 3]}), (Pixel{51, 102, 153, 255}));
  EXPECT_FALSE(renderer_->last_frame().edge_density);
  EXPECT_FALSE(renderer_->last_frame().group_density);
}

TEST_F(CanvasFrameTest, ViewportResizeRecreatesTheDensityTargets) {
  load({world(8, 16), world(56, 16)}, make_mapping({0.5f, 0.5f}), make_packet({}, {0}), {0}, {1});
  // Loading edges does not create the density targets; they come with the first frame that draws
  // edges.
  EXPECT_EQ(renderer_->edge_target_size(), std::nullopt);
  // The sizes follow the viewport and not the 64 × 64 target around it. One side grows while the
  // other shrinks between the first two, and the repeated pair checks that an unchanged size stays
  // right.
  for (auto [w, h] : {std::pair{40u, 30u}, std::pair{50u, 20u}, std::pair{50u, 20u}}) {
    frame(CanvasLook{}, 64, 64, {0, 0, w, h});
    EXPECT_EQ(renderer_->edge_target_size(), (std::pair{w, h}));
  }
}

TEST_F(CanvasFrameTest, ViewportAwayFromTheOriginDrawsTheSameFrameShifted) {
  // Edges, nodes and a group, so that both composites and the direct draws show.
  StyleMapping const mapping = make_mapping({0.1f, 0.6f, 0.9f});
  VisiblePacket packet = make_packet({0, 2}, {0, 1});
  // Positions are computed for an image of 64 × 48, the size of the viewport, as that is the area
  // the camera fills in both frames.
  auto const g = world(20, 30, 64, 48);
  packet.groups.push_back({g[0], g[1], 3.0f, 20.0f, pack_color_rgba8({0.2f, 0.7f, 0.4f, 1.0f})});
  packet.has_groups = true;
  load({world(6, 6, 64, 48), world(58, 40, 64, 48), world(30, 20, 64, 48)}, mapping, packet, {0, 1}, {1, 2});
  CanvasLook look;
  look.node_px = 6;
  look.edge_px = 2;
  Image const origin = frame(look, 64, 48, {0, 0, 64, 48}).img;
  // The target has another size and the viewport an offset in both directions, so a pass that took
  // its origin or height from the wrong one would land elsewhere.
  Image const shifted = frame(look, 200, 150, {40, 30, 64, 48}).img;
  int drawn = 0;
  for (std::uint32_t y = 0; y < 48; ++y)
    for (std::uint32_t x = 0; x < 64; ++x) {
      ASSERT_TRUE(near(shifted.at(x + 40, y + 30), origin.at(x, y), 1)) << x << "," << y;
      // Two blank images would also be equal, so the inked pixels are counted and a minimum is
      // required below.
      drawn += origin.alpha(x, y) > 0;
    }
  EXPECT_GT(drawn, 100);
  EXPECT_EQ(shifted.alpha(20, 20), 0) << "outside the viewport";
}

TEST_F(CanvasFrameTest, NothingIsDrawnBeforeTheFirstColumnUpload) {
  // The packet is uploaded without load, so the renderer knows a node id but has no position for
  // it. The frame must succeed with no draws and leave the cleared target as it is.
  ASSERT_TRUE(renderer_->upload_visible_packet(make_packet({0}), {}, {}, false).has_value());
  Frame const f = frame(CanvasLook{}, 16, 16, {0, 0, 16, 16});
  EXPECT_FALSE(f.more);
  EXPECT_EQ(renderer_->last_frame().draws, 0u);
  for (std::uint8_t b : f.img.bytes) ASSERT_EQ(b, 0);
}

TEST_F(CanvasFrameTest, RefusesListsBeyondTheUploadedData) {
  load({world(1, 1), world(2, 2)}, make_mapping({0.5f, 0.5f}), make_packet({0, 1}));
  // An edge id outside the endpoint arrays is refused at upload.
  std::vector<std::uint32_t> const src{0, 1}, dst{1, 0};
  // The endpoint arrays have two entries, so edge 5 has no ends to look up. The message must name
  // the id.
  auto bad_edge = renderer_->upload_visible_packet(make_packet({}, {5}), src, dst, false);
  ASSERT_FALSE(bad_edge.has_value());
  EXPECT_NE(bad_edge.error().text().find("edge 5"), std::string::npos) << bad_edge.error().text();
  // A node beyond the positions is refused at the frame, before drawing.
  ASSERT_TRUE(renderer_->upload_visible_packet(make_packet({0, 7}), {}, {}, false).has_value());
  std::array<gpu::TextureFormat, 1> const format{gpu::TextureFormat::Rgba8};
  auto target = gpu::OffscreenTarget::create(*tc_, 8, 8, format, "test");
  ASSERT_TRUE(target.has_value());
  // Unlike the edge above, node 7 gets through the upload, since positions arrive separately; the
  // frame is the point where the list and the two loaded positions are compared.
  auto drawn = renderer_->draw_frame(*target, {0, 0, 8, 8}, std::nullopt, Camera{}, CanvasLook{}, CanvasLook{});
  ASSERT_FALSE(drawn.has_value());
  EXPECT_NE(drawn.error().text().find("node 7"), std::string::npos) << drawn.error().text();
  // A target of another format than the renderer's.
  std::array<gpu::TextureFormat, 1> const half{gpu::TextureFormat::Rgba16F};
  auto other = gpu::OffscreenTarget::create(*tc_, 8, 8, half, "test");
  ASSERT_TRUE(other.has_value());
  EXPECT_FALSE(renderer_->draw_frame(*other, {0, 0, 8, 8}, std::nullopt, Camera{}, CanvasLook{}, CanvasLook{}));
}

TEST_F(CanvasTest, ColumnsShorterThanThePositionsArePadded) {
  // Three positions, columns for one node: the others draw in the null
  // colour at the base diameter, unmarked.
  load({world(10, 10), world(30, 10), world(50, 10)}, make_mapping({0.0f}), make_packet({0, 1, 2}));
  CanvasLook look;
  look.node_px = 8;
  Image const img = draw(look);
  // This is the same grey that a NaN value gets, so the padding counts as missing data. Padding
  // with 0 would have given these nodes the first palette colour, like node 0.
  EXPECT_TRUE(near(img.at(30, 10), premultiplied({0.55f, 0.55f, 0.58f, 0.8f}), 1));
  EXPECT_TRUE(near(img.at(50, 10), premultiplied({0.55f, 0.55f, 0.58f, 0.8f}), 1));
}

// ---- offscreen image --------------------------------------------------------

TEST_F(CanvasTest, TiledImagesMatchAnUntiledImageAcrossTheSeam) {
  // A line and a few nodes around pixel 4096 of a 4097-pixel side, where the
  // last pixel is a tile of its own drawn with its own camera; the strip by
  // the seam must equal a small image drawn in one piece around it.
  for (bool wide : {true, false}) {
    std::uint32_t const w = wide ? 4097 : 10, h = wide ? 10 : 4097;
    auto pos = [&](double along, double across) { return wide ? world(along, across, w, h) : world(across, along, w, h); };
    // The edge starts and ends far outside the image, so its ends never show and the line should
    // look the same at each pixel along the way.
    std::vector<std::array<float, 2>> positions{pos(-1000, 4.5), pos(5000, 4.5)};
    // The nodes sit at fractions of a pixel on both sides of the seam. With a diameter of 5
    // several of them reach across it and have to be drawn in both tiles.
    for (double along : {4089.3, 4093.7, 4095.6, 4096.2})
      for (double across : {2.4, 6.8}) positions.push_back(pos(along, across));
    std::vector<std::uint32_t> nodes;
    // Nodes 0 and 1 are just the ends of the edge and are left out of the packet; the nodes to
    // draw begin at 2.
    for (std::uint32_t v = 2; v < positions.size(); ++v) nodes.push_back(v);
    std::vector<float> colors(positions.size());
    for (std::size_t i = 0; i < colors.size(); ++i) colors[i] = static_cast<float>(i) / 10.0f;
    load(positions, make_mapping(colors), make_packet(nodes, {0}), {0}, {1});
    CanvasLook look;
    look.node_px = 5;
    look.edge_px = 2;
    look.edge_alpha = 0.5f;
    Image const img = draw(look, w, h);
    ASSERT_EQ(img.bytes.size(), std::size_t{w} * h * 4);

    // The strip covers pixels 4084 to 4096, which takes in the single pixel of the second tile and
    // the twelve before the seam.
    constexpr std::uint32_t first = 4084, strip = 13;
    std::uint32_t const sw = wide ? strip : w, sh = wide ? h : strip;
    // The camera is moved so that the small image shows just the strip. Wide: 4084 - 2048.5 + 6.5
    // = 2042 from the centre of the large image. Tall: the same distance with the sign turned,
    // because world y runs up while rows run down.
    Camera piece;
    if (wide)
      piece.center[0] = first - 0.5 * w + 0.5 * sw;
    else
      piece.center[1] = 0.5 * h - first - 0.5 * sh;
    Image const small = draw(look, sw, sh, piece);
    for (std::uint32_t along = 0; along < strip; ++along)
      for (std::uint32_t across = 0; across < 10; ++across) {
        Pixel const tiled = wide ? img.at(first + along, across) : img.at(across, first + along);
        Pixel const whole = wide ? small.at(along, across) : small.at(across, along);
        ASSERT_TRUE(near(tiled, whole, 1)) << along << "," << across << (wide ? " wide" : " tall");
      }
    // Pixel 100 is far from the nodes and shows the bare line. Pixel 4084 is still clear of the
    // first node, which begins near 4086.8, so the two must match.
    Pixel const line = wide ? img.at(100, 4) : img.at(4, 100);
    EXPECT_GT(line[3], 0);
    EXPECT_NEAR((wide ? img.at(first, 4) : img.at(4, first))[3], line[3], 1) << "the line runs on unchanged";
  }
}

TEST_F(CanvasTest, OddSizedImageComesBackWholeAndTopRowFirst) {
  constexpr std::uint32_t w = 101, h = 3;
  std::vector<float> const colors{0.0f, 0.33f, 0.66f, 1.0f};
  StyleMapping const mapping = make_mapping(colors);
  // Four nodes with different colours stand on the corners, so an image that is upside down or
  // mirrored puts a wrong colour on at least one of them.
  load({world(0, 0, w, h), world(100, 0, w, h), world(0, 2, w, h), world(100, 2, w, h)}, mapping,
       make_packet({0, 1, 2, 3}));
  CanvasLook look;
  look.node_px = 1;  // one pixel each
  Image const img = draw(look, w, h);
  // A row is 101 × 4 = 404 bytes. Any padding left between the rows by the read-back would make
  // the image longer than this.
  ASSERT_EQ(img.bytes.size(), 404u * 3);
  std::array<std::pair<std::uint32_t, std::uint32_t>, 4> const corners{
      {{0, 0}, {100, 0}, {0, 2}, {100, 2}}};
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_TRUE(within_one_entry(img.at(corners[i].first, corners[i].second), mapping, colors[i])) << "corner " << i;
  // The pixels next to a corner and in the middle row stay empty, so a node of one pixel does not
  // spill over.
  EXPECT_EQ(img.alpha(50, 1), 0);
  EXPECT_EQ(img.alpha(1, 0), 0);
}

TEST_F(CanvasTest, EmptyAndOversizedImages) {
  load({world(1, 1)}, make_mapping({0.5f}), make_packet({0}));
  // A side of zero is a valid request with an empty result, not an error.
  for (auto [w, h] : {std::pair{0u, 10u}, std::pair{10u, 0u}, std::pair{0u, 0u}}) {
    auto img = render_offscreen_image(*renderer_, Camera{}, w, h, CanvasLook{}, CanvasLook{}, {0, 0, 0, 1});
    ASSERT_TRUE(img.has_value());
    EXPECT_TRUE(img->empty());
  }
  // The limit is 2^30 - 1 pixels. The first two sizes are exactly 2^30, one pixel too many, as a
  // square and as a long strip. The product of the third does not fit in 32 bits, so the check
  // must use a wider type to see its true size.
  for (auto [w, h] : {std::pair{32768u, 32768u}, std::pair{65536u, 16384u}, std::pair{4294967295u, 2u}}) {
    auto img = render_offscreen_image(*renderer_, Camera{}, w, h, CanvasLook{}, CanvasLook{}, {0, 0, 0, 1});
    ASSERT_FALSE(img.has_value());
    EXPECT_EQ(img.error().text(),
              fmt::format("image of {}×{} pixels is too large (at most 1073741823 pixels)", w, h));
  }
}

TEST_F(CanvasTest, ErrorReportedDuringTheImageFailsIt) {
  load({world(8, 16), world(56, 16)}, make_mapping({0.5f, 0.5f}), make_packet({}, {0}), {0}, {1});
  // A change of representation with fade makes every frame read the clock,
  // which reports an error into the sink meanwhile.
  VisiblePacket none = make_packet({});
  ASSERT_TRUE(renderer_->upload_visible_packet(none, {}, {}, true).has_value());
  // The clock is replaced after the upload, so no error is in the sink when the image starts and
  // the fault arrives while a frame is being drawn. A look at the sink before the first frame
  // would miss it.
  renderer_->set_clock([this] {
    tc_->sink().record_error("injected fault");
    return std::chrono::steady_clock::now();
  });
  auto img = render_offscreen_image(*renderer_, Camera{}, 32, 32, CanvasLook{}, CanvasLook{}, {0, 0, 0, 1});
  ASSERT_FALSE(img.has_value());
  EXPECT_EQ(img.error().text(), "GPU error: injected fault");
}

TEST_F(CanvasTest, ShaderThatDoesNotCompileNamesBothEntryPoints) {
  std::string text(canvas_shader_text());
  // The broken text goes right after the opening brace of the fragment entry point. The ASSERT on
  // the search stops the test if the shader source no longer has this exact form.
  std::string const entry = "#if defined(ENTRY_arrow_fs)\nvoid main() {";
  auto const at = text.find(entry);
  ASSERT_NE(at, std::string::npos);
  text.insert(at + entry.size(), " this is not GLSL; ");
  auto broken = CanvasRenderer::create(*tc_, gpu::TextureFormat::Rgba8, text);
  ASSERT_FALSE(broken.has_value());
  // A search with rfind from position 0 can match at the start alone, so this tests for a prefix;
  // the compiler's own message after it varies by driver. The fault is in arrow_fs, yet both names
  // of the pair must appear.
  EXPECT_EQ(broken.error().text().rfind("canvas shader `arrow_vs`/`arrow_fs`: ", 0), 0u) << broken.error().text();
}

TEST_F(CanvasTest, GrowableBuffersGrowToPowersOfTwoOnly) {
  auto made = make_growable_buffer(*tc_, gpu::BufferUsage::Storage, "test");
  ASSERT_TRUE(made.has_value());
  GrowableBuffer b = std::move(*made);
  struct Step {
    std::size_t bytes;
    std::uint64_t capacity;
  };
  // One buffer goes through all steps in order. The capacity starts at 16 even for no data, goes
  // to the next power of two when the data no longer fits (17 gives 32), and does not shrink: 20
  // bytes after 33 keep 64.
  for (Step const s : {Step{0, 16}, Step{16, 16}, Step{17, 32}, Step{33, 64}, Step{20, 64}, Step{1000, 1024}}) {
    std::vector<std::byte> data(s.bytes, std::byte{7});
    ASSERT_TRUE(write_growable_buffer(b, *tc_, data).has_value());
    EXPECT_EQ(b.capacity, s.capacity) << s.bytes;
    // The recorded capacity must match the size of the real GPU buffer, or later writes would be
    // checked against a wrong limit.
    EXPECT_EQ(b.buffer.size(), s.capacity) << s.bytes;
  }
  auto back = gpu::read_back(*tc_, b.buffer, 1000);
  ASSERT_TRUE(back.has_value());
  // Byte 999 is the last of the final write, so the data arrived in full in the buffer that was
  // made by growing.
  EXPECT_EQ((*back)[999], std::byte{7});
}

TEST(CanvasCoverage, ReferenceCoverageIsTheNinetiethPercentilePeakAtLeastOne) {
  // node_px 2 (r0 = 1), spread 0: peak = count × 1 / (2 × 0.25) = 2 × count.
  struct Case {
    std::vector<std::pair<float, float>> sample;
    float want;
  };
  std::vector<std::pair<float, float>> ten;
  // The counts run from 10 down to 1, so the function has to order the peaks itself. They are 2 to
  // 20, and the expected 20 is the entry at index 9 of the ten sorted ones.
  for (int i = 10; i >= 1; --i) ten.emplace_back(static_cast<float>(i), 0.0f);
  // An empty sample gives the floor of 1, and so does a count of 0.2, whose peak is 0.4. In the
  // last case a NaN among the counts also leads to 1, not to the peaks 2 or 6 of its neighbours.
  for (Case const& c : std::vector<Case>{{{}, 1.0f},
                                         {{{0.2f, 0.0f}}, 1.0f},
                                         {{{5.0f, 0.0f}}, 10.0f},
                                         {ten, 20.0f},
                                         {{{1.0f, 0.0f}, {kNaN, 0.0f}, {3.0f, 0.0f}}, 1.0f}})
    EXPECT_FLOAT_EQ(reference_coverage(c.sample, 2.0f, 1.0f), c.want) << c.sample.size() << " samples";
}

TEST(CanvasUniformRecord, LookAndCameraFillTheRecord) {
  CanvasLook look;
  look.taper = true;
  look.edge_norm = EdgeNorm::OutDegree;
  look.light_background = true;
  look.edge_solid = Rgb{0.1f, 0.2f, 0.3f};
  Camera camera;
  // Near 1e8 a float can only step by 8, so the 0.25 would be lost in a single one. The record
  // therefore holds the centre as two floats, here 1e8 and 0.25, whose sum in double gives the
  // exact value back.
  camera.center = {1e8 + 0.25, -3.5};
  camera.zoom = 2;
  // The viewport has width 0 on purpose; the record must hold 1 in its place, as checked below.
  CanvasUniforms const u = canvas_uniforms(camera, {40, 30, 0, 48}, 200, look, 0.25f, 0.5f, 3.0f);
  EXPECT_EQ(u.edge_mode, 5.0f);
  look.undirected = true;
  // The edge settings share one number. Turning on undirected adds 8 to the 5 that taper and the
  // out-degree rule make together; `u` was filled earlier and keeps its 5.
  EXPECT_EQ(canvas_uniforms(camera, {40, 30, 0, 48}, 200, look, 0.25f, 0.5f, 3.0f).edge_mode, 13.0f);
  EXPECT_EQ(u.viewport, (std::array<float, 2>{1, 48}));
  // The viewport's y counts from the top of the target and the record's from the bottom, so it
  // becomes 200 - 30 - 48 = 122.
  EXPECT_EQ(u.vp_origin, (std::array<float, 2>{40, 200 - 30 - 48}));
  EXPECT_EQ(static_cast<double>(u.center[0]) + static_cast<double>(u.center_lo[0]), 1e8 + 0.25);
  EXPECT_EQ(u.edge_solid, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 1}));
  // On a light background the halo is nearly black, where the default look draws it in light grey.
  EXPECT_EQ(u.halo, (std::array<float, 4>{0.1f, 0.1f, 0.12f, 1}));
  EXPECT_EQ(u.edge_weight, 0.25f);
  EXPECT_EQ(u.pad0, 0.0f);
}

}  // namespace
}  // namespace orbel::render
