// What the renderer is given for the highlighted selection and the marked
// nodes: bounded incident edges, each neighbour once, the first 500 search
// hits, and only the marked nodes the display filter keeps.
#include <algorithm>

#include <gtest/gtest.h>

#include "analysis/bitset.hpp"
#include "app/shell/frame_rules.hpp"
#include "layout/test_bundle.hpp"

namespace orbel::app {
namespace {

class Overlay : public layout::testing::TempBundles {};

TEST_F(Overlay, SelectedNodeSearchHitsAndNodeSet) {
  // Node 0 has 5000 out-edges; node 7 is also an in-neighbour of it.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (std::uint32_t i = 1; i <= 5000; ++i) edges.push_back({0, i});
  edges.push_back({7, 0});
  Workspace ws;
  ws.dataset = bundle(5001, edges);
  ws.selection = Selection{Selection::Kind::Node, 0};
  for (std::uint32_t i = 0; i < 1000; ++i) ws.search_hits.push_back(i + 1);

  auto lists = overlay_lists(ws);
  auto const from_selected = std::count_if(lists.edges.begin(), lists.edges.end(), [](auto e) { return e[0] == 0; });
  auto const into_selected = std::count_if(lists.edges.begin(), lists.edges.end(), [](auto e) { return e[1] == 0; });
  EXPECT_EQ(from_selected, 2000);
  EXPECT_GE(into_selected, 1);
  EXPECT_LE(into_selected, 2000);
  EXPECT_EQ(std::count(lists.nodes.begin(), lists.nodes.end(), 7u), 1);
  EXPECT_TRUE(std::is_sorted(lists.nodes.begin(), lists.nodes.end()));
  EXPECT_EQ(std::adjacent_find(lists.nodes.begin(), lists.nodes.end()), lists.nodes.end());
  // The selected node, then the first 500 hits.
  ASSERT_EQ(lists.extra.size(), 501u);
  EXPECT_EQ(lists.extra[0], 0u);
  EXPECT_EQ(lists.extra[500], 500u);

  // Node-set members among the packet's nodes join the extra nodes.
  auto set = analysis::bitset_with_len(5001);
  analysis::bitset_insert(set, 42);
  ws.node_set = std::make_shared<analysis::BitSet const>(set);
  auto packet = std::make_shared<render::VisiblePacket>();
  packet->node_ids = {41, 42, 43};
  ws.packet = packet;
  lists = overlay_lists(ws);
  EXPECT_EQ(lists.extra.back(), 42u);
  EXPECT_EQ(lists.extra.size(), 502u);

  // A selected edge: its two ends and that edge.
  ws.selection = Selection{Selection::Kind::Edge, 5000};
  ws.search_hits.clear();
  ws.node_set.reset();
  lists = overlay_lists(ws);
  EXPECT_EQ(lists.nodes, (std::vector<std::uint32_t>{7, 0}));
  ASSERT_EQ(lists.edges.size(), 1u);
  EXPECT_EQ(lists.edges[0], (std::array<std::uint32_t, 2>{7, 0}));
  EXPECT_EQ(lists.extra, (std::vector<std::uint32_t>{7, 0}));

  // An index beyond the dataset selects nothing.
  ws.selection = Selection{Selection::Kind::Node, 9999999};
  lists = overlay_lists(ws);
  EXPECT_TRUE(lists.nodes.empty() && lists.edges.empty() && lists.extra.empty());
}

TEST(OverlayMarks, FilterHidingEveryMarkedNodeGivesAnEmptyList) {
  std::vector<std::uint32_t> const marked = {1, 2, 3};
  render::DisplayMasks masks;
  auto bits = analysis::bitset_with_len(10);
  analysis::bitset_insert(bits, 5);
  masks.node_mask = std::make_shared<analysis::BitSet const>(bits);
  EXPECT_TRUE(visible_marked_nodes(marked, &masks).empty());
  analysis::bitset_insert(bits, 2);
  masks.node_mask = std::make_shared<analysis::BitSet const>(bits);
  EXPECT_EQ(visible_marked_nodes(marked, &masks), std::vector<std::uint32_t>{2});
  EXPECT_EQ(visible_marked_nodes(marked, nullptr), marked);
}

}  // namespace
}  // namespace orbel::app
