// Canvas picking on a small scene: nodes, groups and edges as drawn, the
// drawn node radius and the selection's text form.
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/lists/edges_between.hpp"
#include "app/state/app_state.hpp"
#include "app/state/picking.hpp"
#include "app/support/state_options.hpp"
#include "app/support/view_bundle.hpp"
#include "render/scene.hpp"

namespace orbel::app {
namespace {

using Kind = Selection::Kind;

// Camera at the origin, 10 pixels per unit, a 200 x 200 canvas: the layout
// point (x, y) is drawn at (100 + 10x, 100 - 10y).
constexpr double kZoom = 10.0;
// The y axis is flipped because layout y grows upwards and canvas y downwards: screen(0, 3) is
// (100, 70).
std::array<float, 2> screen(double x, double y) {
  return {static_cast<float>(100 + kZoom * x), static_cast<float>(100 - kZoom * y)};
}

// A set with room for n nodes in which just the kept ones are present.
analysis::BitSet mask_of(std::uint64_t n, std::vector<std::uint32_t> const& kept) {
  auto s = analysis::bitset_with_len(n);
  for (auto v : kept) analysis::bitset_insert(s, v);
  return s;
}

// Builds a one-off state around a few hand-placed nodes, so that each press can be worked out in
// pixels.
class Picking : public testing::ViewBundles {
 protected:
  // The cases fill this by position and leave out the tail, so the order of the fields and their
  // defaults are part of every table below.
  struct Setup {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    render::Positions positions;
    bool show_edges = true;
    float base_node_px = 4.0f;
    std::vector<render::GroupInstance> groups;
    // The cells the groups stand for. Left empty, a group can be drawn without hiding any node
    // from picking.
    std::vector<std::uint32_t> group_cells;
    // Unset means no filter at all; an empty list would be a filter that hides every node.
    std::optional<std::vector<std::uint32_t>> filter;  // nodes kept
    // 0 is an unmarked node and 1 refers to the first mark slot. An empty list leaves the
    // workspace without style columns.
    std::vector<std::uint8_t> marks;                   // mark byte per node
  };

  // Puts a complete workspace together without a GPU or any job: dataset, scene, camera, packet,
  // and the filter and marks if given. The state replaces the one from the previous call, so a
  // reference returned earlier is no longer valid.
  AppState& open(Setup const& s) {
    state_ = std::make_unique<AppState>(no_resources());
    auto const n = static_cast<std::uint32_t>(s.positions.size());
    auto dataset = plain(n, s.edges);
    auto scene = render::build_scene(dataset, std::make_shared<render::Positions const>(s.positions), 1);
    EXPECT_TRUE(scene) << scene.error().display();
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = dataset;
    ws.scene = std::make_shared<render::Scene const>(std::move(*scene));
    // The centre and zoom must match what screen() assumes, or the presses land elsewhere.
    ws.camera = {{0, 0}, kZoom};
    ws.style.show_edges = s.show_edges;
    ws.style.base_node_px = s.base_node_px;
    auto packet = std::make_shared<render::VisiblePacket>();
    packet->groups = s.groups;
    packet->group_cells = s.group_cells;
    packet->edges.kind = render::EdgeRepresentation::Kind::Original;
    ws.packet = packet;
    if (s.filter) {
      auto masks = std::make_shared<render::DisplayMasks>();
      masks->node_mask = std::make_shared<analysis::BitSet const>(mask_of(n, *s.filter));
      ws.display_filter = masks;
    }
    if (!s.marks.empty()) {
      auto mapping = std::make_shared<render::StyleMapping>();
      mapping->mark_of = std::make_shared<std::vector<std::uint8_t> const>(s.marks);
      mapping->mark_slots.push_back({"m", false, {}, 1.0f, false});
      ws.style_columns = mapping;
    }
    state_->canvas_size = {200, 200};
    state_->workspace = std::move(ws);
    return *state_;
  }

  std::unique_ptr<AppState> state_;
};

TEST_F(Picking, TableOfCases) {
  // Two nodes 4 units (40 px) apart on the x axis, joined by an edge.
  render::Positions const pair{{-2, 0}, {2, 0}};
  // Node 2 sits 6 px to the right of node 1, near enough for one press to be in reach of both.
  render::Positions const three{{-2, 0}, {2, 0}, {2.6f, 0}};
  // A group disc of spread 0.2 units far from the nodes, whose cell (the
  // root) stands for every node.
  render::GroupInstance const far_group{6, 6, 0.2f, 2, 0};
  struct Case {
    std::string name;
    Setup setup;
    std::array<float, 2> at;
    std::optional<Selection> expected;
  };
  // One unit is 10 px, so a press at x = 2.79 is 7.9 px from node 1 and at 2.81 it is 8.1, either
  // side of the 8 px minimum. With a base size of 20 the limit lies at 12 px. In the filter case
  // the hidden node 1 is 2 px away and node 2 is 4. In the tie, group and node are both 3 px away;
  // in the next case they are 4 and 2. The self-loop cases hide node 1 behind the far group, as
  // the node would otherwise be picked first.
  std::vector<Case> cases{
      {"empty space with edges hidden", {{{0, 1}}, pair, false}, screen(0, 3), std::nullopt},
      {"empty space beside a shown edge", {{{0, 1}}, pair, true}, screen(0, 0.3), Selection{Kind::Edge, 0}},
      {"the edge is 4 px wide at most", {{{0, 1}}, pair, true}, screen(0, 0.45), std::nullopt},
      {"a node within 8 px", {{}, pair, false}, screen(2.79, 0), Selection{Kind::Node, 1}},
      {"never a radius below 8 px", {{}, pair, false}, screen(2.81, 0), std::nullopt},
      {"a larger node is hit farther", {{}, pair, false, 20.0f}, screen(3.19, 0), Selection{Kind::Node, 1}},
      {"but not past its own radius", {{}, pair, false, 20.0f}, screen(3.21, 0), std::nullopt},
      {"a filtered-out node is never picked, even the nearest",
       {{}, three, false, 4.0f, {}, {}, std::vector<std::uint32_t>{0, 2}}, screen(2.2, 0), Selection{Kind::Node, 2}},
      {"nor its edges", {{{0, 1}}, pair, true, 4.0f, {}, {}, std::vector<std::uint32_t>{0}}, screen(0, 0.3),
       std::nullopt},
      {"a group wins a tie with a node", {{}, pair, false, 4.0f, {{2, 0, 0.01f, 1, 0}}, {}}, screen(2, 0.3),
       Selection{Kind::Group, 0}},
      {"a nearer node beats a group", {{}, pair, false, 4.0f, {{2, 0.6f, 0.01f, 1, 0}}, {}}, screen(2, 0.2),
       Selection{Kind::Node, 1}},
      {"a node its group stands for is not picked", {{}, pair, false, 4.0f, {far_group}, {0}}, screen(2, 0),
       std::nullopt},
      {"unless the node is marked", {{}, pair, false, 4.0f, {far_group}, {0}, std::nullopt, {0, 1}}, screen(2, 0),
       Selection{Kind::Node, 1}},
      {"the group itself is picked", {{}, pair, false, 4.0f, {far_group}, {0}}, screen(6.3, 6.3),
       Selection{Kind::Group, 0}},
      {"a self-loop within 4 px", {{{1, 1}}, pair, true, 4.0f, {far_group}, {0}}, screen(2, 0.39),
       Selection{Kind::Edge, 0}},
      {"a self-loop farther away", {{{1, 1}}, pair, true, 4.0f, {far_group}, {0}}, screen(2, 0.41), std::nullopt},
  };
  for (auto const& c : cases) {
    AppState& state = open(c.setup);
    EXPECT_EQ(pick_at(state, c.at), c.expected) << c.name;
  }
}

TEST_F(Picking, EqualDistancesPickTheNodeStoredLater) {
  AppState& state = open({{}, {{-0.5f, 0}, {0.5f, 0}, {0, 0.5f}}, false});
  // The spatial index keeps the nodes in an order of its own, so the winner of a tie is read from
  // there and not taken from the node numbers.
  auto const& order = state.workspace->scene->spatial->order;
  // Nodes 0 and 1 are 5 px from the origin; node 2 too.
  std::uint32_t const later = order.back();
  EXPECT_EQ(pick_at(state, screen(0, 0)), (Selection{Kind::Node, later}));
}

// A reciprocal pair lies on one line: a press near either end, in either
// file order, picks the same edge, the first of both directions (n0 → n1,
// whose source's ID sorts first), and the inspector lists the rest.
TEST_F(Picking, AReciprocalPairPicksOneEdgeFromEitherEndInEitherOrder) {
  render::Positions const pair{{-2, 0}, {2, 0}};
  // Each order holds three edges 0 → 1 and two edges 1 → 0; only their rows in the file differ.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> const orders[] = {
      {{0, 1}, {0, 1}, {0, 1}, {1, 0}, {1, 0}},
      {{1, 0}, {0, 1}, {1, 0}, {0, 1}, {0, 1}},
      {{1, 0}, {1, 0}, {0, 1}, {0, 1}, {0, 1}},
  };
  for (auto const& edges : orders) {
    AppState& state = open({edges, pair, true});
    store::Dataset const& ds = *state.workspace->dataset;
    // One press nearer to each end and one in the middle, since the pick must not depend on the
    // end that is closer.
    for (double x : {-1.0, 0.0, 1.0}) {
      SCOPED_TRACE(::testing::Message() << "at x " << x << ", first row " << edges[0].first);
      // The press is 2 px beside the line, within the edge's reach. At x = ±1 it is still over 10
      // px from a node, so no node can win.
      auto const pick = pick_at(state, screen(x, 0.2));
      ASSERT_TRUE(pick);
      ASSERT_EQ(pick->kind, Kind::Edge);
      // The picked edge heads the list of all edges between the two nodes, so the inspector and
      // the canvas agree on which one is first.
      EXPECT_EQ(lists::edges_between(ds, pick->index).edges.front(), pick->index);
      EXPECT_EQ(store::node_id_text(ds, ds.src()[pick->index]), "n0");
      EXPECT_EQ(lists::edges_between(ds, pick->index).edges.size(), 5u);
    }
  }
}

TEST_F(Picking, NothingWithoutASceneOrPacket) {
  AppState none(no_resources());
  EXPECT_EQ(pick_at(none, {0, 0}), std::nullopt);
  AppState& state = open({{}, {{0, 0}}, false});
  state.workspace->packet.reset();
  // The press is exactly on the node, so only the removed packet can explain the empty answer.
  EXPECT_EQ(pick_at(state, screen(0, 0)), std::nullopt);
}

TEST_F(Picking, DrawnRadiusAndSelectionTexts) {
  AppState& state = open({{}, {{0, 0}, {1, 0}, {2, 0}}, false, 4.0f, {}, {}, std::nullopt, {0, 1, 0}});
  Workspace& ws = *state.workspace;
  // Starts from a copy of the mapping that open() made, so the mark bytes 0, 1, 0 stay while sizes
  // are added.
  auto mapping = std::make_shared<render::StyleMapping>(*ws.style_columns);
  mapping->mark_slots[0].size_factor = 2.0f;
  // 1 stands for the largest size, 0 for the smallest, and NaN for a node without a value.
  mapping->size_t = std::make_shared<std::vector<float> const>(std::vector<float>{1.0f, 0.0f, std::nanf("")});
  ws.style_columns = mapping;
  ws.style.size.min_px = 3.0f;
  ws.style.size.max_px = 18.0f;
  struct Case {
    std::uint32_t node;
    float radius, factor;
  };
  // The pair passed in scales the size by 0.5 and hands its second number back unchanged. Node 0
  // gets 0.5 × 18 = 9; node 1 is at the minimum of 3 but its mark doubles it, giving 3; node 2 has
  // no value and falls back to the base size of 4, giving 2.
  for (auto const c : {Case{0, 0.5f * 18.0f, 1.0f}, Case{1, 0.5f * 2.0f * 3.0f, 2.0f}, Case{2, 0.5f * 4.0f, 1.0f}}) {
    auto const r = node_draw_radius(ws, c.node, {0.5f, 7.0f});
    EXPECT_FLOAT_EQ(r.radius.first, c.radius) << c.node;
    EXPECT_EQ(r.radius.second, 7.0f);
    EXPECT_EQ(r.factor, c.factor);
  }
  // Without style columns the mapped size no longer counts, so node 0 drops from the maximum to
  // the base size of 4.
  ws.style_columns.reset();
  EXPECT_FLOAT_EQ(node_draw_radius(ws, 0, {1.0f, 0.0f}).radius.first, 4.0f);

  EXPECT_EQ(selection_text({Kind::Node, 5}), "Node(5)");
  EXPECT_EQ(selection_text({Kind::Edge, 3}), "Edge(3)");
  EXPECT_EQ(selection_text({Kind::Group, 1}), "Group(1)");
}

}  // namespace
}  // namespace orbel::app
